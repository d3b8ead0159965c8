// Benchmark-only program: the framework's HTTP server answering the two
// JSON routes, until SIGTERM or SIGINT. Prints "PORT=<n>" once listening.
// /library/small and /library/large send the same bytes written the way
// the server's JSON answers were written before its own writer: the JSON
// library's stream writer through a standard stream on the chunked body.
// /unchanged/small and /unchanged/large send the bytes written once at the
// start, again for every request.
#include "BenchPayload.h"

#include "Network/HTTPRequest.h"
#include "Network/HTTPServer.h"
#include "Network/MHTTPRequestHandler.h"
#include "Streams/BufferedOutputStream.h"
#include "Streams/StreamBuffers.h"
#include "Utils/JsonWriter.h"

#include <json/writer.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <pthread.h>

namespace {

class BenchServer : public HTTPServer
{
public:
    BenchServer() : HTTPServer("bench") {}
    ~BenchServer() override { StopServer(); }
};

class JsonHandler : public MHTTPRequestHandler
{
public:
    explicit JsonHandler(Json::Value value) : value_(std::move(value)) {}
    void HandleRequest(HTTPRequest& request) override { request.RespondJson(value_, 200, ""); }

private:
    Json::Value value_;
};

class LibraryJsonHandler : public MHTTPRequestHandler
{
public:
    explicit LibraryJsonHandler(Json::Value value) : value_(std::move(value)) {}
    void HandleRequest(HTTPRequest& request) override
    {
        request.AddResponseHeader("Content-Type", "application/json");
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
        OutputStream* delayed = request.RespondDelayed(200, "");
        BufferedOutputStream buffered(*delayed, true, 65529);
        OutputStreamBuffer adapter(&buffered, false);
        std::ostream out(&adapter);
        writer->write(value_, &out);
    }

private:
    Json::Value value_;
};

class UnchangedJsonHandler : public MHTTPRequestHandler
{
public:
    explicit UnchangedJsonHandler(const Json::Value& value)
    {
        std::string made;
        JsonWriter(JsonWriter::Compact()).Append(value, made);
        text_ = std::make_shared<const std::string>(std::move(made));
    }
    void HandleRequest(HTTPRequest& request) override { request.RespondJsonText(text_, 200, ""); }

private:
    std::shared_ptr<const std::string> text_;
};

} // namespace

int main(int argc, char** argv)
{
    const int first = argc > 1 ? std::atoi(argv[1]) : 24000;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr); // every thread inherits the mask

    BenchServer server;
    server.RegisterRequestHandler(new JsonHandler(benchpayload::Small()), L"small", 0);
    server.RegisterRequestHandler(new JsonHandler(benchpayload::Large()), L"large", 0);
    server.RegisterRequestHandler(new LibraryJsonHandler(benchpayload::Small()), L"library/small", 0);
    server.RegisterRequestHandler(new LibraryJsonHandler(benchpayload::Large()), L"library/large", 0);
    server.RegisterRequestHandler(new UnchangedJsonHandler(benchpayload::Small()), L"unchanged/small", 0);
    server.RegisterRequestHandler(new UnchangedJsonHandler(benchpayload::Large()), L"unchanged/large", 0);
    server.StartServer(true, first, 100, nullptr, 0, nullptr, 0);
    std::vector<int> ports = server.GetPorts();
    if (ports.empty()) {
        std::fprintf(stderr, "no free port from %d\n", first);
        return 1;
    }
    std::printf("PORT=%d\n", ports.front());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
