// The product's folders, the folder-valued configuration keys and the
// exchange of the whole configuration with the settings page.
#include "Foundation/Config.h"

#include "Foundation/FirstUse.h"

#include "Utils/CUtils.h"

#include <json/value.h>

#include <mutex>

namespace {

// Reads through GetProperty ignore case because it lower-cases the key, but SetFromJson compares
// these spellings exactly and ExportToJson uses them as member names, so the capital K matters
// there.
const char* const kClientDownload = "clientdownload";
const char* const kUntestedPlugins = "download_untested_plugins";
const char* const kIfcDb = "ifcdb";
const char* const kObjects = "Korvel objects";
const char* const kTextures = "Korvel textures";

std::wstring Separator() { return std::wstring() + CUtils::GetPathSeparatorW(); }

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// Exact match: "ON" or any other text counts as off, unlike GetBoolProperty, which lower-cases
// first.
bool IsOn(const std::string& text) { return text == "on" || text == "true" || text == "1"; }

// The user folder, fixed at its first use.
struct UserFolder
{
    std::mutex lock;
    std::wstring path; // empty until the first use
};

// The function-local static is built on the first call, so the registration below can refer to it
// whatever the order of static initialisation.
UserFolder& FixedUserFolder()
{
    static UserFolder folder;
    return folder;
}

const bool g_forgetsUserFolder = KVFirstUse::Register([] {
    UserFolder& folder = FixedUserFolder();
    std::lock_guard<std::mutex> hold(folder.lock);
    folder.path.clear();
});

} // namespace

// --- Folders ---

std::wstring Config::GetProgramDataKorvelPath() { return CUtils::GetProgramDataKorvelPath(); }

std::wstring Config::GetUserDataDir()
{
    UserFolder& folder = FixedUserFolder();
    std::lock_guard<std::mutex> hold(folder.lock);
    // Empty marks "not composed yet". The separators make a composed path non-empty, so later
    // calls return the same text until the registered callback clears it.
    if (folder.path.empty()) {
        const std::wstring sep = Separator();
        // The trailing separator lets callers append a file name directly, as in GetUserDataDir()
        // + L"config.ini".
        folder.path = GetProgramDataKorvelPath() + sep + CUtils::GetModuleId(false) + sep + CUtils::GetOsUserId() + sep;
    }
    return folder.path;
}

std::wstring Config::GetCEFBinaryPath() { return CUtils::GetModuleDirPath() + Separator() + L"Korvel Tools.exe"; }

std::wstring Config::GetDLLPath() { return CUtils::GetModuleDirPath(); }

std::wstring Config::GetLocalizationDirPath() { return CUtils::GetModuleDirPath(); }

void Config::SetCEFBinarySubfolder(const std::wstring&) {}

int Config::GetMinidumpType() { return 0x50; }

bool EnsureDirectoryExists(const std::wstring& path)
{
    if (CUtils::IsExistingDirectory(path))
        return true;
    CUtils::CreateDirectories(path, false);
    // The second look decides, not the result of the creation, so a folder that someone else made
    // in between also counts.
    return CUtils::IsExistingDirectory(path);
}

bool EnsureFolderForPath(std::wstring& path, bool asFolder)
{
    if (path.empty())
        return false;
    if (asFolder) {
        // The caller's string is changed in place, and stays changed even when the folder cannot
        // be made: "/data/obj" becomes "/data/obj/".
        if (!IsSeparator(path.back()))
            path += Separator();
        return EnsureDirectoryExists(path);
    }
    const size_t last = path.find_last_of(L"/\\");
    if (last == std::wstring::npos)
        return true;
    // A separator at index 0 is the root and must be kept: "/a.db" checks "/", while "/x/a.db"
    // checks "/x".
    return EnsureDirectoryExists(last == 0 ? path.substr(0, 1) : path.substr(0, last));
}

// --- Folder-valued keys ---

std::wstring ConfigImpl::ConfiguredFolder(const char* key, const wchar_t* defaultName) const
{
    std::wstring folder = GetProperty(std::string(key));
    // An unset key reads as empty text, which is refused here and leads to the default. A set one
    // is created if missing, so this getter can touch the disk.
    if (EnsureFolderForPath(folder, true))
        return folder;
    return Config::GetProgramDataKorvelPath() + Separator() + defaultName;
}

std::wstring ConfigImpl::GetObjectsDir() const { return ConfiguredFolder(kObjects, L"Korvel objects"); }

std::wstring ConfigImpl::GetTexturesDir() const { return ConfiguredFolder(kTextures, L"Korvel textures"); }

std::wstring ConfigImpl::GetIFCDBFile() const
{
    std::wstring file = GetProperty(std::string(kIfcDb));
    // This makes the folder, not the file; a bare name such as "my.db" passes unchanged.
    if (EnsureFolderForPath(file, false))
        return file;
    return Config::GetUserDataDir() + L"Korvan.db";
}

// --- JSON exchange ---

bool ConfigImpl::ExportToJson(Json::Value& out) const
{
    out[kClientDownload] = GetBoolProperty(kClientDownload, true);
    out[kIfcDb] = CUtils::WstringToStringUTF8(GetIFCDBFile());
    out[kObjects] = CUtils::WstringToStringUTF8(GetObjectsDir());
    out[kTextures] = CUtils::WstringToStringUTF8(GetTexturesDir());
    for (const auto& [key, value] : properties_) {
        // These four went out above with their effective values. Stored keys are lower-case, so
        // without this test "korvel objects" would appear beside "Korvel objects".
        if (key == L"clientdownload" || key == L"ifcdb" || key == L"korvel objects" || key == L"korvel textures")
            continue;
        out[CUtils::WstringToStringUTF8(key)] = CUtils::WstringToStringUTF8(value);
    }
    return true;
}

bool ConfigImpl::SetFromJson(const Json::Value& in, bool& proxyChanged, bool& langChanged, bool& pluginSettingsChanged)
{
    proxyChanged = langChanged = pluginSettingsChanged = false;
    if (!in.isObject() || in.empty())
        return false;

    bool changed = false;
    for (auto member = in.begin(); member != in.end(); ++member) {
        const std::string name = member.name();
        const std::string text = member->asString(); // arrays and objects throw here

        bool skip;
        if (name == kClientDownload || name == kUntestedPlugins)
            skip = IsOn(text) == GetBoolProperty(name, false);
        else if (name == kIfcDb)
            skip = text == CUtils::WstringToStringUTF8(GetIFCDBFile());
        else if (name == kObjects)
            skip = text == CUtils::WstringToStringUTF8(GetObjectsDir());
        else if (name == kTextures)
            skip = text == CUtils::WstringToStringUTF8(GetTexturesDir());
        else
            skip = text == CUtils::WstringToStringUTF8(GetProperty(CUtils::StringUTF8ToWstring(name)));
        if (skip)
            continue;

        // False covers a refused pair, an unchanged value and a failed write, so none of these
        // raises a flag.
        if (!SetProperty(CUtils::StringUTF8ToWstring(name), CUtils::StringUTF8ToWstring(text)))
            continue;
        changed = true;
        if (name == "lang")
            langChanged = true;
        if (name == "proxy")
            proxyChanged = true;
        // This must follow the proxy test, because a changed proxy also counts as a plugin
        // settings change.
        if (proxyChanged || name == kUntestedPlugins || name == "build_type" || name == "testserver")
            pluginSettingsChanged = true;
    }
    return changed;
}
