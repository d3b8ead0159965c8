#include "glasview/PageCommands.h"

#include "glasview/BrowserControl.h"
#include "glasview/BrowserHandler.h"
#include "glasview/DragOut.h"
#include "glasview/PageObject.h"
#include "glasview/PageText.h"
#include "glasview/SigningQueue.h"

#include "Signing/SignerInterface.h"

#include "browser/CefOrigin.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/LogScope.h"
#include "Network/SocketFactory.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <json/json.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

const char* const kSource = "glasview/browser_handler";

std::mutex g_pickedLock;
std::set<std::string> g_pickedFolders; // resolved, with a trailing "/"

std::string Resolve(const std::wstring& path)
{
    char buffer[PATH_MAX];
    const std::string narrow = CUtils::WstringToStringUTF8(path);
    if (!realpath(narrow.c_str(), buffer))
        return std::string();
    return buffer;
}

bool Inside(const std::string& resolved, std::string folder)
{
    if (folder.empty())
        return false;
    if (folder.back() != '/')
        folder += '/';
    return resolved.compare(0, folder.size(), folder) == 0;
}

void ReadFileData(CefRefPtr<CefFrame> frame, std::wstring path, int id)
{
    auto answer = CefProcessMessage::Create("js_callback");
    auto list = answer->GetArgumentList();
    list->SetInt(0, id);
    auto result = CefDictionaryValue::Create();
    if (!PageCommands::IsReadable(path)) {
        CKVLogger::Log(true, kSource, __LINE__, "BrowserHandler::OnProcessMessageReceived",
                       TFormatPackage("readFileData refused: {0}", CUtils::WstringToStringUTF8(path)));
        result->SetBool("error", true);
    } else {
        std::ifstream in(CUtils::WstringToStringUTF8(path), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        result->SetBool("error", !in.is_open() || in.bad());
        if (!bytes.empty())
            result->SetBinary("data", bytes);
    }
    list->SetDictionary(1, result);
    frame->SendProcessMessage(PID_RENDERER, answer);
}

// Folders deeper than this are not entered (a listing always ends).
constexpr int kMaxListingDepth = 64;

double Seconds1970(int64_t listedTime)
{
    // Listings give milliseconds since 1601, as the system's own listing does.
    return static_cast<double>(listedTime) / 1000.0 - 11644473600.0;
}

// A folder's time as whole seconds, as the system's folder information gives it.
int64_t WholeSeconds1970(int64_t listedTime) { return listedTime / 1000 - 11644473600; }

// The texts of a listing's entries, made once: every file sends one.
struct ListingTexts
{
    const CefString iteration{"js_callback_iteration"};
    const CefString name{"name"}, size{"size"}, type{"type"}, modified{"date:modified"}, data{"data"};
    const CefString dir{"dir"}, file{"file"}, function{"function"}, dirAsync{"dirAsync"}, path{"path"};
};

const ListingTexts& Texts()
{
    static const ListingTexts texts;
    return texts;
}

// Two texts as one, in the units the page gets, without a joined copy first.
CefString Joined(const std::wstring& a, const std::wstring& b)
{
    std::u16string units(a.size() + b.size(), u'\0');
    char16_t* out = units.data();
    for (wchar_t c : a)
        *out++ = static_cast<char16_t>(c);
    for (wchar_t c : b)
        *out++ = static_cast<char16_t>(c);
    return CefString(std::move(units));
}

void SendEntry(CefRefPtr<CefFrame> frame, int id, CefRefPtr<CefDictionaryValue> entry)
{
    auto message = CefProcessMessage::Create(Texts().iteration);
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    arguments->SetInt(0, id);
    arguments->SetDictionary(1, std::move(entry));
    frame->SendProcessMessage(PID_RENDERER, std::move(message));
}

void ListFolder(BrowserHandler& handler, CefRefPtr<CefFrame> frame, std::wstring folder, bool recursive, int id,
                const std::wstring& prefix, int depth)
{
    const std::wstring sep = CUtils::GetPathSeparatorW();
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    // One read of the folder serves both passes: its folders (each entered
    // before the files come), then every entry.
    std::vector<DirEntry> entries;
    CUtils::GetEntriesInDirectory(entries, folder);
    for (const DirEntry& e : entries) {
        if (!(e.attributes & kDirEntryFolder))
            continue;
        const std::wstring sub = folder + sep + e.name;
        const ListingTexts& t = Texts();
        // Set in the order of the keys, which is the order the page gets them in.
        auto entry = CefDictionaryValue::Create();
        entry->SetDouble(t.modified, static_cast<double>(WholeSeconds1970(e.time)));
        auto descriptor = CefDictionaryValue::Create();
        descriptor->SetString(t.function, t.dirAsync);
        descriptor->SetString(t.path, CefString(sub));
        entry->SetDictionary(t.dirAsync, descriptor);
        entry->SetString(t.name, CefString(e.name));
        entry->SetInt(t.size, 0);
        entry->SetString(t.type, t.dir);
        SendEntry(frame, id, entry);
        // A link is listed, not entered: a cycle of links would never end.
        if (recursive && depth < kMaxListingDepth && !(e.attributes & kDirEntryReparsePoint))
            ListFolder(handler, frame, sub, true, id, prefix + e.name + L"\\", depth + 1);
    }
    for (const DirEntry& e : entries) {
        const int32_t number = handler.NextFileId();
        handler.GetSchemeFactory()->RegisterFile(number, folder + sep + e.name);
        const ListingTexts& t = Texts();
        auto entry = CefDictionaryValue::Create();
        entry->SetInt(t.data, number);
        entry->SetDouble(t.modified, Seconds1970(e.time));
        entry->SetString(t.name, Joined(prefix, e.name));
        if (e.size <= 2147483647)
            entry->SetInt(t.size, static_cast<int>(e.size));
        else
            entry->SetDouble(t.size, static_cast<double>(e.size));
        entry->SetString(t.type, t.file);
        SendEntry(frame, id, entry);
    }
}

void EnumerateDir(BrowserHandler& handler, CefRefPtr<CefFrame> frame, std::wstring path, bool recursive, int id)
{
    if (path.size() >= 4 && PageCommands::IsListable(path))
        ListFolder(handler, frame, path, recursive, id, std::wstring(), 0);
    else
        CKVLogger::Log(true, kSource, __LINE__, "BrowserHandler::OnProcessMessageReceived",
                       TFormatPackage("enumerateDir refused: {0}", CUtils::WstringToStringUTF8(path)));
    auto done = CefProcessMessage::Create("js_callback");
    done->GetArgumentList()->SetInt(0, id);
    done->GetArgumentList()->SetDictionary(1, CefDictionaryValue::Create());
    frame->SendProcessMessage(PID_RENDERER, done);
}

} // namespace

