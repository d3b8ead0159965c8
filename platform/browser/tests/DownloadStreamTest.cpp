// Downloads stream: the body goes to the file as it arrives, progress is
// reported on the way, and a cancel or a broken answer stops the transfer
// and leaves no file. The engine runs against a python3 peer that holds its
// answer at gates until the download has reported them.
#include "BrowserTestSupport.h"
#include "harness/EngineHarness.h"

#include "Foundation/Config.h"
#include "Network/CookiesManager.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

extern char** environ;

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kBody = 2 * kMiB;

// download_peer.py on 127.0.0.1, serving the files of a folder.
class DownloadPeer
{
public:
    explicit DownloadPeer(const std::string& folder)
    {
        const std::string script = std::string(KORVEL_SOURCE_DIR) + "/platform/browser/tests/download_peer.py";
        std::vector<std::string> args = {"python3", script, dir_ / "port", folder, gates_.path()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            ADD_FAILURE() << "python3 does not start";
            return;
        }
        for (int i = 0; i < 400 && port_ == 0; ++i) {
            if (kvtest::FileExists(dir_ / "port"))
                port_ = std::atoi(kvtest::ReadFile(dir_ / "port").c_str());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (port_ == 0)
            ADD_FAILURE() << "the download peer did not start";
    }
    ~DownloadPeer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string Url(const std::string& pathAndQuery) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    }
    // Lets the answer go on past the gate at offset.
    void Release(int64_t offset) const { kvtest::WriteFile(gates_ / std::to_string(offset), "go"); }
    // Waits until the peer saw the client go after `sent` bytes (any number
    // when negative); false when it never does (the guard only bounds a
    // failing test).
    bool WaitClosedAt(int64_t sent) const
    {
        for (int i = 0; i < 1000; ++i) {
            if (sent >= 0 ? kvtest::FileExists(gates_ / ("closed-" + std::to_string(sent))) : AnyClosed())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    bool AnyClosed() const
    {
        return kvtest::Run({"sh", "-c", "ls '" + gates_.path() + "' | grep -q '^closed-'"}).exitCode == 0;
    }

    kvtest::TempDir dir_, gates_;
    pid_t pid_ = -1;
    int port_ = 0;
};

int64_t FileSize(const std::string& path)
{
    struct stat st
    {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string Sha(const std::string& path) { return kvtest::Run({"sha256sum", path}).out.substr(0, 64); }

struct Update
{
    int64_t received = 0, total = 0;
    int percent = 0;
    bool inProgress = false, complete = false, canceled = false, interrupted = false;
    int64_t partialSize = -1; // the file being written, -1 when there is none
};

// Saves every download to one target and records each report. It releases
// the peer's gates as the download reports them, cancels once `cancelAt`
// bytes have arrived, and closes the browser when the download has ended.
class DownloadClient : public CefClient, public CefDownloadHandler
{
public:
    DownloadClient(std::string target, const DownloadPeer& peer, std::vector<int64_t> gates, int64_t cancelAt = -1)
        : target_(std::move(target)), peer_(peer), gates_(std::move(gates)), cancelAt_(cancelAt)
    {}
    CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
    void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString& suggestedName,
                          CefRefPtr<CefBeforeDownloadCallback> callback) override
    {
        suggested = suggestedName.ToString();
        callback->Continue(target_, false);
    }
    void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                           CefRefPtr<CefDownloadItemCallback> callback) override
    {
        Update u;
        u.received = item->GetReceivedBytes();
        u.total = item->GetTotalBytes();
        u.percent = item->GetPercentComplete();
        u.inProgress = item->IsInProgress();
        u.complete = item->IsComplete();
        u.canceled = item->IsCanceled();
        u.interrupted = item->IsInterrupted();
        u.partialSize = FileSize(target_ + ".part");
        {
            std::lock_guard<std::mutex> lock(mutex_);
            updates_.push_back(u);
        }
        if (!u.inProgress) {
            browser->GetHost()->CloseBrowser(true);
            return;
        }
        if (cancelAt_ >= 0 && u.received >= cancelAt_ && !cancelSent_) {
            cancelSent_ = true;
            callback->Cancel();
        }
        while (!gates_.empty() && u.received >= gates_.front()) {
            peer_.Release(gates_.front());
            gates_.erase(gates_.begin());
        }
    }
    std::vector<Update> Updates()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return updates_;
    }
    std::string suggested;

private:
    std::string target_;
    const DownloadPeer& peer_;
    std::vector<int64_t> gates_;
    int64_t cancelAt_;
    bool cancelSent_ = false;
    std::mutex mutex_;
    std::vector<Update> updates_;
    IMPLEMENT_REFCOUNTING(DownloadClient);
};

class DownloadStream : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        Config_Default::Initialize(std::wstring());
        std::mt19937 random(7);
        std::string data(kBody, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        kvtest::WriteFile(files_ / "big.bin", data);
        peer_ = std::make_unique<DownloadPeer>(files_.path());
        target_ = root_ / "saved.bin";
    }
    // Runs the engine with one browser on url until that browser has closed;
    // the page event "download" tells how the download ended.
    std::string Run(CefRefPtr<DownloadClient> client, const std::string& url)
    {
        cefstand::ClearPageEvents();
        cefstand::SetProcessCommandLine({"korvel-browser"});
        CefRefPtr<CefApp> app = new engineharness::OneBrowserApp(client, url);
        CefMainArgs args;
        EXPECT_EQ(CefExecuteProcess(args, app, nullptr), -1);
        if (!CefInitialize(args, CefSettings(), app, nullptr)) {
            ADD_FAILURE() << "the engine does not start";
            return {};
        }
        std::thread stopper([] {
            cefstand::WaitForPageEvent([](const cefstand::PageEvent& e) { return e.kind == "closed"; }, 60000);
            CefQuitMessageLoop();
        });
        CefRunMessageLoop();
        stopper.join();
        CefShutdown();
        cefstand::SetProcessCommandLine({});
        std::string ended;
        for (const auto& e : cefstand::PageEvents())
            if (e.kind == "download")
                ended = e.text;
        return ended;
    }

