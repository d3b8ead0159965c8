// The plug-in registry: scans, checks, versions, the status JSON and routes.
#include "Addon/PluginManager.h"

#include "Addon/AddonBase.h"
#include "Addon/PluginManagerLog.h"
#include "Network/HTTPRequest.h"
#include "Network/HTTPServer.h"
#include "Utils/CUtils.h"

#include "os/NamedMutex.h"

#include <json/json.h>

#include <dlfcn.h>

#include <stdexcept>

using kvplugin::LogError;
using kvplugin::LogInfo;

struct PluginManager::InitRun
{
    std::atomic<bool> cancelled{false};
};

// ---------------------------------------------------------------------------
// Records

PluginManager::PluginModule::PluginModule(const PluginModule& other) { *this = other; }

PluginManager::PluginModule& PluginManager::PluginModule::operator=(const PluginModule& other)
{
    if (this == &other)
        return *this;
    hello = other.hello;
    name = other.name;
    file = other.file;
    fileVersion = other.fileVersion;
    productVersion = other.productVersion;
    revision = other.revision;
    upToDate = other.upToDate;
    downloadFailed = other.downloadFailed;
    return *this;
}

PluginManager::PluginModule::~PluginModule()
{
    // Shared records go with their last user; their launcher goes with them.
    CloseHandles();
}

void PluginManager::PluginModule::ToJson(Json::Value& out) const
{
    out = Json::Value(Json::objectValue);
    out["hello"] = hello;
    out["name"] = CUtils::WstringToStringUTF8(name);
    Json::Value version(Json::objectValue);
    productVersion.ToJson(version);
    out["product_version"] = version;
    version = Json::Value(Json::objectValue);
    fileVersion.ToJson(version);
    out["file_version"] = version;
    if (!revision.empty())
        out["revision"] = revision;
    if (process) {
        out["pid"] = process;
        out["tid"] = thread;
    } else {
        out["status"] = "not yet started";
    }
    out["file"] = CUtils::WstringToStringUTF8(file);
}

// ---------------------------------------------------------------------------
// Names and folders

bool PluginManager::IsValidPluginName(const std::wstring& name)
{
    if (name.empty() || name.size() > 128)
        return false;
    for (wchar_t c : name) {
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
        if (!ok)
            return false;
    }
    return true;
}

std::wstring PluginManager::PluginNameOfFile(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (name.rfind(L"Plugin_", 0) == 0)
        name.erase(0, 7);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    return name;
}

std::wstring PluginManager::LibraryFileName(const std::wstring& name) { return L"Plugin_" + name + L".so"; }

std::wstring PluginManager::GetSharedPluginDir() { return CUtils::GetKvSystemDirPath() + L"Plugin"; }

std::wstring PluginManager::LauncherPath() { return CUtils::GetModuleDirPath() + L"/Runvane"; }

// ---------------------------------------------------------------------------
// Life

PluginManager::PluginManager(HTTPServer& server, AddonIdentification& identification, bool downloadUntested)
    : server_(server), identification_(identification), downloadUntested_(downloadUntested)
{
    server_.RegisterRequestHandler(*this, L"plugin/(PluginName)", 0);
    updateLock_ = std::make_unique<kvos::NamedMutex>(kUpdateMutexName);
    if (!updateLock_->IsOpen()) {
        LogError(__LINE__, "PluginManager::PluginManager",
                 TFormatPackage("Failed to initialize global sync mutex for plugin launcher"));
        updateLock_.reset();
    }
    StartInitThread();
}

PluginManager::PluginManager(AddonBase& owner, bool downloadUntested)
    : PluginManager(static_cast<HTTPServer&>(owner), static_cast<AddonIdentification&>(owner), downloadUntested)
{}

PluginManager::~PluginManager()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> state(initStateLock_);
        if (initRun_)
            initRun_->cancelled = true;
        threads.swap(initThreads_);
    }
    for (std::thread& t : threads)
        if (t.joinable())
            t.join();
    MTUtils::LockedSection lock(mutex_);
    for (auto& entry : registry_) {
        MTUtils::LockedSection own(entry.second->mutex);
        entry.second->CloseHandles();
    }
    registry_.clear();
    // Our routes point at this object; the server may outlive it.
    for (const std::wstring& route : routes_)
        server_.UnregisterRequestHandler(this, route);
    server_.UnregisterRequestHandler(this, L"plugin");
}

void PluginManager::StartInitThread()
{
    // Never under the manager's mutex: a running scan holds it for as long as
    // the update lock and the downloads take, and the caller may be the main
    // thread. A replaced run that has not begun sees its flag and does nothing.
    std::lock_guard<std::mutex> state(initStateLock_);
    if (initRun_)
        initRun_->cancelled = true;
    initRun_ = std::make_shared<InitRun>();
    ++pendingInits_;
    initThreads_.emplace_back(&PluginManager::InitThreadBody, this, initRun_);
}