PageCommands::PageCommands(BrowserHandler& handler, Korvan::CEFListener& listener)
    : handler_(handler), listener_(listener)
{}

std::wstring PageCommands::AssetsFolder()
{
    const std::wstring sep = CUtils::GetPathSeparatorW();
    std::wstring folder = CUtils::GetProgramDataKorvelPath();
    if (!folder.empty() && folder.back() != sep.back())
        folder += sep;
    return folder + L"Assets" + sep;
}

bool PageCommands::IsListable(const std::wstring& folder)
{
    std::string resolved = Resolve(folder);
    if (resolved.empty())
        return false;
    // The picked folder itself may be listed.
    resolved += "/";
    if (Inside(resolved, Resolve(AssetsFolder())))
        return true;
    std::lock_guard<std::mutex> lock(g_pickedLock);
    for (const auto& picked : g_pickedFolders)
        if (Inside(resolved, picked))
            return true;
    return false;
}

bool PageCommands::IsReadable(const std::wstring& path)
{
    const std::string resolved = Resolve(path);
    if (resolved.empty())
        return false;
    if (Inside(resolved, Resolve(AssetsFolder())))
        return true;
    std::lock_guard<std::mutex> lock(g_pickedLock);
    for (const auto& folder : g_pickedFolders)
        if (Inside(resolved, folder))
            return true;
    return false;
}

