#include "glasview/SchemeFactory.h"

#include "browser/CefApp.h"

#include "Crypto/KVCrypt.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "Foundation/TFormatPackage.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"
#include "Utils/DirEntry.h"
#include "os/DebugOutput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#ifndef KORVEL_ARCHIVE_KEY
#define KORVEL_ARCHIVE_KEY "kv_offln"
#endif
#ifndef KORVEL_ARCHIVE_PASSWORD_SUFFIX
#define KORVEL_ARCHIVE_PASSWORD_SUFFIX "-korvelOfflinePages_01"
#endif

namespace {

const char* const kSource = "glasview/offline_scheme";

void LogError(const char* function, int line, const TMessage& message, const TFormatArg& a0, const TFormatArg& a1)
{
    CKVLogger::Log(true, kSource, line, function, TFormatPackage(message, a0, a1));
    if (cef_get_min_log_level() <= 2)
        cef_log(kSource, line, LOGSEVERITY_ERROR, StringUtils::FormatString(message, a0, a1).c_str());
}

void LogError(const char* function, int line, const TMessage& message, const TFormatArg& a0)
{
    CKVLogger::Log(true, kSource, line, function, TFormatPackage(message, a0));
    if (cef_get_min_log_level() <= 2)
        cef_log(kSource, line, LOGSEVERITY_ERROR, StringUtils::FormatString(message, a0).c_str());
}

bool EndsWith(const std::wstring& text, const wchar_t* tail)
{
    const std::wstring t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

// A file name as a quoted header value: nothing that ends the quotes or the line.
std::string HeaderFileName(const std::wstring& name)
{
    std::string out = CUtils::WstringToStringUTF8(name);
    for (char& c : out)
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    return out;
}

// Reads bytes held elsewhere (an archive shared with the factory, or a
// member made for one answer), in place: the engine copies nothing more.
class HeldBytes : public CefReadHandler
{
public:
    HeldBytes(std::shared_ptr<const char> bytes, size_t size) : bytes_(std::move(bytes)), size_(size) {}
    size_t Read(void* ptr, size_t size, size_t n) override
    {
        if (size == 0)
            return 0;
        const size_t items = std::min(n, (size_ - position_) / size);
        std::memcpy(ptr, bytes_.get() + position_, items * size);
        position_ += items * size;
        return items;
    }
    int Seek(int64_t offset, int whence) override
    {
        const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(position_)
                             : whence == SEEK_END ? static_cast<int64_t>(size_)
                                                  : 0;
        if (offset < -base || offset > static_cast<int64_t>(size_) - base)
            return -1;
        position_ = static_cast<size_t>(base + offset);
        return 0;
    }
    int64_t Tell() override { return static_cast<int64_t>(position_); }
    int Eof() override { return position_ >= size_ ? 1 : 0; }
    bool MayBlock() override { return false; }

private:
    std::shared_ptr<const char> bytes_;
    size_t size_;
    size_t position_ = 0;
    IMPLEMENT_REFCOUNTING(HeldBytes);
};

} // namespace

// --- ErrorResourceHandler ---

bool ErrorResourceHandler::Open(CefRefPtr<CefRequest>, bool& handleRequest, CefRefPtr<CefCallback>)
{
    handleRequest = true;
    return true;
}

void ErrorResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength, CefString&)
{
    response->SetError(errorCode_);
    responseLength = -1;
}

bool ErrorResourceHandler::Read(void*, int, int& bytesRead, CefRefPtr<CefResourceReadCallback>)
{
    bytesRead = ERR_BLOCKED_BY_CLIENT;
    return false;
}

// --- SchemeFactory ---

SchemeFactory::SchemeFactory(const std::wstring& moduleFolder, const std::string& locale)
    : moduleFolder_(moduleFolder), locale_(locale)
{
    loader_ = std::thread([this] { Run(); });
}

SchemeFactory::~SchemeFactory()
{
    if (loader_.joinable())
        loader_.join();
}

std::string SchemeFactory::ArchiveKey() { return KORVEL_ARCHIVE_KEY; }

std::string SchemeFactory::MemberPassword(const std::wstring& archive)
{
    return CUtils::WstringToStringUTF8(archive) + KORVEL_ARCHIVE_PASSWORD_SUFFIX;
}

