// Progress: the window base's command protocol and tenth-of-a-percent rule,
// the add-on's one progress operation, and the native progress window's
// geometry and bar positions.
#include "StatusTestSupport.h"

#include "Addon/NativeProgressWindow.h"
#include "Addon/ProgressWindow.h"
#include "Foundation/LocalizationManager.h"
#include "support/Thrown.h"

#include "os/Widgets.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <cfloat>

using namespace addontest;

namespace {

// A window whose commands are only recorded; the answer tells whether they ran at once.
class RecordingWindow : public CProgressWindowBase
{
public:
    explicit RecordingWindow(ProgressWindowHandler* handler = nullptr) : CProgressWindowBase(nullptr, handler) {}
    bool HandleProgressWindowCommand(CProgressWindowBase&, Command command) override
    {
        commands.push_back(command);
        if (command == ECommandSetValue && runsAtOnce)
            updatePending_ = false;
        result_ = nextResult;
        return runsAtOnce;
    }
    std::vector<int> commands;
    bool runsAtOnce = true;
    int nextResult = 0;
};

size_t Count(const std::vector<int>& commands, int command)
{
    return static_cast<size_t>(std::count(commands.begin(), commands.end(), command));
}

} // namespace

TEST(ProgressWindowBase, MinimumAboveMaximumAndTheTotal)
{
    RecordingWindow w;
    EXPECT_TRUE(w.SetProgressValue(5, 0, 10));
    EXPECT_EQ(w.GetMaximum(), 11);
    EXPECT_EQ(w.GetMinimum(), 10);
    EXPECT_EQ(w.GetCurrentProgressPercentage(), 0);
    EXPECT_EQ(w.GetTotalPercentage(), 100);
    w.SetProgressValue(250, 200, 0);
    EXPECT_EQ(w.GetCurrentProgressPercentage(), 100);
    EXPECT_EQ(w.GetTotalPercentage(), 100);
}

TEST(ProgressWindowBase, OnlyAChangeOfTheShownTenthSendsAValue)
{
    struct Step
    {
        double value;
        size_t sent; // value commands so far
    } steps[] = {{12.31, 1}, {12.39, 1}, {12.41, 2}, {12.45, 2}, {13.0, 3}, {13.0, 3}};
    RecordingWindow w;
    for (const Step& s : steps) {
        w.SetProgressValue(s.value, 100, 0);
        EXPECT_EQ(Count(w.commands, ProgressWindowHandler::ECommandSetValue), s.sent) << s.value;
    }
}

TEST(ProgressWindowBase, AQueuedValueHoldsBackFurtherOnesUntilAPhaseOrShow)
{
    RecordingWindow w;
    w.runsAtOnce = false;
    w.SetProgressValue(10, 100, 0);
    w.SetProgressValue(20, 100, 0);
    w.SetProgressValue(30, 100, 0);
    EXPECT_EQ(Count(w.commands, ProgressWindowHandler::ECommandSetValue), 1u);
    EXPECT_TRUE(w.IsUpdatePending());
    EXPECT_EQ(w.GetValue(), 30);
    w.runsAtOnce = true;
    EXPECT_EQ(w.NewProgressPhase(L"Second"), 0);
    EXPECT_FALSE(w.IsUpdatePending());
    EXPECT_EQ(w.GetValue(), 0);
    EXPECT_EQ(w.GetMaximum(), 100);
    EXPECT_EQ(w.GetPhaseIndex(), 1);
}

TEST(ProgressWindowBase, TheCommandSequenceOfAWholeRun)
{
    RecordingWindow w;
    EXPECT_EQ(w.Show(L"Caption", 2), 0);
    EXPECT_EQ(w.NewProgressPhase(L"one"), 0); // value 0 of 0 at 0 %: no value command
    w.SetProgressValue(50, 100, 0);
    EXPECT_EQ(w.NewProgressPhase(L"two"), 0); // back to 0 %: a value command
    w.SetProgressValue(100, 100, 0);
    EXPECT_EQ(w.Hide(), 0);
    EXPECT_EQ(w.commands, (std::vector<int>{10, 11, 12, 11, 12, 12, 13}));
    EXPECT_EQ(w.GetCaption(), L"Caption");
    EXPECT_EQ(w.GetPhaseCount(), 2);
    EXPECT_EQ(w.GetPhaseText(), L"two");
    w.nextResult = 7;
    EXPECT_EQ(w.NewProgressPhase(L"three"), 7);
    EXPECT_FALSE(w.SetProgressValue(80, 100, 0));
}

