// The elements of changed composites brought in line when the host announces
// the change (project event 128), with the companion module loaded.
#include "CompanionTestSupport.h"

#include "UserData/KorvelUserData.h"
#include "host/api/CompanionApi.h"
#include "host/api/PendingAttributes.h"

using namespace kvhost;
using namespace ostreltest;

namespace {

std::string CompositeDocument(const std::string& fireRating, const std::string& lastModified)
{
    const std::string xml = "<KorvelUserData version=\"1.0\"><Properties/><CustomProperties><IFC>"
                            "<IFCPropertySet><Name>Pset_WallCommon</Name>"
                            "<IFCProperty Type=\"SingleValue\"><Name>FireRating</Name>"
                            "<IFCValueType PrimitiveType=\"string\">IfcLabel</IFCValueType><NominalValue>" +
                            fireRating +
                            "</NominalValue></IFCProperty></IFCPropertySet></IFC></CustomProperties></KorvelUserData>";
    KorvelUserData doc;
    EXPECT_EQ(doc.ReadFromMemory(xml.c_str()), 0);
    if (!lastModified.empty())
        doc.GetProperties().SetUniquePropertyValue("LastModified", lastModified);
    std::string text;
    doc.Serialize(text);
    return text;
}

class CompositeResync : public CompanionTest
{
protected:
    void SetUp() override
    {
        CompanionTest::SetUp();
        control::Settings relaxed;
        relaxed.attributesNeedUndo = false;
        ASSERT_TRUE(control::SetSettings(relaxed));
        LoadOstrel();
        brick_ = Composite("Brick", CompositeDocument("REI60", "T1"));
        block_ = Composite("Block", CompositeDocument("REI30", "S1"));
        wall_ = NewElement(ElementType_Wall, brick_);
        slab_ = NewElement(ElementType_Slab, brick_);
        roof_ = NewElement(ElementType_Roof, brick_);
        other_ = NewElement(ElementType_Wall, block_);
    }

    int32_t Composite(const std::string& name, const std::string& document)
    {
        Attribute a;
        a.header.kind = AttributeKind_Composite;
        a.header.name = ToHostString(name);
        EXPECT_EQ(CreateAttribute(a), 0);
        Store(a.header.index, document);
        return a.header.index;
    }
    // New definitions, written as the main add-on writes them: through KVC2.
    static void Store(int32_t index, const std::string& document)
    {
        EXPECT_EQ(
            Call("KVC2", Params().Text("operation", "set").Int("type", 4).Int("index", index).Text("data", document)),
            0);
    }
    static std::u16string Fire(const Guid& g)
    {
        std::vector<IfcProperty> out;
        EXPECT_EQ(GetIfcProperties(g, false, out), 0);
        for (const auto& p : out)
            if (p.name == u"FireRating")
                return p.nominal.text;
        return u"<none>";
    }
    static int32_t Announce(int32_t kind, std::vector<int32_t> indices, const std::u16string& stamp)
    {
        return control::AnnounceAttributeChanges(PendingAttributes{kind, std::move(indices), stamp});
    }
    static size_t PendingCount()
    {
        PendingAttributes record;
        EXPECT_EQ(GetPendingAttributes(record), 0);
        return record.indices.size();
    }

    int32_t brick_ = 0, block_ = 0;
    Guid wall_, slab_, roof_, other_;
};

} // namespace

