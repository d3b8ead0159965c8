// The companion module loaded by the stand-in host, called through the
// host's command channel: raw parameter lists, and the main add-on's own
// calls.
#include "CommandParams.h"
#include "CompanionTestSupport.h"

#include "Companion.h"
#include "UserData/KorvelUserData.h"
#include "host/api/ProjectEnvironment.h"

#include <cstring>

using namespace kvhost;
using namespace ostreltest;

namespace {

// The commands take a guid as one text parameter, packed from its 16 bytes.
std::string Packed(const Guid& g) { return ostrel::PackBytes(g.bytes.data(), g.bytes.size()); }

// Views the guid's bytes as an array of fixed length without copying them. The reference points
// into g, so it must not be kept beyond g's life.
const unsigned char (&Bytes(const Guid& g))[16]
{
    return *reinterpret_cast<const unsigned char(*)[16]>(g.bytes.data());
}

// Loads the module alone, without the sample project; the base class has to set up the host before
// that.
class Channel : public CompanionTest
{
protected:
    void SetUp() override
    {
        CompanionTest::SetUp();
        LoadOstrel();
    }
};

} // namespace

TEST_F(Channel, TheModuleOffersItsEightServicesInOrder)
{
    const auto modules = control::Modules();
    ASSERT_EQ(modules.size(), 1u);
    const control::ModuleInfo& m = modules[0];
    EXPECT_EQ(m.id.developer, 0x32345265u);
    EXPECT_EQ(m.id.local, 0x6DD5511Eu);
    EXPECT_EQ(m.addonType, AddonType_Preload);
    EXPECT_FALSE(m.addonName.empty());
    EXPECT_TRUE(m.initialized);
    EXPECT_EQ(m.initResult, 0);
    // The vectors are compared element by element, so the order counts as well. It is not the
    // numeric one: KVC5 comes second and KVC3 sixth.
    const std::vector<std::string> expected = {"KVC0 v2+", "KVC5 v2+", "KVC1 v2+", "KVC2 v2+",
                                               "KVC4 v2+", "KVC3 v2+", "KVC6 v2+", "KVC7 v2+"};
    EXPECT_EQ(m.services, expected);
    // One entry is expected in the whole list, so a second registration would fail here too.
    EXPECT_EQ(control::RegistrationCalls(), std::vector<std::string>{"Ostrel:null"});
    // Its embedded library lies beside it.
    std::string bytes;
    // These files must lie in the ETICS folder beside the module, the folder that KVC6 connects as
    // a library in a later test.
    EXPECT_TRUE(kvtest::FileExists(kvtest::BinPath("ETICS/ETICS_anchor.gsm")));
    EXPECT_TRUE(kvtest::FileExists(kvtest::BinPath("ETICS/footerkorvel_etics.png")));
}

// Stands outside the fixture because the fixture loads the module in its SetUp, while here the
// application kind has to be changed before loading.
TEST(ChannelEnvironment, AnotherApplicationKindIsDeclined)
{
    control::BindMainThread();
    control::Reset();
    control::Settings settings;
    settings.applicationKind = ApplicationKind_Viewer;
    ASSERT_TRUE(control::SetSettings(settings));
    const auto reports = control::LoadModules({kvtest::BinPath("Ostrel.so")});
    // A module that declines still gets its report, with loaded false and the type that says not
    // to register it.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].loaded);
    EXPECT_EQ(reports[0].addonType, AddonType_DontRegister);
    // The host's state is shared by the whole process, so the viewer setting is taken back for the
    // tests that follow.
    control::Reset();
    control::SetSettings(control::Settings{});
}

// A host that hands in no table gets an error, not a crash; a table is filled.
TEST_F(Channel, TheEntryTableExportWithAndWithoutATable) { EXPECT_TRUE(hosttest::ExportsItsEntryTable(OstrelPath())); }

