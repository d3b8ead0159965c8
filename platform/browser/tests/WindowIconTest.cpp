// Favicons of fixture pages served by python's http.server become the window's
// icons; icon files from icotool; leaving a page with a beforeunload handler.
#include "BrowserTestSupport.h"
#include "StaticServer.h"

#include "glasview/BrowserHandler.h"

#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "Network/CookiesManager.h"
#include "Network/HTTPConnector.h"
#include "Network/URI.h"
#include "os/Backend.h"
#include "os/Icons.h"
#include "os/UserInterface.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

using kvtest::Event;

namespace {

// Fetches like korvel-browser does; addresses holding "/slow/" wait for Release.
class IconListener : public cefstand::ScriptedListener
{
public:
    // Called off the UI thread for an icon fetch, so a wait at the gate holds up that fetch alone
    // while a test goes on navigating. The return value is the HTTP status, or 0 with an empty
    // output when the connector throws.
    int32_t Request(const std::u16string& url, std::string& output, int32_t timeout) override
    {
        // The base class records the call before the gate is reached. That lets a test wait for
        // the Request count to rise while the fetch itself is still held back. Whatever the base
        // puts into output is replaced below.
        ScriptedListener::Request(url, output, timeout);
        const std::string address = CefString(url).ToString();
        if (address.find("/slow/") != std::string::npos) {
            std::unique_lock<std::mutex> lock(gate_);
            // Once opened the gate stays open, so later slow addresses pass at once. The result of
            // the wait is not looked at: after 20 seconds the fetch simply goes on, which keeps a
            // failed test from hanging here.
            released_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
        }
        try {
            HTTPConnector connector(URI(address), nullptr);
            // The server runs on this machine, so no proxy may come between it and the fetch.
            connector.SetNoProxy();
            connector.SetRequestTimeoutMs(timeout);
            const int status = connector.GetResponseCode();
            output = connector.GetReceivedBody();
            return status;
        } catch (...) {
            output.clear();
            return 0;
        }
    }
    void Release()
    {
        // The flag changes under the lock that the waiting thread holds while it tests the flag,
        // so the wake-up cannot fall between its test and its sleep.
        std::lock_guard<std::mutex> lock(gate_);
        open_ = true;
        released_.notify_all();
    }

private:
    std::mutex gate_;
    std::condition_variable released_;
    bool open_ = false;
};

// Builds fixture pages and icon files, serves them over HTTP and keeps the bytes of the icon
// files, so that a test can compare a window's icon with the exact image it came from. A test
// calls Start once to open the browser and Go for later pages; helpers that look at windows or
// browsers run their work on the UI thread and wait for it.
class WindowIcon : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        // The leave question is answered from the script, however the
        // program was started.
        previousBackend_ = kvos::CurrentBackend();
        kvos::SetBackend(kvos::BackendKind::Scripted);
        // The previous backend is already stored at this point: GoogleTest runs TearDown after a
        // skipped SetUp too, and TearDown restores it. No browser has been started then, which is
        // why TearDown tests run_.
        if (!kvtest::HaveProgram("icotool") || !kvtest::HaveProgram("convert"))
            GTEST_SKIP() << "icotool and convert are needed";
        Config_Default::Initialize(std::wstring());
        // Windows, their journal and the recorded boxes live outside the fixture, so leftovers of
        // an earlier test would be counted in this one.
        kvos::win::ResetWindows();
        kvos::ui::ResetScript();
        const std::string red16 = Png(16, "red"), blue48 = Png(48, "blue"), green16 = Png(16, "green");
        Ico("ok.ico", {red16, blue48});
        Ico("only16.ico", {green16});
        // The -r option makes icotool store the following file as a PNG instead of converting it
        // to a bitmap, so the same two pictures give different image bytes than in ok.ico.
        Ico("png.ico", {"-r", red16, "-r", blue48});
        std::filesystem::create_directories(pages_ / "slow");
        Ico("slow/only16.ico", {green16});
        Page("index.html", "");
        // The first address has no file behind it, so the handler must get past a failed fetch
        // before it reaches ok.ico.
        Page("icons.html", "<link rel=\"icon\" href=\"/missing.ico\"><link rel=\"shortcut icon\" href=\"ok.ico\">");
        // This icon link leads to an ordinary page: the fetch succeeds, but the body is HTML and
        // not an icon file.
        Page("htmlicon.html", "<link rel=\"icon\" href=\"/index.html\">");
        Page("slow.html", "<link rel=\"icon\" href=\"/slow/only16.ico\">");
        // The text closes the head itself to place its own body tag. The tags that Page appends
        // come too late to replace it: an HTML parser merges a second body tag into the first and
        // keeps the attributes already there.
        Page("leave.html", "</head><body onbeforeunload=\"return 'Sure?'\">");
        server_ = std::make_unique<kvtest::StaticServer>(pages_.path());
        ASSERT_TRUE(server_->running());
        listener_.SetDefaultText("GetCachePath", CookiesManager::GetCookiesPath());
        // True stands for a host program that wants icons; one test turns it to false before
        // Start.
        listener_.SetDefaultBool("OnFaviconUrls", true);
    }
    void TearDown() override
    {
        if (run_) {
            // The gate is opened before closing, because a fetch still parked there could
            // otherwise delay the end of the run by up to 20 seconds.
            listener_.Release();
            listener_.Control()->Close();
            EXPECT_TRUE(run_->Wait());
        }
        kvos::ui::ResetScript();
        kvos::SetBackend(previousBackend_);
        RootedTest::TearDown();
    }
    // Returns the path of a square PNG of one colour, named from size and colour: Png(16, "red")
    // writes 16red.png, a name the list of refused files relies on.
    std::string Png(int size, const char* colour)
    {
        const std::string path = work_ / (std::to_string(size) + colour + ".png");
        // EXPECT instead of ASSERT, since GoogleTest's ASSERT macros return without a value and
        // this method returns a string. The PNG32 prefix makes convert write RGBA whatever the
        // colour would allow.
        EXPECT_EQ(kvtest::Run({"convert", "-size", std::to_string(size) + "x" + std::to_string(size),
                               std::string("xc:") + colour, "PNG32:" + path})
                      .exitCode,
                  0);
        return path;
    }
    // The images are passed to icotool as they stand, options such as -r included, and their order
    // becomes the order of the images in the file.
    void Ico(const std::string& name, const std::vector<std::string>& images)
    {
        std::vector<std::string> argv = {"icotool", "-c", "-o", pages_ / name};
        argv.insert(argv.end(), images.begin(), images.end());
        ASSERT_EQ(kvtest::Run(argv).exitCode, 0);
        // The finished file is read back, so the expected images come from the very bytes the
        // server hands out.
        icons_[name] = kvtest::ReadFile(pages_ / name);
    }
    void Page(const std::string& name, const std::string& head)
    {
        kvtest::WriteFile(pages_ / name,
                          "<html><head><title>" + name + "</title>" + head + "</head><body>" + name + "</body></html>");
    }
    // Opens the browser on the page and returns when its load has ended. The start address is set
    // before the run is created, because the browser asks the listener for it while starting.
    void Start(const std::string& page)
    {
        listener_.SetDefaultText("GetStartUrl", server_->Url("/" + page));
        run_ = std::make_unique<kvtest::BrowserRun>(listener_);
        ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/" + page)), 15000));
    }
    void Go(const std::string& page)
    {
        // Old events are dropped first. Otherwise a wait for the end of a page visited before,
        // such as the second htmlicon.html, would be met at once by the earlier visit.
        cefstand::ClearPageEvents();
        listener_.Control()->Navigate(CefString(server_->Url("/" + page)).ToString16(), std::string(), u"");
    }
    void* MainWindow()
    {
        void* window = nullptr;
        cefstand::RunOnUiAndWait([&] { window = listener_.GetMainWindow(); });
        return window;
    }
    // Returns the client of the first open browser, or null when none is open. The pointer holds
    // no reference, so it is good only while that browser keeps its client.
    BrowserHandler* Handler()
    {
        BrowserHandler* handler = nullptr;
        cefstand::RunOnUiAndWait([&] {
            auto browsers = cefstand::OpenBrowsers();
            if (!browsers.empty())
                handler = static_cast<BrowserHandler*>(browsers.front()->GetHost()->GetClient().get());
        });
        return handler;
    }
    // The image the window's icon of that size was made from; empty for none.
    std::string IconImage(int which)
    {
        std::string image;
        cefstand::RunOnUiAndWait([&] {
            kvos::win::IconInfo info;
            if (kvos::win::GetIconInfo(kvos::win::WindowIcon(listener_.GetMainWindow(), which), info))
                image = info.image;
        });
        return image;
    }
    // Polls about 1000 times at 10 ms, so it gives up after ten seconds or a little more. An empty
    // image would match a window that has no icon yet.
    bool WaitForIcon(int which, const std::string& image)
    {
        for (int i = 0; i < 1000; ++i) {
            if (IconImage(which) == image)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<std::string> Requested()
    {
        std::vector<std::string> paths;
        // Drops the server's root from the address and appends the timeout, so a fetch reads
        // "/ok.ico 5000" whatever port the server got.
        for (const auto& call : listener_.CallsOf("Request"))
            paths.push_back(call.args[0].substr(server_->Url("").size()) + " " + call.args[1]);
        return paths;
    }
    size_t IconJournalEntries()
    {
        size_t n = 0;
        // The comparison adds 1 for an icon entry and 0 for other operations.
        for (const auto& call : kvos::win::Journal())
            n += call.operation == "icon";
        return n;
    }
    // Hands the bytes straight to the handler, without announcement or fetch, and returns its
    // verdict. A browser must be open, so Start comes first.
    bool Apply(const std::string& file)
    {
        bool applied = false;
        BrowserHandler* handler = Handler();
        cefstand::RunOnUiAndWait([&] { applied = handler->ApplyIcon(cefstand::OpenBrowsers().front(), file); });
        return applied;
    }

    // Members are destroyed from the last to the first: the run goes before the listener it was
    // given, and the server before the directory it serves.
    kvtest::TempDir pages_, work_;
    std::map<std::string, std::string> icons_;
    std::unique_ptr<kvtest::StaticServer> server_;
    IconListener listener_;
    std::unique_ptr<kvtest::BrowserRun> run_;
    kvos::BackendKind previousBackend_ = kvos::BackendKind::Scripted;
};

} // namespace

