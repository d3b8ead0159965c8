// The foreign side's own HTTP server, its request handlers made of callbacks
// and the requests those receive.
#include "FlatC/Completable.h"
#include "FlatC/FlatCommon.h"
#include "Network/HTTPRequest.h"
#include "Network/HTTPServer.h"
#include "Network/MHTTPRequestHandler.h"

#include <cstring>

using KVRequestCallback = void (*)(void* request, int id);

namespace FlatC {

// Bridges a server request to one foreign function and holds the calling thread until the request
// is completed, so the callback may return early and finish its work later.
class CallbackRequestHandler : public MHTTPRequestHandler, public KVAllocated
{
public:
    explicit CallbackRequestHandler(KVRequestCallback callback) : callback_(callback) {}

    void HandleRequest(HTTPRequest& request) override
    {
        // Made before the callback runs, because its id is what the foreign side receives to refer
        // to this request.
        auto* pending = Make<HTTPRequestCallback>(request);
        const int id = pending->GetId();
        try {
            // The callback gets the address of a request it does not own; the pointer must not be
            // used once HandleRequest has returned.
            callback_(&request, id);
        } catch (...) {
            // After a throw nobody may be left to complete the id, and waiting could then block
            // for good, so the pending object is given up and the exception goes on.
            CompletableBase::Abandon(pending);
            throw;
        }
        HTTPRequestCallback::WaitForCompletion(pending);
        (void)id;
    }

private:
    KVRequestCallback callback_;
};

} // namespace FlatC

extern "C" {
// These declarations give the functions C linkage and the export attribute; the definitions below
// stand outside the extern "C" block and inherit both. A new function needs its declaration here
// too, or its name is mangled.
KORVEL_API void* HTTPServer_Create(const char* name);
KORVEL_API void HTTPServer_Delete(void* server);
KORVEL_API void HTTPServer_StartServer(void* server, int firstPort, int portCount);
KORVEL_API void HTTPServer_StopServer(void* server);
KORVEL_API bool HTTPServer_IsRunning(void* server);
KORVEL_API int HTTPServer_GetPort(void* server);
KORVEL_API KVBSTR HTTPServer_GetServerName(void* server);
KORVEL_API void HTTPServer_SetServerName(void* server, const char* name);
KORVEL_API void HTTPServer_RegisterRequestHandler(void* server, KVRequestCallback callback, const char16_t* pattern);
KORVEL_API void HTTPServer_UnregisterRequestHandler(void* server, void* handler, const char16_t* path);
KORVEL_API int HTTPRequest_GetBody(void* request, char* buffer, int size);
KORVEL_API KVBSTR HTTPRequest_GetMethod(void* request);
KORVEL_API KVBSTR HTTPRequest_GetURI(void* request);
KORVEL_API bool HTTPRequest_IsShortRequest(void* request);
}

namespace {
HTTPServer& Server(void* handle) { return *static_cast<HTTPServer*>(handle); }
HTTPRequest& Request(void* handle) { return *static_cast<HTTPRequest*>(handle); }
} // namespace

void* HTTPServer_Create(const char* name)
{
    try {
        // std::string must not be built from a null pointer, so a null name becomes an empty one.
        return FlatC::Make<HTTPServer>(std::string(name ? name : ""));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void HTTPServer_Delete(void* server) { FlatC::Release(static_cast<HTTPServer*>(server)); }

void HTTPServer_StartServer(void* server, int firstPort, int portCount)
{
    // The caller chooses only the ports; the remaining arguments are fixed for servers started
    // through this interface.
    FlatC::Reported([&] { Server(server).StartServer(true, firstPort, portCount, nullptr, 0, nullptr, 0); });
}

void HTTPServer_StopServer(void* server)
{
    FlatC::Reported([&] { Server(server).StopServer(); });
}

bool HTTPServer_IsRunning(void* server)
{
    return FlatC::Reported([&] { return Server(server).IsRunning(); });
}

int HTTPServer_GetPort(void* server)
{
    return FlatC::Reported([&] {
        const auto ports = Server(server).GetPorts();
        // Only the first port is reported, even if there are several; -1 means there is none.
        return ports.empty() ? -1 : ports.front();
    });
}

KVBSTR HTTPServer_GetServerName(void* server)
{
    // An empty name comes back as a null BSTR, so callers must accept null.
    return FlatC::Reported([&] { return FlatC::Utf8ToBstrOrNull(Server(server).GetServerName()); });
}

void HTTPServer_SetServerName(void* server, const char* name)
{
    FlatC::Reported([&] { Server(server).SetServerName(name ? name : ""); });
}

void HTTPServer_RegisterRequestHandler(void* server, KVRequestCallback callback, const char16_t* pattern)
{
    FlatC::Reported([&] {
        auto* handler = new FlatC::CallbackRequestHandler(callback);
        try {
            Server(server).RegisterRequestHandler(handler, FlatC::ToWide(pattern), 0);
        } catch (...) {
            // The handler is deleted here only when registration throws; after success the server
            // holds it and must not find it freed.
            delete handler;
            throw;
        }
    });
}

void HTTPServer_UnregisterRequestHandler(void* server, void* handler, const char16_t* path)
{
    FlatC::Reported([&] {
        // A cast from void* adjusts no base offset, so the handle must have been an
        // MHTTPRequestHandler pointer when it became void*.
        Server(server).UnregisterRequestHandler(static_cast<MHTTPRequestHandler*>(handler), FlatC::ToWide(path));
    });
}

int HTTPRequest_GetBody(void* request, char* buffer, int size)
{
    return FlatC::Reported([&] {
        const std::string& body = Request(request).GetBody();
        const int length = int(body.size());
        // Copies the whole body or nothing, and returns the full length either way. With a 5-byte
        // body, size 4 copies nothing and returns 5, so a caller can ask with a null buffer,
        // allocate and call again. No terminating zero is added.
        if (buffer && size >= 0 && size >= length)
            std::memcpy(buffer, body.data(), body.size());
        return length;
    });
}

KVBSTR HTTPRequest_GetMethod(void* request)
{
    return FlatC::Reported([&] { return FlatC::Utf8ToBstrOrNull(Request(request).GetMethod()); });
}

KVBSTR HTTPRequest_GetURI(void* request)
{
    return FlatC::Reported([&] { return FlatC::Utf8ToBstrOrNull(Request(request).GetURI().ToString()); });
}

bool HTTPRequest_IsShortRequest(void* request)
{
    return FlatC::Reported([&] { return Request(request).IsShortRequest(); });
}
