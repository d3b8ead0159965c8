#include "Utils/FilesTestSupport.h"

#include "os/Windows.h"

#include <unistd.h>

using kvtest::LogCapture;
namespace win = kvos::win;
namespace ui = kvos::ui;

namespace {

class Windows : public kvtest::FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        win::ResetWindows();
    }
    void TearDown() override
    {
        win::ResetWindows();
        FilesTest::TearDown();
    }

    static std::vector<std::string> Operations(win::Handle window)
    {
        std::vector<std::string> ops;
        for (const win::Call& c : win::Journal())
            if (c.window == window)
                ops.push_back(c.operation);
        return ops;
    }

    static constexpr uint32_t kOtherProcess = 0x7FFFFFF0;
};

} // namespace

TEST_F(Windows, BringOwnWindowToTheFront)
{
    win::Handle other = win::CreateWindow("other");
    win::Handle mine = win::CreateWindow("mine");
    win::Placement p;
    p.showCommand = win::kShowMinimized;
    win::SetPlacement(mine, p);
    win::BringToTop(other);
    win::ClearJournal();

    CUtils::BringApplicationToForeground(mine);
    EXPECT_EQ(Operations(mine), (std::vector<std::string>{"topmost", "notopmost", "show:5", "placement", "top",
                                                          "show:5", "foreground", "focus", "active", "invalidate"}));
    EXPECT_TRUE(win::IsVisible(mine));
    EXPECT_FALSE(win::IsTopmost(mine));
    ASSERT_TRUE(win::GetPlacement(mine, p));
    EXPECT_EQ(p.showCommand, win::kShowNormal);
    EXPECT_EQ(win::Foreground(), mine);
    EXPECT_EQ(win::Focus(), mine);
    EXPECT_EQ(win::Active(), mine);
    EXPECT_EQ(win::TopLevelWindows().front(), mine);
}

TEST_F(Windows, BringForeignWindowToTheFront)
{
    win::Handle foreign = win::CreateWindow("foreign", nullptr, kOtherProcess);
    CUtils::BringApplicationToForeground(foreign);
    EXPECT_EQ(Operations(foreign), (std::vector<std::string>{"foreground"}));
    EXPECT_EQ(win::Foreground(), foreign);

    win::Placement p;
    p.showCommand = win::kShowMinimized;
    win::SetPlacement(foreign, p);
    win::ClearJournal();
    CUtils::BringApplicationToForeground(foreign);
    EXPECT_EQ(Operations(foreign), (std::vector<std::string>{"placement", "foreground"}));
    EXPECT_EQ(win::Focus(), nullptr) << "focus is not ours to give in another process";

    // No window at all: nothing happens.
    win::ClearJournal();
    CUtils::BringApplicationToForeground(reinterpret_cast<void*>(0x1234));
    CUtils::BringApplicationToForeground(nullptr);
    EXPECT_TRUE(win::Journal().empty());
}

TEST_F(Windows, BringProcessToForeground)
{
    win::Handle first = win::CreateWindow("first", nullptr, kOtherProcess);
    win::Handle top = win::CreateWindow("top", nullptr, kOtherProcess); // now first in window order
    CUtils::BringProcessToForeground(kOtherProcess);
    EXPECT_EQ(win::Foreground(), top);
    EXPECT_NE(win::Foreground(), first);

    // The id is compared as 32 bits.
    win::Handle mine = win::CreateWindow("mine");
    win::SetForeground(mine);
    CUtils::BringProcessToForeground((1ULL << 32) + kOtherProcess);
    EXPECT_EQ(win::Foreground(), top);

    win::ClearJournal();
    CUtils::BringProcessToForeground(4242424242ULL);
    EXPECT_TRUE(win::Journal().empty());
    EXPECT_TRUE(LogCapture::Has("CUtils::BringProcessToForeground: Could not find window for process ID: 4242424242"));
    EXPECT_EQ(win::Foreground(), top);
}