TEST_F(WindowIcon, TheFirstIconThatLoadsBecomesTheSmallAndBigIcons)
{
    Start("icons.html");
    // IcoImages keeps the order of the file: ok[0] is the red 16 x 16 image and ok[1] the blue 48
    // x 48 one.
    const std::vector<std::string> ok = kvtest::IcoImages(icons_["ok.ico"]);
    ASSERT_TRUE(WaitForIcon(kvos::win::kIconSmall, ok[0]));
    ASSERT_TRUE(WaitForIcon(kvos::win::kIconBig, ok[1])); // the smallest image large enough for 32 x 32
    // The failed address comes first and is followed by the next in the page's order; both fetches
    // get the same timeout of 5000 ms.
    EXPECT_EQ(Requested(), (std::vector<std::string>{"/missing.ico 5000", "/ok.ico 5000"}));
    ASSERT_EQ(listener_.Count("OnFaviconUrls"), 1u);
    EXPECT_EQ(listener_.CallsOf("OnFaviconUrls")[0].args,
              (std::vector<std::string>{server_->Url("/missing.ico"), server_->Url("/ok.ico")}));

    // Only a 16 x 16 image: the big icon falls back to it. PNG images inside work too.
    ASSERT_TRUE(Apply(icons_["only16.ico"]));
    EXPECT_EQ(IconImage(kvos::win::kIconSmall), kvtest::IcoImages(icons_["only16.ico"])[0]);
    EXPECT_EQ(IconImage(kvos::win::kIconBig), kvtest::IcoImages(icons_["only16.ico"])[0]);
    ASSERT_TRUE(Apply(icons_["png.ico"]));
    EXPECT_EQ(IconImage(kvos::win::kIconSmall), kvtest::IcoImages(icons_["png.ico"])[0]);
    EXPECT_EQ(IconImage(kvos::win::kIconBig), kvtest::IcoImages(icons_["png.ico"])[1]);

    // Files that are not accepted icon files leave the icons as they are.
    const std::string good = icons_["ok.ico"];
    // Overwrites bytes of a good file without changing its length, so a refusal can only come from
    // the altered field.
    auto with = [&](size_t at, std::string bytes) {
        std::string file = good;
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    // The strings with zero bytes carry an explicit length, since a plain literal would end at the
    // first zero. The directory starts at byte 6; within an entry the image's length is at byte 8
    // and its offset at byte 12, hence 6 + 8 = 14 and 6 + 12 = 18 for the first entry.
    const std::string bad[] = {
        with(0, std::string("\1\0", 2)),                  // reserved
        with(2, std::string("\3\0", 2)),                  // type 3
        with(4, std::string("\0\0", 2)),                  // no entries
        with(4, std::string("\x40\0", 2)),                // 64 entries
        with(6 + 8, std::string("\xff\xff\xff\x7f", 4)),  // image larger than the file
        with(6 + 12, std::string("\xf0\xff\xff\xff", 4)), // image beyond the end, offset wraps
        good.substr(0, good.size() - 1),                  // last image cut
        good.substr(0, 10),                               // directory cut
        kvtest::ReadFile(work_ / "16red.png"),
        "<html><body>Not found</body></html>",
    };
    // At this point the icons come from png.ico, not from ok.ico. A damaged copy of ok.ico that
    // was applied even in part would therefore show as a change.
    const std::string small = IconImage(kvos::win::kIconSmall), big = IconImage(kvos::win::kIconBig);
    for (const std::string& file : bad) {
        EXPECT_FALSE(Apply(file)) << file.size();
        EXPECT_EQ(IconImage(kvos::win::kIconSmall), small);
        EXPECT_EQ(IconImage(kvos::win::kIconBig), big);
    }
}

TEST_F(WindowIcon, APageAnswerCountsAsAppliedAndChangesNothing)
{
    Start("icons.html");
    const std::vector<std::string> ok = kvtest::IcoImages(icons_["ok.ico"]);
    ASSERT_TRUE(WaitForIcon(kvos::win::kIconBig, ok[1]));
    // Each load ends before the next navigation starts: one still loading
    // would be cut short by the next and announce nothing.
    Go("htmlicon.html");
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/htmlicon.html")), 15000));
    // The first visit made two requests, for missing.ico and ok.ico; the third is the page that
    // htmlicon.html names as its icon.
    ASSERT_TRUE(listener_.WaitForCount("Request", 3, 10000));
    Go("htmlicon.html");
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/htmlicon.html")), 15000));
    // The second visit is announced like the first but leads to no new request, so the wait here
    // is for the announcement.
    ASSERT_TRUE(listener_.WaitForCount("OnFaviconUrls", 3, 10000));
    Go("icons.html");
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/icons.html")), 15000));
    ASSERT_TRUE(listener_.WaitForCount("OnFaviconUrls", 4, 10000));
    // The icon thread fetches the address that failed before again.
    ASSERT_TRUE(listener_.WaitForCount("Request", 4, 10000));
    // An empty task serves as a barrier: it returns after the UI work queued before it. The pause
    // that follows gives an unwanted further fetch time to show up in the list.
    cefstand::RunOnUiAndWait([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Nothing is fetched twice, and the page never became an icon.
    EXPECT_EQ(Requested(),
              (std::vector<std::string>{"/missing.ico 5000", "/ok.ico 5000", "/index.html 5000", "/missing.ico 5000"}));
    EXPECT_EQ(IconImage(kvos::win::kIconSmall), ok[0]);
    EXPECT_EQ(IconImage(kvos::win::kIconBig), ok[1]);
}

TEST_F(WindowIcon, AnAnnouncementDuringAFetchStartsOver)
{
    Start("slow.html");
    // The request is counted before it waits at the gate, so the slow fetch is now under way and
    // cannot finish until Release.
    ASSERT_TRUE(listener_.WaitForCount("Request", 1, 10000));
    // From here on the journal counts icon changes for the final check: one for ok.ico, and a
    // second if the slow icon got through.
    kvos::win::ClearJournal();
    Go("icons.html");
    ASSERT_TRUE(listener_.WaitForCount("OnFaviconUrls", 2, 15000));
    // The handler takes the new list after asking the listener, on the UI
    // thread: released before that, the slow icon would still be current.
    cefstand::RunOnUiAndWait([] {});
    listener_.Release();
    const std::vector<std::string> ok = kvtest::IcoImages(icons_["ok.ico"]);
    ASSERT_TRUE(WaitForIcon(kvos::win::kIconBig, ok[1]));
    EXPECT_EQ(IconImage(kvos::win::kIconSmall), ok[0]);
    EXPECT_EQ(Requested(), (std::vector<std::string>{"/slow/only16.ico 5000", "/missing.ico 5000", "/ok.ico 5000"}));
    // The slow icon arrived after the list changed and was never applied.
    EXPECT_EQ(IconJournalEntries(), 1u);
}

TEST_F(WindowIcon, NoIconsWhenTheHostProgramDoesNotWantThem)
{
    // Set before Start, because the announcement already comes while the first page loads.
    listener_.SetDefaultBool("OnFaviconUrls", false);
    Start("icons.html");
    ASSERT_TRUE(listener_.WaitForCount("OnFaviconUrls", 1, 10000));
    // That nothing happens can only be shown by waiting a while: a fetch started in spite of the
    // answer would be recorded within this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener_.Count("Request"), 0u);
    EXPECT_EQ(IconImage(kvos::win::kIconSmall), "");
}

TEST_F(WindowIcon, LeavingAPageWithABeforeunloadHandlerAsksFirst)
{
    Start("leave.html");
    void* window = MainWindow();
    // Opening the window may have left a foreground entry; clearing the journal makes sure the one
    // found below belongs to the question.
    kvos::win::ClearJournal();
    // The answer is queued before navigating, so the box finds it when it opens.
    kvos::ui::QueueAnswer(std::string("no"));
    Go("index.html");
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("stay", ""), 10000));
    cefstand::RunOnUiAndWait([] {});
    std::vector<kvos::ui::BoxRecord> boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, kvos::ui::BoxKind::YesNo);
    EXPECT_EQ(boxes[0].owner, window);
    EXPECT_EQ(boxes[0].caption, LocalizationManager::Get(LocalizedStringCode::STR_WARNING));
    EXPECT_EQ(boxes[0].text, LocalizationManager::Get(LocalizedStringCode::STR_EXIT_WITHOUT_SAVE));
    // Go cleared the events, so a start among them would mean that the navigation went ahead
    // despite the "no".
    for (const auto& e : cefstand::PageEvents())
        EXPECT_NE(e.kind, "start") << e.url;
    bool foreground = false;
    for (const auto& call : kvos::win::Journal())
        foreground = foreground || (call.operation == "foreground" && call.window == window);
    EXPECT_TRUE(foreground);

    kvos::ui::QueueAnswer(std::string("yes"));
    Go("index.html");
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/index.html")), 15000));
    EXPECT_TRUE(cefstand::WaitForPageEvent(Event("leave", ""), 1000));
    // The records are not cleared between navigations: 2 means one question for the "no" and one
    // for the "yes", and the last check expects the same 2.
    EXPECT_EQ(kvos::ui::Records().size(), 2u);
    // The new page has no handler: the next navigation asks nothing.
    Go("icons.html");
    ASSERT_TRUE(cefstand::WaitForPageEvent(Event("end", server_->Url("/icons.html")), 15000));
    EXPECT_EQ(kvos::ui::Records().size(), 2u);
}