void SchemeFactory::Run()
{
    std::map<std::wstring, std::shared_ptr<const std::string>> archives;
    std::vector<std::wstring> files;
    if (!moduleFolder_.empty())
        CUtils::GetFilesInDirectory(files, moduleFolder_);
    for (const std::wstring& path : files) {
        if (!EndsWith(path, L".brp") && !EndsWith(path, L".zip"))
            continue;
        std::string bytes;
        try {
            KVCrypt::EncryptionResult result;
            bytes = KVCrypt::ReadEncryptedFile(path, ArchiveKey(), result);
        } catch (const KVThrowable& e) {
            LogError("SchemeFactory::Run", __LINE__, "Failed to decrypt file {0}. {1}",
                     CUtils::WstringToStringUTF8(path), e.ToString(0, false));
            continue;
        } catch (const std::exception& e) {
            LogError("SchemeFactory::Run", __LINE__, "Failed to decrypt file {0}. {1}",
                     CUtils::WstringToStringUTF8(path), std::string(e.what()));
            continue;
        }
        std::wstring name = path.substr(0, path.size() - 4);
        const size_t slash = name.find_last_of(L"/\\");
        if (slash != std::wstring::npos)
            name = name.substr(slash + 1);
        if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') {
            LogError("SchemeFactory::Run", __LINE__, "File {0} is not a vaild zip archive.",
                     CUtils::WstringToStringUTF8(path));
            continue;
        }
        archives[name] = std::make_shared<const std::string>(std::move(bytes));
    }
    std::lock_guard<std::mutex> lock(lock_);
    archives_ = std::move(archives);
    loading_ = false;
    loaded_.notify_all();
}

void SchemeFactory::WaitForLoader()
{
    std::unique_lock<std::mutex> lock(lock_);
    while (loading_)
        loaded_.wait_for(lock, std::chrono::milliseconds(1000));
}

std::vector<std::wstring> SchemeFactory::ArchiveNames()
{
    WaitForLoader();
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::wstring> names;
    for (const auto& [name, bytes] : archives_)
        names.push_back(name);
    return names;
}

std::vector<std::wstring> SchemeFactory::MemberNames(const std::wstring& localPart, const std::string& locale,
                                                     std::wstring& extension)
{
    extension = CUtils::GetFileExtensionWithDot(localPart);
    // A dot inside a folder name is no extension.
    if (!extension.empty() && extension.find_first_of(L"/\\") != std::wstring::npos)
        extension.clear();
    const std::wstring stem = localPart.substr(0, localPart.size() - extension.size());
    std::vector<std::wstring> extensions;
    if (extension.empty() || extension == L".htm" || extension == L".html") {
        extensions = {L".htm", L".html"};
        extension = L".html";
    } else
        extensions = {extension};
    const std::wstring wide = CUtils::StringUTF8ToWstring(locale);
    std::vector<std::wstring> stems = {stem + L"." + wide, stem + L"." + wide.substr(0, 2), stem};
    std::vector<std::wstring> names;
    for (const std::wstring& s : stems)
        for (const std::wstring& e : extensions)
            names.push_back(s + e);
    return names;
}

CefRefPtr<CefResourceHandler> SchemeFactory::Create(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                    const CefString& schemeName, CefRefPtr<CefRequest> request)
{
    const std::wstring url = request ? request->GetURL().ToWString() : std::wstring();
    URI uri(url);
    const std::wstring protocol = uri.GetProtocol();
    const std::wstring server = uri.GetServer();
    std::wstring local = uri.GetLocalPart();
    const size_t cut = local.find_first_of(L"?#");
    if (cut != std::wstring::npos)
        local = local.substr(0, cut);
    local = URI::UrlDecode(local);
    while (!local.empty() && local.front() == L'/')
        local.erase(local.begin());
    while (!local.empty() && local.back() == L'/')
        local.pop_back();

    CefRefPtr<CefResourceHandler> answer;
    if (protocol == L"client")
        answer = FromArchive(server, local, url);
    else if (schemeName.ToString() == "filedata")
        return FromFileTable(local);
    if (answer)
        return answer;
    if (CKVLogger::IsLogToOutputDebugViewEnabled())
        kvos::DebugOutput::Write("ERROR: Failed to find offline resource: " + CUtils::WstringToStringUTF8(url));
    return new ErrorResourceHandler(ERR_FILE_NOT_FOUND);
}