TEST_F(Windows, FindWindowByCaptionAmongDescendants)
{
    win::Handle main = win::CreateWindow("Korvel main window");
    win::Handle panel = win::CreateWindow("", main);
    win::Handle button = win::CreateWindow("Korvel OK button", panel);
    win::Handle foreignTop = win::CreateWindow("Korvel elsewhere", nullptr, kOtherProcess);
    win::CreateWindow("Korvel child elsewhere", foreignTop, kOtherProcess);

    EXPECT_EQ(CUtils::GetAnyWindowByCaption(L"Korvel"), button) << "never the main window itself";
    EXPECT_EQ(CUtils::GetAnyWindowByCaption(L"main window"), nullptr);
    EXPECT_EQ(CUtils::GetAnyWindowByCaption(L"elsewhere"), nullptr) << "only this process";
    EXPECT_EQ(CUtils::GetAnyWindowByCaption(L""), button) << "the first with a caption";
    EXPECT_EQ(CUtils::GetAnyWindowByCaption(nullptr), button);

    // Only the first 127 characters of a caption count.
    win::Handle longOne = win::CreateWindow(std::string(126, 'x') + "AB", main);
    EXPECT_EQ(CUtils::GetAnyWindowByCaption(L"xA"), longOne);
    EXPECT_EQ(CUtils::GetAnyWindowByCaption(L"AB"), nullptr);

    // Captions are UTF-8 in the session, UTF-16 here.
    win::Handle cz = win::CreateWindow("Ulo\xC5\xBEit", main);
    EXPECT_EQ(CUtils::GetAnyWindowByCaption(std::wstring{L'o', 0x17E}.c_str()), cz);
}

TEST_F(Windows, HideAndShow)
{
    win::Handle w = win::CreateWindow("w");
    win::Show(w, win::kShow);
    EXPECT_TRUE(CUtils::IsApplicationHidden(w)) << "true means visible";
    CUtils::HideApplication(w, true);
    EXPECT_FALSE(CUtils::IsApplicationHidden(w));
    EXPECT_EQ(win::ExStyle(w), uint32_t{win::kExStyleToolWindow});
    CUtils::HideApplication(w, false);
    EXPECT_TRUE(CUtils::IsApplicationHidden(w));
    EXPECT_EQ(win::ExStyle(w), uint32_t{win::kExStyleAppWindow});
    EXPECT_FALSE(CUtils::IsApplicationHidden(reinterpret_cast<void*>(0x99)));
}

TEST_F(Windows, SwitchAndClose)
{
    win::Handle w = win::CreateWindow("w");
    win::Placement p;
    p.showCommand = win::kShowMinimized;
    win::SetPlacement(w, p);
    CUtils::SwitchToWindow(w, true);
    EXPECT_EQ(win::Foreground(), w);
    ASSERT_TRUE(win::GetPlacement(w, p));
    EXPECT_EQ(p.showCommand, win::kShowNormal);

    int handled = 0;
    win::Handle keeper = win::CreateWindow("asks first");
    win::SetCloseHandler(keeper, [&](win::Handle h) {
        ++handled;
        EXPECT_TRUE(win::IsWindow(h)) << "still there while the message is handled";
    });
    CUtils::CloseWindow(keeper);
    EXPECT_EQ(handled, 1);
    EXPECT_TRUE(win::IsWindow(keeper));

    win::Handle child = win::CreateWindow("child", w);
    CUtils::CloseWindow(w);
    EXPECT_FALSE(win::IsWindow(w));
    EXPECT_FALSE(win::IsWindow(child));
    EXPECT_EQ(win::Foreground(), nullptr);
}

TEST_F(Windows, MessageBoxStyles)
{
    struct Case
    {
        int style;
        ui::Icon icon;
    };
    const Case cases[] = {
        {1, ui::Icon::None},     {2, ui::Icon::Information}, {8, ui::Icon::Warning},
        {12, ui::Icon::Warning}, {0, ui::Icon::None},
    };
    win::Handle owner = win::CreateWindow("owner");
    for (const Case& c : cases)
        CUtils::ShowMessageBox(owner, L"Caption", std::wstring{L'T', 0x10D}, c.style);
    const auto boxes = ui::Records();
    ASSERT_EQ(boxes.size(), std::size(cases));
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].kind, ui::BoxKind::Message);
        EXPECT_EQ(boxes[i].owner, owner);
        EXPECT_EQ(boxes[i].caption, "Caption");
        EXPECT_EQ(boxes[i].text, "T\xC4\x8D");
        EXPECT_EQ(boxes[i].style, cases[i].style);
        EXPECT_EQ(boxes[i].icon, cases[i].icon) << cases[i].style;
    }
}

