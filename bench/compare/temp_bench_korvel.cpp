// Serves the host's temporary folder through the add-on's route
// "temp/(path*)" on 127.0.0.1 until standard input ends; prints the port.
// Run by bench/compare/temp_download.sh.
#include "Network/HTTPServer.h"
#include "TempHandler.h"
#include "host/api/HostControl.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

class Server : public HTTPServer
{
public:
    Server() : HTTPServer("temp bench") {}
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: temp_bench_korvel PORT\n");
        return 2;
    }
    try {
        kvhost::control::BindMainThread();
        Server server;
        // Declared after the server it refers to, the handler is destroyed before it.
        vanteo::TempHandler handler(server);
        // A port argument that is not a number makes std::stoi throw, which ends in exit code 1
        // below.
        server.StartServer(true, std::stoi(argv[1]), 1, nullptr, 0, nullptr, 0);
        if (server.GetPorts().empty()) {
            std::fprintf(stderr, "temp_bench_korvel: no port\n");
            return 1;
        }
        std::printf("%d\n", server.GetPorts().front());
        // Standard output to a pipe is buffered; without the flush a script would wait for the
        // port while this program waits for its input.
        std::fflush(stdout);
        std::string line;
        // Lines are read and dropped; only the end of input leads on to the stop.
        while (std::getline(std::cin, line)) {}
        server.StopServer();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "temp_bench_korvel: %s\n", e.what());
        return 1;
    }
}