std::u16string PageCommands::ProxyText(const std::vector<ProxySetting>& choices)
{
    std::string text;
    for (const auto& choice : choices) {
        if (!text.empty())
            text += "\n";
        if (choice.address.empty())
            text += "DIRECT";
        else
            text += (choice.isSocks ? "SOCKS " : "PROXY ") + choice.address;
    }
    return CefString(text.empty() ? std::string("DIRECT") : text).ToString16();
}

std::map<std::u16string, bool> PageCommands::CorsHosts() const
{
    std::lock_guard<std::mutex> lock(corsLock_);
    return corsHosts_;
}

bool PageCommands::IsCorsHost(const std::u16string& host) const
{
    std::lock_guard<std::mutex> lock(corsLock_);
    auto it = corsHosts_.find(host);
    return it != corsHosts_.end() && it->second;
}

void PageCommands::Answer(CefRefPtr<CefFrame> frame, int id, const std::function<void(CefRefPtr<CefListValue>)>& fill)
{
    auto answer = CefProcessMessage::Create("js_callback");
    answer->GetArgumentList()->SetInt(0, id);
    if (fill)
        fill(answer->GetArgumentList());
    if (frame)
        frame->SendProcessMessage(PID_RENDERER, answer);
}

void PageCommands::EnableCors(CefRefPtr<CefListValue> arguments)
{
    const CefString source = arguments->GetString(0);
    for (size_t i = 1; i < arguments->GetSize(); ++i) {
        const std::string target = arguments->GetString(i).ToString();
        const size_t p = target.find("://");
        const std::string scheme = p == std::string::npos ? std::string() : target.substr(0, p);
        const size_t start = p == std::string::npos ? 0 : p + 3;
        const size_t slash = target.find('/', start);
        const std::string host = target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (scheme.empty())
            continue;
        const std::string parent = glasview::ParentDomain(host);
        if (!host.empty())
            CefAddCrossOriginWhitelistEntry(source, scheme, host, true);
        if (!parent.empty())
            CefAddCrossOriginWhitelistEntry(source, scheme, parent, true);
        std::lock_guard<std::mutex> lock(corsLock_);
        if (!host.empty())
            corsHosts_[CefString(host).ToString16()] = true;
        if (!parent.empty())
            corsHosts_[CefString(parent).ToString16()] = true;
    }
}

void PageCommands::Asset(CefRefPtr<CefFrame> frame, CefRefPtr<CefListValue> arguments, int id)
{
    const std::wstring folder = AssetsFolder();
    auto descriptor = CefDictionaryValue::Create();
    if (arguments->GetType(0) != VTYPE_STRING) {
        DirEntry entry;
        const bool found = CUtils::FileInfo(folder, entry) == 0;
        descriptor->SetString("name", "Assets");
        descriptor->SetInt("size", 0);
        descriptor->SetString("type", "dir");
        descriptor->SetDouble("date:modified", found ? static_cast<double>(entry.time) : 0.0);
        auto dirAsync = CefDictionaryValue::Create();
        dirAsync->SetString("function", "dirAsync");
        dirAsync->SetString("path", CefString(folder));
        descriptor->SetDictionary("dirAsync", dirAsync);
        Answer(frame, id, [&](auto list) { list->SetDictionary(1, descriptor); });
        return;
    }
    const std::u16string name = arguments->GetString(0).ToString16();
    // The page checks names too; a forged message must not leave the folder.
    if (!glasview::IsPlainFileName(name)) {
        Answer(frame, id, [](auto list) { list->SetString(1, "Asset name contains illegal character \\ or /"); });
        return;
    }
    const std::wstring path = folder + CefString(name).ToWString();
    if (arguments->GetType(1) == VTYPE_STRING) {
        const std::u16string data = arguments->GetString(1).ToString16();
        const std::string bytes = glasview::LowBytes(data);
        CUtils::CreateDirectories(path, true);
        if (!CUtils::WriteBytesToFile(path, bytes, false)) {
            const std::string narrow = CUtils::WstringToStringUTF8(path);
            CKVLogger::Log(true, kSource, __LINE__, "BrowserHandler::OnProcessMessageReceived",
                           TFormatPackage("Failed to write asset data to file: {0}", narrow));
            Answer(frame, id, [&](auto list) { list->SetString(1, "Failed to write asset data to file: " + narrow); });
            return;
        }
    }
    DirEntry entry;
    const int error = CUtils::FileInfo(path, entry);
    descriptor->SetString("name", CefString(path));
    if (error == 0) {
        if (entry.size >= (int64_t{1} << 31))
            descriptor->SetDouble("size", static_cast<double>(entry.size));
        else
            descriptor->SetInt("size", static_cast<int>(entry.size));
        descriptor->SetString("type", "file");
        descriptor->SetDouble("date:modified", static_cast<double>(entry.time));
        const int32_t fileId = handler_.NextFileId();
        handler_.GetSchemeFactory()->RegisterFile(fileId, path);
        descriptor->SetInt("data", fileId);
    } else {
        descriptor->SetInt("size", error);
        descriptor->SetString("type", "missing");
        descriptor->SetDouble("date:modified", 0.0);
    }
    Answer(frame, id, [&](auto list) { list->SetDictionary(1, descriptor); });
}

