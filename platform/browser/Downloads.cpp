// Answers that become downloads: saved where the client says, read on a
// thread of their own.
#include "browser/BrowserInternal.h"
#include "browser/CefDownload.h"

#include "Network/HTTPConnector.h"
#include "Network/URI.h"
#include "Streams/InputStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace cefstand::detail {
namespace {

// Set while a frame load fetches on this thread: only a frame's answer can
// become a download, so only then is an attachment's body left unread.
thread_local bool frameLoadRunning = false;

bool IsAttachmentDisposition(const std::string& disposition)
{
    return LowerAscii(disposition).rfind("attachment", 0) == 0;
}

class DownloadItemImpl : public CefDownloadItem
{
public:
    DownloadItemImpl(uint32_t id, std::string url, std::string name, std::string mime, int64_t total)
        : id_(id), url_(std::move(url)), name_(std::move(name)), mime_(std::move(mime)), total_(total)
    {}
    bool IsValid() override { return true; }
    bool IsInProgress() override { return !complete_ && !canceled_ && !interrupted_; }
    bool IsComplete() override { return complete_; }
    bool IsCanceled() override { return canceled_; }
    bool IsInterrupted() override { return interrupted_; }
    int64_t GetTotalBytes() override { return total_; }
    int64_t GetReceivedBytes() override { return received_; }
    int GetPercentComplete() override { return total_ > 0 ? static_cast<int>(received_ * 100 / total_) : -1; }
    CefString GetFullPath() override { return path_; }
    uint32_t GetId() override { return id_; }
    CefString GetURL() override { return url_; }
    CefString GetSuggestedFileName() override { return name_; }
    CefString GetMimeType() override { return mime_; }

    // Changed on the UI thread only, where the handler reads them.
    uint32_t id_;
    std::string url_, name_, mime_, path_;
    int64_t total_ = 0, received_ = 0;
    bool complete_ = false, canceled_ = false, interrupted_ = false;
    IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

class BeforeDownload : public CefBeforeDownloadCallback
{
public:
    void Continue(const CefString& downloadPath, bool showDialog) override
    {
        continued = true;
        path = downloadPath.ToString();
        dialog = showDialog;
    }
    bool continued = false, dialog = false;
    std::string path;
    IMPLEMENT_REFCOUNTING(BeforeDownload);
};

// One download whose body is being saved: the reading thread writes each
// piece as it arrives and asks the UI thread to report it.
struct DownloadRun
{
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefDownloadHandler> handler;
    CefRefPtr<DownloadItemImpl> item;
    CefRefPtr<CefDownloadItemCallback> control;
    PageEvent event;
    std::shared_ptr<HTTPConnector> connector; // the body still on the wire, or
    std::string body;                         // the body a resource handler gave
    std::string path, partial;
    std::FILE* file = nullptr; // the reading thread's
    CefRefPtr<CefThread> thread;
    std::atomic<int64_t> received{0};
    std::atomic<bool> canceled{false};
    std::atomic<bool> updatePosted{false};
    bool finished = false; // UI thread

    void Cancel()
    {
        canceled = true;
        if (connector)
            connector->Terminate(); // wakes a read that waits for the peer
    }
};

class ItemControl : public CefDownloadItemCallback
{
public:
    void Cancel() override
    {
        canceled = true;
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::shared_ptr<DownloadRun> run = run_.lock())
            run->Cancel();
    }
    void Pause() override {}
    void Resume() override {}
    void Attach(const std::shared_ptr<DownloadRun>& run)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        run_ = run;
        if (canceled)
            run->Cancel();
    }
    std::atomic<bool> canceled{false};

private:
    std::mutex mutex_;
    std::weak_ptr<DownloadRun> run_;
    IMPLEMENT_REFCOUNTING(ItemControl);
};

class SaveDialog : public CefFileDialogCallback
{
public:
    void Continue(int, const std::vector<CefString>& filePaths) override
    {
        answered = true;
        if (!filePaths.empty())
            path = filePaths.front().ToString();
    }
    void Cancel() override { answered = true; }
    bool answered = false;
    std::string path;
    IMPLEMENT_REFCOUNTING(SaveDialog);
};

// The last piece of a name a server sent: its folders and a bare "." or
// ".." never make the suggestion a path.
std::string PlainName(std::string name)
{
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos)
        name = name.substr(cut + 1);
    return name == "." || name == ".." ? std::string() : name;
}

