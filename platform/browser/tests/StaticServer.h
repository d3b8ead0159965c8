#pragma once

// python3 peers on a free port of 127.0.0.1: http.server serving a folder
// (404 for what is not there) and cors_peer.py.
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvtest {

// python3 with the given arguments and a free port as the last one; up once
// the port answers. A quiet peer's output goes to /dev/null.
class LoopbackPeer
{
public:
    LoopbackPeer(const std::vector<std::string>& arguments, bool quiet)
    {
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
            port_ = FreePort();
            std::vector<std::string> argv = {"python3"};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            argv.push_back(std::to_string(port_));
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            if (quiet) {
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            }
            pid_t pid = -1;
            if (posix_spawnp(&pid, "python3", &actions, nullptr, args.data(), environ) != 0)
                pid = -1;
            posix_spawn_file_actions_destroy(&actions);
            if (pid < 0)
                continue;
            if (WaitForPort(pid)) {
                pid_ = pid;
            } else {
                kvtest::KillChild(pid);
            }
        }
    }
    ~LoopbackPeer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    bool running() const { return pid_ > 0; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }

private:
    // Up when the port answers while our peer still lives (not another's).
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

class StaticServer : public LoopbackPeer
{
public:
    explicit StaticServer(const std::string& folder)
        : LoopbackPeer({"-m", "http.server", "--bind", "127.0.0.1", "--directory", folder}, true)
    {}
};

// cors_peer.py: images with access-control values of their own, an echo of the request.
class CorsPeer : public LoopbackPeer
{
public:
    CorsPeer() : LoopbackPeer({std::string(KORVEL_SOURCE_DIR) + "/platform/browser/tests/cors_peer.py"}, false) {}
};

// raw_peer.py: answers lie in a folder byte for byte; requests.log there.
class RawPeer : public LoopbackPeer
{
public:
    explicit RawPeer(const std::string& folder)
        : LoopbackPeer({std::string(KORVEL_SOURCE_DIR) + "/platform/browser/tests/raw_peer.py", folder}, false),
          folder_(folder)
    {}
    // A raw answer: the status line, the header lines as given, the body
    // (its Content-Length and "Connection: close" are added).
    void Answer(const std::string& name, const std::string& status, const std::vector<std::string>& lines,
                const std::string& body) const
    {
        std::string text = "HTTP/1.1 " + status + "\r\n";
        for (const std::string& line : lines)
            text += line + "\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        WriteFile(folder_ + "/" + name, text);
    }
    void Raw(const std::string& name, const std::string& bytes) const { WriteFile(folder_ + "/" + name, bytes); }
    // Every request head it received, oldest first: "METHOD path".
    std::vector<std::string> RequestLines() const
    {
        std::vector<std::string> lines;
        for (const Json::Value& r : Requests())
            lines.push_back(r["method"].asString() + " " + r["path"].asString());
        return lines;
    }
    std::vector<Json::Value> Requests() const
    {
        std::vector<Json::Value> all;
        std::ifstream in(folder_ + "/requests.log");
        std::string line;
        Json::CharReaderBuilder builder;
        while (std::getline(in, line)) {
            Json::Value v;
            std::string errors;
            std::istringstream stream(line);
            if (Json::parseFromStream(builder, stream, &v, &errors))
                all.push_back(v);
        }
        return all;
    }
    void ClearLog() const { std::remove((folder_ + "/requests.log").c_str()); }

private:
    std::string folder_;
};

} // namespace kvtest