namespace {

class ProgressAddon : public StatusAddon
{
public:
    CProgressWindowBase* CreateProgressWindow(void*) override { return new RecordingWindow(this); }
    RecordingWindow& Window() { return *static_cast<RecordingWindow*>(GetProgressWindow()); }
    // What the end of each processing saw.
    void DoProcessCompleted() override
    {
        double bounds[6];
        const bool made = GetProcessedBounds(bounds);
        completions.push_back({GetProcessingResultFlags(), made, std::vector<double>(bounds, bounds + 6)});
    }
    struct Completion
    {
        uint32_t flags;
        bool made;
        std::vector<double> bounds;
    };
    std::vector<Completion> completions;
};

class ProgressOperations : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::msg::ResetMessageWindows();
        addon = std::make_unique<ProgressAddon>();
        addon->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
    }
    void TearDown() override
    {
        addon->StopConcurrentServices();
        addon.reset();
        kvos::msg::ResetMessageWindows();
        kvtest::RootedTest::TearDown();
    }
    std::unique_ptr<ProgressAddon> addon;
};

} // namespace

TEST_F(ProgressOperations, OneAtATimeAndEndingIsIdempotent)
{
    {
        ProgressOperation first(*addon, L"Work", 2);
        EXPECT_EQ(kvtest::ThrownText([&] { ProgressOperation second(*addon, L"Other", 1); }),
                  "Another progress operation is already pending");
        EXPECT_EQ(first.NewProgressPhase(L"one"), 0);
        EXPECT_TRUE(first.SetProgressValue(50, 100, 0));
        EXPECT_EQ(first.GetCurrentProgressPercentage(), 50);
        first.EndProgress();
        first.EndProgress();
    }
    EXPECT_EQ(addon->Window().commands, (std::vector<int>{10, 11, 12, 13}));
    EXPECT_EQ(addon->Window().GetCaption(), L"Work");
    // The slot is free again.
    ProgressOperation again(*addon, L"Again", 1);
    addon->Window().nextResult = 5;
    EXPECT_EQ(kvtest::ThrownText([&] { again.NewProgressPhase(L"x"); }), "Failed to set new progress phase");
}

TEST_F(ProgressOperations, AnOperationsEndClosesTheProcessingWithWhatItGathered)
{
    const double none[6] = {0, 0, 0, 0, 0, 0};
    const double first[6] = {5000, 5000, 0, 5010, 5004, 3};
    const double second[6] = {4990, 5002, -1, 5005, 5020, 2};
    {
        ProgressOperation operation(*addon, L"Work", 1);
        addon->AddProcessingResult(0x1, none);
        addon->AddProcessingResult(0x4, first);
        addon->AddProcessingResult(0, second);
        EXPECT_TRUE(addon->completions.empty());
    }
    ASSERT_EQ(addon->completions.size(), 1u);
    EXPECT_EQ(addon->completions[0].flags, 0x5u);
    EXPECT_TRUE(addon->completions[0].made);
    EXPECT_EQ(addon->completions[0].bounds, (std::vector<double>{4990, 5000, -1, 5010, 5020, 3}));
    // Reset: no flags, and the box with its minimum at the largest double and its maximum below it.
    double bounds[6];
    EXPECT_EQ(addon->GetProcessingResultFlags(), 0u);
    EXPECT_FALSE(addon->GetProcessedBounds(bounds));
    EXPECT_EQ(std::vector<double>(bounds, bounds + 6),
              (std::vector<double>{DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, -DBL_MAX}));
    // A processing that made no element ("no box": six zeros) gathers no box at the origin.
    {
        ProgressOperation operation(*addon, L"Textures", 1);
        addon->AddProcessingResult(0x1, none);
    }
    ASSERT_EQ(addon->completions.size(), 2u);
    EXPECT_EQ(addon->completions[1].flags, 0x1u);
    EXPECT_FALSE(addon->completions[1].made);
}

TEST_F(ProgressOperations, CommandsFromAWorkerRunOnTheMainThread)
{
    WhilePumping([&] {
        EXPECT_FALSE(addon->HandleProgressWindowCommand(addon->Window(), ProgressWindowHandler::ECommandShow));
    });
    PumpUntil([&] { return !addon->Window().commands.empty(); });
    EXPECT_EQ(addon->Window().commands, (std::vector<int>{10}));
    EXPECT_TRUE(addon->HandleProgressWindowCommand(addon->Window(), ProgressWindowHandler::ECommandHide));
    EXPECT_EQ(addon->Window().commands, (std::vector<int>{10, 13}));
}

