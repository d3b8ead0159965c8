// Guards, tools, view, picking and selection.
#include "ACUtils.h"

#include "ProjectSettingsAC.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"
#include "os/DebugOutput.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace vanteo {
namespace {

const char* const kSite = "ACUtils.cpp";

void LogError(int line, const char* function, const std::string& text)
{
    CKVLogger::Log(true, kSite, line, function, TFormatPackage(text));
}

// The rectangle the picking feedback draws; one pick runs at a time.
double gFeedbackWidth = 0;
double gFeedbackHeight = 0;

} // namespace

TACUseDatabase::TACUseDatabase(int32_t kind)
{
    kvhost::DatabaseInfo current;
    if (kvhost::GetCurrentDatabase(current) != 0 || current.kind == kind)
        return;
    kvhost::DatabaseInfo wanted;
    wanted.kind = kind;
    if (kvhost::ChangeCurrentDatabase(wanted) == 0) {
        saved_ = current;
        switched_ = true;
    }
}

TACUseDatabase::~TACUseDatabase()
{
    if (!switched_)
        return;
    const int32_t err = kvhost::ChangeCurrentDatabase(saved_);
    if (err != 0)
        LogError(__LINE__, "TACUseDatabase::~TACUseDatabase",
                 "Failed to revert current database, err: " + std::to_string(err));
}

TACUseScale::TACUseScale(double scale)
{
    int32_t err = kvhost::GetDrawingScale(saved_);
    if (err != 0)
        LogError(__LINE__, "TACUseScale::TACUseScale",
                 "Failed to get current drawing scale, err: " + std::to_string(err));
    else
        restore_ = true;
    err = kvhost::SetDrawingScale(scale);
    if (err != 0) {
        restore_ = false;
        LogError(__LINE__, "TACUseScale::TACUseScale", "Failed to set drawing scale, err: " + std::to_string(err));
    } else if (restore_) {
        // An unordered comparison (NaN) counts as a change.
        restore_ = !(scale == saved_);
    }
}

TACUseScale::~TACUseScale()
{
    if (!restore_)
        return;
    const int32_t err = kvhost::SetDrawingScale(saved_);
    if (err != 0)
        LogError(__LINE__, "TACUseScale::~TACUseScale", "Failed to revert drawing scale, err: " + std::to_string(err));
}

bool CACUtils::ChangeCurrentTool(int32_t elementType, int32_t variation)
{
    const int32_t err = kvhost::ChangeCurrentTool(elementType, variation);
    if (err != 0) {
        CKVLogger::Log(true, kSite, __LINE__, "CACUtils::ChangeCurrentTool",
                       TFormatPackage("Failed to change current tool mode, err({0})", err));
        return false;
    }
    return true;
}

int32_t CACUtils::ZoomToBox(const Box3D& box)
{
    if (box.empty)
        return 0;
    kvhost::Box2 zoom;
    if (int32_t err = kvhost::GetZoom(zoom))
        return err;
    if (box.xMin >= zoom.xMin && box.yMin >= zoom.yMin && box.xMax <= zoom.xMax && box.yMax <= zoom.yMax)
        return 0;
    if (!ShowYesNoQuestion(LocalizedStringCode::STR_SET_VIEWPORT_TO_NEW_OBJECTS_QUESTION,
                           LocalizedStringCode::STR_SET_VIEWPORT_TO_NEW_OBJECTS_TITLE))
        return 0;
    return kvhost::SetZoom({box.xMin, box.yMin, box.xMax, box.yMax});
}

bool CACUtils::GetClickedPoint(double width, double height, Point3DKV& point, int promptCode)
{
    gFeedbackWidth = width;
    gFeedbackHeight = height;
    // The host's prompt field holds 256 bytes with its terminator.
    const std::string prompt = CutUtf8(
        promptCode >= 0 ? CUtils::WstringToStringUTF8(LocalizationManager::GetW(LocalizedStringCode(promptCode))) : "",
        255);
    kvhost::Vector3 picked;
    if (kvhost::GetPoint(prompt, picked) != 0)
        return false;
    point.x = picked.x;
    point.y = picked.y;
    point.z = picked.z;
    return true;
}

