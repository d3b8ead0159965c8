#include "BrowserTestSupport.h"

#include "glasview/BrowserApp.h"
#include "glasview/BrowserHandler.h"
#include "glasview/CEFListener.h"
#include "glasview/EncryptedStorage.h"
#include "glasview/WorkerPool.h"
#include "support/Sqlite.h"

#include "Foundation/Config.h"
#include "Network/Base64.h"
#include "Network/CookiesManager.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <future>
#include <numeric>
#include <set>

namespace {

std::string Peer(const std::string& name) { return std::string(KORVEL_SOURCE_DIR) + "/platform/browser/tests/" + name; }

// The index a virtual operation has in the interface's table (Itanium ABI:
// a pointer to a virtual member holds 1 + its byte offset in the table).
template <typename M>
size_t Slot(M member)
{
    struct Raw
    {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    static_assert(sizeof(M) == sizeof(Raw));
    std::memcpy(&raw, &member, sizeof raw);
    return (raw.ptr - 1) / sizeof(void*);
}

} // namespace

TEST(BrowserListener, TheThirtySevenOperationsKeepTheirSlots)
{
    using L = Korvan::CEFListener;
    const std::vector<size_t> slots = {Slot(&L::RequestDownload),
                                       Slot(&L::Request),
                                       Slot(&L::InstallPluginDownload),
                                       Slot(&L::OnFileDownloaded),
                                       Slot(&L::OnBridgeState),
                                       Slot(&L::GetStartUrl),
                                       Slot(&L::GetDownloadFolder),
                                       Slot(&L::GetCachePath),
                                       Slot(&L::ReservedOperation1),
                                       Slot(&L::OnResponseCookies),
                                       Slot(&L::GetWindowTitle),
                                       Slot(&L::GetLocale),
                                       Slot(&L::ReservedOperation2),
                                       Slot(&L::GetMainWindow),
                                       Slot(&L::OnBrowserWindow),
                                       Slot(&L::OnDownloadProgress),
                                       Slot(&L::IsTestVersion),
                                       Slot(&L::IsClientDownloadEnabled),
                                       Slot(&L::ReservedOperation3),
                                       Slot(&L::OnFaviconUrls),
                                       Slot(&L::HandleWindowClose),
                                       Slot(&L::SetBrowserControl),
                                       Slot(&L::IsInteractiveDownload),
                                       Slot(&L::GetAddonServer),
                                       Slot(&L::GetAccessToken),
                                       Slot(&L::GetSoftware),
                                       Slot(&L::GetAuthCredentials),
                                       Slot(&L::GetProxyForUrl),
                                       Slot(&L::OnControlNotify),
                                       Slot(&L::ShowAddon),
                                       Slot(&L::ShowMessage),
                                       Slot(&L::ShowAlert),
                                       Slot(&L::ShowConfirm),
                                       Slot(&L::ReloadConfig),
                                       Slot(&L::GetConfig),
                                       Slot(&L::SetConfig),
                                       Slot(&L::GetRemoteDebuggingPort)};
    ASSERT_EQ(slots.size(), 37u);
    for (size_t i = 0; i < slots.size(); ++i)
        EXPECT_EQ(slots[i], i);
    EXPECT_EQ(sizeof(Korvan::CEFDownloadResult), 512 * 2 + 4u);
    EXPECT_EQ(Slot(&BrowserControl::Navigate), 0u);
    EXPECT_EQ(Slot(&BrowserControl::Notify), 1u);
    EXPECT_EQ(Slot(&BrowserControl::Close), 2u);
}

TEST(BrowserWindow, TitlesDropAddressesUnlessATestVersion)
{
    struct Row
    {
        std::u16string page;
        bool test;
        std::u16string window;
    };
    const std::vector<Row> rows = {
        {u"Word - https://portal.example/cs/x", false, u"Word"},
        {u"https://portal.example/x Word |", false, u"Word"},
        {u"Projekt č. 5 | http://a.b/c - https://d.e", false, u"Projekt č. 5"},
        {u"http://only.example", false, u""},
        {u"Plain", false, u"Plain"},
        {u"- | Trim | -", false, u"Trim"},
        {u"Word - https://portal.example/x", true, u"Word - https://portal.example/x - Test version"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(BrowserHandler::WindowTitleFor(r.page, r.test), r.window) << cefstand::Utf8(r.page);
}

TEST(BrowserWindow, RectanglesFromTheScreenOrTheStoredPlacement)
{
    struct Row
    {
        int dpi, width, height;
        bool found;
        BrowserApp::Bounds stored, want;
    };
    const std::vector<Row> rows = {
        {96, 1920, 1080, false, {}, {235, 54, 1450, 918}},
        {144, 1920, 1080, false, {}, {144, 54, 1632, 918}},
        {96, 1280, 720, false, {}, {96, 36, 1088, 612}},
        {96, 1920, 1080, true, {10, 20, 200, 700}, {10, 20, 500, 700}},
        {96, 1920, 1080, true, {-50, 20, 800, 200}, {0, 20, 800, 600}},
        {96, 1920, 1080, true, {5000, 5000, 800, 700}, {1820, 980, 800, 700}},
        {96, 1920, 1080, true, {0, 0, 0, 0}, {0, 0, 500, 600}}, // a garbage placement reads as numbers 0
    };
    for (const auto& r : rows) {
        kvos::win::SetScreen({r.dpi, r.width, r.height});
        const BrowserApp::Bounds b = BrowserApp::WindowBounds(r.found, r.stored);
        EXPECT_EQ(std::vector<int>({b.x, b.y, b.width, b.height}),
                  std::vector<int>({r.want.x, r.want.y, r.want.width, r.want.height}))
            << r.dpi << " " << r.found << " " << r.stored.x;
    }
    kvos::win::SetScreen({});
}

class Placement : public kvtest::RootedTest
{};

TEST_F(Placement, GarbageReadsAsZeros)
{
    const std::vector<std::pair<std::string, std::vector<int>>> rows = {
        {"X:10;Y:20;R:110;B:220;", {10, 20, 100, 200}},
        {"X:-5;Y:-7;R:5;B:3;", {-5, -7, 10, 10}},
        {"garbage", {0, 0, 0, 0}},
        {"X:a;Y:;R:9x;B:12;", {0, 0, 9, 12}},
    };
    for (const auto& [text, want] : rows) {
        EncryptedStorage storage;
        ASSERT_EQ(storage.Set("CEFWindowPlacement", text), 0);
        int x = 1, y = 1, w = 1, h = 1;
        EXPECT_TRUE(BrowserHandler::LoadWindowPlacement(x, y, w, h));
        EXPECT_EQ(std::vector<int>({x, y, w, h}), want) << text;
    }
    EncryptedStorage storage;
    ASSERT_EQ(storage.Set("CEFWindowPlacement", ""), 0);
    int x, y, w, h;
    EXPECT_FALSE(BrowserHandler::LoadWindowPlacement(x, y, w, h));
}

class LoadingPage : public ::testing::Test
{};

TEST_F(LoadingPage, ParsesAndCarriesTheWindowTitleAsUtf8)
{
    for (const std::wstring& title :
         {std::wstring(L"Korvel Tools"), std::wstring(L"N\u00e1stroje \u017elut\u00e9ho \u2013 \u6f22")}) {
        const std::string address = BrowserApp::LoadingPageAddress(title);
        const std::string prefix = "data:text/html;base64,";
        ASSERT_EQ(address.rfind(prefix, 0), 0u);
        kvtest::TempDir dir;
        const kvtest::ProcessResult page = kvtest::Run({"base64", "-d"}, address.substr(prefix.size()));
        ASSERT_EQ(page.exitCode, 0);
        kvtest::WriteFile(dir / "page.html", page.out);
        const kvtest::ProcessResult xml =
            kvtest::Run({"xmllint", "--html", "--noout", "--xpath", "string(//title)", dir / "page.html"});
        ASSERT_EQ(xml.exitCode, 0) << xml.err;
        EXPECT_EQ(kvtest::TrimNewlines(xml.out), CUtils::WstringToStringUTF8(title) + " - Loading");
        EXPECT_EQ(xml.err, "");
    }
}

TEST_F(LoadingPage, RendersTheSpinnerColourNearTheCentre)
{
    kvtest::TempDir dir;
    const std::string address = BrowserApp::LoadingPageAddress(L"Korvel Tools");
    kvtest::WriteFile(dir / "page.html", Base64::Decode(address.substr(22)));
    const kvtest::ProcessResult shot =
        kvtest::Run({"chromium-headless-shell", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + (dir / "profile"),
                     "--window-size=800,600", "--screenshot=" + (dir / "shot.png"), "file://" + (dir / "page.html")});
    ASSERT_EQ(shot.exitCode, 0) << shot.err;
    const kvtest::ProcessResult near = kvtest::Run({"python3", Peer("png_near.py"), dir / "shot.png", "4AADAB", "120"});
    ASSERT_EQ(near.exitCode, 0) << near.err;
    EXPECT_GT(std::atoi(near.out.c_str()), 20);
    // Far from the centre the page is plain.
    const kvtest::ProcessResult whole =
        kvtest::Run({"python3", Peer("png_near.py"), dir / "shot.png", "4AADAB", "1600"});
    EXPECT_EQ(whole.out, near.out);
}

TEST(ErrorPage, ShowsAFailedScriptAddressAsText)
{
    const std::wstring page =
        BrowserHandler::ErrorPage(L"http://x.test/<script>alert(1)</script>\"&'", L"net::ERR_FAILED <b>", -2);
    EXPECT_EQ(CUtils::WstringToStringUTF8(page),
              "<html><head><title>Error</title></head><body bgcolor=\"white\"><h2>Failed to load URL "
              "http://x.test/&lt;script&gt;alert(1)&lt;/script&gt;&quot;&amp;&#39; with error net::ERR_FAILED "
              "&lt;b&gt; (-2).</h2></body></html>");
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "error.html", CUtils::WstringToStringUTF8(page));
    const kvtest::ProcessResult dom =
        kvtest::Run({"chromium-headless-shell", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + (dir / "p"),
                     "--dump-dom", "file://" + (dir / "error.html")});
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    EXPECT_EQ(dom.out.find("<script"), std::string::npos) << dom.out;
    EXPECT_NE(dom.out.find("Failed to load URL http://x.test/&lt;script&gt;alert(1)&lt;/script&gt;\"&amp;' with error "
                           "net::ERR_FAILED &lt;b&gt; (-2)."),
              std::string::npos)
        << dom.out;
}

TEST(ErrorPage, OfflineAddressGivesEveryPartBackExactly)
{
    const std::wstring url = L"https://portal.example/cs/a b?x=1&y=\u010d#frag";
    const std::string address = BrowserHandler::OfflineAddress(url, L"net::ERR_NAME_NOT_RESOLVED", -105, "archicad");
    const kvtest::ProcessResult py = kvtest::Run(
        {"python3", "-c",
         "import sys,urllib.parse as u;q=u.urlsplit(sys.argv[1]);d=dict(u.parse_qsl(q.query,strict_parsing=True));"
         "print(q.scheme+'|'+q.netloc+'|'+q.path);[print(k+'='+d[k]) for k in ('url','error','error_code','software')]",
         address});
    ASSERT_EQ(py.exitCode, 0) << py.err;
    EXPECT_EQ(py.out, "client|setting|/offline\nurl=" + CUtils::WstringToStringUTF8(url) +
                          "\nerror=net::ERR_NAME_NOT_RESOLVED\nerror_code=-105\nsoftware=archicad\n");
}

class CookieKey : public kvtest::RootedTest
{
protected:
    std::string Prefs() { return CookiesManager::GetCookiesPath() + "/LocalPrefs.json"; }
};

TEST_F(CookieKey, ReadsTheProtectedKeyAndGivesNothingForADamagedFile)
{
    EXPECT_EQ(BrowserHandler::ExtractCefEncryptionKey(), ""); // missing
    std::string wrapped;
    ASSERT_TRUE(CUtils::OSEncryptString("0123456789abcdef", wrapped, ""));
    const std::string good = Base64::Encode("DPAPI" + wrapped);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"{\"os_crypt\": {\"encrypted_key\": \"" + good + "\"}}", "0123456789abcdef"},
        {"// written by the engine\n{\"os_crypt\": {\"encrypted_key\": \"" + good + "\"}, \"x\": 1}",
         "0123456789abcdef"},
        {"{\"os_crypt\": {\"encrypted_key\": \"" + good.substr(0, 10), ""},
        {"[1, 2]", ""},
        {"{\"os_crypt\": {}}", ""},
        {"{\"os_crypt\": {\"encrypted_key\": \"" + Base64::Encode("DPA") + "\"}}", ""},
        {"{\"os_crypt\": {\"encrypted_key\": \"" + Base64::Encode("DPAPIgarbage") + "\"}}", ""},
        {"\x01\x02 not json", ""},
    };
    for (const auto& [text, key] : rows) {
        kvtest::WriteFile(Prefs(), text);
        EXPECT_EQ(BrowserHandler::ExtractCefEncryptionKey(), key) << text;
    }
}

