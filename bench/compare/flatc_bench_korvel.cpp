// Benchmark-only program for bench/compare/flatc_callbacks.sh.
//   flatc_bench_korvel serve: one server with /plain (a C++ handler) and
//     /callback (a flat C callback completing its id at once) answering the
//     same bytes; prints "PORT=<n>" once listening, runs until SIGTERM.
//   flatc_bench_korvel wake [count]: the main thread waits on a pending
//     callback that another thread completes; prints the median and the
//     99th percentile of the time from the completion to the waiter's return.
#include "FlatC/Completable.h"
#include "Network/HTTPRequest.h"
#include "Network/HTTPServer.h"
#include "Network/MHTTPRequestHandler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

extern "C" {
void* HTTPServer_Create(const char* name);
void HTTPServer_Delete(void* server);
void HTTPServer_StartServer(void* server, int firstPort, int portCount);
int HTTPServer_GetPort(void* server);
void HTTPServer_RegisterRequestHandler(void* server, void (*callback)(void*, int), const char16_t* pattern);
}

namespace {

const char kBody[] = "{\"walls\":[{\"id\":\"w1\",\"height\":3.0},{\"id\":\"w2\",\"height\":2.5}]}";

class PlainHandler : public MHTTPRequestHandler
{
public:
    void HandleRequest(HTTPRequest& request) override
    {
        request.RespondHttp(std::string(kBody), 200, "application/json", "");
    }
};

void Callback(void*, int id)
{
    CompleteHTTPRequest(id, 200, kBody, int(sizeof kBody - 1), "application/json", nullptr);
}

int Serve()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    void* server = HTTPServer_Create("flatc bench");
    PlainHandler plain;
    static_cast<HTTPServer*>(server)->RegisterRequestHandler(plain, L"plain", 0);
    HTTPServer_RegisterRequestHandler(server, &Callback, u"callback");
    const char* first = std::getenv("PORT");
    HTTPServer_StartServer(server, first ? std::atoi(first) : 18600, 200);
    int port = -1;
    for (int i = 0; i < 500 && port < 0; ++i) {
        port = HTTPServer_GetPort(server);
        if (port < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("PORT=%d\n", port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    static_cast<HTTPServer*>(server)->UnregisterRequestHandler(&plain, L"plain");
    HTTPServer_Delete(server);
    return 0;
}

int Wake(int count)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> micros;
    for (int i = 0; i < count; ++i) {
        auto* pending = FlatC::Make<FlatC::IntCallback>();
        const int id = pending->GetId();
        std::atomic<int64_t> completedAt{0};
        std::thread completer([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(500 + (i * 37) % 1500));
            completedAt = Clock::now().time_since_epoch().count();
            CompleteCallback_Int(id, 0);
        });
        pending->Wait(0);
        const int64_t woke = Clock::now().time_since_epoch().count();
        completer.join();
        micros.push_back(double(woke - completedAt.load()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    std::printf("wake-up of the main thread after a completion: median %.1f us, p99 %.1f us (%d waits)\n",
                micros[micros.size() / 2], micros[micros.size() * 99 / 100], count);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0)
        return Serve();
    if (argc > 1 && std::strcmp(argv[1], "wake") == 0)
        return Wake(argc > 2 ? std::atoi(argv[2]) : 500);
    std::fprintf(stderr, "usage: flatc_bench_korvel serve | wake [count]\n");
    return 2;
}