// Objects: the companion keeps no IFC properties of theirs, so what it
// stores is exactly what it was given.
TEST_F(Channel, ElementUserDataSetGetAndTheOperationRules)
{
    const Guid wall = NewElement(ElementType_Object);
    Block answer(65536);
    // Nothing stored yet: the host's own code.
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "get").Text("guid", Packed(wall)), answer.get()),
              APIERR_NOUSERDATA);
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "set").Text("guid", Packed(wall)).Text("data", "<a/>")), 0);
    UserData stored;
    ASSERT_EQ(GetElementUserData(wall, stored), 0);
    // The frame the companion puts around a text: version 1, the sign "WW" (0x57 twice) and flags
    // 12. A get accepts no version above this one.
    EXPECT_EQ(stored.version, 1);
    EXPECT_EQ(stored.platformSign, 0x5757);
    EXPECT_EQ(stored.flags, 12);
    EXPECT_EQ(stored.bytes, "<a/>");
    ASSERT_EQ(Call("KVC1", Params().Text("operation", "get").Text("guid", Packed(wall)), answer.get()), 0);
    EXPECT_STREQ(answer.get(), "<a/>");

    // Unknown, missing and non-text operations change nothing.
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "delete").Text("guid", Packed(wall))), APIERR_BADPARS);
    // An operation of the wrong kind is answered like an unknown one, while a missing operation
    // has a code of its own, APIERR_BADNAME.
    EXPECT_EQ(Call("KVC1", Params().Int("operation", 1).Text("guid", Packed(wall)).Text("data", "x")), APIERR_BADPARS);
    EXPECT_EQ(Call("KVC1", Params().Text("guid", Packed(wall)).Text("data", "x")), APIERR_BADNAME);
    // A guid text one character too long stores nothing.
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "set").Text("guid", Packed(wall) + "\x80").Text("data", "x")), 1);
    // Missing data, data of another kind.
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "set").Text("guid", Packed(wall))), APIERR_BADNAME);
    // Code 2 stands for a parameter of the wrong kind, apart from the missing one in the line
    // before.
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "set").Text("guid", Packed(wall)).Int("data", 5)), 2);
    // Read directly from the host and not through the channel, so it shows what is stored after
    // all the refused calls.
    ASSERT_EQ(GetElementUserData(wall, stored), 0);
    EXPECT_EQ(stored.bytes, "<a/>");

    // The empty text is a record without bytes.
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "set").Text("guid", Packed(wall)).Text("data", "")), 0);
    ASSERT_EQ(GetElementUserData(wall, stored), 0);
    // Storing an empty text does not delete the record: the read succeeds, and the version is
    // still there.
    EXPECT_TRUE(stored.bytes.empty());
    EXPECT_EQ(stored.version, 1);

    // A record of a later version is not handed out.
    ASSERT_EQ(CallUndoableCommand(u"v2", [&] { return SetElementUserData(wall, UserData{2, 0x5757, 12, "<b/>"}); }), 0);
    // The record exists, so the answer is 3 for its version and not APIERR_NOUSERDATA.
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "get").Text("guid", Packed(wall)), answer.get()), 3);
    // An unknown element: the host's code.
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "get").Text("guid", Packed(NewGuid())), answer.get()),
              APIERR_BADID);
    // A get without a result block cannot hold its answer.
    ASSERT_EQ(Call("KVC1", Params().Text("operation", "set").Text("guid", Packed(wall)).Text("data", "<c/>")), 0);
    // The set just before replaced the version 2 record, which a get would refuse with 3, so only
    // the missing block is left to fail here.
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "get").Text("guid", Packed(wall))), ostrel::kResultDoesNotFit);
}

