// The companion calls against the test companion module loaded into the host,
// and the 7-bit form against a python3 reference.
#include "Companion.h"
#include "Network/ServerTestSupport.h"
#include "StandInHost.h"
#include "UserData/KorvelUserData.h"
#include "host/api/HostControl.h"
#include "os/UserInterface.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

using namespace kvhost;

namespace {

class Companion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control::Reset();
        control::BindMainThread();
        kvos::ui::ResetScript();
    }
    void TearDown() override
    {
        EXPECT_TRUE(control::Violations().empty());
        EXPECT_EQ(control::LiveBlocks(), 0);
        control::Reset();
        kvos::ui::ResetScript();
    }
    void LoadCompanion()
    {
        ASSERT_TRUE(hosttest::LoadModule(std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so"));
        control::NewProject();
    }
    static std::vector<std::string> Said(const std::string& text)
    {
        std::vector<std::string> lines;
        for (const std::string& l : control::TranscriptLines())
            if (l.find(text) != std::string::npos)
                lines.push_back(l);
        return lines;
    }
    Guid NewWall()
    {
        Element wall;
        GetElementDefaults(ElementType_Wall, wall);
        EXPECT_EQ(CallUndoableCommand(u"Wall", [&] { return CreateElement(wall); }), 0);
        return wall.header.guid;
    }
    static const unsigned char (&Bytes(const Guid& g))[16]
    {
        return *reinterpret_cast<const unsigned char(*)[16]>(g.bytes.data());
    }
};

std::string Serialized(const KorvelUserData& data)
{
    std::string out;
    data.Serialize(out);
    return out;
}

} // namespace

