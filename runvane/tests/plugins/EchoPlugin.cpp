// Answers every request with the request itself; version 1.2.3 unless the
// build gives another.
#include "PluginError.h"

#include <cstring>
#include <string>

#ifndef ECHO_MAJOR
#define ECHO_MAJOR 1
#define ECHO_MINOR 2
#define ECHO_BUILD 3
#endif

namespace {
std::string g_reply;
std::string g_secret;
}

KV_PLUGIN_EXPORT void SetSecret(const char* secret) { g_secret = secret ? secret : ""; }

KV_PLUGIN_EXPORT void PluginVersion(int* major, int* minor, int* build)
{
    *major = ECHO_MAJOR;
    *minor = ECHO_MINOR;
    *build = ECHO_BUILD;
}

KV_PLUGIN_EXPORT const char* PluginRevision() { return "echo-rev"; }

KV_PLUGIN_EXPORT int32_t ExecutePlugin(const char* request, char* buffer, uint64_t size)
{
    if (request) {
        g_reply = request;
        // {"secret":1} asks for the secret handed over at start.
        if (g_reply == "{\"secret\":1}")
            g_reply = "{\"secret\":\"" + g_secret + "\"}";
        return static_cast<int32_t>(g_reply.size());
    }
    const size_t n = g_reply.size() < size ? g_reply.size() : static_cast<size_t>(size);
    std::memcpy(buffer, g_reply.data(), n);
    return static_cast<int32_t>(n);
}