// Walks the sizes around the limit. A text of 70000 characters needs 70001 bytes with its NUL:
// 65536 is too small, 131072 is enough, and the last two blocks test the exact border.
TEST_F(Channel, AnAnswerThatDoesNotFitThenFitsInTheDoubledBlock)
{
    const Guid wall = NewElement(ElementType_Object);
    std::string big(70000, 'x');
    // A repeating alphabet shows a lost or shifted piece in the comparison, which a run of one
    // letter would hide as long as the length was right.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(Call("KVC1", Params().Text("operation", "set").Text("guid", Packed(wall)).Text("data", big)), 0);
    Block small(65536);
    std::memset(small.get(), 'Q', 65536);
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "get").Text("guid", Packed(wall)), small.get()),
              ostrel::kResultDoesNotFit);
    EXPECT_EQ(small.get()[0], 'Q'); // nothing written
    Block twice(131072);
    ASSERT_EQ(Call("KVC1", Params().Text("operation", "get").Text("guid", Packed(wall)), twice.get()), 0);
    EXPECT_EQ(std::string(twice.get()), big);
    // Index 70000 is the byte right after the text, where the terminating NUL must be.
    EXPECT_EQ(twice.get()[70000], 0);
    // Exactly the text and its NUL fit.
    Block exact(70001);
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "get").Text("guid", Packed(wall)), exact.get()), 0);
    // Room for all the characters but not for the NUL counts as not fitting, so a caller never
    // gets an unterminated text.
    Block oneShort(70000);
    EXPECT_EQ(Call("KVC1", Params().Text("operation", "get").Text("guid", Packed(wall)), oneShort.get()),
              ostrel::kResultDoesNotFit);
}

TEST_F(Channel, AttributeUserDataKindsAndIndexes)
{
    Attribute composite;
    composite.header.kind = AttributeKind_Composite;
    composite.header.name = u"Test composite";
    control::Settings relaxed;
    // With this off the composite can be made directly, without an undoable command around it.
    relaxed.attributesNeedUndo = false;
    ASSERT_TRUE(control::SetSettings(relaxed));
    ASSERT_EQ(CreateAttribute(composite), 0);
    // CreateAttribute fills in the index of the new attribute, and the calls below address the
    // composite by it.
    const int32_t index = composite.header.index;
    Block answer(65536);
    EXPECT_EQ(Call("KVC2", Params().Text("operation", "get").Int("type", 4).Int("index", index), answer.get()),
              APIERR_NOUSERDATA);
    ASSERT_EQ(Call("KVC2", Params().Text("operation", "set").Int("type", 4).Int("index", index).Text("data", "<x/>")),
              0);
    ASSERT_EQ(Call("KVC2", Params().Text("operation", "get").Int("type", 4).Int("index", index), answer.get()), 0);
    EXPECT_STREQ(answer.get(), "<x/>");
    UserData stored;
    ASSERT_EQ(GetAttributeUserData(4, index, stored), 0);
    EXPECT_EQ(stored.flags, 12);

    // One refused call per case. typeText and dataInt send a parameter in the wrong kind and
    // noIndex leaves one out; the remaining parameters are good, so each code has a single cause.
    struct Case
    {
        const char* what;
        int32_t expected;
        bool set;
        bool typeText;
        bool noIndex;
        int32_t idx;
        bool dataInt;
    };
    // 70000 and -40000 lie outside the signed 16-bit range. Narrowed unchecked, 70000 would become
    // 70000 - 65536 = 4464 and address another attribute. 999 does fit, but no composite has that
    // index, and the code is the same.
    const Case cases[] = {
        {"index past 16 bits", APIERR_BADINDEX, false, false, false, 70000, false},
        {"index past 16 bits (set)", APIERR_BADINDEX, true, false, false, 70000, false},
        {"negative past 16 bits", APIERR_BADINDEX, false, false, false, -40000, false},
        {"type as text", 2, false, true, false, index, false},
        {"type as text (set)", 2, true, true, false, index, false},
        {"data as integer", 2, true, false, false, index, true},
        {"no index", APIERR_BADNAME, false, false, true, index, false},
        {"unknown index", APIERR_BADINDEX, false, false, false, 999, false},
    };
    for (const Case& c : cases) {
        Params p;
        p.Text("operation", c.set ? "set" : "get");
        if (c.typeText)
            p.Text("type", "4");
        else
            p.Int("type", 4);
        if (!c.noIndex)
            p.Int("index", c.idx);
        // Only a set carries "data"; its text differs from the stored one, so a refused set that
        // wrote after all would show in the check after the loop.
        if (c.set) {
            if (c.dataInt)
                p.Int("data", 1);
            else
                p.Text("data", "<changed/>");
        }
        EXPECT_EQ(Call("KVC2", p, answer.get()), c.expected) << c.what;
    }
    ASSERT_EQ(GetAttributeUserData(4, index, stored), 0);
    EXPECT_EQ(stored.bytes, "<x/>");
}

