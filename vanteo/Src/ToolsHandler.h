#pragma once

#include "Network/MHTTPRequestHandler.h"

#include <cstdint>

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

// Ctrl+T to the host, brought to the foreground first; the host's error
// (nothing sent) when its main window cannot be brought to the front, else 0.
int32_t SendSettingsShortcut();

} // namespace vanteo