// The file name an attachment answer suggests: the header's, else the
// address's last piece.
std::string SuggestedName(const std::string& disposition, const std::string& url)
{
    const std::string lower = LowerAscii(disposition);
    const size_t at = lower.find("filename=");
    if (at != std::string::npos) {
        std::string name = disposition.substr(at + 9);
        if (!name.empty() && name[0] == '"') {
            const size_t end = name.find('"', 1);
            name = name.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        } else
            name = name.substr(0, name.find(';'));
        name = PlainName(name);
        if (!name.empty())
            return name;
    }
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    const std::string last = PlainName(URI::UrlDecode8(slash == std::string::npos ? path : path.substr(slash + 1)));
    return last.empty() ? std::string("download") : last;
}

// The body's length when the answer gives it, else 0 (unknown).
int64_t AnnouncedLength(const Fetched& result)
{
    if (!result.pendingBody)
        return static_cast<int64_t>(result.body.size());
    const std::string text = result.pendingBody->GetReceivedHeaderValue("content-length");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
        return 0;
    return std::stoll(text);
}

// Downloads still reading, so the engine's shutdown can stop them.
std::mutex& RunningDownloadsLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<std::shared_ptr<DownloadRun>>& RunningDownloads()
{
    static auto* runs = new std::vector<std::shared_ptr<DownloadRun>>;
    return *runs;
}

void ForgetDownload(const std::shared_ptr<DownloadRun>& run)
{
    std::lock_guard<std::mutex> lock(RunningDownloadsLock());
    auto& runs = RunningDownloads();
    runs.erase(std::remove(runs.begin(), runs.end(), run), runs.end());
}

// The partial file lies beside the target under a name of its own, so a file
// already at the target survives a cancelled or broken download.
std::FILE* OpenPartial(const std::string& path, std::string& partial)
{
    for (int n = 0; n < 100; ++n) {
        partial = path + (n ? "." + std::to_string(n) : std::string()) + ".part";
        if (std::FILE* file = std::fopen(partial.c_str(), "wbx"))
            return file;
        if (errno != EEXIST)
            break;
    }
    partial.clear();
    return nullptr;
}

// UI thread.
void EndDownload(const std::shared_ptr<DownloadRun>& run, bool readAll)
{
    if (run->finished)
        return;
    run->finished = true;
    ForgetDownload(run);
    run->thread = nullptr; // its task has ended: this posting was its last step
    DownloadItemImpl& item = *run->item;
    item.received_ = run->received;
    const bool whole = readAll && (item.total_ <= 0 || item.received_ == item.total_);
    if (run->canceled || !whole || std::rename(run->partial.c_str(), run->path.c_str()) != 0) {
        std::remove(run->partial.c_str());
        (run->canceled ? item.canceled_ : item.interrupted_) = true;
        run->event.text = run->canceled ? "canceled" : "interrupted";
    } else {
        item.total_ = item.received_;
        item.complete_ = true;
        run->event.text = run->path;
    }
    run->handler->OnDownloadUpdated(run->browser, run->item, run->control);
    RecordEvent(run->event);
}

// UI thread: one report for whatever arrived since the last one.
void ReportProgress(const std::shared_ptr<DownloadRun>& run)
{
    run->updatePosted = false;
    if (run->finished || run->canceled)
        return;
    run->item->received_ = run->received;
    run->handler->OnDownloadUpdated(run->browser, run->item, run->control);
}

// The download's own thread.
void ReadDownloadBody(const std::shared_ptr<DownloadRun>& run)
{
    constexpr size_t kPiece = 65536;
    std::vector<char> piece(kPiece);
    bool readAll = false;
    try {
        size_t offset = 0;
        while (!run->canceled) {
            int64_t got;
            if (run->connector) {
                got = run->connector->GetInputStream().Read(piece.data(), piece.size());
            } else {
                got =
                    offset < run->body.size() ? static_cast<int64_t>(std::min(kPiece, run->body.size() - offset)) : -1;
                if (got > 0)
                    std::copy_n(run->body.data() + offset, got, piece.data());
                offset += got > 0 ? static_cast<size_t>(got) : 0;
            }
            if (got < 0) {
                readAll = true;
                break;
            }
            if (got == 0)
                continue;
            // On disk before it is reported.
            if (std::fwrite(piece.data(), 1, static_cast<size_t>(got), run->file) != static_cast<size_t>(got) ||
                std::fflush(run->file) != 0)
                break;
            run->received += got;
            if (!run->updatePosted.exchange(true))
                CefPostTask(TID_UI, CefCreateClosureTask([run] { ReportProgress(run); }));
        }
    } catch (...) {
        // A broken or stalled connection: the download is interrupted.
    }
    if (std::fclose(run->file) != 0)
        readAll = false;
    run->file = nullptr;
    if (!CefPostTask(TID_UI, CefCreateClosureTask([run, readAll] { EndDownload(run, readAll); })))
        std::remove(run->partial.c_str()); // the engine shuts down
}

} // namespace