TEST_F(Companion, ABigElementUserDataMakesTheBufferGrowAndComesBackWhole)
{
    LoadCompanion();
    const Guid wall = NewWall();
    KorvelUserData data;
    std::string big(200 * 1024, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    data.GetData("note")->SetAttribute("text", big.c_str());
    EXPECT_EQ(vanteo::WriteElementUserData(Bytes(wall), data), 0);
    KorvelUserData back;
    control::ClearTranscript();
    EXPECT_EQ(vanteo::ReadElementUserData(Bytes(wall), back), 0);
    EXPECT_EQ(Serialized(back), Serialized(data));
    EXPECT_EQ(Said("KVC1 get buffer"),
              (std::vector<std::string>{"companion: KVC1 get buffer 65536", "companion: KVC1 get buffer 131072",
                                        "companion: KVC1 get buffer 262144"}));
}

TEST_F(Companion, EmptyUserDataIsSentAsAnEmptyText)
{
    LoadCompanion();
    const Guid wall = NewWall();
    KorvelUserData empty;
    EXPECT_EQ(vanteo::WriteElementUserData(Bytes(wall), empty), 0);
    EXPECT_EQ(Said("KVC1 set ").size(), 1u);
    EXPECT_NE(Said("KVC1 set ")[0].find(" data 0 bytes"), std::string::npos);
    UserData stored;
    EXPECT_EQ(GetElementUserData(wall, stored), 0);
    EXPECT_EQ(stored.bytes, "");
    EXPECT_EQ(stored.version, 1);
    EXPECT_EQ(stored.platformSign, 0x5757);
    EXPECT_EQ(stored.flags, 12);
}

TEST_F(Companion, AttributeAndModuleDataRoundTrips)
{
    LoadCompanion();
    KorvelUserData data;
    data.GetData("settings")->SetAttribute("a", "1");
    Attribute layer;
    layer.header.kind = AttributeKind_Layer;
    layer.header.name = u"Walls";
    ASSERT_EQ(CallUndoableCommand(u"Layer", [&] { return CreateAttribute(layer); }), 0);
    EXPECT_EQ(vanteo::WriteAttributeUserData(AttributeKind_Layer, layer.header.index, data), 0);
    KorvelUserData attributeBack;
    EXPECT_EQ(vanteo::ReadAttributeUserData(AttributeKind_Layer, layer.header.index, attributeBack), 0);
    EXPECT_EQ(Serialized(attributeBack), Serialized(data));
    EXPECT_EQ(vanteo::WriteModuleUserData(u"PROJECT_SETTINGS", data), 0);
    KorvelUserData back;
    EXPECT_EQ(vanteo::ReadModuleUserData(u"PROJECT_SETTINGS", back), 0);
    EXPECT_EQ(Serialized(back), Serialized(data));
    EXPECT_EQ(vanteo::WriteModuleData("plain text", u"worksheet"), 0);
    std::string text;
    EXPECT_EQ(vanteo::ReadModuleData(text, u"worksheet"), 0);
    EXPECT_EQ(text, "plain text");
    EXPECT_TRUE(vanteo::PingCompanion());
    EXPECT_EQ(vanteo::RunCompanionAnchorage(), 0);
    EXPECT_EQ(Said("companion: KVC7 interactive").size(), 1u);
    vanteo::CheckCompanionAvailable();
    EXPECT_TRUE(kvos::ui::Records().empty());
}

TEST_F(Companion, WithoutTheCompanionTheHostsCodeIsPassedOnAndThePresenceCheckWarns)
{
    control::NewProject();
    unsigned char guid[16] = {1, 2, 3};
    KorvelUserData data;
    data.GetData("x")->SetAttribute("y", "z");
    EXPECT_EQ(vanteo::ReadElementUserData(guid, data), APIERR_MODULNOTINSTALLED);
    EXPECT_TRUE(data.IsDefault());
    EXPECT_EQ(vanteo::WriteModuleData("t", u""), APIERR_MODULNOTINSTALLED);
    EXPECT_FALSE(vanteo::PingCompanion());
    vanteo::CheckCompanionAvailable();
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Ostrel.APX not available");
    EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST_F(Companion, TheBufferStopsGrowingAtSixtyFourMebibytes)
{
    vanteo::CommandParameterList list(true);
    EXPECT_EQ(list.BufferSize(), 65536u);
    EXPECT_EQ(list.Reserve(0, 100), 0);
    EXPECT_EQ(list.BufferSize(), 65536u);
    EXPECT_EQ(list.Reserve(vanteo::kResultDoesNotFit, 0), vanteo::kResultDoesNotFit);
    EXPECT_EQ(list.BufferSize(), 131072u);
    EXPECT_EQ(list.Reserve(5, 64u * 1024 * 1024), 5);
    EXPECT_EQ(list.BufferSize(), 64u * 1024 * 1024);
    EXPECT_EQ(list.Reserve(vanteo::kResultDoesNotFit, 0), APIERR_MEMFULL);
    // The error sticks: nothing else runs.
    EXPECT_FALSE(list.Init(0));
    EXPECT_EQ(list.Call(FourCC("KVC5")), APIERR_MEMFULL);
}

TEST_F(Companion, ParameterNamesAndTheAnnouncedList)
{
    EXPECT_EQ(vanteo::ParameterName("guid", -1), "guid");
    EXPECT_EQ(vanteo::ParameterName("guid", 0), "guid_0");
    EXPECT_EQ(vanteo::ParameterName("data", 12), "data_12");
    vanteo::CommandParameterList list(false);
    ASSERT_TRUE(list.Init(0x7fffffffLL + 5));
    ASSERT_TRUE(list.AddUniString("modul", u"Ščéne", -1));
}

TEST(SevenBitForm, AgreesWithAPythonReference)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const char* script = R"PY(
import json, sys
out = []
for h in sys.argv[1:]:
    b = bytes.fromhex(h)
    bits = "".join(format(x, "08b") for x in b)
    bits += "0" * (-len(bits) % 7)
    out.append([0x80 + int(bits[i:i + 7], 2) for i in range(0, len(bits), 7)])
print(json.dumps(out))
)PY";
    std::vector<std::string> inputs = {"",
                                       "00",
                                       "ff",
                                       "0102030405060708090a0b0c0d0e0f10",
                                       "ffffffffffffff",
                                       "00000000000000",
                                       "7f80017e81",
                                       "0123456789abcdef0123456789abcdef01"};
    const kvtest::ProcessResult r = servertest::Python(script, inputs);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value expected = kvtest::ParseJson(r.out);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string bytes;
        for (size_t k = 0; k + 1 < inputs[i].size(); k += 2)
            bytes.push_back(static_cast<char>(std::stoi(inputs[i].substr(k, 2), nullptr, 16)));
        const std::string form = vanteo::PackBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        ASSERT_EQ(form.size(), expected[static_cast<Json::ArrayIndex>(i)].size()) << inputs[i];
        for (size_t k = 0; k < form.size(); ++k)
            EXPECT_EQ(static_cast<unsigned char>(form[k]),
                      expected[static_cast<Json::ArrayIndex>(i)][static_cast<Json::ArrayIndex>(k)].asUInt())
                << inputs[i] << " at " << k;
        EXPECT_EQ(form.find('\0'), std::string::npos);
    }
    const unsigned char sixteen[16] = {};
    EXPECT_EQ(vanteo::PackBytes(sixteen, 16).size(), 19u);
    EXPECT_EQ(vanteo::PackBytes(sixteen, 7).size(), 8u);
}
