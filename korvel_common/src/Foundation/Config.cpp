#include "Foundation/Config.h"

#include "Foundation/ConfigFile.h"
#include "Foundation/FirstUse.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <stdexcept>

namespace {

const wchar_t* const kProductSection = L"Vanteos";
const wchar_t* const kTrimSet = L" \r\n\t";
constexpr int64_t kWriteWarningIntervalMs = 10000;
constexpr int kNotANumber = -999999;

using FactoryFunction = ConfigImpl* (*)();

struct ProcessState
{
    std::atomic<FactoryFunction> factory{nullptr};
    std::mutex fixedPathLock;
    bool pathFixed = false;
    std::wstring fixedPath;
    std::wstring defaultFactoryPath;
    std::mutex defaultPathLock;
    std::atomic<int64_t> lastWriteWarningMs{0};
    std::mutex writeLock; // one read-modify-write of the file at a time
};

ProcessState& State()
{
    static ProcessState state;
    return state;
}

void ForgetFixedFile()
{
    ProcessState& state = State();
    {
        std::lock_guard<std::mutex> hold(state.fixedPathLock);
        state.pathFixed = false;
        state.fixedPath.clear();
    }
    {
        std::lock_guard<std::mutex> hold(state.defaultPathLock);
        state.defaultFactoryPath.clear();
    }
    state.factory = nullptr;
    state.lastWriteWarningMs = 0;
}

const bool g_forgets = KVFirstUse::Register(&ForgetFixedFile);

std::wstring Widen(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (unsigned char c : text)
        wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

std::wstring Lower(const std::wstring& text) { return CUtils::ToLowerCase(text); }

std::wstring TrimBlanks(const std::wstring& text) { return CUtils::Trim(text, kTrimSet); }

// The key of a key line: the trimmed, lower-cased text before the first "=".
std::wstring KeyOf(const std::wstring& line, size_t equals) { return Lower(TrimBlanks(line.substr(0, equals))); }

// A section line starts with "[" and holds a "]"; its name lies between them.
bool SectionOf(const std::wstring& line, std::wstring& name)
{
    if (line.empty() || line[0] != L'[')
        return false;
    const size_t close = line.find(L']');
    if (close == std::wstring::npos)
        return false;
    name = line.substr(1, close - 1);
    return true;
}

// Whether a key and value can stand on one key line and read back the same.
bool FitsOnKeyLine(const std::wstring& key, const std::wstring& value)
{
    if (key.empty() || key != TrimBlanks(key) || key[0] == L';' || key[0] == L'[')
        return false;
    if (key.find_first_of(L"=\r\n") != std::wstring::npos)
        return false;
    return value.find_first_of(L"\r\n") == std::wstring::npos;
}

std::wstring Separator() { return std::wstring() + CUtils::GetPathSeparatorW(); }

void ShowWriteWarning(const std::wstring& path, int error)
{
    const std::wstring heading = LocalizationManager::GetW(LocalizedStringCode::STR_FILE_WRITE_ERROR);
    const std::wstring instructions = LocalizationManager::GetW(LocalizedStringCode::STR_FILE_WRITE_ERROR_INSTRUCTIONS);
    std::wstring text;
    if (!heading.empty() && !instructions.empty()) {
        text = heading + L" " + path + L"\n\n" + L"System Error: " + CUtils::StringUTF8ToWstring(std::strerror(error)) +
               L"\n\n" + instructions + L"\n\n";
    } else {
        text = L"Error writing to file. Please check permissions or contact IT support.";
    }
    CUtils::ShowMessageBox(nullptr, LocalizationManager::GetW(LocalizedStringCode::STR_WARNING), text, 8);
}

} // namespace

// --- ConfigImpl ---

ConfigImpl::ConfigImpl(std::wstring path) : filePath_(std::move(path))
{
    if (filePath_.empty())
        filePath_ = Config::GetUserDataDir() + L"config.ini";
}

ConfigImpl::ConfigImpl() = default;

ConfigImpl::~ConfigImpl() = default;

void ConfigImpl::Reset()
{
    loaded_ = true;
    properties_.clear();
    sectionName_ = kProductSection;
    Init();
}

void ConfigImpl::Init()
{
    if (filePath_.empty())
        return;
    std::wstring section;
    for (const kvconfig::Line& stored : kvconfig::ReadLines(filePath_)) {
        const std::wstring& line = stored.text;
        if (line.empty() || line[0] == L';')
            continue;
        if (line[0] == L'[') {
            SectionOf(line, section); // without "]" the section stays
            continue;
        }
        if (section != sectionName_)
            continue;
        const size_t equals = line.find(L'=');
        if (equals == std::wstring::npos)
            continue;
        const std::wstring key = KeyOf(line, equals);
        if (!key.empty())
            properties_[key] = TrimBlanks(line.substr(equals + 1));
    }
}

void ConfigImpl::RegisterFactory(Factory factory) { State().factory.store(factory); }

std::wstring ConfigImpl::GetProperty(const std::wstring& key) const
{
    const auto found = properties_.find(Lower(key));
    return found == properties_.end() ? std::wstring() : found->second;
}

std::wstring ConfigImpl::GetProperty(const std::string& key) const { return GetProperty(Widen(key)); }

bool ConfigImpl::GetBoolProperty(const std::string& key, bool defaultValue) const
{
    const std::wstring value = Lower(GetProperty(key));
    if (value == L"1" || value == L"true" || value == L"on")
        return true;
    if (value == L"0" || value == L"false" || value == L"off")
        return false;
    return defaultValue;
}

int ConfigImpl::GetIntProperty(const std::string& key, int defaultValue) const
{
    const std::wstring value = Lower(GetProperty(key));
    if (!value.empty()) {
        // wcstoll reads only ASCII digits, signs and blanks whatever the locale.
        wchar_t* end = nullptr;
        errno = 0;
        const long long number = std::wcstoll(value.c_str(), &end, 10);
        const bool read = end != value.c_str() && errno != ERANGE;
        if (read && number != kNotANumber)
            return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(number)));
    }
    if (value == L"true" || value == L"on")
        return 1;
    if (value == L"false" || value == L"off")
        return 0;
    return defaultValue;
}

