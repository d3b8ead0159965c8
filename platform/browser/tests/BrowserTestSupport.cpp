#include "BrowserTestSupport.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kvtest {

PeerServer::PeerServer(const std::string& pages)
{
    const std::string script = std::string(KORVEL_SOURCE_DIR) + "/platform/browser/tests/peer_server.py";
    std::vector<std::string> args = {"python3", script, dir_ / "port", pages, dir_ / "log", dir_ / "commands"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        ADD_FAILURE() << "python3 does not start";
        return;
    }
    for (int i = 0; i < 200 && port_ == 0; ++i) {
        if (FileExists(dir_ / "port"))
            port_ = std::atoi(ReadFile(dir_ / "port").c_str());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (port_ == 0)
        ADD_FAILURE() << "the peer server did not start";
}

PeerServer::~PeerServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::vector<Json::Value> PeerServer::Requests() const
{
    std::vector<Json::Value> out;
    std::ifstream in(dir_ / "log");
    std::string line;
    while (std::getline(in, line)) {
        Json::Value v;
        std::istringstream s(line);
        Json::CharReaderBuilder b;
        std::string errors;
        if (Json::parseFromStream(b, s, &v, &errors))
            out.push_back(v);
    }
    return out;
}

std::vector<Json::Value> PeerServer::RequestsTo(const std::string& prefix) const
{
    std::vector<Json::Value> out;
    for (auto& r : Requests())
        if (r["path"].asString().rfind(prefix, 0) == 0)
            out.push_back(r);
    return out;
}

void PeerServer::Command(const std::string& line) { std::ofstream(dir_ / "commands", std::ios::app) << line << "\n"; }

BrowserRun::BrowserRun(cefstand::ScriptedListener& listener, std::vector<std::string> commandLine) : listener_(listener)
{
    cefstand::SetProcessCommandLine(commandLine);
    cefstand::ClearPageEvents();
    thread_ = std::thread([this] {
        CefMainArgs args;
        code_ = Korvan::CEFBridge::StartGlasview(listener_, args);
        done_ = true;
    });
}

bool BrowserRun::Wait(int timeoutMs)
{
    for (int waited = 0; !done_ && waited < timeoutMs; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done_ && thread_.joinable())
        thread_.join();
    return done_;
}

BrowserRun::~BrowserRun()
{
    if (!done_) {
        if (BrowserControl* control = listener_.Control())
            control->Close();
        if (!Wait(10000)) {
            CefQuitMessageLoop();
            Wait(10000);
        }
    }
    if (thread_.joinable())
        thread_.join();
    cefstand::SetProcessCommandLine({});
}

} // namespace kvtest