    kvtest::TempDir files_;
    std::unique_ptr<DownloadPeer> peer_;
    std::string target_;
};

} // namespace

TEST_F(DownloadStream, TheBodyReachesTheFileAsItArrives)
{
    const std::vector<int64_t> gates = {kMiB / 2, kMiB, 3 * kMiB / 2};
    CefRefPtr<DownloadClient> client = new DownloadClient(target_, *peer_, gates);
    EXPECT_EQ(Run(client, peer_->Url("/gated/big.bin?gates=524288,1048576,1572864&pause=1")), target_);
    EXPECT_EQ(client->suggested, "big.bin");
    const std::vector<Update> updates = client->Updates();
    ASSERT_GE(updates.size(), 5u);
    std::vector<int64_t> steps;
    for (size_t i = 0; i + 1 < updates.size(); ++i) {
        const Update& u = updates[i];
        EXPECT_TRUE(u.inProgress) << i;
        EXPECT_EQ(u.total, kBody) << i;
        EXPECT_EQ(u.percent, static_cast<int>(u.received * 100 / u.total)) << i;
        if (i > 0) {
            EXPECT_GE(u.received, updates[i - 1].received) << i;
        }
        if (u.received > 0) {
            EXPECT_GE(u.partialSize, u.received) << i; // on disk before it is reported
        }
        if (steps.empty() || steps.back() != u.received)
            steps.push_back(u.received);
    }
    // Each gate was reported while the peer held the rest back (the report
    // releases it), with exactly its bytes on disk.
    for (int64_t gate : gates) {
        auto first = std::find_if(updates.begin(), updates.end(), [&](const Update& u) { return u.received == gate; });
        ASSERT_NE(first, updates.end()) << gate;
        EXPECT_EQ(first->partialSize, gate);
        EXPECT_FALSE(first->complete);
    }
    EXPECT_GE(steps.size(), 4u); // 0 and the three gates at least
    const Update& last = updates.back();
    EXPECT_TRUE(last.complete);
    EXPECT_FALSE(last.inProgress);
    EXPECT_EQ(last.received, kBody);
    EXPECT_EQ(last.percent, 100);
    EXPECT_EQ(last.partialSize, -1);
    EXPECT_EQ(Sha(target_), Sha(files_ / "big.bin"));
}

