// The companion's command services: element, attribute and module data kept
// for the main add-on, the caller identities and the keep-alive requests.
#include "Commands.h"

#include "Anchorage.h"
#include "CommandParams.h"
#include "ModuleFolder.h"
#include "Texture.h"

#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"

#include <json/reader.h>

#include "OstrelState.h"
#include <memory>

#include <functional>

using namespace kvhost;

namespace ostrel {

namespace {

enum class Operation
{
    Get,
    Set
};

// The frame of KVC1, KVC2 and KVC4: keeps the companion loaded and reads
// "operation". Anything but 0 is the command's answer.
int32_t ReadOperation(ParamList* params, Operation& op)
{
    KeepInMemory(true);
    CommandParam p;
    if (int32_t rc = ParamListGetByName(params, "operation", p))
        return rc;
    if (p.kind != Param_Text)
        return APIERR_BADPARS;
    // The words must match exactly. op may still be unset when the result is not 0, so a handler
    // must return before it looks at op.
    if (p.text == "get")
        op = Operation::Get;
    else if (p.text == "set")
        op = Operation::Set;
    else
        return APIERR_BADPARS;
    KeepInMemory(true);
    int32_t count = 0;
    return ParamListCount(params, count);
}

// The host asks for an undoable command around element and attribute
// changes; a caller already inside one has it.
int32_t Changing(const std::u16string& name, const std::function<int32_t()>& change)
{
    // change can run twice, first directly and then inside the undoable command, so it must be a
    // step that can be repeated after the host refused it.
    const int32_t rc = change();
    if (rc != APIERR_NEEDSUNDOSCOPE)
        return rc;
    return CallUndoableCommand(name, change);
}

// The result tells whether the parameter was there, isInteger whether its kind fits. value is
// copied for other kinds too, so it counts only when isInteger is true.
int32_t Integer(ParamList* params, const char* name, int32_t& value, bool& isInteger)
{
    CommandParam p;
    isInteger = false;
    if (int32_t rc = ParamListGetByName(params, name, p))
        return rc;
    isInteger = p.kind == Param_Integer;
    value = p.integer;
    return NoError;
}

bool Outside16Bits(int32_t index) { return index < -32768 || index > 32767; }

} // namespace

int32_t RegisterAddonIdentityHandler(ParamList* params, char*, bool)
{
    // Without defaults, a missing parameter leaves its field as it was, so a caller can register
    // again with just the texts that changed. Failed reads are not reported.
    AddonWrapper& caller = FindAddonWrapper(State().callers, params);
    GetUniTextParameter(params, "addon_name", caller.addonName, nullptr);
    GetUniTextParameter(params, "server_url", caller.serverUrl, nullptr);
    GetUniTextParameter(params, "addon_brand", caller.brand, nullptr);
    return NoError;
}

int32_t ElementUserDataHandler(ParamList* params, char* result, bool)
{
    Operation op;
    if (int32_t rc = ReadOperation(params, op))
        return rc;
    Guid guid;
    if (op == Operation::Get) {
        GetBytesParameter(params, "guid", guid.bytes.data(), guid.bytes.size());
        UserData data;
        if (int32_t rc = GetElementUserData(guid, data))
            return rc;
        if (data.version > kRecordVersion)
            return kVersionTooHigh;
        return WriteAnswer(data.bytes, result);
    }
    const int32_t guidRc = GetBytesParameter(params, "guid", guid.bytes.data(), guid.bytes.size());
    CommandParam text;
    // Read straight from the list, since GetTextParameter would answer APIERR_BADPARS for another
    // kind where this command answers kWrongKind.
    int32_t dataRc = ParamListGetByName(params, "data", text);
    // With a single failure the OR is that failure's own code, because NoError is 0.
    if (guidRc != NoError || dataRc != NoError)
        return guidRc | dataRc;
    if (text.kind != Param_Text)
        return kWrongKind;
    const UserData record = StoredRecord(text.text, kUserDataFlags);
    return Changing(u"Element user data", [&] { return SetElementUserData(guid, record); });
}

int32_t AttributeUserDataHandler(ParamList* params, char* result, bool)
{
    Operation op;
    if (int32_t rc = ReadOperation(params, op))
        return rc;
    int32_t type = 0, index = 0;
    bool typeInt = false, indexInt = false;
    // Both are read before the operation is looked at, because get and set share them. Each branch
    // then judges missing parameters first, wrong kinds second and the range last, so
    // Outside16Bits sees only an integer that was really sent.
    const int32_t typeRc = Integer(params, "type", type, typeInt);
    const int32_t indexRc = Integer(params, "index", index, indexInt);
    if (op == Operation::Get) {
        if (typeRc != NoError || indexRc != NoError)
            return typeRc | indexRc;
        if (!typeInt || !indexInt)
            return kWrongKind;
        if (Outside16Bits(index))
            return APIERR_BADINDEX; // the host's attribute indices are 16 bits wide
        UserData data;
        if (int32_t rc = GetAttributeUserData(type, index, data))
            return rc;
        if (data.version > kRecordVersion)
            return kVersionTooHigh;
        return WriteAnswer(data.bytes, result);
    }
    CommandParam text;
    const int32_t dataRc = ParamListGetByName(params, "data", text);
    if ((typeRc | indexRc | dataRc) != NoError)
        return typeRc | indexRc | dataRc;
    if (!typeInt || !indexInt || text.kind != Param_Text)
        return kWrongKind;
    if (Outside16Bits(index))
        return APIERR_BADINDEX;
    const UserData record = StoredRecord(text.text, kUserDataFlags);
    return Changing(u"Attribute user data", [&] { return SetAttributeUserData(type, index, record); });
}

// The values are applied one by one, with positions counted from 1, so the last one wins: 1
// followed by 0 ends with KeepInMemory(false). An empty list leaves the companion kept. A wrong
// name or kind stops the loop with the earlier values already in force.
int32_t KeepInMemoryHandler(ParamList* params, char*, bool)
{
    KeepInMemory(true);
    int32_t count = 0;
    if (int32_t rc = ParamListCount(params, count))
        return rc;
    for (int32_t position = 1; position <= count; ++position) {
        CommandParam p;
        if (int32_t rc = ParamListGetByIndex(params, position, p))
            return rc;
        if (p.name != "keepInMemory")
            return kVersionTooHigh;
        if (p.kind != Param_Integer)
            return kWrongKind;
        KeepInMemory(p.integer != 0);
    }
    return NoError;
}

int32_t ModuleDataHandler(ParamList* params, char* result, bool)
{
    Operation op;
    if (int32_t rc = ReadOperation(params, op))
        return rc;
    std::u16string name;
    GetUniTextParameter(params, "modul", name, u"");
    if (op == Operation::Get) {
        ModuleDataInfo info;
        // The info comes first, so that a record of a later version is refused before its bytes
        // are fetched.
        if (int32_t rc = ModuleDataGetInfo(name, info))
            return rc;
        if (info.version > kRecordVersion)
            return kVersionTooHigh;
        UserData data;
        if (int32_t rc = ModuleDataGet(name, data))
            return rc;
        return WriteAnswer(data.bytes, result);
    }
    CommandParam text;
    if (int32_t rc = ParamListGetByName(params, "data", text))
        return rc;
    if (text.kind != Param_Text)
        return kWrongKind;
    // Module records carry flags 0, where element and attribute records carry kUserDataFlags, and
    // they are stored without Changing.
    return ModuleDataStore(name, StoredRecord(text.text, 0));
}

int32_t KeepAliveHandler(ParamList*, char*, bool)
{
    KeepInMemory(true);
    return NoError;
}

int32_t ConnectEmbeddedLibraryHandler(ParamList*, char*, bool)
{
    return ConnectLibraryFolder(GetModuleFolder() + CUtils::GetPathSeparatorW() + L"ETICS", L"KorvelCommon", false);
}

namespace {

// A parameter that may be missing but, when present, must be of the kind.
bool WrongKind(ParamList* params, const char* name, int32_t kind)
{
    CommandParam p;
    return ParamListGetByName(params, name, p) == NoError && p.kind != kind;
}

int32_t IntegerOr0(ParamList* params, const char* name)
{
    CommandParam p;
    return ParamListGetByName(params, name, p) == NoError && p.kind == Param_Integer ? p.integer : 0;
}

// Turns the parameters into four flags, the JSON request and the texts, from which
// CreateAnchoringWrapper then works. "remove_anchors" and "interactive" leave early, before the
// request and the texts are built.
int32_t Anchorage(ParamList* params, char* result)
{
    KeepInMemory(true);
    CommandParam p;
    if (int32_t rc = ParamListGetByName(params, "operation", p))
        return rc;
    if (p.kind != Param_Text)
        return APIERR_BADPARS;
    const TLang lang = LocalizationManager::GetLang(nullptr);
    std::u16string language, standard;
    GetUniTextParameter(params, "language", language, kvhost::ToHostString(lang.short_code).c_str());
    GetUniTextParameter(params, "standard", standard, u"");
    std::string ignored;
    for (const char* name : {"wd", "rd", "region"})
        GetTextParameter(params, name, ignored, "");
    const std::string& operation = p.text;
    ACAttributeHandler handler;
    bool compute = false, apply = false;
    if (operation == "remove_anchors")
        return handler.RemoveAnchorageGSMObjects(true, AnchorageTexts());
    if (operation == "interactive")
        return NoError;
    if (operation == "compute_anchorage")
        compute = true;
    else if (operation == "apply_anchorage")
        apply = true;
    else
        return APIERR_BADPARS;
    // Missing parameters mean no selection but anchorage mode on: just the integer 1 turns
    // onSelection on, and an integer other than 0 in "wind_load" turns anchorageMode off.
    const bool onSelection = IntegerOr0(params, "on_selection") == 1;
    const bool anchorageMode = IntegerOr0(params, "wind_load") == 0;
    Json::Value request;
    std::string io;
    // Without "io_data" the request stays a null value, which jsoncpp turns into an object at the
    // first write by key.
    if (GetTextParameter(params, "io_data", io, nullptr) == NoError) {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        std::string errors;
        reader->parse(io.data(), io.data() + io.size(), &request, &errors); // a failure is not reported
    }
    // Just the kind is tested, and a missing parameter passes. An integer sent for
    // "wind_area_speed" is refused, since that one must be a real.
    if (WrongKind(params, "wind_area", Param_Integer) || WrongKind(params, "wind_area_speed", Param_Real) ||
        WrongKind(params, "composites", Param_Integer))
        return APIERR_BADPARS;
    AnchorageTexts texts;
    if (!language.empty())
        texts.SetAnchorageText(u"LANGUAGE", language);
    // There is no default here: a key is set whenever its parameter was sent as text, even an
    // empty one, whereas an empty language or standard leaves its key unset.
    for (auto [param, key] :
         {std::pair{"cmd_create_anchors", u"CREATE_ANCHORS"}, std::pair{"target_layer", u"ETICS_LAYER"},
          std::pair{"cmd_remove_anchors", u"REMOVE_ANCHORS"}}) {
        std::u16string text;
        if (GetUniTextParameter(params, param, text, nullptr) == NoError)
            texts.SetAnchorageText(key, text);
    }
    if (!standard.empty())
        texts.SetAnchorageText(u"STANDARD", standard);
    std::string report;
    // A report needs the computation, so "apply_anchorage" with a report runs with compute and
    // apply both true. The two "setup" members replace those from "io_data"; others given there
    // stay.
    if (GetTextParameter(params, "report", report, nullptr) == NoError) {
        request["setup"]["report"] = "pdf";
        request["setup"]["report_name"] = report;
        compute = true;
    }
    // The lookup makes an entry for a new id. It comes after the last check, so a refused command
    // adds no caller to the table.
    AddonWrapper& caller = FindAddonWrapper(State().callers, params);
    const int32_t rc =
        handler.CreateAnchoringWrapper(caller, request, onSelection, compute, apply, anchorageMode, texts);
    // The text is written only after a computing run that succeeded, and the command's code stays
    // rc whatever WriteAnswer returns.
    if (rc == NoError && compute && result)
        WriteAnswer(GetAnchorageResultText(), result);
    return rc;
}

} // namespace

int32_t AnchorageCommandHandler(ParamList* params, char* result, bool)
{
    // No exception leaves the handler. A KVException with code 0 would read as success, so
    // APIERR_GENERAL takes its place.
    try {
        return Anchorage(params, result);
    } catch (const KVException& e) {
        // A failed undoable step: the caller gets the host's code.
        return e.GetErrorCode() != 0 ? e.GetErrorCode() : APIERR_GENERAL;
    } catch (...) {
        return APIERR_GENERAL;
    }
}

} // namespace ostrel
