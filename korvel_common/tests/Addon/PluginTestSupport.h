#pragma once

// The plug-in manager's tests: a module folder of the test's own (with the
// launcher beside it), the shared plug-in folder under the test's root, a
// local server for the routes and the web service as a python3 http.server.
#include "Addon/AddonIdentification.h"
#include "Addon/PluginManager.h"
#include "Foundation/Config.h"
#include "Network/HTTPServer.h"
#include "Utils/CUtils.h"
#include "support/Json.h"
#include "support/LoggedErrors.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace plugintest {

inline const std::string kPlugins = KORVEL_TEST_PLUGINS;

inline std::string Plugin(const std::string& name, const std::string& version = "")
{
    return kPlugins + (version.empty() ? "" : "/" + version) + "/Plugin_" + name + ".so";
}

class TestIdentity : public AddonIdentification
{
public:
    std::string url = "http://127.0.0.1:9/plugin/";
    std::wstring GetAddonName() override { return L"TestAddon"; }
    std::string GetPluginServerUrl() override { return url; }
    std::string GetBrandGuid() override { return "brand-guid"; }
    std::wstring GetSoftware() override { return L"archicad"; }
    std::wstring GetBuildType() override { return L"release"; }
};

// A program running in the background until the object goes.
class Background
{
public:
    explicit Background(const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ);
    }
    ~Background()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class PluginTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        // Information lines too, into the console buffer the tests read.
        kvtest::WriteFile(root_ / "config.ini", "[Vanteos]\nconsoleLog=2\n");
        Config_Default::Initialize(CUtils::StringUTF8ToWstring(root_ / "config.ini"));
        CKVLoggerTestAccess::ConsoleBuffer().clear();
        moduleDir_ = root_ / "module";
        kvtest::Run({"mkdir", "-p", moduleDir_});
        symlink(kvtest::BinPath("Runvane").c_str(), (moduleDir_ + "/Runvane").c_str());
        CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(moduleDir_ + "/libKorvel_Common.so"));
        sharedDir_ = CUtils::WstringToStringUTF8(PluginManager::GetSharedPluginDir());
        kvtest::Run({"mkdir", "-p", sharedDir_});
        server_ = std::make_unique<HTTPServer>("plugin-test");
        // A range, so that a port another test process takes meanwhile is passed by.
        server_->StartServer(true, kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        port_ = server_->GetPorts().at(0);
    }

    void TearDown() override
    {
        manager_.reset();
        server_->StopServer();
        server_.reset();
        service_.reset();
        kvtest::RootedTest::TearDown();
    }

    // A line the manager logged since the test began.
    static bool Logged(const std::string& text)
    {
        return CUtils::WstringToStringUTF8(CKVLoggerTestAccess::ConsoleBuffer()).find(text) != std::string::npos;
    }

    void Copy(const std::string& from, const std::string& to)
    {
        ASSERT_EQ(kvtest::Run({"cp", from, to}).exitCode, 0) << from;
    }

    // The web service with these answers (JSON text, see plugin_service.py).
    void StartService(const std::string& answers)
    {
        SetAnswers(answers);
        // The service takes a port of the system's choosing and names it: a
        // port found free here could be taken by another test process before
        // the service binds it, and the manager would then ask a stranger.
        const std::string portFile = root_ / "service.port";
        std::remove(portFile.c_str());
        service_ = std::make_unique<Background>(std::vector<std::string>{
            "python3", std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Addon/plugin_service.py", "0",
            root_ / "answers.json", root_ / "requests.log", portFile});
        int port = 0;
        for (int i = 0; i < 1000 && port == 0; ++i) {
            if (kvtest::FileExists(portFile))
                port = std::atoi(kvtest::ReadFile(portFile).c_str());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(port, 0) << "the plug-in service did not start";
        identity_.url = "http://127.0.0.1:" + std::to_string(port) + "/plugin/";
    }
    void SetAnswers(const std::string& answers) { kvtest::WriteFile(root_ / "answers.json", answers); }

    std::vector<Json::Value> ServiceRequests()
    {
        std::vector<Json::Value> requests;
        std::ifstream log(root_ / "requests.log");
        std::string line;
        while (std::getline(log, line))
            requests.push_back(kvtest::ParseJson(line));
        return requests;
    }

    PluginManager& StartManager(bool downloadUntested = false)
    {
        manager_ = std::make_unique<PluginManager>(*server_, identity_, downloadUntested);
        manager_->WaitForInit();
        return *manager_;
    }

    // A ZIP made by python3's zipfile: (name in the archive, file on disk).
    std::string Zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& members)
    {
        const std::string path = root_ / name;
        std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
        for (const auto& m : members)
            script += "z.write('" + m.second + "','" + m.first + "')\n";
        script += "z.close()\n";
        EXPECT_EQ(kvtest::Run({"python3", "-c", script, path}).exitCode, 0);
        return path;
    }

    kvtest::ProcessResult Curl(const std::vector<std::string>& extra)
    {
        std::vector<std::string> argv = {"curl", "-s", "-w", "\n%{http_code}"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return kvtest::Run(argv);
    }
    std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }

    std::string moduleDir_;
    std::string sharedDir_;
    std::unique_ptr<HTTPServer> server_;
    int port_ = 0;
    TestIdentity identity_;
    std::unique_ptr<Background> service_;
    std::unique_ptr<PluginManager> manager_;
};

inline std::wstring W(const std::string& text) { return CUtils::StringUTF8ToWstring(text); }

} // namespace plugintest