TEST_F(Windows, YesNoQuestion)
{
    ui::QueueAnswer("yes");
    ui::QueueAnswer("no");
    ui::QueueAnswer(std::nullopt); // closed with Escape or the close button
    EXPECT_EQ(CUtils::ShowYesNoAskMessageBox(nullptr, L"Q", L"Replace?", L"Replace", L"Keep"), 1);
    EXPECT_EQ(CUtils::ShowYesNoAskMessageBox(nullptr, L"Q", L"Replace?", L"Replace", L"Keep"), 2);
    EXPECT_EQ(CUtils::ShowYesNoAskMessageBox(nullptr, L"Q", L"Replace?", L"Replace", L"Keep"), 2);
    EXPECT_EQ(CUtils::ShowYesNoAskMessageBox(nullptr, L"Q", L"Nothing queued", L"", L""), 2);
    const auto boxes = ui::Records();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].kind, ui::BoxKind::YesNo);
    EXPECT_EQ(boxes[0].icon, ui::Icon::Question);
    EXPECT_EQ(boxes[0].text, "Replace?");
    EXPECT_EQ(boxes[0].text.find("Keep"), std::string::npos) << "labels are not shown";
}

TEST_F(Windows, SaveFileDialogFilters)
{
    struct Case
    {
        std::wstring name;
        std::string label;
        std::string pattern;
        std::string ext;
    };
    const Case cases[] = {
        {L"C:\\out\\plan.dwg", "Dwg Document (*.dwg)", "*.dwg", "dwg"},
        {L"notes", " Document (*.*)", "*.*", "*"},
        {L"report.pdf", "Pdf Document (*.pdf)", "*.pdf", "pdf"},
        {L"data.IFC", "IFC Document (*.IFC)", "*.IFC", "IFC"},
    };
    for (const Case& c : cases) {
        ui::ResetScript();
        ui::QueueAnswer("/home/user/chosen");
        EXPECT_EQ(CUtils::ShowSaveFileDialog(c.name), L"/home/user/chosen");
        const auto boxes = ui::Records();
        ASSERT_EQ(boxes.size(), 1u);
        const ui::SaveFileRequest& r = boxes[0].saveFile;
        EXPECT_EQ(boxes[0].kind, ui::BoxKind::SaveFile);
        EXPECT_EQ(r.fileName, CUtils::WstringToStringUTF8(c.name)) << "the name as passed, path included";
        ASSERT_EQ(r.filters.size(), 2u);
        EXPECT_EQ(r.filters[0].label, c.label);
        EXPECT_EQ(r.filters[0].pattern, c.pattern);
        EXPECT_EQ(r.filters[1].label, "All Documents (*.*)");
        EXPECT_EQ(r.filters[1].pattern, "*.*");
        EXPECT_EQ(r.selectedFilter, 0);
        EXPECT_EQ(r.defaultExtension, c.ext);
        EXPECT_TRUE(r.fileSystemOnly);
        EXPECT_TRUE(boxes[0].hadEvents);
    }
    ui::QueueAnswer(std::nullopt);
    EXPECT_EQ(CUtils::ShowSaveFileDialog(L"plan.dwg"), L"");
}

TEST_F(Windows, DirectoryPickerRemembersTheLastChoice)
{
    std::wstring folder = L"unchanged";
    ui::QueueAnswer("/data/projects");
    EXPECT_TRUE(CUtils::ShowDirectoryPicker(nullptr, L"Pick", folder));
    EXPECT_EQ(folder, L"/data/projects/");

    ui::QueueAnswer("/data/other/");
    win::Handle owner = win::CreateWindow("owner");
    EXPECT_TRUE(CUtils::ShowDirectoryPicker(owner, L"Pick again", folder));
    EXPECT_EQ(folder, L"/data/other/") << "one trailing separator, never two";

    ui::QueueAnswer(std::nullopt);
    EXPECT_FALSE(CUtils::ShowDirectoryPicker(owner, L"Cancel me", folder));
    EXPECT_EQ(folder, L"/data/other/");

    const auto boxes = ui::Records();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].kind, ui::BoxKind::FolderPicker);
    EXPECT_EQ(boxes[0].caption, "Pick");
    EXPECT_EQ(boxes[1].text, "/data/projects") << "the first choice preselected";
    EXPECT_EQ(boxes[1].owner, owner);
    EXPECT_EQ(boxes[2].text, "/data/other");
}