namespace {

std::string TypeNameOf(int32_t hostType)
{
    const char* name = ElementTypeToString(ElementTypeFromAPIType(hostType));
    return name && *name ? name : "unknown";
}

} // namespace

int32_t CACUtils::GetWallOpenings(Json::Value& result, const kvhost::Element& wall, int32_t openingType)
{
    std::vector<kvhost::Guid> guids;
    if (int32_t err = kvhost::GetConnectedElements(wall.header.guid, openingType, guids))
        return err;
    const bool poly = wall.fields["wall_type"].asInt() == 2;
    for (const kvhost::Guid& g : guids) {
        Json::Value& entry = result[g.ToText()];
        kvhost::Element e;
        if (kvhost::GetElementRecord(g, e) != 0)
            continue;
        entry["width"] = e.fields["width"].asDouble();
        entry["height"] = e.fields["height"].asDouble();
        entry["base_offset"] = e.fields["sill"].asDouble();
        if (!poly)
            entry["position"] = e.fields["position"].asDouble();
    }
    return 0;
}

int32_t CACUtils::GetSelectionInfo(Json::Value& result, uint64_t typeMask, bool details)
{
    const bool debug = CKVLogger::IsLogToOutputDebugViewEnabled();
    if (debug)
        kvos::DebugOutput::Write("Extracting selection info");
    result = Json::Value(Json::objectValue);
    std::vector<kvhost::Guid> selected;
    int32_t err = kvhost::GetSelection(selected);
    if (err == kvhost::APIERR_NOSEL || (err == 0 && selected.empty()))
        return 0;
    if (err != 0)
        return err;
    for (const kvhost::Guid& g : selected) {
        kvhost::Element e;
        err = kvhost::GetElementRecord(g, e);
        if (err != 0)
            continue;
        const int32_t type = e.header.type;
        if (!(typeMask & (uint64_t(1) << (static_cast<uint32_t>(type) % 64))))
            continue;
        Json::Value& entry = result[TypeNameOf(type)][g.ToText()];
        if (!details)
            continue;
        const Json::Value& f = e.fields;
        switch (type) {
        case kvhost::ElementType_Wall: {
            const double t = f["thickness"].asDouble(), te = f["thickness_end"].asDouble();
            entry["thicknes"] = t;
            if (te != t)
                entry["thickness_end"] = te;
            entry["base_offset"] = f["bottom"].asDouble();
            entry["height"] = f["height"].asDouble();
            entry["length"] = PlanDistance(f["begin"][0].asDouble(), f["begin"][1].asDouble(), f["end"][0].asDouble(),
                                           f["end"][1].asDouble());
            std::vector<kvhost::Guid> doors, windows;
            kvhost::GetConnectedElements(g, kvhost::ElementType_Door, doors);
            kvhost::GetConnectedElements(g, kvhost::ElementType_Window, windows);
            if (!doors.empty())
                GetWallOpenings(entry["doors"], e, kvhost::ElementType_Door);
            if (!windows.empty())
                GetWallOpenings(entry["windows"], e, kvhost::ElementType_Window);
            break;
        }
        case kvhost::ElementType_Roof: {
            entry["thicknes"] = f["thickness"].asDouble();
            entry["base_offset"] = f["elevation"].asDouble();
            const bool poly = f["roof_type"].asInt() != 0;
            entry["class"] = poly ? "Poly" : "Plane";
            if (poly) {
                Json::Value levels(Json::arrayValue);
                for (const Json::Value& l : f["levels"]) {
                    Json::Value v;
                    v["angle"] = l["angle"].asDouble();
                    v["height"] = l["height"].asDouble();
                    levels.append(v);
                }
                entry["levels"] = levels;
            } else {
                entry["angle"] = f["pitch"].asDouble() * M_PI / 180.0;
            }
            break;
        }
        case kvhost::ElementType_Slab:
            entry["thickness"] = f["thickness"].asDouble();
            entry["base_offset"] = f["top"].asDouble() - f["thickness"].asDouble();
            break;
        default: break;
        }
    }
    if (debug)
        kvos::DebugOutput::Write("Selection info extracted");
    return err;
}