FrameLoadScope::FrameLoadScope() : previous_(frameLoadRunning) { frameLoadRunning = true; }

FrameLoadScope::~FrameLoadScope() { frameLoadRunning = previous_; }

bool LeaveBodyToDownload(std::unique_ptr<HTTPConnector>& connector, Fetched& answer)
{
    if (!frameLoadRunning || !IsAttachmentDisposition(connector->GetReceivedHeaderValue("content-disposition")))
        return false;
    // Dropped unread (no download, a newer load, a cancel) the connection is
    // closed, never drained.
    answer.pendingBody = std::shared_ptr<HTTPConnector>(connector.release(), [](HTTPConnector* c) {
        c->Terminate();
        delete c;
    });
    return true;
}

bool IsAttachment(const CefRefPtr<CefResponse>& response)
{
    return response && IsAttachmentDisposition(response->GetHeaderByName("Content-Disposition").ToString());
}

// UI thread: the answer is saved where the client says; the body is read and
// written on a thread of the download's own, step by step as the engine
// reports a download.
void RunDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client, const std::string& url,
                 const Fetched& result)
{
    static uint32_t nextId = 1;
    CefRefPtr<CefDownloadHandler> handler = client ? client->GetDownloadHandler() : nullptr;
    if (!handler)
        return;
    const std::string name = SuggestedName(result.response->GetHeaderByName("Content-Disposition").ToString(), url);
    CefRefPtr<DownloadItemImpl> item =
        new DownloadItemImpl(nextId++, url, name, result.response->GetMimeType().ToString(), AnnouncedLength(result));
    CefRefPtr<BeforeDownload> before = new BeforeDownload();
    CefRefPtr<ItemControl> control = new ItemControl();
    PageEvent e;
    e.kind = "download";
    e.browser = browser->GetIdentifier();
    e.url = url;
    auto update = [&] { handler->OnDownloadUpdated(browser, item, control); };
    auto cancel = [&] {
        item->canceled_ = true;
        update();
        e.text = "canceled";
        RecordEvent(e);
    };
    handler->OnBeforeDownload(browser, item, name, before);
    if (!before->continued) {
        update();
        cancel();
        return;
    }
    std::string path = before->path;
    if (before->dialog) {
        CefRefPtr<CefDialogHandler> dialogs = client->GetDialogHandler();
        CefRefPtr<SaveDialog> dialog = new SaveDialog();
        // Without the client's dialog the engine takes the proposed path.
        if (dialogs && dialogs->OnFileDialog(browser, FILE_DIALOG_SAVE, CefString(), path, {}, 0, dialog)) {
            if (dialog->path.empty()) {
                cancel();
                return;
            }
            path = dialog->path;
        }
    }
    if (path.empty())
        path = name;
    item->path_ = path;
    update();
    if (control->canceled) {
        cancel();
        return;
    }
    auto run = std::make_shared<DownloadRun>();
    run->browser = browser;
    run->handler = handler;
    run->item = item;
    run->control = control;
    run->event = e;
    run->connector = result.pendingBody;
    if (!run->connector)
        run->body = result.body;
    run->path = path;
    run->file = OpenPartial(path, run->partial);
    run->thread = run->file ? CefThread::CreateThread("Download") : nullptr;
    if (!run->thread) {
        if (run->file) {
            std::fclose(run->file);
            std::remove(run->partial.c_str());
        }
        item->interrupted_ = true;
        update();
        e.text = "interrupted";
        RecordEvent(e);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(RunningDownloadsLock());
        RunningDownloads().push_back(run);
    }
    control->Attach(run);
    run->thread->GetTaskRunner()->PostTask(CefCreateClosureTask([run] { ReadDownloadBody(run); }));
}

// Engine shutdown: downloads still reading are stopped and their partial
// files removed.
void StopDownloads()
{
    std::vector<std::shared_ptr<DownloadRun>> runs;
    {
        std::lock_guard<std::mutex> lock(RunningDownloadsLock());
        runs.swap(RunningDownloads());
    }
    for (auto& run : runs) {
        run->Cancel();
        run->thread = nullptr; // joins the reading thread
        run->finished = true;
        std::remove(run->partial.c_str());
    }
}

} // namespace cefstand::detail
