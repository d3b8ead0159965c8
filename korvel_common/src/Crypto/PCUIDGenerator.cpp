#include "Crypto/PCUIDGenerator.h"

#include "Crypto/KVCrypt.h"
#include "Foundation/Config.h"
#include "Foundation/LogHook.h"
#include "Foundation/MTUtils.h"
#include "Utils/CUtils.h"

#include "os/MachineFacts.h"
#include "os/Registry.h"
#include "os/Session.h"

#include <chrono>
#include <optional>

namespace {

// The salt's value before it became a setting; secrets made with it stay valid.
const char kDefaultPluginSecretSalt[] = "KorvelPluginSecret1";
static_assert(sizeof kDefaultPluginSecretSalt - 1 == 19, "the salt has 19 characters");

struct State
{
    MTUtils::Mutex uidLock; // computing and caching the text
    std::string cachedUid;
    MTUtils::Mutex workerLock; // the worker's hand-over
    MTUtils::CondVar workerDone;
    bool workerRunning = false;
    std::string workerResult;
    MTUtils::Mutex pluginLock;
    std::optional<std::string> pluginUid;
};

State& TheState()
{
    static State* state = new State; // outlives every static destructor and late worker
    return *state;
}

// Every UTF-16 unit as its low byte.
std::string LowBytes(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t unit : text)
        out += static_cast<char>(static_cast<unsigned>(unit) & 0xFF);
    return out;
}

std::wstring Wide(const std::string& utf8) { return CUtils::StringUTF8ToWstring(utf8); }

void AppendLabelled(std::wstring& text, const wchar_t* label, const std::optional<std::string>& value)
{
    if (value)
        text += label + Wide(*value);
}

void WorkerBody(void* raw)
{
    auto* slot = static_cast<MTUtils::Thread**>(raw); // the thread's own object, set before it runs
    std::string uid;
    try {
        uid = PCUIDGenerator::GetUID();
    } catch (...) {
        uid = LowBytes(PCUIDGenerator::GetUserAndProductID());
    }
    State& s = TheState();
    MTUtils::Thread* self = nullptr;
    {
        MTUtils::LockedSection hold(s.workerLock);
        s.workerResult = uid;
        s.workerRunning = false;
        self = *slot;
        s.workerDone.Broadcast();
    }
    delete slot;
    // Deleted from its own thread, the object does not wait for it.
    delete self;
}

} // namespace

std::wstring PCUIDGenerator::GetWindowsProductId()
{
    for (const char* key :
         {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"}) {
        std::optional<std::string> value =
            kvos::registry::ReadString(kvos::registry::Root::LocalMachine, key, "ProductId");
        if (value) {
            if (value->size() > 1023)
                value->resize(1023);
            return Wide(*value);
        }
    }
    return {};
}

std::wstring PCUIDGenerator::GetUserAndProductID()
{
    return L"User:" + Wide(kvos::UserName()) + L"ProductID:" + GetWindowsProductId();
}

std::string PCUIDGenerator::GetUID()
{
    State& s = TheState();
    MTUtils::LockedSection hold(s.uidLock);
    if (!s.cachedUid.empty())
        return s.cachedUid;
    std::wstring text = GetUserAndProductID();
    const kvos::machine::Facts facts = kvos::machine::ReadFacts();
    if (!facts.available)
        return LowBytes(text); // not cached: the next call asks again
    for (const auto& name : facts.operatingSystemNames)
        if (name)
            text += Wide(*name);
    for (const auto& board : facts.baseBoards) {
        AppendLabelled(text, L"MB_SerNum:", board.serialNumber);
        AppendLabelled(text, L"MB_Other:", board.otherIdentifyingInfo);
        AppendLabelled(text, L"MB_PartNum:", board.partNumber);
    }
    for (const auto& disk : facts.logicalDisks) {
        if (disk.mediaType != kvos::machine::kMediaFixedHardDisk || disk.driveType != kvos::machine::kDriveLocalDisk)
            continue;
        AppendLabelled(text, L"VolumeSerialNumber:", disk.volumeSerialNumber);
        AppendLabelled(text, L"SystemName:", disk.systemName);
        break;
    }
    s.cachedUid = LowBytes(text);
    return s.cachedUid;
}

std::string GetUIDFromWorker()
{
    State& s = TheState();
    MTUtils::LockedSection hold(s.workerLock);
    if (!s.workerResult.empty())
        return s.workerResult;
    if (!s.workerRunning) {
        auto* slot = new MTUtils::Thread*(nullptr);
        MTUtils::Thread* thread = nullptr;
        try {
            thread = new MTUtils::Thread(&WorkerBody, slot, false);
        } catch (...) {
            delete slot;
        }
        if (!thread) {
            // No thread to be had: compute it here.
            MTUtils::UnlockedSection release(s.workerLock);
            const std::string uid = PCUIDGenerator::GetUID();
            MTUtils::LockedSection again(s.workerLock);
            if (s.workerResult.empty())
                s.workerResult = uid;
            return s.workerResult;
        }
        *slot = thread;
        s.workerRunning = true;
        thread->Resume();
    }
    // The hardware read may take a while; an unfinished worker is waited
    // for, since an empty text would fix every plug-in secret of the process.
    const auto started = std::chrono::steady_clock::now();
    bool reported = false;
    while (s.workerRunning) {
        s.workerDone.Wait(s.workerLock, 1000);
        if (!reported && s.workerRunning && std::chrono::steady_clock::now() - started > std::chrono::seconds(1)) {
            KVLogHook::Write(KVLogHook::kWarning, "The machine identifier is taking longer than a second; waiting");
            reported = true;
        }
    }
    return s.workerResult;
}

std::wstring PCUIDGenerator::GetPluginName(const std::wstring& pluginPath)
{
    std::wstring name = pluginPath;
    const size_t separator = name.find_last_of(L"\\/");
    if (separator != std::wstring::npos)
        name.erase(0, separator + 1);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.erase(dot);
    const size_t marker = name.find(L"Plugin_");
    if (marker != std::wstring::npos)
        name.erase(0, marker + 7);
    return name;
}

std::string PCUIDGenerator::GetPluginSecretSalt()
{
    try {
        Config config;
        const std::wstring value = config().GetProperty(std::string("pluginsecretsalt"));
        if (!value.empty())
            return CUtils::WstringToStringUTF8(value);
    } catch (const std::exception&) {
        // No configuration yet: the built-in value.
    }
    return kDefaultPluginSecretSalt;
}

std::string PCUIDGenerator::GetSecretForPlugin(const std::wstring& pluginPath)
{
    State& s = TheState();
    std::string uid;
    {
        MTUtils::LockedSection hold(s.pluginLock);
        if (!s.pluginUid)
            s.pluginUid = GetUIDFromWorker();
        uid = *s.pluginUid;
    }
    const std::string material = CUtils::WstringToStringUTF8(GetPluginName(pluginPath)) + uid + GetPluginSecretSalt();
    return CUtils::ToLowerCase(CUtils::StringToHex(KVCrypt::SHA512(material)));
}

void PCUIDGenerator::ClearCache()
{
    State& s = TheState();
    {
        MTUtils::LockedSection hold(s.uidLock);
        s.cachedUid.clear();
    }
    {
        MTUtils::LockedSection hold(s.workerLock);
        while (s.workerRunning)
            s.workerDone.Wait(s.workerLock, 1000);
        s.workerResult.clear();
    }
    MTUtils::LockedSection hold(s.pluginLock);
    s.pluginUid.reset();
}
