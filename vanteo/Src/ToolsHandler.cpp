#include "ToolsHandler.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "Network/HTTPRequest.h"
#include "Network/HTTPServer.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"
#include "os/KeyInput.h"
#include "os/Windows.h"

#include <json/value.h>

namespace vanteo {

bool SendSettingsShortcut()
{
    void* main = nullptr;
    kvhost::GetMainWindow(main);
    if (!main || kvos::win::Foreground() != main) {
        CKVLogger::Log(true, "ToolsHandler.cpp", __LINE__, "SendSettingsShortcut",
                       TFormatPackage("SendSettingsShortcut: the host is not in the foreground"));
        return false;
    }
    const kvos::keys::KeyEvent events[] = {{17, true}, {84, true}, {84, false}, {17, false}};
    for (const kvos::keys::KeyEvent& e : events)
        kvos::keys::SendKeyInput({e});
    return true;
}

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
        // Keys sent while another program is in front would reach that program.
        if (!SendSettingsShortcut())
            throw KVException("The host window is not in the foreground");
        Json::Value answer(Json::objectValue);
        answer["status"] = "approved";
        request.RespondJson(answer, 200, "");
        return;
    }
    throw KVException("Unknown tool " + CUtils::WstringToStringUTF8(tool));
}

} // namespace vanteo