bool ConfigImpl::SetProperty(const std::wstring& rawKey, const std::wstring& value)
{
    const std::wstring key = Lower(rawKey);
    // A line break or "=" in a key, or a line break in a value, would change
    // the file's lines; such a pair is refused before anything is stored.
    if (!FitsOnKeyLine(key, value))
        return false;

    std::wstring& stored = properties_[key];
    if (stored == value)
        return false;
    stored = value;

    bool written = false;
    int error = 0;
    {
        // Threads of this copy wait here; other copies and processes at the
        // lock file. The file is read again under both, so no write that
        // came in meanwhile is lost.
        std::lock_guard<std::mutex> hold(State().writeLock);
        kvconfig::WriteLock fileLock(filePath_);
        const std::string keyLine = CUtils::WstringToStringUTF8(key + L"=" + value) + "\n";
        std::string text;
        std::wstring section;
        bool replaced = false;
        bool inProductSection = false;
        // Lines that do not change go back byte for byte; a file that is
        // there but cannot be read is not replaced by what little is known.
        int readError = 0;
        const std::vector<kvconfig::Line> lines = kvconfig::ReadLines(filePath_, readError);
        for (const kvconfig::Line& stored : lines) {
            // The file's first bytes stay: one more or one less BOM would
            // change what its first line means to the next reader.
            text += stored.lead;
            const std::wstring& line = stored.text;
            const std::string kept = stored.bytes + "\n";
            if (line.empty() || line[0] == L';') {
                text += kept;
                continue;
            }
            if (line[0] == L'[') {
                std::wstring name;
                if (SectionOf(line, name)) {
                    if (inProductSection && !replaced) {
                        text += keyLine;
                        replaced = true;
                    }
                    section = name;
                }
                text += kept;
                continue;
            }
            if (section == sectionName_) {
                inProductSection = true;
                const size_t equals = line.find(L'=');
                if (equals != std::wstring::npos && KeyOf(line, equals) == key) {
                    text += keyLine;
                    replaced = true;
                    continue;
                }
            }
            text += kept;
        }
        if (!replaced) {
            if (!inProductSection)
                text += CUtils::WstringToStringUTF8(L"[" + sectionName_ + L"]") + "\n";
            text += keyLine;
        }
        if (filePath_.empty())
            error = ENOENT;
        else if (fileLock.timedOut())
            error = EWOULDBLOCK; // another writer holds the file
        else if (readError != 0)
            error = readError;
        else
            written = kvconfig::ReplaceFile(filePath_, text, error);
    }

    if (!written) {
        const int64_t now = static_cast<int64_t>(CUtils::GetTimeOfDayMs());
        int64_t last = State().lastWriteWarningMs.load();
        if (now - last > kWriteWarningIntervalMs && State().lastWriteWarningMs.compare_exchange_strong(last, now))
            ShowWriteWarning(filePath_, error);
    }
    return written;
}

