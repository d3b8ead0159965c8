#pragma once

// A peer program that runs beside a test (openssl s_server, a python script):
// started with an argument vector, its standard input written by the test,
// standard output and error read as one stream. The destructor ends a peer
// that is still running (by its process id) and reaps it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kvtest {

class Peer
{
public:
    explicit Peer(const std::vector<std::string>& argv)
    {
        signal(SIGPIPE, SIG_IGN); // a peer that exits early must not end the test
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }

    ~Peer()
    {
        CloseInput();
        if (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGTERM);
                waitpid(pid_, &status, 0);
            }
        }
        if (stdout_ >= 0)
            close(stdout_);
    }

    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Started() const { return pid_ > 0; }

    // False once the peer has exited (e.g. it could not bind its port).
    bool Running()
    {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1; // reaped: never signalled later
        return pid_ > 0;
    }

    // Reads until the output holds the marker (true) or the peer's output ends.
    bool ReadUntil(const std::string& marker)
    {
        while (output_.find(marker) == std::string::npos) {
            if (!ReadSome())
                return false;
        }
        return true;
    }

    void Write(const std::string& text)
    {
        if (stdin_ >= 0) [[maybe_unused]]
            auto n = write(stdin_, text.data(), text.size());
    }

    void CloseInput()
    {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
    }

    // Closes its input, reads all it writes and waits for its exit code.
    int Wait()
    {
        CloseInput();
        while (ReadSome()) {}
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& Output() const { return output_; }

    // The port a peer listens on once it printed "READY <port>"; 0 when it ended first.
    int ReadyPort()
    {
        if (!ReadUntil("READY "))
            return 0;
        ReadUntil("\n");
        return std::stoi(output_.substr(output_.find("READY ") + 6));
    }

private:
    bool ReadSome()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(stdout_, buffer, sizeof buffer);
            if (n > 0) {
                output_.append(buffer, static_cast<size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string output_;
};

} // namespace kvtest