const std::map<std::string, PageCommands::Command>& PageCommands::Commands()
{
    // The messages the page object sends, by name.
    static const std::map<std::string, Command> commands = {
        {"enable_cors", &PageCommands::OnEnableCors},
        {"always_on_top", &PageCommands::OnAlwaysOnTop},
        {"proxy", &PageCommands::OnProxy},
        {"config", &PageCommands::OnConfig},
        {"addon_api_config", &PageCommands::OnAddonApiConfig},
        {"show_addon", &PageCommands::OnShowAddon},
        {"close_window", &PageCommands::OnCloseWindow},
        {"resize_window", &PageCommands::OnResizeWindow},
        {"showDirectoryPicker", &PageCommands::OnShowDirectoryPicker},
        {"readFileData", &PageCommands::OnReadFileData},
        {"enumerateDir", &PageCommands::OnEnumerateDir},
        {"asset", &PageCommands::OnAsset},
        {"listCertificates", &PageCommands::OnListCertificates},
        {"signFiles", &PageCommands::OnSignFiles},
        {"analyzeFileForSignature", &PageCommands::OnAnalyzeFileForSignature},
        {"isJavaInstalled", &PageCommands::OnIsJavaInstalled},
        {"dragStart", &PageCommands::OnDragStart},
    };
    return commands;
}

bool PageCommands::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId,
                                            CefRefPtr<CefProcessMessage> message)
{
    LogScope scope(kSource, __LINE__, "BrowserHandler::OnProcessMessageReceived",
                   TFormatPackage("BrowserHandler::OnProcessMessageReceived"));
    if (!message)
        return false;
    const std::string name = message->GetName().ToString();
    const auto command = Commands().find(name);
    if (command == Commands().end())
        return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    const std::string frameUrl = frame ? frame->GetURL().ToString() : std::string();
    const char* start = listener_.GetStartUrl();
    if (!PageObject::IsSameSite(start ? start : "", frameUrl)) {
        CKVLogger::Log(true, kSource, __LINE__, "BrowserHandler::OnProcessMessageReceived",
                       TFormatPackage("{0} from another site not carried out: {1}", name, frameUrl));
        return false;
    }
    const int id = args->GetType(2) == VTYPE_INT ? args->GetInt(2) : -1;
    return (this->*command->second)({browser, frame, args, id, listener_.GetMainWindow(), start});
}

bool PageCommands::OnEnableCors(const Message& message)
{
    CefRefPtr<CefListValue> args = message.arguments;
    EnableCors(args);
    return true;
}

bool PageCommands::OnAlwaysOnTop(const Message& message)
{
    CefRefPtr<CefListValue> args = message.arguments;
    void* window = message.window;
    if (args->GetType(0) == VTYPE_BOOL) {
        const bool flag = args->GetBool(0);
        listener_.ShowAddon();
        if (flag)
            kvos::win::BringToTop(window);
        kvos::win::SetTopmost(window, flag);
    }
    return true;
}