TEST(IconChoice, TheSmallestLargeEnoughImageElseTheLastOther)
{
    // Entries of width x height; image i is i + 1 bytes of the letter 'A' + i.
    auto file = [](const std::vector<std::pair<int, int>>& sizes) {
        std::string ico("\0\0\1\0", 4);
        ico += static_cast<char>(sizes.size());
        ico += '\0';
        size_t offset = 6 + 16 * sizes.size();
        std::string images;
        for (size_t i = 0; i < sizes.size(); ++i) {
            std::string entry(16, '\0');
            // Width and height have one byte each, so 256 is stored as 0.
            entry[0] = static_cast<char>(sizes[i].first & 0xFF);
            entry[1] = static_cast<char>(sizes[i].second & 0xFF);
            entry[8] = static_cast<char>(i + 1);
            for (int b = 0; b < 4; ++b)
                entry[12 + b] = static_cast<char>((offset >> (8 * b)) & 0xFF);
            ico += entry;
            images += std::string(i + 1, static_cast<char>('A' + i));
            offset += i + 1;
        }
        return ico + images;
    };
    struct Case
    {
        std::vector<std::pair<int, int>> sizes;
        int size;
        std::string image;
    };
    // A case gives the sizes in the file, the edge asked for and the expected image. For 32 x 32,
    // which is 1024 pixels, 48 x 48 has 1280 to spare and 64 x 64 has 3072, so the former wins. In
    // the cases too low, 64 x 16 is exactly 1024 pixels and still counts, while 64 x 8 is 512 and
    // does not.
    const Case cases[] = {
        {{{48, 48}, {16, 16}}, 16, "BB"},
        {{{48, 48}, {16, 16}}, 32, "A"},
        {{{16, 16}}, 32, "A"},
        {{{32, 32}, {32, 32}}, 32, "A"},         // the first of equals
        {{{0, 0}, {64, 64}}, 32, "BB"},          // 0 is 256
        {{{8, 8}, {16, 16}, {4, 4}}, 32, "CCC"}, // none large enough: the last
        {{{64, 16}, {16, 16}}, 32, "A"},         // too low, but of equal area: score 0
        {{{64, 8}, {16, 16}}, 32, "BB"},         // too low and smaller: the fallback
        {{{48, 48}, {64, 64}}, 32, "A"},
        {{{16, 16}, {48, 48}, {32, 32}}, 32, "CCC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BrowserHandler::ChooseIconImage(file(c.sizes), c.size, c.size), c.image)
            << c.sizes.size() << " " << c.size;
    // Types 1, 2 and 0 are accepted here, while the fixture test above has type 3 refused. The low
    // byte of the type is at offset 2, and the same string serves for types 2 and 0.
    EXPECT_TRUE(BrowserHandler::IsAcceptedIconFile(file({{16, 16}})));
    std::string type2 = file({{16, 16}});
    type2[2] = 2;
    EXPECT_TRUE(BrowserHandler::IsAcceptedIconFile(type2));
    type2[2] = 0;
    EXPECT_TRUE(BrowserHandler::IsAcceptedIconFile(type2));
}
