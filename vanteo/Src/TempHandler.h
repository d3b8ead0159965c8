#pragma once

#include "Network/MHTTPRequestHandler.h"

#include <string>

class HTTPServer;

namespace vanteo {

// The route "temp/(path*)": lists, describes, streams and deletes what lies
// below the host's temporary folder, on the server's worker threads.
class TempHandler : public MHTTPRequestHandler
{
public:
    explicit TempHandler(HTTPServer& server);
    ~TempHandler() override;

    void HandleRequest(HTTPRequest& request) override;
    void HandleDirectory(HTTPRequest& request, const std::wstring& path);
    void HandleFile(HTTPRequest& request, const std::wstring& path);

    const std::wstring& GetRootFolder() const { return root_; }

private:
    // The absolute path of the request inside the root; KVException otherwise.
    std::wstring CheckedPath(const std::wstring& path) const;

    HTTPServer& server_;
    std::wstring root_;
};

} // namespace vanteo