CefRefPtr<CefResourceHandler> SchemeFactory::FromArchive(const std::wstring& server, const std::wstring& localPart,
                                                         const std::wstring&)
{
    WaitForLoader();
    std::shared_ptr<const std::string> bytes;
    std::string locale;
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto it = archives_.find(server);
        if (it == archives_.end())
            return nullptr;
        bytes = it->second;
        locale = locale_;
    }
    std::wstring extension;
    const std::vector<std::wstring> names = MemberNames(localPart, locale, extension);
    const std::wstring stem = localPart.substr(0, localPart.size() - CUtils::GetFileExtensionWithDot(localPart).size());
    CefRefPtr<CefZipReader> zip = CefZipReader::Create(CefStreamReader::CreateForHandler(
        new HeldBytes(std::shared_ptr<const char>(bytes, bytes->data()), bytes->size())));
    if (!zip)
        return nullptr;
    bool found = false;
    for (const std::wstring& name : names)
        if ((found = zip->MoveToFile(CefString(name), false)))
            break;
    if (!found)
        return nullptr;

    // The test read (up to 1024 bytes, with the password, else without) is
    // the start of the member: the rest follows in the same opening, so the
    // member is inflated once.
    // Read straight into the answer's bytes (no zero fill, no chunk copies).
    const int64_t size = zip->GetFileSize();
    size_t capacity = static_cast<size_t>(std::clamp<int64_t>(size, 0, 1 << 30)) + 65536;
    std::unique_ptr<char[]> member = std::make_unique_for_overwrite<char[]>(capacity);
    size_t length = 0;
    auto probe = [&] {
        const int got = zip->ReadFile(member.get(), 1024);
        length = got > 0 ? static_cast<size_t>(got) : 0;
        return got;
    };
    const std::string password = MemberPassword(server);
    int result = 0;
    if (!zip->OpenFile(password))
        result = -2;
    else if (probe() <= 0) {
        zip->CloseFile();
        if (!zip->OpenFile(CefString()))
            result = -2;
        else
            result = std::min(probe(), 0);
    }
    if (result < 0) {
        zip->CloseFile();
        LogError("SchemeFactory::Create", __LINE__, "Storage resource access error {0} (bad encryption?): {1}",
                 CUtils::WstringToStringUTF8(stem), result);
        if (CKVLogger::IsLogToOutputDebugViewEnabled())
            kvos::DebugOutput::Write("ERROR: Failed to open offline resource: " + CUtils::WstringToStringUTF8(stem));
        return new ErrorResourceHandler(ERR_UNEXPECTED);
    }

    // The rest in the same opening, as one read into all the room left: the
    // inflater writes straight into the answer in long runs, not in pieces.
    for (bool more = length > 0; more;) {
        if (capacity - length < 65536) {
            capacity *= 2;
            std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), member.get(), length);
            member = std::move(larger);
        }
        const int got = zip->ReadFile(member.get() + length, std::min<size_t>(capacity - length, 1 << 30));
        if (got < 0) {
            zip->CloseFile();
            LogError("SchemeFactory::Create", __LINE__, "Storage resource access error {0} (bad encryption?): {1}",
                     CUtils::WstringToStringUTF8(stem), got);
            return new ErrorResourceHandler(ERR_UNEXPECTED);
        }
        length += static_cast<size_t>(got);
        more = got > 0;
    }
    zip->CloseFile();

    CefString mime = CefGetMimeType(CefString(extension.empty() ? std::wstring() : extension.substr(1)));
    if (mime.empty())
        mime = "text/html";
    CefResponse::HeaderMap headers;
    headers.emplace("Origin", CefString(L"client://" + server));
    headers.emplace("Access-Control-Allow-Origin", "null");
    const std::shared_ptr<const char[]> answer(std::move(member));
    return new CefStreamResourceHandler(
        200, "OK", mime, headers,
        CefStreamReader::CreateForHandler(new HeldBytes(std::shared_ptr<const char>(answer, answer.get()), length)));
}

CefRefPtr<CefResourceHandler> SchemeFactory::FromFileTable(const std::wstring& localPart)
{
    const int32_t id = static_cast<int32_t>(CUtils::ToLongLong(localPart, 10, 0));
    std::wstring path;
    if (!GetFile(id, path))
        return new ErrorResourceHandler(ERR_FILE_NOT_FOUND);
    DirEntry entry;
    CefRefPtr<CefStreamReader> stream;
    if (CUtils::FileInfo(path, entry) != 0 || (entry.attributes & kDirEntryFolder) ||
        !(stream = CefStreamReader::CreateForFile(CefString(path))))
        return new ErrorResourceHandler(ERR_FILE_NOT_FOUND);
    CefResponse::HeaderMap headers;
    headers.emplace("Access-Control-Allow-Origin", "*");
    headers.emplace("Content-Disposition", "attachment; filename=\"" + HeaderFileName(entry.name) + "\";");
    headers.emplace("Content-Length", std::to_string(entry.size));
    return new CefStreamResourceHandler(200, "OK", "application/octet-stream", headers, stream);
}

void SchemeFactory::RegisterFile(int32_t id, std::wstring path)
{
    std::lock_guard<std::mutex> lock(lock_);
    // Numbers mostly come in rising order: those go in at the end at once.
    if (files_.empty() || files_.rbegin()->first < id)
        files_.emplace_hint(files_.end(), id, std::move(path));
    else
        files_[id] = std::move(path);
}

bool SchemeFactory::GetFile(int32_t id, std::wstring& path) const
{
    std::lock_guard<std::mutex> lock(lock_);
    auto it = files_.find(id);
    if (it == files_.end())
        return false;
    path = it->second;
    return true;
}

void SchemeFactory::ClearFiles()
{
    std::lock_guard<std::mutex> lock(lock_);
    files_.clear();
}

size_t SchemeFactory::FileCount() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return files_.size();
}

void SchemeFactory::SetLocale(const std::string& locale)
{
    std::lock_guard<std::mutex> lock(lock_);
    locale_ = locale;
}

std::string SchemeFactory::GetLocale() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return locale_;
}
