// The companion's commands as the main add-on relies on them, over the host's
// element, attribute and module data; what it was asked is said to the host.
#include "host/api/HostApi.h"
#include "host/api/HostControl.h"
#include "host/tests/support/TestModuleEntries.h"

#include <cstring>
#include <functional>
#include <string>

using namespace kvhost;

namespace {

constexpr int32_t kVersion = 2;
constexpr int32_t kDoesNotFit = 0x2aa6cd7b;

void Say(const std::string& line) { control::Say("companion: " + line); }

bool Text(ParamList* params, const char* name, std::string& out, bool& present)
{
    CommandParam p;
    present = ParamListGetByName(params, name, p) == NoError;
    if (!present)
        return true;
    if (p.kind != Param_Text)
        return false;
    out = p.text;
    return true;
}

bool Integer(ParamList* params, const char* name, int32_t& out)
{
    CommandParam p;
    if (ParamListGetByName(params, name, p) != NoError || p.kind != Param_Integer)
        return false;
    out = p.integer;
    return true;
}

// Back from the 7-bit form.
bool GuidFromSevenBit(const std::string& text, Guid& guid)
{
    if (text.size() != 19)
        return false;
    uint32_t acc = 0;
    int bits = 0;
    size_t out = 0;
    for (unsigned char c : text) {
        if (!(c & 0x80))
            return false;
        acc = (acc << 7) | (c & 0x7F);
        bits += 7;
        if (bits >= 8 && out < 16) {
            guid.bytes[out++] = static_cast<uint8_t>(acc >> (bits - 8));
            bits -= 8;
            acc &= (1u << bits) - 1;
        }
    }
    return out == 16;
}

int32_t CopyOut(const UserData& data, char* result, const char* what)
{
    const size_t capacity = result ? MemPtrSize(result) : 0;
    Say(std::string(what) + " get buffer " + std::to_string(capacity));
    if (data.version > 1)
        return 3;
    if (!result || data.bytes.size() + 1 > capacity)
        return kDoesNotFit;
    std::memcpy(result, data.bytes.data(), data.bytes.size());
    result[data.bytes.size()] = 0;
    return NoError;
}

UserData Stored(const std::string& text, int32_t flags)
{
    UserData data;
    data.version = 1;
    data.platformSign = 0x5757;
    data.flags = flags;
    data.bytes = text;
    return data;
}

// A write asked for from inside the caller's own undo step joins that step.
int32_t Undoable(const std::u16string& name, const std::function<int32_t()>& body)
{
    const int32_t rc = CallUndoableCommand(name, body);
    return rc == APIERR_NESTING ? body() : rc;
}

int32_t Announce(ParamList* params, char*, bool)
{
    int32_t id = 0;
    std::string name, url, brand;
    bool present = false;
    Integer(params, "addon_id", id);
    Text(params, "addon_name", name, present);
    Text(params, "server_url", url, present);
    Text(params, "addon_brand", brand, present);
    Say("KVC0 id " + std::to_string(id) + " name [" + name + "] url [" + url + "] brand [" + brand + "]");
    return NoError;
}

int32_t ElementData(ParamList* params, char* result, bool)
{
    std::string operation, guidText, text;
    bool present = false, hasData = false;
    Text(params, "operation", operation, present);
    Guid guid;
    if (!Text(params, "guid", guidText, present) || !GuidFromSevenBit(guidText, guid))
        return APIERR_BADPARS;
    if (operation == "get") {
        UserData data;
        const int32_t rc = GetElementUserData(guid, data);
        if (rc != NoError && rc != APIERR_NOUSERDATA)
            return rc;
        return CopyOut(data, result, "KVC1");
    }
    if (operation == "set") {
        if (!Text(params, "data", text, hasData))
            return 2;
        Say("KVC1 set " + guid.ToText() + " data " + std::to_string(text.size()) + " bytes");
        return Undoable(u"Element user data", [&] { return SetElementUserData(guid, Stored(text, 12)); });
    }
    return APIERR_BADPARS;
}

int32_t AttributeData(ParamList* params, char* result, bool)
{
    std::string operation, text;
    bool present = false, hasData = false;
    Text(params, "operation", operation, present);
    int32_t type = 0, index = 0;
    if (!Integer(params, "type", type) || !Integer(params, "index", index))
        return 2;
    if (operation == "get") {
        UserData data;
        const int32_t rc = GetAttributeUserData(type, index, data);
        if (rc != NoError && rc != APIERR_NOUSERDATA)
            return rc;
        return CopyOut(data, result, "KVC2");
    }
    if (operation == "set") {
        if (!Text(params, "data", text, hasData))
            return 2;
        Say("KVC2 set " + std::to_string(type) + "/" + std::to_string(index) + " data " + std::to_string(text.size()) +
            " bytes");
        return Undoable(u"Attribute user data", [&] { return SetAttributeUserData(type, index, Stored(text, 12)); });
    }
    return APIERR_BADPARS;
}

int32_t ModuleData(ParamList* params, char* result, bool)
{
    std::string operation, name, text;
    bool present = false, hasData = false;
    Text(params, "operation", operation, present);
    Text(params, "modul", name, present);
    const std::u16string module = ToHostString(name);
    if (operation == "get") {
        UserData data;
        const int32_t rc = ModuleDataGet(module, data);
        if (rc != NoError && rc != APIERR_NOMODULEDATA)
            return rc;
        return CopyOut(data, result, "KVC4");
    }
    if (operation == "set") {
        if (!Text(params, "data", text, hasData))
            return 2;
        Say("KVC4 set [" + name + "] data " + std::to_string(text.size()) + " bytes");
        return ModuleDataStore(module, Stored(text, 0));
    }
    return APIERR_BADPARS;
}

int32_t Ping(ParamList*, char*, bool)
{
    KeepInMemory(true);
    return NoError;
}

int32_t Anchorage(ParamList* params, char*, bool)
{
    std::string operation;
    bool present = false;
    Text(params, "operation", operation, present);
    Say("KVC7 " + operation);
    return operation == "interactive" ? NoError : APIERR_BADPARS;
}

int32_t NotOffered(ParamList*, char*, bool) { return APIERR_BADPARS; }

struct Service
{
    const char code[5];
    CommandHandler handler;
};

const Service kServices[] = {
    {"KVC0", Announce},   {"KVC1", ElementData}, {"KVC2", AttributeData}, {"KVC3", NotOffered},
    {"KVC4", ModuleData}, {"KVC5", Ping},        {"KVC6", NotOffered},    {"KVC7", Anchorage},
};

int32_t CheckEnvironment(EnvironmentRecord* environment)
{
    environment->addonName = u"Korvel companion test add-on";
    environment->addonDescription = u"Answers the companion's commands";
    return AddonType_Preload;
}

int32_t RegisterInterface()
{
    for (const Service& s : kServices)
        RegisterCommandService(FourCC(s.code), kVersion);
    return NoError;
}

int32_t Initialize()
{
    for (const Service& s : kServices)
        InstallCommandHandler(FourCC(s.code), kVersion, s.handler);
    return NoError;
}

int32_t FreeData() { return NoError; }

} // namespace

KVHOST_TEST_MODULE_ENTRIES(CheckEnvironment, RegisterInterface, Initialize, FreeData)
