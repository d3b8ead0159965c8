#pragma once

// The core test add-on loaded into the stand-in host, as a fixture: real
// clients (curl, python3) against its local web API while the test's thread
// plays the host's main loop.
#include "Network/ServerTestSupport.h"
#include "StandInHost.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include "host/ConsoleSocket.h"
#include "host/api/HostControl.h"
#include "os/MessageWindows.h"
#include "os/UserInterface.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace ctl = kvhost::control;
using servertest::Url;

namespace coretest {

// status stays 0 when the output has no readable status line, as when curl could not connect, so a
// check for 200 fails by itself.
struct Answer
{
    int status = 0;
    std::string reason;
    std::string head;
    std::string body;
};

class CoreAddonInHost : public kvtest::RootedTest
{
protected:
    virtual bool WorkerThreads() const { return false; }

    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        hosttest::StartHost({}, 42);
        kvos::ui::ResetScript();
        window_ = kvos::win::CreateWindow("Korvel Host");
        ctl::SetMainWindow(window_);
        ASSERT_TRUE(hosttest::OpenSampleHouse());
        // Both variables have to be set before the module is loaded. They are kept as members so
        // that they last until TearDown.
        portEnv_ = std::make_unique<kvtest::ScopedEnv>("KV_CORE_TEST_FIRST_PORT", std::to_string(kvtest::FreePort()));
        workerEnv_ = std::make_unique<kvtest::ScopedEnv>(
            "KV_CORE_TEST_WORKER_THREADS", WorkerThreads() ? std::optional<std::string>("1") : std::nullopt);
        std::optional<std::string> handOff;
        // A fatal failure in the helper only returns from the helper; the wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(LoadAndHearHandOff(handOff));
        ASSERT_TRUE(handOff.has_value());
        std::smatch m;
        // The whole line has to match, so extra text or a token of other than 48 letters and
        // digits fails here and not in a later request.
        ASSERT_TRUE(std::regex_match(*handOff, m,
                                     std::regex("address http://127\\.0\\.0\\.1:([0-9]+)/ token ([0-9a-zA-Z]{48})")))
            << *handOff;
        port_ = std::stoi(m[1]);
        token_ = m[2];
        // Taken after the sample is open and the module loaded, so NewSteps counts just what the
        // test does.
        baseSteps_ = ctl::UndoSteps().size();
    }

    // The module says its address and token on a console socket of the
    // test's own, as in korvel-host.
    void LoadAndHearHandOff(std::optional<std::string>& handOff)
    {
        namespace cs = kvhost::consolesocket;
        const std::string path = root_ / "console";
        const int listener = cs::Listen(path);
        ASSERT_GE(listener, 0) << path;
        {
            kvtest::ScopedEnv socketEnv(cs::kVariable, path);
            EXPECT_TRUE(hosttest::LoadModule(std::string(KORVEL_CORE_TEST_ADDONS) + "/KvCoreTestAddon.so"));
        }
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 10000) == 1) {
            const int connection = accept(listener, nullptr, nullptr);
            if (connection >= 0) {
                handOff = cs::ReceiveLine(connection, 10000);
                close(connection);
            }
        }
        close(listener);
        unlink(path.c_str());
    }

    void TearDown() override
    {
        // Checked before the host is stopped and the script reset, while the records of this test
        // are still there.
        EXPECT_TRUE(ctl::Violations().empty());
        // The page's mistakes never end up in a box on the host's screen.
        EXPECT_TRUE(kvos::ui::Records().empty());
        hosttest::StopHost();
        ctl::SetMainWindow(nullptr);
        kvos::win::DestroyWindow(window_);
        kvos::ui::ResetScript();
        workerEnv_.reset();
        portEnv_.reset();
        kvtest::RootedTest::TearDown();
    }

    // Runs f on a client thread while this thread plays the host's loop.
    template <typename F>
    void WhilePumping(F f)
    {
        std::atomic<bool> done{false};
        std::thread client([&] {
            f();
            done = true;
        });
        while (!done)
            ctl::RunPendingFor(10);
        client.join();
    }

    Answer Curl(const std::string& method, const std::string& path, const std::string& body = std::string(),
                bool withToken = true)
    {
        // "-i" makes curl print the response head before the body; the split below relies on it.
        std::vector<std::string> args = {"-i", "-X", method};
        if (withToken)
            args.insert(args.end(), {"-H", "X-Korvel-Access-Token: " + token_});
        if (!body.empty())
            args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
        args.push_back(Url(port_, path));
        kvtest::ProcessResult r;
        WhilePumping([&] { r = servertest::Curl(args); });
        Answer a;
        // The first empty line ends the head. Without one, end is npos: the head then takes the
        // whole output, and the test on end keeps npos + 4 from wrapping round to 3.
        const size_t end = r.out.find("\r\n\r\n");
        a.head = r.out.substr(0, end);
        a.body = end == std::string::npos ? std::string() : r.out.substr(end + 4);
        std::smatch m;
        const std::string statusLine = a.head.substr(0, a.head.find("\r\n"));
        if (std::regex_match(statusLine, m, std::regex("HTTP/1\\.1 ([0-9]{3}) ?(.*)"))) {
            a.status = std::stoi(m[1]);
            a.reason = m[2];
        }
        return a;
    }

    static std::vector<std::string> WallIds()
    {
        std::vector<std::string> ids;
        // Held in a named variable because the loop runs over a reference into it; a temporary
        // would be gone before the first pass.
        const Json::Value project = ctl::ProjectAsJson();
        for (const Json::Value& e : project["elements"])
            if (e["type"].asString() == "wall")
                ids.push_back(e["guid"].asString());
        return ids;
    }

    // Returns the whole element, with its type and user data, and not just its "fields". An id
    // that isn't in the project gives a null value, which tests use to see that an element is
    // gone.
    static Json::Value WallFields(const std::string& id)
    {
        const Json::Value project = ctl::ProjectAsJson();
        for (const Json::Value& e : project["elements"])
            if (e["guid"].asString() == id)
                return e;
        return Json::Value();
    }

    // Unsigned, so it has a meaning only while there are at least as many steps as at the end of
    // SetUp.
    size_t NewSteps() const { return ctl::UndoSteps().size() - baseSteps_; }

    void* window_ = nullptr;
    std::unique_ptr<kvtest::ScopedEnv> portEnv_, workerEnv_;
    int port_ = 0;
    std::string token_;
    size_t baseSteps_ = 0;
};

} // namespace coretest