namespace {

class NativeProgress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::msg::ResetMessageWindows();
        kvos::widgets::ResetWidgets();
        kvos::win::ResetWindows();
        parent = kvos::win::CreateWindow("Host");
        kvos::win::Placement p;
        p.left = 100;
        p.top = 50;
        p.right = 900;
        p.bottom = 650;
        kvos::win::SetPlacement(parent, p);
    }
    void TearDown() override
    {
        kvos::widgets::ResetWidgets();
        kvos::win::ResetWindows();
        kvos::msg::ResetMessageWindows();
    }
    kvos::win::Handle parent = nullptr;
};

} // namespace

TEST_F(NativeProgress, TheWindowSitsOverItsParentInUnitsOfTheScrollArrow)
{
    struct Case
    {
        int unit;
        kvos::widgets::Rect main, label, bar;
    } cases[] = {
        {17, {233, 282, 233 + 551, 282 + 136}, {17, 10, 317, 30}, {17, 42, 517, 59}},
        {20, {230, 270, 230 + 560, 270 + 160}, {20, 10, 320, 30}, {20, 50, 520, 70}},
    };
    for (const Case& c : cases) {
        kvos::widgets::SetSystemMetrics(kvos::widgets::SM_CYVSCROLL, c.unit);
        NativeProgressWindow window(parent, L"Vanteos");
        window.Show(L"Work", 1);
        ASSERT_NE(window.GetMainWindow(), nullptr);
        kvos::widgets::WidgetRecord main, label, bar;
        ASSERT_TRUE(kvos::widgets::Record(window.GetMainWindow(), main));
        ASSERT_TRUE(kvos::widgets::Record(window.GetLabel(), label));
        ASSERT_TRUE(kvos::widgets::Record(window.GetProgressBar(), bar));
        EXPECT_EQ(main.className, "MAINCProgressWindowBase");
        EXPECT_EQ(main.style, 0u);
        EXPECT_EQ(main.parent, parent);
        EXPECT_EQ(main.text,
                  "Vanteos - " + LocalizationManager::Get(LocalizedStringCode::STR_PROCESSING_IN_PROGRESS_LONG));
        for (auto [got, want] : {std::make_pair(main.rect, c.main), std::make_pair(label.rect, c.label),
                                 std::make_pair(bar.rect, c.bar)}) {
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.right, want.right);
            EXPECT_EQ(got.bottom, want.bottom);
        }
        EXPECT_EQ(label.className, "STATIC");
        EXPECT_EQ(label.text, LocalizationManager::Get(LocalizedStringCode::STR_DOWNLOAD_IN_PROGRESS));
        EXPECT_EQ(label.font, "Arial 18");
        EXPECT_EQ(bar.className, "msctls_progress32");
        EXPECT_EQ(bar.rangeMax, 1000);
        EXPECT_EQ(bar.step, 1);
        EXPECT_FALSE(kvos::widgets::IsWindowEnabled(parent));
        window.Hide();
        EXPECT_TRUE(kvos::widgets::IsWindowEnabled(parent));
        kvos::msg::PumpMessages();
        EXPECT_TRUE(kvos::widgets::WindowsOfClass("MAINCProgressWindowBase").empty());
    }
}

TEST_F(NativeProgress, TheBarGetsTenthsOfAPercentAndANewWindowShowsTheFirstValueAgain)
{
    NativeProgressWindow window(parent, L"");
    window.Show(L"Work", 1);
    void* bar = window.GetProgressBar();
    window.SetProgressValue(12.34, 100, 0);
    window.SetProgressValue(12.36, 100, 0);
    window.SetProgressValue(50, 100, 0);
    window.NewProgressPhase(L"Phase two");
    kvos::msg::PumpMessages();
    kvos::widgets::WidgetRecord r;
    ASSERT_TRUE(kvos::widgets::Record(bar, r));
    EXPECT_EQ(r.positions, (std::vector<int>{123, 500, 0}));
    kvos::widgets::WidgetRecord label;
    ASSERT_TRUE(kvos::widgets::Record(window.GetLabel(), label));
    EXPECT_EQ(label.text, "Phase two");
    window.Hide();
    kvos::msg::PumpMessages();
    // A value without a window makes one and shows it.
    window.SetProgressValue(40, 100, 0);
    ASSERT_NE(window.GetMainWindow(), nullptr);
    kvos::msg::PumpMessages();
    ASSERT_TRUE(kvos::widgets::Record(window.GetProgressBar(), r));
    EXPECT_EQ(r.positions, (std::vector<int>{400}));
    EXPECT_TRUE(r.visible);
}
