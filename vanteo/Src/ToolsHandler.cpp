#include "ToolsHandler.h"

#include "Foundation/KVException.h"
#include "HostShortcut.h"
#include "Network/HTTPRequest.h"
#include "Network/HTTPServer.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"

#include <json/value.h>

namespace vanteo {

namespace {

// The refusal's report names the host's code in one bracket: the report's
// header line closes it, so the text leaves it open.
class NotInFront : public KVException
{
public:
    explicit NotInFront(int32_t code) : KVException(code, "The host window cannot be brought to the foreground") {}
    std::wstring FormatMsg() const override
    {
        return CUtils::StringUTF8ToWstring(std::string(what()) + " (" + std::to_string(GetErrorCode()));
    }
};

} // namespace

int32_t SendSettingsShortcut() { return SendShortcutToHost(84); }

ToolsHandler::ToolsHandler(HTTPServer& server) : server_(server)
{
    server_.RegisterRequestHandler(*this, L"interface/(tool)", 1);
}

ToolsHandler::~ToolsHandler() { server_.UnregisterRequestHandler(this, L"interface"); }

void ToolsHandler::HandleRequest(HTTPRequest& request)
{
    if (request.GetURI().GetLocalPart() != L"interface")
        return;
    try {
        HandleTool(request);
    } catch (const KVException& e) {
        Json::Value error(Json::objectValue);
        error["error"] = e.GetErrorCode();
        error["error_message"] = CUtils::WstringToStringUTF8(e.GetError());
        error["exception"] = e.ToString(0, true);
        request.RespondJson(error, 500, "");
    }
}

void ToolsHandler::HandleTool(HTTPRequest& request)
{
    std::wstring tool;
    request.GetURI().GetParameter(L"tool", tool);
    if (tool == L"settings-dialog") {
        std::wstring element;
        if (!request.GetURI().GetParameter(L"element", element))
            throw KVException("Missing element type parameter");
        // The request comes from the browser window, which is in front: the host comes first.
        if (const int32_t err = SendSettingsShortcut())
            throw NotInFront(err);
        Json::Value answer(Json::objectValue);
        answer["status"] = "approved";
        request.RespondJson(answer, 200, "");
        return;
    }
    throw KVException("Unknown tool " + CUtils::WstringToStringUTF8(tool));
}

} // namespace vanteo