TEST_F(DownloadStream, ASuggestedNameIsAFileNameNeverAPath)
{
    // The server's name travels in the query, decoded by the peer.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"..%2F..%2Fevil.bin", "evil.bin"}, {"a%5Cb%5Cc.bin", "c.bin"}, {"..", "big.bin"}};
    for (const auto& [sent, suggested] : rows) {
        CefRefPtr<DownloadClient> client = new DownloadClient(target_, *peer_, {});
        EXPECT_EQ(Run(client, peer_->Url("/gated/big.bin?name=" + sent)), target_) << sent;
        EXPECT_EQ(client->suggested, suggested) << sent;
    }
}

TEST_F(DownloadStream, ACancelMidWayEndsTheTransferAndKeepsTheOldFile)
{
    kvtest::WriteFile(target_, "the file from before");
    // The peer waits at 1 MiB for ever: only the cancel can end the transfer.
    CefRefPtr<DownloadClient> client = new DownloadClient(target_, *peer_, {}, kMiB);
    EXPECT_EQ(Run(client, peer_->Url("/gated/big.bin?gates=1048576")), "canceled");
    const std::vector<Update> updates = client->Updates();
    ASSERT_FALSE(updates.empty());
    const Update& last = updates.back();
    EXPECT_TRUE(last.canceled);
    EXPECT_FALSE(last.complete);
    EXPECT_FALSE(last.inProgress);
    EXPECT_EQ(last.received, kMiB);
    EXPECT_EQ(last.partialSize, -1);
    EXPECT_EQ(kvtest::ReadFile(target_), "the file from before");
    EXPECT_TRUE(peer_->WaitClosedAt(kMiB)) << "the connection stayed open";
}

TEST_F(DownloadStream, UnknownLengthsCompleteAndBrokenAnswersAreInterrupted)
{
    struct Row
    {
        const char* query;
        const char* ended; // "" for the target path
        int64_t received;
    };
    const Row rows[] = {
        {"?chunked=1&gates=1048576", "", kBody},
        {"?cut=1572864", "interrupted", 1572864},
    };
    for (const Row& row : rows) {
        std::remove(target_.c_str());
        CefRefPtr<DownloadClient> client = new DownloadClient(target_, *peer_, {kMiB});
        const std::string ended = Run(client, peer_->Url(std::string("/gated/big.bin") + row.query));
        EXPECT_EQ(ended, *row.ended ? std::string(row.ended) : target_) << row.query;
        const std::vector<Update> updates = client->Updates();
        ASSERT_GE(updates.size(), 2u) << row.query;
        for (size_t i = 0; i + 1 < updates.size(); ++i) {
            if (std::string(row.query).find("chunked") != std::string::npos) {
                EXPECT_EQ(updates[i].total, 0) << row.query; // not announced
                EXPECT_EQ(updates[i].percent, -1) << row.query;
            } else {
                EXPECT_EQ(updates[i].total, kBody) << row.query;
            }
        }
        const Update& last = updates.back();
        EXPECT_EQ(last.received, row.received) << row.query;
        EXPECT_EQ(last.partialSize, -1) << row.query;
        if (*row.ended) {
            EXPECT_TRUE(last.interrupted) << row.query;
            EXPECT_FALSE(kvtest::FileExists(target_)) << row.query;
        } else {
            EXPECT_TRUE(last.complete) << row.query;
            EXPECT_EQ(last.total, kBody) << row.query;
            EXPECT_EQ(Sha(target_), Sha(files_ / "big.bin")) << row.query;
        }
    }
}

TEST_F(DownloadStream, AnUnwritableTargetIsInterruptedAndTheConnectionClosed)
{
    target_ = root_ / "no-such-folder/saved.bin";
    CefRefPtr<DownloadClient> client = new DownloadClient(target_, *peer_, {});
    EXPECT_EQ(Run(client, peer_->Url("/gated/big.bin?gates=65536")), "interrupted");
    const std::vector<Update> updates = client->Updates();
    ASSERT_FALSE(updates.empty());
    EXPECT_TRUE(updates.back().interrupted);
    EXPECT_EQ(updates.back().received, 0);
    // Closed, not drained: the peer, holding at its gate, sees it.
    EXPECT_TRUE(peer_->WaitClosedAt(65536));
}

// --- Through the browser host program's handler ---

namespace {

class HostDownloads : public kvtest::BrowserTest
{
protected:
    static constexpr const char* kStart = "data:text/html,<title>start</title>";

