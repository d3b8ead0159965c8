// Benchmark-only program: cpp-httplib answering the same two JSON routes
// with the same bytes (serialised per request with the JSON library's writer,
// as the framework did before its own writer), with a pool of 64 threads,
// until SIGTERM or SIGINT. Prints "PORT=<n>" once listening.
#include "BenchPayload.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

int main()
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const Json::Value small = benchpayload::Small();
    const Json::Value large = benchpayload::Large();
    httplib::Server server;
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true); // as the framework's accepted sockets
    // As many workers as the framework's server has.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.Get("/small", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(benchpayload::Compact(small), "application/json");
    });
    server.Get("/large", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(benchpayload::Compact(large), "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "bind failed\n");
        return 1;
    }
    std::thread serving([&] { server.listen_after_bind(); });
    std::printf("PORT=%d\n", port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    server.stop();
    serving.join();
    return 0;
}
