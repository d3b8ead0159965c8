// Project notifications drive the item-version check: the portal setting
// points the add-on at a python3 service of the test's own, and the yes of
// the approval box opens the data verification page in a python3 double of
// the browser host program.
#include "BrowserDouble.h"
#include "StatusTestSupport.h"

#include "Addon/CAddOnLogic.h"
#include "Addon/ItemsService.h"
#include "Addon/MemoryAttributes.h"
#include "Addon/PeriodicDataChecker.h"
#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "support/Json.h"

#include "os/UserInterface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace addontest;

namespace {

// The status add-on with a project of catalogue items in memory.
class ProjectAddon : public StatusAddon
{
public:
    MemoryAttributes* attributes = nullptr;
    AttributeHandlerBase* InitAttributeHandler() override
    {
        auto* made = new MemoryAttributes;
        made->Add(kAttributeSandwich, "1", "Outer wall", {{"guid", "gA"}, {"version", "3"}});
        made->Add(kAttributeBuildingMaterial, "9", "Brick", {{"guid", "gC"}, {"version", "2"}});
        attributes = made;
        return made;
    }
};

std::vector<std::string> Names(const Json::Value& request)
{
    std::vector<std::string> out;
    for (const Json::Value& f : request["fields"])
        out.push_back(f[0].asString());
    return out;
}

class ItemsVersionProject : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        if (!kvtest::HaveProgram("python3") || !kvtest::HaveProgram("curl"))
            GTEST_SKIP() << "python3 and curl are needed";
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::ui::ResetScript();
        kvos::msg::ResetMessageWindows();
        PeriodicDataChecker::SetJoinBoundMs(5000);
        modules = root_ / "modules";
        ASSERT_EQ(mkdir(modules.c_str(), 0700), 0);
        ASSERT_TRUE(addontest::InstallBrowserDouble(modules));
        CUtils::SetModuleFilePath(CUtils::StringUTF8ToWstring(modules + "/libKorvel_Common.so"));
        const std::string config = root_ / "config.ini";
        kvtest::WriteFile(config, "[Vanteos]\r\n");
        Config_Default::Initialize(CUtils::StringUTF8ToWstring(config));
        recordFile = root_ / "double.jsonl";
        recordEnv = std::make_unique<kvtest::ScopedEnv>("KV_DOUBLE_RECORD", recordFile);
    }
    void TearDown() override
    {
        if (addon)
            addon->StopConcurrentServices();
        addon.reset();
        PeriodicDataChecker::SetJoinBoundMs(300000);
        AddonBase::ResetApplicationVersion();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        portalEnv.reset();
        recordEnv.reset();
        kvtest::RootedTest::TearDown();
    }

    // The add-on names no server of its own: the portal setting decides.
    template <typename T = ProjectAddon>
    T& Make(int servicePort)
    {
        portalEnv = std::make_unique<kvtest::ScopedEnv>(CAddOnLogic::kPortalVariable,
                                                        "http://127.0.0.1:" + std::to_string(servicePort) + "/portal");
        auto made = std::make_unique<T>();
        T& ref = *made;
        addon = std::move(made);
        addon->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        addon->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        return ref;
    }

    std::vector<Json::Value> Records(const std::string& event)
    {
        std::vector<Json::Value> out;
        std::ifstream in(recordFile);
        for (std::string line; std::getline(in, line);) {
            Json::Value v = kvtest::ParseJson(line);
            if (v["event"].asString() == event)
                out.push_back(v);
        }
        return out;
    }

    kvtest::TempDir dir_;
    std::string modules, recordFile;
    std::unique_ptr<kvtest::ScopedEnv> recordEnv, portalEnv;
    std::unique_ptr<StatusAddon> addon;
};

// The items answer names the wall as outdated, the details answer names it
// again (so it is reported), and every later answer names nothing.
const char* const kOutdatedWall =
    R"(["{\"items\":[{\"type\":\"sandwich\",\"internal_id\":\"1\",\"guid\":\"gA\",\"name\":\"Outer wall\",\"version\":\"5\"}]}",)"
    R"("{\"items\":[{\"type\":\"sandwich\",\"internal_id\":\"1\",\"name\":\"Outer wall\",\"version\":\"5\"}]}",)"
    R"("{\"items\":[]}"])";

} // namespace