    void SetUp() override
    {
        RootedTest::SetUp();
        Config_Default::Initialize(std::wstring());
        kvos::win::ResetWindows();
        cefstand::ClearPageEvents();
        std::mt19937 random(11);
        std::string data(kBody, '\0');
        for (char& c : data)
            c = static_cast<char>(random());
        kvtest::WriteFile(files_ / "big.bin", data);
        peer_ = std::make_unique<DownloadPeer>(files_.path());
        folder_ = root_ / "dl/";
        CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(folder_), true);
        listener_.SetDefaultText("GetCachePath", CookiesManager::GetCookiesPath());
        listener_.SetDefaultText("GetDownloadFolder", folder_);
        listener_.SetDefaultText("GetStartUrl", kStart);
        listener_.SetDefaultBool("IsClientDownloadEnabled", false);
        listener_.SetDefaultBool("IsInteractiveDownload", false);
    }
    void Start() { StartUntil(kvtest::Event("end", kStart)); }
    // How the download of url ended ("" when it did not within the guard).
    std::string Download(const std::string& url)
    {
        Navigate(url);
        auto test = kvtest::Event("download", url);
        if (!cefstand::WaitForPageEvent(test, 60000))
            return {};
        std::string text;
        for (auto& e : cefstand::PageEvents())
            if (test(e))
                text = e.text;
        return text;
    }
    // The received counts the host program was told, in order.
    std::vector<int64_t> Progress() const
    {
        std::vector<int64_t> out;
        for (const auto& call : listener_.CallsOf("OnDownloadProgress"))
            out.push_back(std::stoll(call.args[0]));
        return out;
    }

    kvtest::TempDir files_;
    std::unique_ptr<DownloadPeer> peer_;
    std::string folder_;
};

} // namespace

TEST_F(HostDownloads, TheHostProgramSeesProgressInSteps)
{
    const std::vector<int64_t> gates = {kMiB / 2, kMiB, 3 * kMiB / 2};
    std::mutex releasing;
    size_t released = 0;
    listener_.OnCall("OnDownloadProgress", [&](const cefstand::ListenerCall& call) {
        std::lock_guard<std::mutex> lock(releasing);
        while (released < gates.size() && std::stoll(call.args[0]) >= gates[released])
            peer_->Release(gates[released++]);
    });
    Start();
    const std::string url = peer_->Url("/gated/big.bin?gates=524288,1048576,1572864&pause=1");
    ASSERT_EQ(Download(url), folder_ + "big.bin");
    ASSERT_TRUE(listener_.WaitForCount("OnFileDownloaded", 1, 10000));
    EXPECT_EQ(listener_.CallsOf("OnFileDownloaded")[0].args.back(), folder_ + "big.bin");
    EXPECT_EQ(Sha(folder_ + "big.bin"), Sha(files_ / "big.bin"));

    const std::vector<int64_t> progress = Progress();
    for (const auto& call : listener_.CallsOf("OnDownloadProgress"))
        EXPECT_EQ(call.args[1], std::to_string(kBody));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    for (int64_t gate : gates)
        EXPECT_NE(std::find(progress.begin(), progress.end(), gate), progress.end()) << gate;
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), kBody);
}

TEST_F(HostDownloads, ClientDownloadsSwitchedOnMidWayCancelTheBrowsersDownload)
{
    // At 1 MiB the host program takes downloads over; the browser's next
    // report cancels the one it is saving.
    listener_.OnCall("OnDownloadProgress", [&](const cefstand::ListenerCall& call) {
        if (std::stoll(call.args[0]) == kMiB) {
            listener_.SetDefaultBool("IsClientDownloadEnabled", true);
            peer_->Release(kMiB);
        }
    });
    Start();
    const std::string url = peer_->Url("/gated/big.bin?gates=1048576,1572864");
    EXPECT_EQ(Download(url), "canceled");
    EXPECT_TRUE(peer_->WaitClosedAt(-1)) << "the connection stayed open";
    EXPECT_FALSE(kvtest::FileExists(folder_ + "big.bin"));
    EXPECT_FALSE(kvtest::FileExists(folder_ + "big.bin.part"));
    EXPECT_EQ(listener_.Count("OnFileDownloaded"), 0u);
}