void PluginManager::InitThreadBody(PluginManager* self, std::shared_ptr<InitRun> run)
{
    {
        MTUtils::LockedSection lock(self->mutex_);
        if (!run->cancelled) {
            try {
                self->Init();
            } catch (...) {}
        }
    }
    std::lock_guard<std::mutex> state(self->initStateLock_);
    if (self->initRun_ == run)
        self->initRun_.reset();
    --self->pendingInits_;
    self->initDone_.notify_all();
}

int PluginManager::Rescan()
{
    StartInitThread();
    return 0;
}

void PluginManager::WaitForInit()
{
    std::unique_lock<std::mutex> state(initStateLock_);
    initDone_.wait(state, [this] { return pendingInits_ == 0; });
}

bool PluginManager::UpdatesChecked()
{
    MTUtils::LockedSection lock(mutex_);
    return updatesChecked_;
}

std::shared_ptr<PluginManager::PluginModule> PluginManager::Find(const std::wstring& name)
{
    MTUtils::LockedSection lock(mutex_);
    auto it = registry_.find(name);
    return it == registry_.end() ? nullptr : it->second;
}

void PluginManager::Init()
{
    if (updateLock_) {
        if (updateLock_->Lock(300000)) {
            ScanPlugins();
            try {
                DoCheckForPluginUpdates();
            } catch (...) {}
            updateLock_->Unlock();
        } else {
            LogError(__LINE__, "PluginManager::Init",
                     TFormatPackage("Failed to lock global plugin mutex. We won't perform the update"));
            ScanPlugins();
        }
        return;
    }
    ScanPlugins();
}

void PluginManager::RegisterRoute(const std::wstring& name)
{
    const std::wstring route = L"plugin/" + name;
    for (const std::wstring& known : routes_)
        if (known == route)
            return;
    server_.RegisterRequestHandler(*this, route, 0);
    routes_.push_back(route);
}

// ---------------------------------------------------------------------------
// Scans

namespace {

bool EndsWith(const std::wstring& text, const std::wstring& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsCandidate(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    return name.find(L"Plugin_") != std::wstring::npos && !EndsWith(path, L".log") && !EndsWith(path, L".zip");
}

} // namespace

void PluginManager::ScanPlugins()
{
    MTUtils::LockedSection lock(mutex_);
    // Records still running a request stay alive with their user.
    registry_.clear();

    std::vector<std::wstring> files;
    CUtils::GetFilesInDirectory(files, CUtils::GetModuleDirPath());
    for (const std::wstring& path : files) {
        if (!IsCandidate(path))
            continue;
        PluginModule checked;
        if (!CheckPlugin(path, checked) || !IsValidPluginName(checked.name))
            continue;
        registry_[checked.name] = std::make_shared<PluginModule>(checked);
        RegisterRoute(checked.name);
        LogInfo(__LINE__, "PluginManager::ScanPlugins",
                TFormatPackage("Plugin available {0} {1} file {2}", checked.name, checked.productVersion.ToString(),
                               checked.file));
    }

    const std::wstring shared = GetSharedPluginDir();
    CUtils::CreateDirectories(shared, false);
    files.clear();
    CUtils::GetFilesInDirectory(files, shared);
    for (const std::wstring& path : files) {
        if (!IsCandidate(path))
            continue;
        PluginModule checked;
        if (!CheckPlugin(path, checked))
            continue;
        if (EndsWith(path, L".update"))
            checked.name = PluginNameOfFile(path.substr(0, path.size() - 7));
        if (!IsValidPluginName(checked.name))
            continue;
        auto known = registry_.find(checked.name);
        if (known == registry_.end()) {
            if (EndsWith(path, L".update"))
                continue; // an update of nothing registered waits for its library
            registry_[checked.name] = std::make_shared<PluginModule>(checked);
            RegisterRoute(checked.name);
            LogInfo(__LINE__, "PluginManager::ScanPlugins",
                    TFormatPackage("Shared plugin available {0} {1} file {2}", checked.name,
                                   checked.productVersion.ToString(), checked.file));
            continue;
        }
        PluginModule& registered = *known->second;
        if (path != registered.file + L".update")
            continue;
        if (checked.productVersion > registered.productVersion) {
            if (kvplugin::MoveReplacing(path, registered.file)) {
                LogInfo(__LINE__, "PluginManager::ScanPlugins",
                        TFormatPackage("Completed previous plugin update: {0}, {1} => {2}", registered.file,
                                       registered.productVersion.ToString(), checked.productVersion.ToString()));
                registered.productVersion = checked.productVersion;
                registered.fileVersion = checked.fileVersion;
            } else {
                LogError(__LINE__, "PluginManager::ScanPlugins",
                         TFormatPackage("Failed to complete plugin update: {0} with file {1}", registered.file, path));
            }
        } else if (CUtils::DeleteFileKV(path)) {
            LogInfo(__LINE__, "PluginManager::ScanPlugins",
                    TFormatPackage("Removed obsolette plugin update: {0}", path));
        } else {
            LogError(__LINE__, "PluginManager::ScanPlugins",
                     TFormatPackage("Failed to remove obsolette plugin update: {0}", path));
        }
    }
}

// ---------------------------------------------------------------------------
// Checks

bool PluginManager::CheckPlugin(const std::wstring& path, PluginModule& module)
{
    try {
        return CheckPluginInternal(path, module);
    } catch (...) {
        LogError(__LINE__, "PluginManager::CheckPlugin", TFormatPackage("Failed to CheckPlugin of plugin {0}", path));
        return false;
    }
}

bool PluginManager::CheckPluginInternal(const std::wstring& path, PluginModule& module)
{
    const std::string file = CUtils::WstringToStringUTF8(path);
    std::string why;
    if (!kvplugin::IsSafeToLoad(file, why)) {
        LogError(__LINE__, "PluginManager::CheckPluginInternal",
                 TFormatPackage("Refused to open library ({0}): {1}", path, why));
        return false;
    }
    // Functions bind on first call: the check calls only the version exports.
    void* library = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char* error = dlerror();
        LogError(__LINE__, "PluginManager::CheckPluginInternal",
                 TFormatPackage("Failed to open library ({0}) err {1}", path, error ? error : "126"));
        return false;
    }
    if (!dlsym(library, "ExecutePlugin")) {
        dlclose(library);
        return false;
    }
    try {
        module.file = path;
        module.name = PluginNameOfFile(path);
        module.revision.clear();
        if (auto version = reinterpret_cast<void (*)(int*, int*, int*)>(dlsym(library, "PluginVersion")))
            TryGetVersion(version, module);
        else
            ReadFileVersion(module, path);
        if (auto revision = reinterpret_cast<const char* (*)()>(dlsym(library, "PluginRevision"))) {
            const char* text = revision();
            module.revision = text ? text : "";
        }
    } catch (const std::exception& error) {
        LogError(__LINE__, "PluginManager::CheckPluginInternal",
                 TFormatPackage("Failed to CheckPlugin of plugin {0}", error.what()));
        dlclose(library);
        return false;
    } catch (...) {
        LogError(__LINE__, "PluginManager::CheckPluginInternal",
                 TFormatPackage("Failed to CheckPlugin of plugin {0}", "unknown error"));
        dlclose(library);
        return false;
    }
    dlclose(library);
    return true;
}