TEST_F(CompositeResync, TheElementsOfAChangedCompositeTakeItsNewDefinitionsInOneStep)
{
    ASSERT_EQ(Fire(wall_), u"REI60");
    ASSERT_EQ(Fire(other_), u"REI30");
    // The wall's value was set by hand: nobody is asked, the composite's wins.
    ASSERT_EQ(CallUndoableCommand(u"Edit property",
                                  [&] {
                                      std::vector<IfcProperty> out;
                                      GetIfcProperties(wall_, false, out);
                                      out.at(0).nominal.text = u"EI15";
                                      return SetIfcProperty(wall_, out.at(0));
                                  }),
              0);
    Store(brick_, CompositeDocument("REI90", "T2"));
    const size_t steps = control::UndoSteps().size();
    const size_t dialogs = Said("dialog").size();

    EXPECT_EQ(Announce(AttributeKind_Composite, {brick_}, u"T2"), 0);
    for (const Guid& g : {wall_, slab_, roof_})
        EXPECT_EQ(Fire(g), u"REI90");
    EXPECT_EQ(Fire(other_), u"REI30");
    EXPECT_EQ(Said("dialog").size(), dialogs);
    ASSERT_EQ(control::UndoSteps().size(), steps + 1);
    EXPECT_EQ(control::UndoSteps().back(), u"Sync Elements IFC parameters");
    EXPECT_EQ(PendingCount(), 0u); // used once

    // The event again, with the list used up: nothing more happens.
    EXPECT_EQ(control::FireProjectEvent(ProjectEvent_SettingsChanged), 0);
    EXPECT_EQ(control::UndoSteps().size(), steps + 1);

    ASSERT_EQ(control::Undo(), 0);
    EXPECT_EQ(Fire(wall_), u"EI15");
    EXPECT_EQ(Fire(slab_), u"REI60");
}

TEST_F(CompositeResync, AStaleOrForeignRecordChangesNothingAndIsUsedUpAllTheSame)
{
    Store(brick_, CompositeDocument("REI90", "T2"));
    Store(block_, CompositeDocument("REI120", "S2"));
    const size_t steps = control::UndoSteps().size();
    struct Case
    {
        const char* what;
        int32_t kind;
        std::vector<int32_t> indices;
        std::u16string stamp;
    };
    const Case cases[] = {
        {"the stamp of before the last change", AttributeKind_Composite, {brick_}, u"T1"},
        {"the first composite's stamp decides for all", AttributeKind_Composite, {block_, brick_}, u"T2"},
        {"no stamp", AttributeKind_Composite, {brick_}, u""},
        {"another kind of attribute", AttributeKind_Layer, {brick_}, u"T2"},
        {"an index no composite has", AttributeKind_Composite, {99}, u"T2"},
        {"an empty list", AttributeKind_Composite, {}, u"T2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Announce(c.kind, c.indices, c.stamp), 0) << c.what;
        EXPECT_EQ(Fire(wall_), u"REI60") << c.what;
        EXPECT_EQ(Fire(other_), u"REI30") << c.what;
        EXPECT_EQ(control::UndoSteps().size(), steps) << c.what;
        EXPECT_EQ(PendingCount(), 0u) << c.what;
    }
    // Both listed, the first one's stamp current: both composites' elements follow.
    EXPECT_EQ(Announce(AttributeKind_Composite, {block_, brick_}, u"S2"), 0);
    EXPECT_EQ(Fire(wall_), u"REI90");
    EXPECT_EQ(Fire(other_), u"REI120");
}

TEST_F(CompositeResync, TheHostAnnouncesNoChangeInsideAnUndoableCommand)
{
    Store(brick_, CompositeDocument("REI90", "T2"));
    EXPECT_EQ(CallUndoableCommand(u"Inside", [&] { return Announce(AttributeKind_Composite, {brick_}, u"T2"); }),
              APIERR_REFUSEDCMD);
    EXPECT_EQ(Fire(wall_), u"REI60");
    // An element that is off the synchronisation keeps its value through a resynchronisation.
    ASSERT_EQ(CallUndoableCommand(u"Off",
                                  [&] {
                                      UserData data;
                                      GetElementUserData(slab_, data);
                                      KorvelUserData doc;
                                      doc.ReadFromMemory(data.bytes.c_str());
                                      doc.GetData("IFCProperties")->SetAttribute("SyncFromAttributes", 0);
                                      doc.Serialize(data.bytes);
                                      return SetElementUserData(slab_, data);
                                  }),
              0);
    EXPECT_EQ(Announce(AttributeKind_Composite, {brick_}, u"T2"), 0);
    EXPECT_EQ(Fire(wall_), u"REI90");
    EXPECT_EQ(Fire(slab_), u"REI60");
}