TEST_F(Channel, ModuleDataNamedAndUnnamed)
{
    Block answer(65536);
    EXPECT_EQ(Call("KVC4", Params().Text("operation", "get").Text("modul", "projection"), answer.get()),
              APIERR_NOMODULEDATA);
    ASSERT_EQ(Call("KVC4", Params().Text("operation", "set").Text("modul", "projection").Text("data", "<p/>")), 0);
    // Stored after the named block on purpose: the gets below must find both, so the unnamed block
    // is one of its own and does not replace the other.
    ASSERT_EQ(Call("KVC4", Params().Text("operation", "set").Text("data", "<unnamed/>")), 0);
    ASSERT_EQ(Call("KVC4", Params().Text("operation", "get").Text("modul", "projection"), answer.get()), 0);
    EXPECT_STREQ(answer.get(), "<p/>");
    ASSERT_EQ(Call("KVC4", Params().Text("operation", "get"), answer.get()), 0);
    EXPECT_STREQ(answer.get(), "<unnamed/>");
    // A name that is not a text addresses the unnamed block.
    ASSERT_EQ(Call("KVC4", Params().Text("operation", "get").Int("modul", 3), answer.get()), 0);
    EXPECT_STREQ(answer.get(), "<unnamed/>");
    // A wrong kind is forgiven for the name but not for the data, which gives 2 here and
    // APIERR_BADNAME when it is missing.
    EXPECT_EQ(Call("KVC4", Params().Text("operation", "set").Text("modul", "projection").Int("data", 1)), 2);
    EXPECT_EQ(Call("KVC4", Params().Text("operation", "set").Text("modul", "projection")), APIERR_BADNAME);
    EXPECT_EQ(Call("KVC4", Params().Text("operation", "put").Text("modul", "projection").Text("data", "x")),
              APIERR_BADPARS);
    // The blocks are the companion's own, in the project.
    const Json::Value project = control::ProjectAsJson();
    // Searches the whole project as text, so this shows only that the name is kept there, not
    // where or in what form.
    EXPECT_NE(project.toStyledString().find("projection"), std::string::npos);
}

