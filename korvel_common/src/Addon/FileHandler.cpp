#include "Addon/FileHandler.h"

#include "Addon/AddonBase.h"
#include "Addon/ProgressWindow.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Network/HTTPConnector.h"
#include "Network/HTTPHeaders.h"
#include "Network/HTTPRequest.h"
#include "Network/MultipartBody.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"
#include "Utils/posix/ProcessFolder.h"

#include <stdlib.h>

#include <exception>
#include <vector>

namespace {

const char* const kFile = "src/Addon/FileHandler";
const char* const kHtml = "text/html; charset=utf-8";

void Info(const char* scope, const TFormatPackage& package) { CKVLogger::Log(false, kFile, 0, scope, package); }
void Error(const char* scope, const TFormatPackage& package) { CKVLogger::Log(true, kFile, 0, scope, package); }

void Answer(HTTPRequest& request, int code, const std::string& text) { request.RespondHttp(text, code, kHtml, ""); }

// Clears the busy flag however the operation ends.
struct BusyScope
{
    std::atomic<bool>& busy;
    explicit BusyScope(std::atomic<bool>& b) : busy(b) { busy = true; }
    ~BusyScope() { busy = false; }
};

} // namespace

// A folder of one file operation in this process's part of the temporary
// folder: the file received or fetched and all that is unpacked from it go
// with it, however the operation ends.
class FileHandler::WorkFolder
{
public:
    WorkFolder()
    {
        const std::wstring part = AddonBase::GetProcessTempPath();
        CUtils::CreateDirectories(part, false);
        std::string pattern = CUtils::WstringToStringUTF8(part) + "pkg_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) {
            made_ = name.data();
            path_ = CUtils::StringUTF8ToWstring(made_) + L"/";
        }
    }
    ~WorkFolder()
    {
        if (!made_.empty())
            kvposix::RemoveTree(made_);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Ends with a separator; empty when the folder could not be made.
    const std::wstring& Path() const { return path_; }

private:
    std::string made_;
    std::wstring path_;
};

FileHandler::FileHandler(AddonBase& addon) : addon_(addon)
{
    addon_.RegisterRequestHandler(*this, L"download", 0);
    addon_.RegisterRequestHandler(*this, L"process", 0);
    addon_.RegisterRequestHandler(*this, L"process-file", 0);
}

FileHandler::~FileHandler()
{
    addon_.UnregisterRequestHandler(this, L"download");
    addon_.UnregisterRequestHandler(this, L"process");
    addon_.UnregisterRequestHandler(this, L"process-file");
}

void FileHandler::HandleRequest(HTTPRequest& request)
{
    const std::wstring& path = request.GetURI().GetLocalPart();
    if (path == L"download")
        HandleDownload(request);
    else if (path == L"process")
        HandleProcess(request);
    else if (path == L"process-file")
        HandleProcessFile(request);
}

bool FileHandler::RefuseWhenBusy(HTTPRequest& request)
{
    if (!busy_)
        return false;
    Answer(request, 400, LocalizationManager::Get(LocalizedStringCode::STR_DOWNLOAD_ALREADY_IN_PROGRESS));
    return true;
}

void FileHandler::ReadOperationHeader(const HTTPHeaders& headers, ProcessResult& result)
{
    const std::string value = CUtils::ToLowerCase(headers.GetHeader("X-Korvel-Operation"));
    if (value == "save")
        result.mode = 1;
    else if (value == "process")
        result.mode = 0;
    else if (!value.empty())
        throw KVException(0, "Unsupported operation: " + value);
}