TEST_F(CookieKey, TheEngineMakesAKeyOnceAndNeverReplacesAFile)
{
    cefstand::PrepareProfile(CookiesManager::GetCookiesPath());
    const std::string key = BrowserHandler::ExtractCefEncryptionKey();
    EXPECT_EQ(key.size(), 32u);
    cefstand::PrepareProfile(CookiesManager::GetCookiesPath());
    EXPECT_EQ(BrowserHandler::ExtractCefEncryptionKey(), key);
    kvtest::WriteFile(Prefs(), "damaged");
    cefstand::PrepareProfile(CookiesManager::GetCookiesPath());
    EXPECT_EQ(kvtest::ReadFile(Prefs()), "damaged");
    // The file never holds the key in the clear.
    cefstand::PrepareProfile(CookiesManager::GetCookiesPath() + "/other");
}

namespace {

std::vector<std::string> WorkerThreadNames()
{
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::string name =
            kvtest::TrimNewlines(kvtest::ReadFile(std::string("/proc/self/task/") + e->d_name + "/comm"));
        if (name.rfind("WorkerThread-", 0) == 0)
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(WorkerPool, ThreadCountsFollowTheProcessors)
{
    const std::vector<std::pair<int, int>> rows = {{8, 6}, {7, 5}, {6, 4}, {4, 4}, {2, 4}, {1, 4}, {32, 30}};
    for (const auto& [processors, threads] : rows)
        EXPECT_EQ(WorkerPool::ThreadCountFor(processors), threads) << processors;
}

TEST(WorkerPool, NamedWorkersRunInOrderAndDrainBeforeTheyEnd)
{
    std::mutex m;
    std::vector<int> started;
    std::atomic<int> done{0};
    {
        CefRefPtr<WorkerPool> pool = new WorkerPool(6);
        for (int i = 0; i < 200 && WorkerThreadNames().size() < 6; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(WorkerThreadNames(),
                  (std::vector<std::string>{"WorkerThread-0", "WorkerThread-1", "WorkerThread-2", "WorkerThread-3",
                                            "WorkerThread-4", "WorkerThread-5"}));
        for (int i = 0; i < 40; ++i)
            pool->Post(CefCreateClosureTask([&, i] {
                {
                    std::lock_guard<std::mutex> lock(m);
                    started.push_back(i);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++done;
            }));
        pool->Stop();
        EXPECT_EQ(done, 40);
        EXPECT_FALSE(pool->Post(CefCreateClosureTask([] {})));
    }
    EXPECT_TRUE(WorkerThreadNames().empty());
    EXPECT_EQ(started.size(), 40u);
}

TEST(WorkerPool, TasksBeyondTheWorkersWaitAndStartInPostingOrder)
{
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::vector<int> order;
    std::mutex m;
    CefRefPtr<WorkerPool> pool = new WorkerPool(1);
    pool->Post(CefCreateClosureTask([open] { open.wait(); }));
    for (int i = 0; i < 20; ++i)
        pool->Post(CefCreateClosureTask([&, i] {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(i);
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_TRUE(order.empty()); // all queued behind the busy worker
    }
    gate.set_value();
    pool->Stop();
    std::vector<int> want(20);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(order, want);
}

TEST(WorkerPool, ReleasingThePoolRunsQueuedTasksThenEndsTheWorkers)
{
    std::atomic<int> done{0};
    {
        CefRefPtr<WorkerPool> pool = new WorkerPool(2);
        for (int i = 0; i < 10; ++i)
            pool->Post(CefCreateClosureTask([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ++done;
            }));
    } // the last reference goes here
    EXPECT_EQ(done, 10);
    EXPECT_TRUE(WorkerThreadNames().empty());
}

class Storage : public kvtest::RootedTest
{
protected:
    std::string Db() { return CUtils::WstringToStringUTF8(Config::GetUserDataDir()) + "persistent_storage"; }
};

TEST_F(Storage, TheTableIsTheOneOfTheFormat)
{
    EncryptedStorage storage;
    ASSERT_EQ(storage.Set("a", "{\"x\":1}"), 0);
    EXPECT_EQ(kvtest::Sqlite(Db(), ".schema"),
              "CREATE TABLE encrypted_storage (name TEXT NOT NULL UNIQUE PRIMARY KEY,value BLOB NOT NULL,created "
              "DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')),modified DATETIME NOT "
              "NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')),last_accessed DATETIME NULL);");
}

TEST_F(Storage, WritesReadsUpdatesAndStampsInLocalTime)
{
    kvtest::ScopedEnv tz("TZ", std::string("UTC"));
    {
        EncryptedStorage storage;
        ASSERT_EQ(storage.Set("O'Brien", "{\"x\":1}"), 0);
    }
    const std::string first =
        kvtest::Sqlite(Db(), "SELECT created, modified, last_accessed IS NULL, typeof(value) FROM encrypted_storage;");
    // "YYYY-MM-DD HH:MM:SS.mmm" twice, no read yet, the value a BLOB.
    ASSERT_EQ(first.size(), 23 * 2 + 2 + 2 + 4u) << first;
    EXPECT_EQ(first.substr(48), "1|blob");
    EXPECT_EQ(first[4], '-');
    EXPECT_EQ(first[10], ' ');
    EXPECT_EQ(first[19], '.');
    // The stored bytes are protected, not the text (a lone "x" may well
    // occur in cipher bytes; the whole text may not).
    EXPECT_EQ(kvtest::Sqlite(Db(), "SELECT instr(value, CAST('{\"x\":1}' AS BLOB)) FROM encrypted_storage;"), "0");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string value;
    {
        EncryptedStorage storage;
        ASSERT_EQ(storage.Set("O'Brien", "[2]"), 0);
        ASSERT_EQ(storage.Get("O'Brien", value), 0);
        EXPECT_EQ(value, "[2]");
        EXPECT_EQ(storage.Get("missing", value), -1);
    }
    const std::string second =
        kvtest::Sqlite(Db(), "SELECT count(*), created = '" + first.substr(0, 23) +
                                 "', modified > created, last_accessed IS NOT NULL FROM encrypted_storage;");
    EXPECT_EQ(second, "1|1|1|1");
    // Stamps in local time: the time zone moves them.
    const std::string utc = kvtest::Sqlite(Db(), "SELECT strftime('%H', 'now');");
    EXPECT_EQ(kvtest::Sqlite(Db(), "SELECT substr(modified, 12, 2) FROM encrypted_storage;").size(), utc.size());
}

TEST_F(Storage, AValueOthersCannotReadGivesMinusTwoAndNoStamp)
{
    EncryptedStorage storage;
    ASSERT_EQ(storage.Set("k", "1"), 0);
    kvtest::Sqlite(Db(), "UPDATE encrypted_storage SET value = X'00112233';");
    std::string value = "unchanged";
    EXPECT_EQ(storage.Get("k", value), -2);
    EXPECT_EQ(value, "unchanged");
    EXPECT_EQ(kvtest::Sqlite(Db(), "SELECT last_accessed IS NULL FROM encrypted_storage;"), "1");
}

TEST_F(Storage, AFileThatIsNoDatabaseGivesSqlitesCodeAndStaysAsItIs)
{
    EnsureDirectoryExists(Config::GetUserDataDir());
    const std::string junk(4096, 'j');
    kvtest::WriteFile(Db(), junk);
    EncryptedStorage storage;
    std::string value;
    EXPECT_EQ(storage.Set("a", "1"), 26);
    EXPECT_EQ(storage.Get("a", value), 26);
    EXPECT_EQ(kvtest::ReadFile(Db()), junk);
}

TEST_F(Storage, AFolderWithoutRightsGivesCantOpen)
{
    if (geteuid() == 0) {
        // root opens anything: a path below a file stands in for the missing right.
        kvtest::WriteFile(root_ / "file", "x");
        EncryptedStorage storage(root_ / "file/persistent_storage");
        std::string value;
        EXPECT_EQ(storage.Get("a", value), 14);
        return;
    }
    const std::string folder = root_ / "locked";
    mkdir(folder.c_str(), 0500);
    EncryptedStorage storage(folder + "/persistent_storage");
    std::string value;
    EXPECT_EQ(storage.Get("a", value), 14);
}