bool PageCommands::OnProxy(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    CefRefPtr<CefListValue> args = message.arguments;
    const int id = message.id;
    const char* start = message.startUrl;
    const std::string action = args->GetString(0).ToString();
    if (action == "reload") {
        SocketFactory::GetDefault().GetProxy().InitDefaultProxy();
        Answer(frame, id, [](auto list) { list->SetBool(1, true); });
    } else if (action == "get") {
        std::string url = args->GetString(1).ToString();
        if (url.empty())
            url = start ? start : "";
        Proxy& proxy = SocketFactory::GetDefault().GetProxy();
        const std::u16string text = ProxyText(proxy.GetProxyForHost(std::string(), url, proxy));
        Answer(frame, id, [&](auto list) { list->SetString(1, CefString(text)); });
    } else {
        Answer(frame, id, nullptr);
    }
    return true;
}

bool PageCommands::OnConfig(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    CefRefPtr<CefListValue> args = message.arguments;
    const int id = message.id;
    const char* start = message.startUrl;
    const std::string action = args->GetString(0).ToString();
    if (action == "reload") {
        const bool reloaded = listener_.ReloadConfig();
        if (reloaded) {
            const char* locale = listener_.GetLocale();
            handler_.GetSchemeFactory()->SetLocale(locale ? locale : "");
        }
        Answer(frame, id, [&](auto list) { list->SetBool(1, reloaded); });
        if (args->GetBool(1))
            handler_.Control()->Navigate(CefString(std::string(start ? start : "")).ToString16(), std::string(),
                                         std::u16string());
    } else if (action == "get") {
        Json::Value config;
        const bool ok = listener_.GetConfig(config);
        Answer(frame, id, [&](auto list) {
            if (!ok || !config.isObject()) {
                list->SetBool(1, false);
                return;
            }
            auto settings = CefDictionaryValue::Create();
            for (const auto& member : config.getMemberNames()) {
                const Json::Value& value = config[member];
                settings->SetString(member,
                                    value.isConvertibleTo(Json::stringValue) ? value.asString() : std::string());
            }
            list->SetDictionary(1, settings);
        });
    } else if (action == "set") {
        auto settings = args->GetDictionary(1);
        bool stored = false;
        if (settings) {
            Json::Value config(Json::objectValue);
            CefDictionaryValue::KeyList keys;
            settings->GetKeys(keys);
            for (const auto& key : keys)
                config[key.ToString()] = settings->GetString(key).ToString();
            stored = listener_.SetConfig(config);
        }
        Answer(frame, id, [&](auto list) { list->SetBool(1, stored); });
    } else {
        Answer(frame, id, nullptr);
    }
    return true;
}

bool PageCommands::OnAddonApiConfig(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    const int id = message.id;
    const char* server = listener_.GetAddonServer();
    const char* token = listener_.GetAccessToken();
    auto result = CefDictionaryValue::Create();
    result->SetString("server", server ? server : "");
    result->SetString("token", token ? token : "");
    Answer(frame, id, [&](auto list) { list->SetDictionary(1, result); });
    return true;
}

bool PageCommands::OnShowAddon(const Message&)
{
    listener_.ShowAddon();
    return true;
}

bool PageCommands::OnCloseWindow(const Message&)
{
    handler_.CloseAllBrowsers(true);
    return true;
}

bool PageCommands::OnResizeWindow(const Message& message)
{
    CefRefPtr<CefBrowser> browser = message.browser;
    CefRefPtr<CefListValue> args = message.arguments;
    if (args->GetType(0) != VTYPE_INT || args->GetType(1) != VTYPE_INT)
        return false;
    handler_.SetFixedSize(browser, args->GetInt(0), args->GetInt(1));
    return true;
}