void FileHandler::HandleDownload(HTTPRequest& request)
{
    Info("FileHandler::HandleDownload", TFormatPackage("SCOPE STARTED FileHandler::HandleDownload"));
    MultipartBody parameters;
    const std::string method = request.GetMethod();
    if (method == "POST") {
        if (!request.GetMultipartBody(parameters)) {
            Answer(request, 400, "Failed to decode POST parameters");
            return;
        }
    } else if (method == "GET") {
        request.GetURI().GetParameters(parameters);
    } else {
        Answer(request, 400, "Invalid request type");
        return;
    }
    if (RefuseWhenBusy(request))
        return;
    Info("FileHandler::HandleDownload", TFormatPackage("FileHandler::HandleDownload 1"));
    MTUtils::LockedSection lock(mutex_);
    BusyScope busy(busy_);
    const std::wstring url = parameters.GetPart(L"url");
    const std::wstring requestMethod = parameters.GetPart(L"method");
    const std::wstring contentType = parameters.GetPart(L"content-type");
    const std::wstring post = parameters.GetPart(L"post");
    Info("FileHandler::HandleDownload", TFormatPackage("FileHandler::HandleDownload 2"));
    if (!parameters.HasPart(L"url") || url.empty()) {
        Answer(request, 400, "Missing url parameter");
        return;
    }
    if (url.find(L"exportrrffile") != std::wstring::npos) {
        Answer(request, 200, "OK");
        addon_.PelluraExportRRFFile();
        return;
    }
    std::unique_ptr<HTTPConnector> connection;
    try {
        connection = std::make_unique<HTTPConnector>(URI(url), nullptr);
    } catch (const std::exception& e) {
        Answer(request, 400, std::string("Invalid url parameter: ") + e.what());
        return;
    }
    if (!requestMethod.empty() && !connection->SetRequestMethod(requestMethod)) {
        Answer(request, 400, "Failed to set desired method");
        return;
    }
    if (!post.empty()) {
        connection->AddHeader("Content-Type", CUtils::WstringToStringUTF8(contentType));
        connection->AddStringData(post, "utf8");
    }
    Info("FileHandler::HandleDownload", TFormatPackage("FileHandler::HandleDownload 3"));
    ProcessResult result;
    std::wstring file;
    WorkFolder work;
    ProcessDownloadedFile(request, file, result, connection.get(), true, work);
}

void FileHandler::HandleProcess(HTTPRequest& request)
{
    Info("FileHandler::HandleProcess", TFormatPackage("SCOPE STARTED FileHandler::HandleProcess"));
    if (RefuseWhenBusy(request))
        return;
    const std::string& body = request.GetBody();
    const std::wstring name = HTTPConnector::GetDesiredDownloadFile(request.GetHeaders(), body.substr(0, 16));
    WorkFolder work;
    std::wstring plain = CUtils::GetFileNameFromPath(name);
    if (plain.empty() || plain == L"." || plain == L"..")
        plain = L"package";
    std::wstring file = work.Path().empty() ? std::wstring() : work.Path() + plain;
    if (file.empty()) {
        Answer(request, 500, "Failed to create temp file");
        return;
    }
    if (!CUtils::WriteBytesToFile(file, body, false)) {
        Answer(request, 500, "Failed to write temp file");
        return;
    }
    MTUtils::LockedSection lock(mutex_);
    BusyScope busy(busy_);
    ProcessResult result;
    result.fileName = name;
    ProcessDownloadedFile(request, file, result, nullptr, true, work);
}

void FileHandler::HandleProcessFile(HTTPRequest& request)
{
    Info("FileHandler::HandleProcessFile", TFormatPackage("SCOPE STARTED FileHandler::HandleProcessFile"));
    if (RefuseWhenBusy(request))
        return;
    std::wstring file = CUtils::StringUTF8ToWstring(request.GetBody());
    MTUtils::LockedSection lock(mutex_);
    BusyScope busy(busy_);
    ProcessResult result;
    result.fileName = CUtils::GetFileNameFromPath(file);
    WorkFolder work;
    ProcessDownloadedFile(request, file, result, nullptr, false, work);
}