TEST_F(ItemsVersionProject, OpeningAProjectChecksAndYesOpensTheDataVerification)
{
    ItemsService service(dir_.path(), kOutdatedWall);
    ASSERT_GT(service.port(), 0);
    ProjectAddon& made = Make(service.port());
    ASSERT_EQ(addon->GetPeriodicDataChecker(), nullptr);
    kvos::ui::QueueAnswer(std::string("yes"));
    addon->ProjectOpened();
    MProjectItemsVersionListener* listener = addon->GetItemsVersionListener();
    ASSERT_NE(listener, nullptr);
    ASSERT_NE(addon->GetPeriodicDataChecker(), nullptr);
    // The box and the command run on this (the main) thread.
    ASSERT_TRUE(PumpUntil([&] { return !Records("start").empty(); }))
        << service.Requests().size() << " requests, " << kvos::ui::Records().size() << " boxes, "
        << addon->GetPeriodicDataChecker()->GetChecks() << " checks";

    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string path = requests[0]["path"].asString();
    EXPECT_EQ(path.rfind("/portal/", 0), 0u) << path;
    EXPECT_NE(path.find("tools/check-items-version?"), std::string::npos) << path;
    EXPECT_NE(path.find("software=archicad"), std::string::npos) << path;
    EXPECT_EQ(Names(requests[0]),
              (std::vector<std::string>{"items[0][name]", "items[0][internal_id]", "items[0][guid]", "items[0][type]",
                                        "items[0][version]", "items[1][name]", "items[1][internal_id]",
                                        "items[1][guid]", "items[1][type]", "items[1][version]"}));
    EXPECT_EQ(Names(requests[1]), (std::vector<std::string>{"items[0][details]", "items[0][internal_id]",
                                                            "items[0][name]", "items[0][guid]", "items[0][type]"}));
    EXPECT_EQ(made.attributes->Unique(kAttributeSandwich, "1", "checked_version"), "5");
    EXPECT_EQ(made.attributes->Unique(kAttributeBuildingMaterial, "9", "checked_version"), "(absent)");

    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, kvos::ui::BoxKind::YesNo);
    EXPECT_EQ(boxes[0].caption, LocalizationManager::Get(LocalizedStringCode::STR_MATERIAL_DIALOG_TITLE));
    EXPECT_EQ(boxes[0].answer, std::optional<std::string>("yes"));
    // The same setting names the portal to the browser, which opens the page.
    const std::string line = Records("start").front()["line"].asString();
    EXPECT_NE(line.find("serverurl=[http://127.0.0.1:" + std::to_string(service.port()) + "/portal]"),
              std::string::npos)
        << line;
    EXPECT_NE(line.find(" tool=[tools/data-verification] "), std::string::npos) << line;

    // Later notifications keep the one listener and ask nothing new: the
    // last check is not 900 s old.
    ASSERT_TRUE(PumpUntil([&] { return addon->GetPeriodicDataChecker()->GetChecks() == 1; }));
    const int checks = addon->GetPeriodicDataChecker()->GetChecks();
    addon->ProjectLostFocus();
    addon->ProjectGainedFocus();
    addon->ProjectClosed();
    addon->ProjectOpened();
    EXPECT_EQ(addon->GetItemsVersionListener(), listener);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(addon->GetPeriodicDataChecker()->GetChecks(), checks);
    EXPECT_EQ(service.Requests().size(), 2u);
    addon->CloseCefWindow();
}

TEST_F(ItemsVersionProject, NoOpensNothingAndChecksAgainOnTheNextDueEvent)
{
    ItemsService service(dir_.path(), kOutdatedWall);
    ASSERT_GT(service.port(), 0);
    std::atomic<int64_t> now{10000 * int64_t(1000000)};
    PeriodicDataChecker::SetClock([&] { return now.load(); });
    Make(service.port());
    kvos::ui::QueueAnswer(std::string("no"));
    addon->ProjectOpened();
    ASSERT_TRUE(PumpUntil([&] { return !kvos::ui::Records().empty(); }));
    PeriodicDataChecker* checker = addon->GetPeriodicDataChecker();
    ASSERT_TRUE(PumpUntil([&] { return checker->GetChecks() == 1; }));
    EXPECT_EQ(kvos::ui::Records()[0].answer, std::optional<std::string>("no"));
    EXPECT_TRUE(Records("start").empty());
    // Gaining focus 900 s later checks again; now nothing is outdated.
    now += 900 * int64_t(1000000);
    addon->ProjectGainedFocus();
    ASSERT_TRUE(PumpUntil([&] { return checker->GetChecks() == 2; }));
    EXPECT_EQ(service.Requests().size(), 3u);
    EXPECT_EQ(kvos::ui::Records().size(), 1u);
    PeriodicDataChecker::SetClock(nullptr);
}

TEST_F(ItemsVersionProject, WithoutAnAttributeHandlerNoCheckerStarts)
{
    ItemsService service(dir_.path(), kOutdatedWall);
    ASSERT_GT(service.port(), 0);
    Make<StatusAddon>(service.port());
    addon->ProjectOpened();
    addon->ProjectGainedFocus();
    EXPECT_EQ(addon->GetItemsVersionListener(), nullptr);
    EXPECT_EQ(addon->GetPeriodicDataChecker(), nullptr);
    EXPECT_TRUE(service.Requests().empty());
    const std::string address = addon->GetItemsVersionCheckUrl();
    EXPECT_EQ(address.rfind("http://127.0.0.1:" + std::to_string(service.port()) + "/portal/", 0), 0u) << address;
    EXPECT_NE(address.find("tools/check-items-version?software=archicad&"), std::string::npos) << address;
}
