// Test add-on A: registers menus and command services, changes the project in
// undo steps, answers project, selection and element events.
#include "KvTestShared.h"
#include "host/tests/support/TestModuleEntries.h"

#include <cstring>
#include <string>
#include <thread>

using namespace kvhost;
using namespace kvtestaddon;

namespace {

void Report(const std::string& line) { WriteReport(ToHostString("A: " + line), false); }

int32_t AddWall(const std::u16string& stepName, bool fail)
{
    return CallUndoableCommand(stepName, [fail]() -> int32_t {
        Element wall;
        if (int32_t rc = GetElementDefaults(ElementType_Wall, wall))
            return rc;
        wall.fields["height"] = 3.0;
        if (int32_t rc = CreateElement(wall))
            return rc;
        return fail ? APIERR_CANCEL : NoError;
    });
}

int32_t MenuHandler(const MenuParams* params)
{
    Report("menu " + std::to_string(params->menuResId) + " item " + std::to_string(params->itemIndex));
    if (params->menuResId == 32500) {
        int32_t rc = AddWall(params->itemIndex == 1 ? u"Add a wall" : u"Add a wall and fail", params->itemIndex == 2);
        Report("add wall answered " + std::to_string(rc));
        return NoError;
    }
    switch (params->itemIndex) {
    case 1: {
        Element slab;
        GetElementDefaults(ElementType_Slab, slab);
        Report("create outside undo answered " + std::to_string(CreateElement(slab)));
        break;
    }
    case 2: {
        int32_t fromWorker = 0;
        std::thread worker([&] {
            std::vector<Guid> guids;
            fromWorker = GetElementList(0, guids);
        });
        worker.join();
        Report("call from worker answered " + std::to_string(fromWorker));
        break;
    }
    case 3: {
        int32_t inner = 0;
        int32_t outer = CallUndoableCommand(u"Outer", [&]() -> int32_t {
            inner = CallUndoableCommand(u"Inner", [] { return NoError; });
            return NoError;
        });
        Report("nested undo answered " + std::to_string(inner) + ", outer " + std::to_string(outer));
        break;
    }
    case 4: {
        // Each pick reads the preferences and stores the next version of them.
        int32_t version = -1;
        std::string bytes;
        int32_t rc = GetPreferences(version, bytes);
        Report("preferences answered " + std::to_string(rc) + ": version " + std::to_string(version) + " bytes " +
               Hex(bytes));
        rc = SetPreferences(version + 1, bytes + std::string(1, '\0') + "p");
        Report("storing preferences answered " + std::to_string(rc));
        break;
    }
    case 5: {
        ModuleDataInfo info;
        Report("absent module data answered " + std::to_string(ModuleDataGetInfo(u"absent", info)));
        ModuleDataStore(u"", UserData{1, 0x5757, 0, "unnamed"});
        ModuleDataStore(u"named", UserData{0, 0x5757, 0, std::string("a\0b", 3)});
        ModuleDataGetInfo(u"named", info);
        Report("named module data: version " + std::to_string(info.version) + " sign " +
               std::to_string(info.platformSign) + " size " + std::to_string(info.size));
        UserData data;
        ModuleDataGet(u"", data);
        std::vector<std::u16string> names;
        ModuleDataNames(names);
        std::string list;
        for (const auto& n : names)
            list += "[" + ToUtf8(n) + "]";
        Report("unnamed module data: " + data.bytes + "; names " + list);
        int32_t first = ModuleDataDelete(u"named");
        int32_t second = ModuleDataDelete(u"named");
        Report("deleting answered " + std::to_string(first) + " then " + std::to_string(second));
        break;
    }
    case 6: {
        ModuleId id;
        GetOwnModuleId(id);
        std::u16string own;
        GetOwnLocation(own);
        std::string icon, none;
        int32_t rc = GetResourceIcon(32555, icon);
        int32_t missing = GetResourceIcon(1, none);
        std::u16string text;
        int32_t badList = GetResourceString(31000, 1, text);
        int32_t badIndex = GetResourceString(32000, 3, text);
        Report("identity " + std::to_string(id.developer) + "/" + std::to_string(id.local) + " at " + ToUtf8(own) +
               "; icon answered " + std::to_string(rc) + " with " + std::to_string(icon.size()) + " bytes, icon 1 " +
               std::to_string(missing) + "; strings " + std::to_string(badList) + " " + std::to_string(badIndex));
        break;
    }
    default: break;
    }
    return NoError;
}

int32_t Notified(int32_t kind, int32_t a, int32_t b)
{
    Report("notification " + std::to_string(kind) + " " + std::to_string(a) + " " + std::to_string(b));
    return NoError;
}

int32_t ProjectEvents(uint32_t event, int32_t)
{
    Report("project event " + std::to_string(event));
    return NoError;
}

int32_t SelectionChanged(const SelectionInfo* info)
{
    Report("selection of " + std::to_string(info->guids.size()));
    return NoError;
}

int32_t NewElement(const ElementEventInfo* info)
{
    if (info->event < 0)
        return NoError; // the start and end of a series
    Report(std::string(info->event == ElementEvent_Copied ? "copied" : "new") + " element " +
           ElementTypeName(info->type));
    if (info->type == ElementType_Wall)
        AttachObserver(info->guid);
    return NoError;
}

int32_t ObservedElement(const ElementEventInfo* info)
{
    static const char* names[] = {"", "new", "copied", "changed", "edited", "deleted", "undone", "redone"};
    if (info->event < 0)
        return NoError; // the start and end of a series
    // Undo and redo name what they did in 11 to 16.
    const int32_t e = info->event >= 11 && info->event <= 16 ? (info->event <= 13 ? 6 : 7) : info->event;
    Report(std::string("element ") + (e >= 1 && e <= 7 ? names[e] : "?") + " " + info->guid.ToText());
    return NoError;
}

bool Text(ParamList* params, const char* name, std::string& out)
{
    CommandParam p;
    if (ParamListGetByName(params, name, p) != NoError || p.kind != Param_Text)
        return false;
    out = p.text;
    return true;
}

// Writes the answer with its zero byte, or tells the caller to grow the block.
int32_t Answer(char* result, const std::string& answer)
{
    if (!result)
        return NoError;
    if (answer.size() + 1 > MemPtrSize(result))
        return kResultDoesNotFit;
    std::memcpy(result, answer.c_str(), answer.size() + 1);
    return NoError;
}

int32_t Echo(ParamList* params, char* result, bool)
{
    std::string text;
    CommandParam number, blob;
    if (!Text(params, "text", text))
        return APIERR_BADPARS;
    if (ParamListGetByName(params, "number", number) != NoError || number.kind != Param_Integer)
        return APIERR_BADPARS;
    std::string bytes;
    if (ParamListGetByName(params, "blob", blob) == NoError) {
        if (blob.kind != Param_Bytes)
            return APIERR_BADPARS;
        bytes = blob.text;
    }
    KeepInMemory(true);
    int32_t count = 0;
    ParamListCount(params, count);
    return Answer(result, "text=" + text + ";number=" + std::to_string(number.integer) + ";blob=" + Hex(bytes) +
                              ";count=" + std::to_string(count));
}

int32_t Sized(ParamList* params, char* result, bool)
{
    CommandParam size;
    if (ParamListGetByName(params, "size", size) != NoError || size.kind != Param_Integer || size.integer < 0)
        return APIERR_BADPARS;
    return Answer(result, std::string(static_cast<size_t>(size.integer), 'x'));
}

int32_t RemoteChange(ParamList*, char* result, bool)
{
    int32_t rc = CallUndoableCommand(u"Remote slab", [] {
        Element slab;
        if (int32_t rc = GetElementDefaults(ElementType_Slab, slab))
            return rc;
        return CreateElement(slab);
    });
    ModuleDataStore(u"last", UserData{1, 0x5757, 0, "remote"});
    return rc == NoError ? Answer(result, "done") : rc;
}

int32_t CheckEnvironment(EnvironmentRecord* env)
{
    GetResourceString(32000, 1, env->addonName);
    GetResourceString(32000, 2, env->addonDescription);
    return env->applicationKind == ApplicationKind_Host ? AddonType_Preload : AddonType_DontRegister;
}

int32_t RegisterInterface()
{
    RegisterMenu(32500, 32600, 0, 0);
    RegisterMenu(32501, 32601, 0, 0);
    for (uint32_t code : {kEcho, kSized, kRemoteChange})
        if (int32_t rc = RegisterCommandService(code, kVersion))
            return rc;
    return NoError;
}

int32_t Initialize()
{
    InstallMenuHandler(32500, MenuHandler);
    InstallMenuHandler(32501, MenuHandler);
    InstallCommandHandler(kEcho, kVersion, Echo);
    InstallCommandHandler(kSized, kVersion, Sized);
    InstallCommandHandler(kRemoteChange, kVersion, RemoteChange);
    CatchNewElements(0, NewElement);
    InstallElementObserver(ObservedElement);
    InstallSelectionHandler(SelectionChanged);
    RegisterNotification(255, 1, 2, Notified);
    std::u16string own;
    GetOwnLocation(own);
    std::string resource;
    Report("resource 132 has " + std::to_string(GetResourceFile(132, resource) == NoError ? resource.size() : 0) +
           " bytes");
    return InstallProjectEventHandler(0xFFFFFFFFu, ProjectEvents);
}

int32_t FreeData() { return NoError; }

} // namespace

KVHOST_TEST_MODULE_ENTRIES(CheckEnvironment, RegisterInterface, Initialize, FreeData)
