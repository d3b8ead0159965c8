#include "Addon/ElementHandlerBase.h"

#include "Addon/AddonBase.h"
#include "Addon/ModifyOperation.h"
#include "Foundation/KVException.h"
#include "Network/HTTPRequest.h"
#include "Network/HTTPServer.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"
#include "Utils/JsonWriter.h"

#include <memory>

namespace {

const char* const kNotSupported = "Operation is not supported";

struct Route
{
    TElementType type;
    const wchar_t* pattern;
};

// Registration order of the routes.
const Route kRoutes[] = {
    {kElementWall, L"element/wall/(id)"},         {kElementSlab, L"element/slab/(id)"},
    {kElementDoor, L"element/door/(id)"},         {kElementWindow, L"element/window/(id)"},
    {kElementColumn, L"element/column/(id)"},     {kElementBeam, L"element/beam/(id)"},
    {kElementRoof, L"element/roof/(id)"},         {kElementShell, L"element/shell/(id)"},
    {kElementSkylight, L"element/skylight/(id)"}, {kElementLamp, L"element/lamp/(id)"},
    {kElementObject, L"element/object/(id)"},     {kElementOpening, L"element/opening/(id)"},
    {kElementZone, L"element/zone/(id)"},
};

// The parameter that catches element paths of no served type.
const wchar_t* const kOtherTypes = L"element/(element_type*)";

void RespondError(HTTPRequest& request, const Json::Value& error) { request.RespondJson(error, 500, ""); }

} // namespace

#define KORVEL_ELEMENT_DEFAULTS(Name, Plural, Record)                                                                  \
    void I##Name##Handler::List##Plural(std::vector<std::string>&) { throw KVException(kNotSupported); }               \
    void I##Name##Handler::Delete##Plural(const std::vector<std::string>&) { throw KVException(kNotSupported); }

// Walls list like the others; their delete answers alike instead of doing nothing.
KORVEL_ELEMENT_DEFAULTS(Wall, Walls, TWallInfo)
KORVEL_ELEMENT_DEFAULTS(Slab, Slabs, TSlabInfo)
KORVEL_ELEMENT_DEFAULTS(Shell, Shells, TShellInfo)
KORVEL_ELEMENT_DEFAULTS(Roof, Roofs, TRoofInfo)
KORVEL_ELEMENT_DEFAULTS(Column, Columns, TColumnInfo)
KORVEL_ELEMENT_DEFAULTS(Beam, Beams, TBeamInfo)
KORVEL_ELEMENT_DEFAULTS(Door, Doors, TDoorInfo)
KORVEL_ELEMENT_DEFAULTS(Window, Windows, TWindowInfo)
KORVEL_ELEMENT_DEFAULTS(Skylight, Skylights, TSkylightInfo)
KORVEL_ELEMENT_DEFAULTS(Lamp, Lamps, TLampInfo)
KORVEL_ELEMENT_DEFAULTS(Object, Objects, TObjectInfo)
KORVEL_ELEMENT_DEFAULTS(Opening, Openings, TOpeningInfo)
KORVEL_ELEMENT_DEFAULTS(Zone, Zones, TZoneInfo)
#undef KORVEL_ELEMENT_DEFAULTS

ElementHandlerBase::ElementHandlerBase() = default;
ElementHandlerBase::~ElementHandlerBase() = default;

IWallHandler* ElementHandlerBase::GetWallHandler() { return nullptr; }
ISlabHandler* ElementHandlerBase::GetSlabHandler() { return nullptr; }
IShellHandler* ElementHandlerBase::GetShellHandler() { return nullptr; }
IRoofHandler* ElementHandlerBase::GetRoofHandler() { return nullptr; }
IColumnHandler* ElementHandlerBase::GetColumnHandler() { return nullptr; }
IBeamHandler* ElementHandlerBase::GetBeamHandler() { return nullptr; }
IDoorHandler* ElementHandlerBase::GetDoorHandler() { return nullptr; }
IWindowHandler* ElementHandlerBase::GetWindowHandler() { return nullptr; }
ISkylightHandler* ElementHandlerBase::GetSkylightHandler() { return nullptr; }
ILampHandler* ElementHandlerBase::GetLampHandler() { return nullptr; }
IObjectHandler* ElementHandlerBase::GetObjectHandler() { return nullptr; }
IOpeningHandler* ElementHandlerBase::GetOpeningHandler() { return nullptr; }
IZoneHandler* ElementHandlerBase::GetZoneHandler() { return nullptr; }

