#pragma once

#include "Network/MHTTPRequestHandler.h"

class HTTPServer;

namespace vanteo {

// The route "interface/(tool)": acts on the host's user interface, on the
// host's main thread. The one tool, "settings-dialog", opens the host's
// settings dialog with its shortcut Ctrl+T.
class ToolsHandler : public MHTTPRequestHandler
{
public:
    explicit ToolsHandler(HTTPServer& server);
    ~ToolsHandler() override;

    void HandleRequest(HTTPRequest& request) override;
    void HandleTool(HTTPRequest& request);

private:
    HTTPServer& server_;
};

// Ctrl+T to the host, brought to the foreground first; false (nothing sent)
// when the host's main window cannot be brought to the front.
bool SendSettingsShortcut();

} // namespace vanteo
