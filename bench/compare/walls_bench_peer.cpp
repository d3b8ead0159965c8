// Benchmark-only program: cpp-httplib answering every GET with the bytes of
// one file (the reply of the element route, fetched once from the add-on),
// until SIGTERM or SIGINT. Prints "PORT=<n>" once listening.
// Usage: walls_bench_peer <file>
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: walls_bench_peer <file>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    httplib::Server server;
    server.set_keep_alive_max_count(1000000);
    server.set_tcp_nodelay(true);
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(bytes, "application/json");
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
