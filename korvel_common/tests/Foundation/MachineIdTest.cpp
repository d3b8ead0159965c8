// The machine identifier: the identification text from the user, the
// registry's product id and the machine facts, and the plug-in secrets.
#include "Crypto/PCUIDGenerator.h"
#include "Foundation/Config.h"
#include "Utils/CUtils.h"

#include "os/MachineFacts.h"
#include "os/Registry.h"
#include "os/Session.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace machine = kvos::machine;
using kvos::registry::Root;

const char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kNtVersion[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

machine::Facts SampleFacts()
{
    machine::Facts facts;
    facts.operatingSystemNames = {std::string("Debian GNU/Linux 12 (bookworm)")};
    machine::BaseBoard board;
    board.serialNumber = "BSN-42";
    board.otherIdentifyingInfo = std::nullopt; // no value at all: no label
    board.partNumber = "";                     // an empty value keeps its label
    facts.baseBoards = {board};
    machine::LogicalDisk removable;
    removable.mediaType = 11;
    removable.volumeSerialNumber = "REMOVABLE";
    removable.systemName = "HOST";
    machine::LogicalDisk first;
    first.volumeSerialNumber = "1111-AAAA";
    first.systemName = "HOST";
    machine::LogicalDisk second;
    second.volumeSerialNumber = "2222-BBBB";
    second.systemName = "HOST";
    facts.logicalDisks = {removable, first, second};
    return facts;
}

class MachineIdTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        PCUIDGenerator::ClearCache();
        kvos::SetUserName("tester");
        machine::SetFacts(SampleFacts());
    }
    void TearDown() override
    {
        PCUIDGenerator::ClearCache();
        machine::ResetFacts();
        kvos::ResetUserName();
        RootedTest::TearDown();
    }
};

TEST_F(MachineIdTest, TextHoldsEveryPartInOrder)
{
    ASSERT_TRUE(
        kvos::registry::WriteString(Root::LocalMachine, kCurrentVersion, "ProductId", "00330-80000-00000-AA123"));
    EXPECT_EQ(PCUIDGenerator::GetUID(), "User:testerProductID:00330-80000-00000-AA123Debian GNU/Linux 12 (bookworm)"
                                        "MB_SerNum:BSN-42MB_PartNum:VolumeSerialNumber:1111-AAAASystemName:HOST");
}

TEST_F(MachineIdTest, ProductIdFallsBackToTheNtKey)
{
    EXPECT_EQ(PCUIDGenerator::GetWindowsProductId(), L"");
    ASSERT_TRUE(kvos::registry::WriteString(Root::LocalMachine, kNtVersion, "ProductId", "NT-ID"));
    EXPECT_EQ(PCUIDGenerator::GetWindowsProductId(), L"NT-ID");
    ASSERT_TRUE(kvos::registry::WriteString(Root::LocalMachine, kCurrentVersion, "ProductId", "CV-ID"));
    EXPECT_EQ(PCUIDGenerator::GetUserAndProductID(), L"User:testerProductID:CV-ID");
}

TEST_F(MachineIdTest, NamesBeyondLatin1KeepTheirLowBytes)
{
    // "Dvořák" with U+0159: the low byte 0x59 ("Y") stands for it; "á" (U+00E1) keeps its Latin-1 byte.
    kvos::SetUserName("Dvo\xC5\x99\xC3\xA1k");
    const std::string uid = PCUIDGenerator::GetUID();
    EXPECT_EQ(uid.substr(0, 11), std::string("User:DvoY\xE1k"));
    PCUIDGenerator::ClearCache();
    EXPECT_EQ(PCUIDGenerator::GetUID(), uid);
}

TEST_F(MachineIdTest, WithoutFactsOnlyTheUserPartAndNoCache)
{
    machine::Facts none;
    none.available = false;
    machine::SetFacts(none);
    EXPECT_EQ(PCUIDGenerator::GetUID(), "User:testerProductID:");
    kvos::SetUserName("other");
    EXPECT_EQ(PCUIDGenerator::GetUID(), "User:otherProductID:");
    // Once the facts are there the text is cached.
    machine::SetFacts(SampleFacts());
    const std::string full = PCUIDGenerator::GetUID();
    kvos::SetUserName("third");
    EXPECT_EQ(PCUIDGenerator::GetUID(), full);
}

