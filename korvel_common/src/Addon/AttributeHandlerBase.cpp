#include "Addon/AttributeHandlerBase.h"

#include "Addon/AddonBase.h"
#include "Network/HTTPRequest.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"

#include <memory>

AttributeHandlerBase::AttributeHandlerBase() = default;
AttributeHandlerBase::~AttributeHandlerBase() = default;

bool AttributeHandlerBase::Served(TAttributeType type) const
{
    return type >= kAttributePen && type <= kAttributeObject && types_.count(type) != 0;
}

void AttributeHandlerBase::Init(AddonBase& addon)
{
    addon_ = &addon;
    types_.clear();
    GetSupportedAttributeTypes(types_);
    // Names of types nobody serves still get the handler's answer (400);
    // registered first, so every served route wins over it.
    addon.RegisterRequestHandler(*this, L"attribute/(attribute_type*)", 0);
    for (TAttributeType type : types_) {
        if (!Served(type))
            continue;
        std::string route = std::string("attribute/") + AttributeTypeToString(type);
        if (type != kAttributeStory)
            route += "/(id)";
        addon.RegisterRequestHandler(*this, CUtils::StringUTF8ToWstring(route), 0);
    }
}

int32_t AttributeHandlerBase::FlagsFromQuery(TAttributeType type, const URI& uri)
{
    int32_t flags = 0;
    auto on = [&](const wchar_t* name, int fallback) {
        int value = fallback;
        uri.GetParameter(name, value);
        return value != 0;
    };
    if (on(L"details", 0))
        flags |= kDetails;
    if (on(L"user_data", 0))
        flags |= kUserData;
    const wchar_t* contents = nullptr;
    switch (type) {
    case kAttributePenTable: contents = L"pens"; break;
    case kAttributeLayerCombination: contents = L"layers"; break;
    case kAttributeLine:
    case kAttributeFill:
    case kAttributeProfile: contents = L"definitions"; break;
    default: break;
    }
    if (contents && on(contents, 0))
        flags |= kContents;
    if (on(L"array", type == kAttributePen ? 1 : 0))
        flags |= kArray;
    std::wstring text;
    if (type == kAttributeTexture) {
        if (uri.GetParameter(L"missing_picture", text)) {
            int value = 0;
            uri.GetParameter(L"missing_picture", value);
            flags |= value >= 1 ? kMissingPicture : kPresentPicture;
        }
    } else if (uri.GetParameter(L"filter_user_data", text)) {
        int value = 0;
        uri.GetParameter(L"filter_user_data", value);
        flags |= value != 0 ? kFilterUserData : kUnfilteredUserData;
    }
    return flags;
}

void AttributeHandlerBase::HandleRequest(HTTPRequest& request)
{
    if (addon_ && !addon_->IsCurrentThreadMain() && addon_->HandleRequestInMainThread(*this, request, false))
        return;
    const URI& uri = request.GetURI();
    const std::string path = CUtils::WstringToStringUTF8(uri.GetLocalPart());
    std::wstring other;
    if (path.size() <= 10 && uri.GetParameter(L"attribute_type", other)) {
        // The catch-all route: the first segment is the name asked for.
        const std::string asked = CUtils::WstringToStringUTF8(other.substr(0, other.find(L'/')));
        if (Served(AttributeTypeFromString(asked.c_str()))) {
            request.Respond(404, "Not Found"); // a served type with more segments than its route takes
            return;
        }
        request.RespondHttp(asked + " is not supported attribute type", 400, "text/html; charset=utf-8", "");
        return;
    }
    if (path.compare(0, 10, "attribute/") != 0) {
        request.RespondHttp(path + " is not valid attribute type", 400, "text/html; charset=utf-8", "");
        return;
    }
    const std::string name = path.substr(10);
    const TAttributeType type = AttributeTypeFromString(name.c_str());
    if (!Served(type)) {
        request.RespondHttp(name + " is not supported attribute type", 400, "text/html; charset=utf-8", "");
        return;
    }
    const int32_t flags = FlagsFromQuery(type, uri);
    Json::Value reply;
    std::wstring idText;
    const bool hasId = uri.GetParameter(L"id", idText);
    std::string id = CUtils::WstringToStringUTF8(idText);
    int result = 0;
    const std::string method = request.GetMethod();
    if (method == "GET") {
        result = hasId ? GetAttribute(type, id, flags, reply) : ListAttributes(type, flags, reply);
    } else if (method == "POST") {
        const std::string& body = request.GetBody();
        Json::Value attribute;
        if (!JsonUtils::Parse(body, attribute)) {
            Json::Value error;
            error["error"] = -2;
            error["message"] = "Invalid data format. Must be well formatted JSON.";
            request.RespondJson(error, 400, "");
            return;
        }
        const bool update = !id.empty();
        result = HandleSetAttribute(type, id, attribute);
        if (result == 0) {
            reply = Json::Value(Json::objectValue);
            reply["message"] = update ? name + " was updated" : name + "Item created";
            if (!update && !id.empty())
                reply["id"] = id;
        }
    } else {
        Json::Value error;
        error["error"] = -1;
        error["message"] = "Unsupported method";
        request.RespondJson(error, 400, "");
        return;
    }
    if (result != 0) {
        if (!reply.isObject())
            reply = Json::Value(Json::objectValue);
        if (!reply.isMember("error"))
            reply["error"] = result;
        request.RespondJson(reply, 500, "");
        return;
    }
    request.RespondJson(reply, 200, "");
}