bool ConfigImpl::SetProperty(const std::string& key, const std::string& value)
{
    return SetProperty(Widen(key), Widen(value));
}

bool ConfigImpl::SetProperty(const std::string& key, const std::wstring& value)
{
    return SetProperty(Widen(key), value);
}

bool ConfigImpl::SetPropertyToDefault(const std::wstring& key) { return SetProperty(key, std::wstring()); }

bool ConfigImpl::SetPropertyToDefault(const std::string& key) { return SetProperty(Widen(key), std::wstring()); }

// --- Factories ---

ConfigImpl* CreateDefaultConfigImpl()
{
    std::wstring path;
    {
        std::lock_guard<std::mutex> hold(State().defaultPathLock);
        path = State().defaultFactoryPath;
    }
    ConfigImpl* impl = new Config_Default(path);
    impl->Reset();
    return impl;
}

ConfigImpl* CreateDummyConfigImpl()
{
    ConfigImpl* impl = new Config_Dummy();
    impl->Reset();
    return impl;
}

Config_Default::~Config_Default() = default;

namespace {

// The file a process's first initialisation fixes: the given path, else the
// user's file, first copied from the module folder's template.
std::wstring FirstFile(const std::wstring& path)
{
    if (!path.empty())
        return path;
    const std::wstring userFile = Config::GetUserDataDir() + L"config.ini";
    if (CUtils::FileExists(userFile))
        return userFile;
    const std::wstring moduleDir = CUtils::GetModuleDirPath();
    std::wstring templatePath = moduleDir + Separator() + L"vanteos_config.ini";
    if (!CUtils::FileExists(templatePath))
        templatePath = moduleDir + Separator() + L"config.ini";
    if (!CUtils::FileExists(templatePath))
        return userFile; // the first write creates the user's file
    // The user data folder may not exist yet on a fresh machine.
    CUtils::CreateDirectories(userFile, true);
    if (!CUtils::CopyFileKV(templatePath, userFile, true))
        return templatePath;
    return userFile;
}

} // namespace

void Config_Default::Initialize(const std::wstring& path)
{
    ProcessState& state = State();
    std::lock_guard<std::mutex> fixing(state.fixedPathLock);
    if (!state.pathFixed) {
        state.pathFixed = true;
        state.fixedPath = FirstFile(path);
    }
    {
        std::lock_guard<std::mutex> hold(state.defaultPathLock);
        state.defaultFactoryPath = state.fixedPath;
    }
    RegisterFactory(&CreateDefaultConfigImpl);
}

Config_Dummy::~Config_Dummy() = default;

void Config_Dummy::Initialize() { RegisterFactory(&CreateDummyConfigImpl); }

// --- Config ---

Config::Config()
{
    FactoryFunction expected = nullptr;
    State().factory.compare_exchange_strong(expected, &CreateDummyConfigImpl);
    impl_ = State().factory.load()();
}

Config::~Config() { delete impl_; }

ConfigImpl& Config::operator()()
{
    if (!impl_->IsInitialized())
        throw std::runtime_error("Config not yet initialized. Didn't you forget to call ConfigImpl::Reset?");
    return *impl_;
}