std::string ElementHandlerBase::FeatureList(int32_t features)
{
    static const char* const names[] = {"list", "get", "modify", "create", "delete", "sync-position"};
    if (features == 0)
        return std::string();
    std::string out = "[";
    bool first = true;
    for (int bit = 0; bit < 6; ++bit) {
        if (!(features & (1 << bit)))
            continue;
        if (!first)
            out += ",";
        out += names[bit];
        first = false;
    }
    return out + "]";
}

void ElementHandlerBase::Init(HTTPServer& server)
{
    server_ = &server;
    for (const Kind& kind : Kinds())
        kind.fetch(*this);
    // Element paths of types nobody serves still get the handler's answer;
    // registered first, so every served route wins over it.
    server.RegisterRequestHandler(*this, kOtherTypes, 0);
    for (const Route& route : kRoutes) {
        IElementHandler* handler = InterfaceOf(route.type);
        if (!handler)
            continue;
        const std::string features = FeatureList(handler->GetFeatures(route.type));
        server.RegisterRequestHandler(*this, route.pattern + CUtils::StringUTF8ToWstring(features), 1);
    }
}

// One row per element type: how its interface is fetched and found, and its
// operations. Init fetches in this order.
const std::vector<ElementHandlerBase::Kind>& ElementHandlerBase::Kinds()
{
#define KORVEL_ELEMENT_KIND(Name, Plural, Member)                                                                      \
    Kind                                                                                                               \
    {                                                                                                                  \
        kElement##Name, [](ElementHandlerBase& b) { b.Member = b.Get##Name##Handler(); },                              \
            [](ElementHandlerBase& b) -> IElementHandler* { return b.Member; },                                        \
            [](ElementHandlerBase& b, std::vector<std::string>& ids) { b.Member->List##Plural(ids); },                 \
            [](ElementHandlerBase& b, const std::vector<std::string>& ids) { b.Member->Delete##Plural(ids); },         \
            [](ElementHandlerBase& b, int32_t flags, TElementInfo& record) {                                           \
                b.Member->Get##Name(flags, static_cast<T##Name##Info&>(record));                                       \
            },                                                                                                         \
            [](ElementHandlerBase& b, int32_t flags, TElementInfo& record) {                                           \
                return b.Member->Set##Name(flags, static_cast<T##Name##Info&>(record));                                \
            }                                                                                                          \
    }
    static const std::vector<Kind> kinds = {
        KORVEL_ELEMENT_KIND(Wall, Walls, wall_),
        KORVEL_ELEMENT_KIND(Slab, Slabs, slab_),
        KORVEL_ELEMENT_KIND(Shell, Shells, shell_),
        KORVEL_ELEMENT_KIND(Roof, Roofs, roof_),
        KORVEL_ELEMENT_KIND(Column, Columns, column_),
        KORVEL_ELEMENT_KIND(Beam, Beams, beam_),
        KORVEL_ELEMENT_KIND(Door, Doors, door_),
        KORVEL_ELEMENT_KIND(Window, Windows, window_),
        KORVEL_ELEMENT_KIND(Skylight, Skylights, skylight_),
        KORVEL_ELEMENT_KIND(Lamp, Lamps, lamp_),
        KORVEL_ELEMENT_KIND(Object, Objects, object_),
        KORVEL_ELEMENT_KIND(Opening, Openings, opening_),
        KORVEL_ELEMENT_KIND(Zone, Zones, zone_),
    };
#undef KORVEL_ELEMENT_KIND
    return kinds;
}

// The row of a type whose interface is there, else null.
const ElementHandlerBase::Kind* ElementHandlerBase::Served(TElementType type)
{
    for (const Kind& kind : Kinds())
        if (kind.type == type)
            return kind.find(*this) ? &kind : nullptr;
    return nullptr;
}

IElementHandler* ElementHandlerBase::InterfaceOf(TElementType type)
{
    const Kind* kind = Served(type);
    return kind ? kind->find(*this) : nullptr;
}

Json::Value ElementHandlerBase::ErrorObject(const KVException& exception)
{
    Json::Value error(Json::objectValue);
    error["error"] = exception.GetErrorCode();
    error["error_message"] =
        exception.GetErrorCode() == 0 ? std::string() : CUtils::WstringToStringUTF8(exception.GetError());
    error["exception"] = exception.ToString(0, true);
    return error;
}

Json::Value ElementHandlerBase::ErrorObject(const std::exception& exception)
{
    Json::Value error(Json::objectValue);
    error["error"] = 0;
    error["error_message"] = "";
    error["exception"] = exception.what();
    return error;
}

void ElementHandlerBase::HandleRequest(HTTPRequest& request)
{
    const std::string path = CUtils::WstringToStringUTF8(request.GetURI().GetLocalPart());
    std::string name = path.size() > 8 ? path.substr(8) : std::string();
    TElementType type = kElementUnknown;
    std::wstring other;
    if (path.size() <= 8 && request.GetURI().GetParameter(L"element_type", other)) {
        // The catch-all route: the first segment is the name asked for.
        name = CUtils::WstringToStringUTF8(other.substr(0, other.find(L'/')));
        if (InterfaceOf(ElementTypeFromString(name.c_str()))) {
            // A served type with more segments than its route takes.
            request.Respond(404, "Not Found");
            return;
        }
    } else {
        type = ElementTypeFromString(name.c_str());
    }
    if (type == kElementUnknown || !InterfaceOf(type)) {
        request.RespondHttp(name + " is not supported element type", 400, "text/html; charset=utf-8", "");
        return;
    }
    std::wstring idText;
    request.GetURI().GetParameter(L"id", idText);
    const std::string id = CUtils::WstringToStringUTF8(idText);
    if (request.GetMethod() == "POST")
        HandleWrite(request, type, id);
    else
        HandleRead(request, type, id);
}

void ElementHandlerBase::HandleRead(HTTPRequest& request, TElementType type, const std::string& id)
{
    struct Switch
    {
        const wchar_t* name;
        int32_t bit;
    };
    static const Switch switches[] = {
        {L"geometry", TElementInfo::kGeometry},     {L"placement", TElementInfo::kPlacement},
        {L"attributes", TElementInfo::kAttributes}, {L"quantities", TElementInfo::kQuantities},
        {L"user_data", TElementInfo::kUserData},    {L"ifc", TElementInfo::kIfc},
        {L"array", TElementInfo::kArray},           {L"solid_operations", TElementInfo::kSolidOperations}};
    const URI& uri = request.GetURI();
    int32_t flags = 0;
    for (const Switch& s : switches) {
        const bool onByDefault =
            !id.empty() && (s.bit == TElementInfo::kAttributes || s.bit == TElementInfo::kUserData);
        int value = onByDefault ? 1 : 0;
        uri.GetParameter(s.name, value);
        if (value != 0)
            flags |= s.bit;
    }
    double minOpeningSize = 0.0;
    uri.GetParameter(L"min_opening_size", minOpeningSize);

    Json::Value reply(Json::objectValue);
    try {
        if (id.empty() && (flags & TElementInfo::kArray)) {
            // A list as an array is written element by element as it is read:
            // the same bytes as the whole reply's value would give, without one
            // value of every element alive at once.
            std::string text;
            WriteElementArray(type, flags, minOpeningSize, text);
            request.RespondJsonText(std::move(text), 200, "");
            return;
        }
        if (!id.empty())
            HandleElement(type, id, flags | kSingleElement, minOpeningSize, reply);
        else
            HandleElements(type, flags, minOpeningSize, reply["elements"]);
    } catch (const KVException& e) {
        RespondError(request, ErrorObject(e));
        return;
    } catch (const std::exception& e) {
        // A type error of the JSON library and the like: answered, never shown.
        RespondError(request, ErrorObject(e));
        return;
    }
    request.RespondJson(reply, 200, "");
}

void ElementHandlerBase::HandleWrite(HTTPRequest& request, TElementType type, const std::string& id)
{
    auto operation = std::make_unique<ModifyOperation>(*this, request, static_cast<int>(type), id);
    const std::string& body = request.GetBody();
    std::string errors;
    if (!JsonUtils::Parse(body, operation->GetBody(), &errors)) {
        Json::Value answer(Json::objectValue);
        answer["message"] = errors;
        answer["code"] = 15;
        request.RespondJson(answer, 400, "");
        return;
    }
    if (auto* addon = dynamic_cast<AddonBase*>(server_)) {
        // Runs on the main thread, and this request waits for it to end.
        addon->ExecuteUndoableOperation(operation.get());
    } else {
        operation->Execute();
    }
}

void ElementHandlerBase::HandleElements(TElementType type, int32_t flags, double minOpeningSize, Json::Value& out)
{
    std::vector<std::string> ids;
    ListElements(type, ids);
    const size_t n = ids.size();
    for (size_t i = 0; i < n; ++i) {
        int32_t elementFlags = flags | static_cast<int32_t>(n << 16);
        if (i == 0)
            elementFlags |= kFirstElement;
        if (i + 1 == n)
            elementFlags |= kLastElement;
        if (flags & TElementInfo::kArray)
            HandleElement(type, ids[i], elementFlags, minOpeningSize, out[static_cast<Json::ArrayIndex>(i)]);
        else
            HandleElement(type, ids[i], elementFlags, minOpeningSize, out[ids[i]]);
    }
}

void ElementHandlerBase::WriteElementArray(TElementType type, int32_t flags, double minOpeningSize, std::string& text)
{
    static const JsonWriter writer(JsonWriter::Compact());
    std::vector<std::string> ids;
    ListElements(type, ids);
    const size_t n = ids.size();
    if (n == 0) {
        text = "{\"elements\":null}"; // what the member made by an empty list writes
        return;
    }
    text = "{\"elements\":[";
    Json::Value element;
    for (size_t i = 0; i < n; ++i) {
        int32_t elementFlags = flags | static_cast<int32_t>(n << 16);
        if (i == 0)
            elementFlags |= kFirstElement;
        if (i + 1 == n)
            elementFlags |= kLastElement;
        element = Json::Value();
        HandleElement(type, ids[i], elementFlags, minOpeningSize, element);
        if (i > 0)
            text += ',';
        writer.Append(element, text);
        // Room for as many elements as the first one is long: a list of
        // walls is megabytes, which grown by doubling would be copied and
        // faulted in again and again.
        if (i == 0 && n > 1)
            text.reserve(text.size() * n + 2);
    }
    text += "]}";
}

void ElementHandlerBase::HandleElement(TElementType type, const std::string& id, int32_t flags, double minOpeningSize,
                                       Json::Value& out)
{
    WithElementInfo(type, TStringId(id.c_str()), minOpeningSize, [&](TElementInfo& record) {
        ReadElementRecord(flags, record);
        record.ToJson(flags, out);
    });
}

void ElementHandlerBase::ReadElementRecord(int32_t flags, TElementInfo& record)
{
    const Kind* kind = Served(record.header.type);
    if (!kind)
        throw KVException("Unsupported element type");
    kind->read(*this, flags, record);
}

std::string ElementHandlerBase::WriteElementRecord(int32_t flags, TElementInfo& record)
{
    const Kind* kind = Served(record.header.type);
    if (!kind)
        throw KVException("Unsupported element type");
    return kind->write(*this, flags, record);
}

std::string ElementHandlerBase::HandleElementSet(TElementType type, int32_t flags, const std::string& id,
                                                 const Json::Value& element)
{
    if (!element.isObject() || !element.isMember("header"))
        throw KVException("Missing header info");
    const Json::Value& header = element["header"];
    if (header.isObject() && header.isMember("type") &&
        ElementTypeFromString(header["type"].asString().c_str()) != type)
        throw KVException("Type of the object doesn't match handler type");
    std::string effectiveId = id;
    if (effectiveId.empty() && header.isObject() && header.isMember("id"))
        effectiveId = header["id"].asString();
    TElementInfoPtr record = ElementInfoFactory(type, TStringId(effectiveId.c_str()), 0.0);
    int32_t sections = flags;
    if (element.isMember("placement"))
        sections |= TElementInfo::kPlacement;
    if (element.isMember("attributes"))
        sections |= TElementInfo::kAttributes;
    if (element.isMember("user_data"))
        sections |= TElementInfo::kUserData;
    if (element.isMember("ifc"))
        sections |= TElementInfo::kIfc;
    if (element.isMember("solid_operations"))
        sections |= TElementInfo::kSolidOperations;
    // A modified element keeps what the request does not carry.
    if (!std::string(static_cast<const char*>(record->header.id)).empty())
        ReadElementRecord(sections, *record);
    record->SetFromJson(element);
    const std::string written = WriteElementRecord(sections, *record);
    return !written.empty() && written != id ? written : std::string();
}

void ElementHandlerBase::HandleElementsDelete(TElementType type, const Json::Value& ids)
{
    std::vector<std::string> list;
    if (ids.isArray()) {
        for (const Json::Value& entry : ids)
            list.push_back(entry.asString());
    } else if (ids.isString()) {
        list.push_back(ids.asString());
    } else if (ids.isIntegral() && !ids.isBool()) {
        list.push_back(ids.isInt64() ? std::to_string(ids.asInt64()) : std::to_string(ids.asUInt64()));
    } else {
        throw KVException("Invalid elements_delete syntax. It must be either id directly or an array of ids");
    }
    DeleteElements(type, list);
}

int32_t ElementHandlerBase::GetFeatures(TElementType type)
{
    IElementHandler* handler = InterfaceOf(type);
    return handler ? handler->GetFeatures(type) : 0;
}

void ElementHandlerBase::ListElements(TElementType type, std::vector<std::string>& ids)
{
    ids.clear();
    if (const Kind* kind = Served(type))
        kind->list(*this, ids);
}

void ElementHandlerBase::DeleteElements(TElementType type, const std::vector<std::string>& ids)
{
    if (const Kind* kind = Served(type))
        kind->remove(*this, ids);
}

// ---------------------------------------------------------------------------
// The write operation

ModifyOperation::ModifyOperation(ElementHandlerBase& handler, HTTPRequest& request, int elementType,
                                 const std::string& elementId)
    : handler_(&handler), request_(&request), elementType_(elementType), elementId_(elementId)
{}

ModifyOperation::~ModifyOperation() = default;

std::wstring ModifyOperation::GetName()
{
    if (body_.isObject() && body_.isMember("operation_name") && body_["operation_name"].isString())
        return CUtils::StringUTF8ToWstring(body_["operation_name"].asString());
    return defaultName_;
}

int ModifyOperation::EntryFlags(unsigned index, unsigned count)
{
    int flags = static_cast<int>(count << 16);
    if (index == 0)
        flags |= ElementHandlerBase::kFirstElement;
    if (index + 1 == count)
        flags |= ElementHandlerBase::kLastElement;
    return flags;
}

void ModifyOperation::Execute()
{
    const TElementType type = static_cast<TElementType>(elementType_);
    Json::Value result;
    try {
        if (body_.isObject() && body_.isMember("delete_elements"))
            handler_->HandleElementsDelete(type, body_["delete_elements"]);
        const bool hasElements = body_.isObject() && body_.isMember("elements");
        if (elementId_.empty() && hasElements) {
            const Json::Value& elements = body_["elements"];
            const unsigned n = elements.size();
            if (elements.isArray()) {
                for (unsigned i = 0; i < n; ++i) {
                    std::string id = handler_->HandleElementSet(type, EntryFlags(i, n), std::string(), elements[i]);
                    result[i] = id.empty() ? Json::Value(false) : Json::Value(id);
                }
            } else if (elements.isObject()) {
                unsigned i = 0;
                for (const std::string& name : elements.getMemberNames()) {
                    std::string id = handler_->HandleElementSet(type, EntryFlags(i, n), name, elements[name]);
                    result[name] = id.empty() ? Json::Value(false) : Json::Value(id);
                    ++i;
                }
            } else {
                throw KVException("Invalid elements syntax. It must be an array or an object of elements");
            }
        } else if (!(elementId_.empty() && body_.isObject() && body_.isMember("delete_elements") &&
                     !body_.isMember("header"))) {
            // A lone deletion (no id, no "elements", no "header") writes no element.
            std::string id = handler_->HandleElementSet(type, ElementHandlerBase::kSingleElement, elementId_, body_);
            if (!id.empty())
                result["id"] = id;
        }
    } catch (const KVException& e) {
        request_->RespondJson(ElementHandlerBase::ErrorObject(e), 500, "");
        return;
    } catch (const std::exception& e) {
        // A JSON type error in the body is the client's: answered, never an alert.
        request_->RespondJson(ElementHandlerBase::ErrorObject(e), 500, "");
        return;
    }
    if (result.isNull())
        request_->Respond(200, "");
    else
        request_->RespondJson(result, 200, "");
}