int32_t CACUtils::SetSelection(const Json::Value& request)
{
    const std::string mode = request.isObject() && request["mode"].isString() ? request["mode"].asString() : "set";
    std::vector<kvhost::Guid> current;
    if (mode == "set") {
        if (int32_t err = kvhost::SetSelection({}))
            return err;
    } else {
        kvhost::GetSelection(current);
    }
    std::vector<kvhost::Guid> listed;
    auto add = [&](const std::string& text) {
        kvhost::Guid g;
        if (kvhost::Guid::FromText(text, g) && !g.IsNull())
            listed.push_back(g);
    };
    auto visit = [&](const std::string& name, const Json::Value& value) {
        if (value.isObject()) {
            for (const std::string& id : value.getMemberNames())
                add(id);
        } else if (value.isArray()) {
            for (const Json::Value& item : value)
                add(item.isString() ? item.asString() : item["id"].asString());
        } else {
            add(name.empty() ? value.asString() : name);
        }
    };
    if (request.isObject()) {
        for (const std::string& name : request.getMemberNames())
            if (name != "mode")
                visit(name, request[name]);
    } else if (request.isArray()) {
        for (const Json::Value& item : request)
            visit("", item);
    }
    std::vector<kvhost::Guid> next = current;
    if (mode == "sub") {
        std::erase_if(
            next, [&](const kvhost::Guid& g) { return std::find(listed.begin(), listed.end(), g) != listed.end(); });
    } else {
        for (const kvhost::Guid& g : listed)
            if (std::find(next.begin(), next.end(), g) == next.end())
                next.push_back(g);
    }
    return kvhost::SetSelection(next);
}

int32_t CACUtils::EnableMenuItem(int16_t menuResId, int32_t itemIndex, bool enable)
{
    int32_t flags = 0;
    if (int32_t err = kvhost::GetMenuItemFlags(menuResId, itemIndex, flags))
        return err;
    flags = enable ? (flags & ~1) : (flags | 1);
    return kvhost::SetMenuItemFlags(menuResId, itemIndex, flags);
}

kvhost::Guid CACUtils::CreateGuid() { return kvhost::NewGuid(); }

TElementType ElementTypeFromAPIType(int32_t apiType)
{
    switch (apiType) {
    case 1: return kElementWall;
    case 2: return kElementColumn;
    case 3: return kElementBeam;
    case 4: return kElementWindow;
    case 5: return kElementDoor;
    case 6: return kElementObject;
    case 7: return kElementLamp;
    case 8: return kElementSlab;
    case 9: return kElementRoof;
    case 10: return kElementMesh;
    case 17: return kElementZone;
    case 37: return kElementCurtainWall;
    case 43: return kElementShell;
    case 44: return kElementSkylight;
    case 45: return kElementMorph;
    case 47: return kElementStair;
    case 51: return kElementRailing;
    default: break;
    }
    const int32_t opening = kvhost::OpeningTypeCode(RunningHostVersion());
    return opening != 0 && apiType == opening ? kElementOpening : kElementUnknown;
}

int32_t ElementTypeToAPIType(TElementType type)
{
    switch (type) {
    case kElementWall: return 1;
    case kElementColumn: return 2;
    case kElementBeam: return 3;
    case kElementWindow: return 4;
    case kElementDoor: return 5;
    case kElementObject: return 6;
    case kElementLamp: return 7;
    case kElementSlab: return 8;
    case kElementRoof: return 9;
    case kElementMesh: return 10;
    case kElementZone: return 17;
    case kElementCurtainWall: return 37;
    case kElementShell: return 43;
    case kElementSkylight: return 44;
    case kElementMorph: return 45;
    case kElementStair: return 47;
    case kElementRailing: return 51;
    case kElementOpening: return kvhost::OpeningTypeCode(RunningHostVersion());
    default: return 0;
    }
}

} // namespace vanteo