TEST_F(Channel, IdentityKeepInMemoryAndKeepAlive)
{
    EXPECT_EQ(Call("KVC0", Params()
                               .Int("addon_id", 5)
                               .Text("addon_name", "Vanteos")
                               .Text("server_url", "https://s/")
                               .Text("addon_brand", "B1")),
              0);
    // The same id may announce itself again under another name, and the next call shows that no
    // parameter is required.
    EXPECT_EQ(Call("KVC0", Params().Int("addon_id", 5).Text("addon_name", "Vanteos 2")), 0);
    EXPECT_EQ(Call("KVC0", Params()), 0);
    // KVC5 ignores a parameter it does not know, unlike KVC3 below, which answers 3.
    EXPECT_EQ(Call("KVC5", Params().Int("anything", 1)), 0);
    EXPECT_TRUE(control::Modules()[0].keptInMemory);
    // KVC3: lets go first, then meets a parameter it does not know.
    EXPECT_EQ(Call("KVC3", Params().Int("keepInMemory", 0).Int("other", 1)), 3);
    // The effect stays although the call returned 3, so an error from KVC3 does not mean that
    // nothing was changed.
    EXPECT_FALSE(control::Modules()[0].keptInMemory);
    EXPECT_EQ(Call("KVC3", Params().Text("keepInMemory", "1")), 2);
    EXPECT_EQ(Call("KVC3", Params().Int("keepInMemory", 1)), 0);
    // The call with the text "1" was refused with 2; it is the integer 1 that turns the flag on
    // again.
    EXPECT_TRUE(control::Modules()[0].keptInMemory);
    EXPECT_EQ(Call("KVC3", Params()), 0);
    // KVC7's frame (its operations: AnchorageTest).
    EXPECT_EQ(Call("KVC7", Params().Text("operation", "interactive")), 0);
    // An unknown operation and one of the wrong kind share a code, and a missing one has another,
    // the same rule as for KVC1.
    EXPECT_EQ(Call("KVC7", Params().Text("operation", "other")), APIERR_BADPARS);
    EXPECT_EQ(Call("KVC7", Params().Int("operation", 1)), APIERR_BADPARS);
    EXPECT_EQ(Call("KVC7", Params()), APIERR_BADNAME);
    // KVC6 connects the embedded library folder once.
    EXPECT_EQ(Call("KVC6", Params()), 0);
    // The second call finds the folder connected and adds no entry, yet it succeeds and reports
    // again. That is why one library but two reports are expected below.
    EXPECT_EQ(Call("KVC6", Params()), 0);
    std::vector<LibraryRecord> libraries;
    ASSERT_EQ(GetLibraries(libraries), 0);
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(ToUtf8(libraries[0].name), "KorvelCommon");
    EXPECT_EQ(ToUtf8(libraries[0].location), kvtest::BinPath("ETICS"));
    EXPECT_EQ(Said("report: OK lib is connected.").size(), 2u);
}

TEST_F(Channel, TheMainAddOnsOwnCalls)
{
    // Presence check, as the main add-on makes it.
    EXPECT_TRUE(vanteo::PingCompanion());

    const Guid wall = NewElement(ElementType_Object);
    KorvelUserData data;
    // 204800 characters, more than either of the 65536 and 131072 byte blocks used above, so the
    // round trip works only if these calls can handle an answer of that size.
    std::string big(200 * 1024, 'y');
    data.GetData("note")->SetAttribute("text", big.c_str());
    data.GetProperties().SetUniquePropertyValue("Colour", "red");
    ASSERT_EQ(vanteo::WriteElementUserData(Bytes(wall), data), 0);
    KorvelUserData back;
    ASSERT_EQ(vanteo::ReadElementUserData(Bytes(wall), back), 0);
    std::string a, b;
    // Comparing the serialized forms covers the data entry and the property together, without
    // naming each one.
    data.Serialize(a);
    back.Serialize(b);
    EXPECT_EQ(a, b);

    KorvelUserData module;
    module.GetProperties().SetUniquePropertyValue("DEFAULT_IFC_SYNC_OP", 3);
    ASSERT_EQ(vanteo::WriteModuleUserData(u"PROJECT_SETTINGS", module), 0);
    KorvelUserData moduleBack;
    ASSERT_EQ(vanteo::ReadModuleUserData(u"PROJECT_SETTINGS", moduleBack), 0);
    // The default of 0 differs from the stored 3, so a property lost on the way would show.
    EXPECT_EQ(moduleBack.GetProperties().GetUniquePropertyValue("DEFAULT_IFC_SYNC_OP", 0), 3);
    std::string text;
    // The host's code for an absent block must come through unchanged, since it lets a caller tell
    // "nothing stored yet" from a real failure.
    EXPECT_EQ(vanteo::ReadModuleData(text, u"never stored"), APIERR_NOMODULEDATA);
}
