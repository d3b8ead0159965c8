#pragma once

// python3's http.server serving a folder on 127.0.0.1 (404 for what is not there).
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <csignal>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace kvtest {

class StaticServer
{
public:
    explicit StaticServer(const std::string& folder)
    {
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
            port_ = FreePort();
            const std::string port = std::to_string(port_);
            std::vector<std::string> argv = {"python3", "-m", "http.server", "--bind", "127.0.0.1",
                                             "--directory", folder, port};
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            pid_t pid = -1;
            if (posix_spawnp(&pid, "python3", &actions, nullptr, args.data(), environ) != 0)
                pid = -1;
            posix_spawn_file_actions_destroy(&actions);
            if (pid < 0)
                continue;
            if (WaitForPort(pid)) {
                pid_ = pid;
            } else if (kill(pid, SIGKILL) == 0) {
                waitpid(pid, nullptr, 0);
            }
        }
    }
    ~StaticServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return pid_ > 0; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    // Up when the port answers while our server still lives (not another's).
    bool WaitForPort(pid_t pid) const
    {
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                return false;
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up)
                return waitpid(pid, nullptr, WNOHANG) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace kvtest
