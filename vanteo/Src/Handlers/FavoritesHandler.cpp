#include "FavoritesHandler.h"

#include "ACUtils.h"
#include "Addon/AddonBase.h"
#include "ElementHandler.h"
#include "Foundation/KVException.h"
#include "Network/HTTPRequest.h"
#include "Utils/CUtils.h"

namespace vanteo {

FavoritesHandler::FavoritesHandler(AddonBase& addon, ElementHandler& elements) : addon_(addon), elements_(elements)
{
    addon_.RegisterRequestHandler(*this, L"favorite/(id)", 0);
}

FavoritesHandler::~FavoritesHandler() { addon_.UnregisterRequestHandler(this, L"favorite"); }

void FavoritesHandler::HandleRequest(HTTPRequest& request)
{
    if (!addon_.IsCurrentThreadMain() && addon_.HandleRequestInMainThread(*this, request, false))
        return;
    std::wstring id, typeName;
    request.GetURI().GetParameter(L"id", id);
    request.GetURI().GetParameter(L"type", typeName);
    const TElementType type = ElementTypeFromString(CUtils::WstringToStringUTF8(typeName).c_str());
    const int32_t hostType = ElementTypeToAPIType(type);
    if (request.GetMethod() != "POST") {
        if (id.empty()) {
            Json::Value root(Json::objectValue);
            const int32_t first = hostType ? hostType : 1, last = hostType ? hostType : 72;
            for (int32_t t = first; t <= last; ++t) {
                std::vector<kvhost::Favorite> favorites;
                if (kvhost::GetFavoritesByType(t, favorites) != 0)
                    continue;
                for (const kvhost::Favorite& f : favorites) {
                    Json::Value* node = &root;
                    for (const std::u16string& folder : f.folder)
                        node = &(*node)[kvhost::ToUtf8(folder)];
                    (*node)["_favorites"].append(kvhost::ToUtf8(f.name));
                }
            }
            request.RespondJson(root, 200, "");
            return;
        }
        Json::Value answer(Json::objectValue);
        kvhost::Favorite favorite;
        const int32_t err = kvhost::GetFavorite(kvhost::ToHostString(CUtils::WstringToStringUTF8(id)), favorite);
        if (err != 0) {
            answer["error"] = err;
            answer["error_message"] = "Failed to get favorite details";
        } else {
            try {
                elements_.ReadFavoriteElement(favorite.element, &favorite.memo, answer["element"]);
            } catch (const KVException& e) {
                answer.removeMember("element");
                answer["error"] = e.GetErrorCode();
                answer["error_message"] = CUtils::WstringToStringUTF8(e.FormatMsg());
                answer["exception"] = e.ToString(0, false);
            }
        }
        request.RespondJson(answer, answer.isMember("error") ? 500 : 200, "");
        return;
    }
    request.Respond(500, "Unknown request");
}

} // namespace vanteo