void PluginManager::TryGetVersion(void (*function)(int*, int*, int*), PluginModule& module)
{
    try {
        function(&module.productVersion.major, &module.productVersion.minor, &module.productVersion.build);
        module.fileVersion = module.productVersion;
    } catch (...) {
        LogError(__LINE__, "PluginManager::TryGetVersion",
                 TFormatPackage("Failed to get version of plugin {0}", module.name));
    }
}

void PluginManager::DecodeVersionWords(const uint32_t words[4], PluginModule& module)
{
    module.fileVersion.major = static_cast<int>(words[0] >> 16);
    module.fileVersion.minor = static_cast<int>(words[0] & 0xffff);
    module.fileVersion.build = static_cast<int>(words[1]);
    module.productVersion.major = static_cast<int>(words[2] >> 16);
    module.productVersion.minor = static_cast<int>(words[2] & 0xffff);
    module.productVersion.build = static_cast<int>(words[3]);
}

bool PluginManager::ReadFileVersion(PluginModule& module, const std::wstring& path)
{
    uint32_t words[4] = {};
    if (!kvplugin::ReadVersionNote(CUtils::WstringToStringUTF8(path), words))
        return false;
    DecodeVersionWords(words, module);
    return true;
}

// ---------------------------------------------------------------------------
// Routes

void PluginManager::HandleRequest(HTTPRequest& request)
{
    const std::wstring& local = request.GetURI().GetLocalPart();
    std::wstring name;
    if (local.rfind(L"plugin/", 0) == 0)
        name = local.substr(7);
    else
        request.GetURI().GetParameter(L"PluginName", name);

    if (name == L"plugin") {
        Json::Value list(Json::objectValue);
        {
            MTUtils::LockedSection lock(mutex_);
            for (const auto& entry : registry_) {
                Json::Value status;
                entry.second->ToJson(status);
                list[CUtils::WstringToStringUTF8(entry.first)] = status;
            }
        }
        request.RespondJson(list, 200, "");
        return;
    }
    if (!IsValidPluginName(name)) {
        request.Respond(404, "");
        return;
    }
    if (request.GetMethod() == "POST") {
        const std::string reply = ExecutePlugin(name, request.GetBody(), false);
        request.RespondHttp(reply, 200, "application/json", "");
        return;
    }
    Json::Value status;
    {
        MTUtils::LockedSection lock(mutex_);
        auto it = registry_.find(name);
        if (it == registry_.end()) {
            request.Respond(404, "");
            return;
        }
        it->second->ToJson(status);
    }
    request.RespondJson(status, 200, "");
}