void FileHandler::ProcessDownloadedFile(HTTPRequest& request, std::wstring& path, ProcessResult& result,
                                        HTTPConnector* connection, bool ownFile, const WorkFolder& work)
{
    Info("FileHandler::ProcessDownloadedFile", TFormatPackage("SCOPE STARTED FileHandler::ProcessDownloadedFile"));
    // An unsupported request header leaves to the server's own 500.
    ReadOperationHeader(request.GetHeaders(), result);
    bool accepted = false;
    bool completed = false;
    std::wstring report;
    try {
        ProgressOperation progress(addon_, addon_.GetAddonName(), 2);
        if (work.Path().empty())
            throw KVException(0, "Failed to create a working folder in " +
                                     CUtils::WstringToStringUTF8(AddonBase::GetProcessTempPath()));
        if (connection) {
            progress.NewProgressPhase(LocalizationManager::GetW(LocalizedStringCode::STR_DOWNLOAD_IN_PROGRESS));
            path = HTTPConnector::DownloadUrl(*connection, work.Path(), &progress);
            ReadOperationHeader(connection->GetReceivedHeaders(), result);
            if (result.mode == 1)
                result.fileName = CUtils::GetFileNameFromPath(path);
        }
        Info("FileHandler::ProcessDownloadedFile", TFormatPackage("FileHandler::ProcessDownloadedFile 1"));
        if (result.mode == 1)
            progress.EndProgress();
        else
            progress.NewProgressPhase(LocalizationManager::GetW(LocalizedStringCode::STR_PROCESSING_IN_PROGRESS_LONG));
        Info("FileHandler::ProcessDownloadedFile", TFormatPackage("FileHandler::ProcessDownloadedFile 2"));
        accepted = DoProcessFile(path, &progress, report, result, ownFile, work.Path());
        Answer(request, accepted ? 202 : 200, CUtils::WstringToStringUTF8(report));
        progress.EndProgress();
        completed = true;
        addon_.ProcessCompleted();
    } catch (const KVException& e) {
        accepted = false;
        e.Log(std::string("HandleDownload error"), true);
        if (!request.IsResponded())
            Answer(request, 500, e.ToString(0, false));
    } catch (const std::exception& e) {
        accepted = false;
        Error("FileHandler::ProcessDownloadedFile", TFormatPackage("{0}", std::string(e.what())));
        if (!request.IsResponded())
            Answer(request, 500, e.what());
    }
    if (!completed) {
        // A failed run leaves no flags or bounds behind for the next one.
        try {
            addon_.ProcessCompleted();
        } catch (...) {
            Error("FileHandler::ProcessDownloadedFile", TFormatPackage("ProcessCompleted failed"));
        }
    }
    if (accepted)
        report.clear();
    if (!report.empty())
        addon_.ShowAlertInMainThread(report, LocalizedStringCode::STR_OPERATION_RESULT);
    if (!accepted)
        addon_.ShowCefWindow();
}

bool FileHandler::DoProcessFile(const std::wstring& path, MKVPhasedProgressListener* progress, std::wstring& report,
                                ProcessResult& result, bool ownFile, const std::wstring& work)
{
    Info("FileHandler::DoProcessFile", TFormatPackage("SCOPE STARTED FileHandler::DoProcessFile"));
    if (result.mode == 1) {
        std::wstring chosen;
        const std::wstring proposed = result.fileName;
        addon_.RunInMainThread([&] {
            chosen = CUtils::ShowSaveFileDialog(proposed);
            return 0;
        });
        if (!chosen.empty()) {
            bool moved = CUtils::RenameFileKV(path, chosen, true);
            // Another file system: copy, then drop our own copy.
            if (!moved && CUtils::FileExists(path) && CUtils::CopyFileKV(path, chosen, false)) {
                moved = true;
                if (ownFile)
                    CUtils::DeleteFileKV(path);
            }
            if (!moved)
                throw KVException(0, CUtils::WstringToStringUTF8(L"Failed to save file: " + chosen));
        }
        return true;
    }
    // Unpacked into the operation's own folder, which goes when it ends.
    const std::wstring folder = work + L"ext";
    if (!CUtils::RemoveDirectoryKV(folder, true, true, false))
        throw KVException(0, CUtils::WstringToStringUTF8(L"Failed to remove destination directory" + folder));
    if (CUtils::GetFileExtensionWithDot(path) == L".zip") {
        Info("FileHandler::DoProcessFile", TFormatPackage("ROZUvuRo=>FileDownloaded Unzip it"));
        if (!CUtils::UnzipFile(path, folder, true))
            throw KVException(0, CUtils::WstringToStringUTF8(L"--failed unzip to: " + folder));
        Info("FileHandler::DoProcessFile", TFormatPackage("--unzipped to: {0}", folder));
        // A local file the page named stays where it is.
        if (ownFile)
            CUtils::DeleteFileKV(path);
    } else {
        if (!CUtils::CopyFileToPath(path, folder))
            throw KVException(0, CUtils::WstringToStringUTF8(L"--failed to copy file to: " + folder));
        Info("FileHandler::DoProcessFile", TFormatPackage("--copied file to: {0}", folder));
    }
    return addon_.ProcessFilesOfDirectory(folder, report, progress);
}
