#pragma once

// Shared pieces of the server tests: a server subclass with a stand-in for
// the add-on core's access-token check, handlers made from functions, and
// real clients (curl, python3) run as child processes against 127.0.0.1.
//
// The token comparison below is the tests' own: the product's check comes
// with the add-on core, and these tests do not cover it. They cover what the
// server does around such a check (what is read before it answers, and how
// the connection ends).
#include "Network/HTTPRequest.h"
#include "Network/HTTPServer.h"
#include "Network/MHTTPRequestHandler.h"
#include "support/TestSupport.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace servertest {

// A stand-in for what the add-on core adds to the server: OPTIONS passes at
// once, any other request needs the access-token header when a token is set.
class TestServer : public HTTPServer
{
public:
    explicit TestServer(std::string token = std::string()) : HTTPServer("test server"), token_(std::move(token)) {}
    ~TestServer() override { StopServer(); }

    std::atomic<int> filterCalls{0};
    std::atomic<bool> filterAnswers{false}; // the filter answers itself instead of the handler

protected:
    void ReceivedRequest(HTTPRequest& request) override
    {
        if (request.GetMethod() == "OPTIONS" || token_.empty() ||
            request.GetHeaders().GetHeader("x-korvel-access-token") == token_) {
            HTTPServer::ReceivedRequest(request);
            return;
        }
        request.Respond(403, "Access forbidden");
    }

    bool FilterRequest(MHTTPRequestHandler&, const URI&, HTTPRequest& request) override
    {
        ++filterCalls;
        if (filterAnswers) {
            request.RespondHttp("filtered", 200, "text/plain", "");
            return false;
        }
        return true;
    }

private:
    std::string token_;
};

class FunctionHandler : public MHTTPRequestHandler
{
public:
    explicit FunctionHandler(std::function<void(HTTPRequest&)> body) : body_(std::move(body)) {}
    void HandleRequest(HTTPRequest& request) override { body_(request); }

private:
    std::function<void(HTTPRequest&)> body_;
};

// Starts a plain local-only server on a range of ports beginning at a free
// one; the bound port, or -1.
inline int StartLocal(HTTPServer& server, int count = 20)
{
    server.StartServer(true, kvtest::FreePort(), count, nullptr, 0, nullptr, 0);
    std::vector<int> ports = server.GetPorts();
    return ports.empty() ? -1 : ports.front();
}

inline std::string Url(int port, const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

// curl with a safety limit so a fault can never hang the test.
inline kvtest::ProcessResult Curl(std::vector<std::string> args, const std::string& input = std::string())
{
    std::vector<std::string> argv = {"curl", "-sS", "--max-time", "60"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv, input);
}

inline kvtest::ProcessResult Python(const std::string& script, std::vector<std::string> args = {},
                                    const std::string& input = std::string())
{
    std::vector<std::string> argv = {"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return kvtest::Run(argv, input);
}

// Sends the bytes on one raw connection, ends the sending side and returns
// everything the server sends until it closes.
inline std::string RawExchange(int port, const std::string& bytes, const std::string& host = "127.0.0.1")
{
    static const char* const script = R"PY(
import socket, sys
host, port = sys.argv[1], int(sys.argv[2])
data = sys.stdin.buffer.read()
s = socket.create_connection((host, port), timeout=60)
s.sendall(data)
s.shutdown(socket.SHUT_WR)
out = b""
while True:
    try:
        b = s.recv(65536)
    except (ConnectionResetError, socket.timeout):
        break
    if not b:
        break
    out += b
sys.stdout.buffer.write(out)
)PY";
    return Python(script, {host, std::to_string(port)}, bytes).out;
}

// The head of an answer (through the empty line) and what follows it.
inline std::pair<std::string, std::string> SplitHead(const std::string& answer)
{
    size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos)
        return {answer, std::string()};
    return {answer.substr(0, end + 4), answer.substr(end + 4)};
}

// Decodes a chunked body; sizes receives each chunk's length.
inline std::string Dechunk(const std::string& body, std::vector<size_t>* sizes = nullptr, bool* complete = nullptr)
{
    std::string out;
    size_t at = 0;
    if (complete)
        *complete = false;
    while (at < body.size()) {
        size_t line = body.find("\r\n", at);
        if (line == std::string::npos)
            break;
        size_t n = std::stoul(body.substr(at, line - at), nullptr, 16);
        at = line + 2;
        if (n == 0) {
            if (complete)
                *complete = body.compare(at, 2, "\r\n") == 0;
            break;
        }
        if (sizes)
            sizes->push_back(n);
        out += body.substr(at, n);
        at += n + 2;
    }
    return out;
}

} // namespace servertest