bool PageCommands::OnShowDirectoryPicker(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    CefRefPtr<CefListValue> args = message.arguments;
    const int id = message.id;
    void* window = message.window;
    std::wstring folder;
    const bool chosen = CUtils::ShowDirectoryPicker(window, args->GetString(0).ToWString(), folder);
    if (chosen) {
        std::string resolved = Resolve(folder);
        if (!resolved.empty()) {
            std::lock_guard<std::mutex> lock(g_pickedLock);
            g_pickedFolders.insert(resolved + "/");
        }
    }
    Answer(frame, id, [&](auto list) {
        if (!chosen) {
            list->SetBool(1, false);
            return;
        }
        auto result = CefDictionaryValue::Create();
        result->SetString("path", CefString(folder));
        auto dirAsync = CefDictionaryValue::Create();
        dirAsync->SetString("function", "dirAsync");
        dirAsync->SetString("path", CefString(folder));
        result->SetDictionary("dirAsync", dirAsync);
        list->SetDictionary(1, result);
    });
    return true;
}

bool PageCommands::OnReadFileData(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    CefRefPtr<CefListValue> args = message.arguments;
    const int id = message.id;
    const std::wstring path = args->GetString(0).ToWString();
    if (!CefPostTask(TID_FILE_BACKGROUND, CefCreateClosureTask([frame, path, id] { ReadFileData(frame, path, id); })))
        ReadFileData(frame, path, id); // no file thread (engine not started)
    return true;
}

bool PageCommands::OnEnumerateDir(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    CefRefPtr<CefListValue> args = message.arguments;
    const int id = message.id;
    const std::wstring path = args->GetString(0).ToWString();
    const bool recursive = args->GetType(1) == VTYPE_BOOL && args->GetBool(1);
    CefRefPtr<BrowserHandler> handler = &handler_;
    auto task = [handler, frame, path, recursive, id] { EnumerateDir(*handler, frame, path, recursive, id); };
    if (!CefPostTask(TID_FILE_BACKGROUND, CefCreateClosureTask(task)))
        task(); // no file thread (engine not started)
    return true;
}

bool PageCommands::OnAsset(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    CefRefPtr<CefListValue> args = message.arguments;
    const int id = message.id;
    Asset(frame, args, id);
    return true;
}

bool PageCommands::OnListCertificates(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    const int id = message.id;
    if (!CefPostTask(TID_FILE_BACKGROUND,
                     CefCreateClosureTask([frame, id] { signing::ListCertificatesTask(frame, id); })))
        signing::ListCertificatesTask(frame, id);
    return true;
}

bool PageCommands::OnSignFiles(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    const int id = message.id;
    CefRefPtr<SigningQueue> queue = handler_.GetSigningQueue();
    if (!CefPostTask(TID_FILE_BACKGROUND,
                     CefCreateClosureTask([queue, frame, id] { signing::SignFilesTask(queue, frame, id); })))
        signing::SignFilesTask(queue, frame, id);
    return true;
}

bool PageCommands::OnAnalyzeFileForSignature(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    CefRefPtr<CefListValue> args = message.arguments;
    const int id = message.id;
    const std::u16string document = args->GetString(0).ToString16();
    const std::u16string fileName = args->GetString(1).ToString16();
    auto analyze = [frame, id, document, fileName] { signing::AnalyzeFileTask(frame, id, document, fileName); };
    CefRefPtr<WorkerPool> pool = handler_.GetWorkerPool();
    if (!pool || !pool->Post(CefCreateClosureTask(analyze)))
        analyze();
    return true;
}

bool PageCommands::OnIsJavaInstalled(const Message& message)
{
    CefRefPtr<CefFrame> frame = message.frame;
    const int id = message.id;
    SignerInterface signer;
    const bool installed = signer.IsJavaInstalled();
    Answer(frame, id, [&](auto list) { list->SetBool(1, installed); });
    return true;
}

bool PageCommands::OnDragStart(const Message& message)
{
    CefRefPtr<CefListValue> args = message.arguments;
    // The drag's modal loop runs after this message was answered.
    const std::wstring text = args->GetString(0).ToWString();
    auto drag = [text] {
        kvos::ole::CoInitialize(nullptr);
        DoDragStart(text);
        kvos::ole::CoUninitialize();
    };
    if (!CefPostTask(TID_UI, CefCreateClosureTask(drag)))
        drag(); // no UI thread (engine not started)
    return true;
}