TEST_F(MachineIdTest, WorkerWaitsForItsResult)
{
    // Several callers at once: one worker, and every caller gets the full text.
    const std::string expected = PCUIDGenerator::GetUID();
    PCUIDGenerator::ClearCache();
    std::vector<std::string> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&results, i] { results[i] = GetUIDFromWorker(); });
    for (auto& t : threads)
        t.join();
    for (const std::string& r : results)
        EXPECT_EQ(r, expected);
}

// The machine's facts come late, well past a second: the caller must wait
// for the worker, not settle for an empty text.
TEST_F(MachineIdTest, UnfinishedWorkerIsWaitedFor)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> enteredOnce{false};
    machine::SetFactsSource([&entered, &enteredOnce, released] {
        if (!enteredOnce.exchange(true))
            entered.set_value();
        // Bounded, so a fault here cannot hang the test.
        released.wait_for(std::chrono::seconds(60));
        return SampleFacts();
    });

    std::string result;
    std::thread caller([&result] { result = GetUIDFromWorker(); });
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Longer than any bounded wait for the worker would be.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    release.set_value();
    caller.join();

    EXPECT_EQ(result, "User:testerProductID:Debian GNU/Linux 12 (bookworm)"
                      "MB_SerNum:BSN-42MB_PartNum:VolumeSerialNumber:1111-AAAASystemName:HOST");
    machine::SetFacts(SampleFacts());
    EXPECT_EQ(PCUIDGenerator::GetUID(), result);
}

TEST_F(MachineIdTest, PluginNames)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\Program Files\\Korvel\\Plugin_Anchor.dll", L"Anchor"},
        {L"/opt/korvel/plugins/Plugin_Anchor.dll", L"Anchor"},
        {L"Anchor", L"Anchor"},
        {L"my.plugin.dll", L"my.plugin"},
        {L"C:\\x.y\\Tool", L"Tool"},
        {L"Vendor_Plugin_Plugin_X.so", L"Plugin_X"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(PCUIDGenerator::GetPluginName(path), name) << CUtils::WstringToStringUTF8(path);
}

TEST_F(MachineIdTest, SecretIsSha512OfNameTextAndSalt)
{
    const std::string secret = PCUIDGenerator::GetSecretForPlugin(L"C:\\plugins\\Plugin_Anchor.dll");
    ASSERT_EQ(secret.size(), 128u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(PCUIDGenerator::GetPluginSecretSalt().size(), 19u);

    // The same digest from openssl over the same bytes.
    const std::string material = "Anchor" + PCUIDGenerator::GetUID() + PCUIDGenerator::GetPluginSecretSalt();
    const kvtest::ProcessResult digest = kvtest::Run({"openssl", "dgst", "-sha512", "-r"}, material);
    ASSERT_EQ(digest.exitCode, 0) << digest.err;
    EXPECT_EQ(digest.out.substr(0, 128), secret);

    EXPECT_EQ(PCUIDGenerator::GetSecretForPlugin(L"Anchor"), secret);
    EXPECT_NE(PCUIDGenerator::GetSecretForPlugin(L"Other"), secret);
}

TEST_F(MachineIdTest, PluginTextIsFixedByTheFirstSecret)
{
    const std::string before = PCUIDGenerator::GetSecretForPlugin(L"Anchor");
    // Another user or other facts later do not change the secrets of this process.
    kvos::SetUserName("someone-else");
    machine::SetFacts(machine::Facts());
    EXPECT_EQ(PCUIDGenerator::GetSecretForPlugin(L"Anchor"), before);
}

TEST_F(MachineIdTest, SaltComesFromTheSetting)
{
    const std::string before = PCUIDGenerator::GetSecretForPlugin(L"Anchor");
    Config_Default::Initialize(CUtils::StringUTF8ToWstring(root_ / "config.ini"));
    Config config;
    if (!config().SetProperty(std::string("pluginsecretsalt"), std::string("another-salt-value!")))
        GTEST_SKIP() << "the configuration file of this process is fixed elsewhere";
    EXPECT_EQ(PCUIDGenerator::GetPluginSecretSalt(), "another-salt-value!");
    EXPECT_NE(PCUIDGenerator::GetSecretForPlugin(L"Anchor"), before);
    Config reset;
    reset().SetPropertyToDefault(std::string("pluginsecretsalt"));
}

} // namespace
