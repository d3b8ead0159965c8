// IFC properties of elements kept in step with their composites by the
// companion module loaded into the stand-in host.
#include "CompanionTestSupport.h"

#include "UserData/KorvelUserData.h"
#include "host/api/CompanionApi.h"

#include <tinyxml.h>

using namespace kvhost;
using namespace ostreltest;

namespace {

std::string CompositeDocument(const std::string& fireRating, bool withEnumeration = false)
{
    std::string ifc =
        "<IFC><IFCPropertySet><Name>Pset_WallCommon</Name>"
        "<IFCProperty Type=\"SingleValue\"><Name>IsExternal</Name>"
        "<IFCValueType "
        "PrimitiveType=\"boolean\">IfcBoolean</IFCValueType><NominalValue>true</NominalValue></IFCProperty>"
        "<IFCProperty Type=\"SingleValue\"><Name>FireRating</Name>"
        "<IFCValueType PrimitiveType=\"string\">IfcLabel</IFCValueType><NominalValue>" +
        fireRating + "</NominalValue></IFCProperty>";
    if (withEnumeration)
        ifc += "<IFCProperty Type=\"EnumeratedValue\"><Name>Status</Name>"
               "<IFCValueType PrimitiveType=\"string\">IfcLabel</IFCValueType>"
               "<EnumerationValue>NEW</EnumerationValue><EnumerationValue>EXISTING</EnumerationValue></IFCProperty>";
    ifc += "</IFCPropertySet></IFC>";
    return "<KorvelUserData version=\"1.0\"><Properties/><CustomProperties>" + ifc +
           "</CustomProperties></KorvelUserData>";
}

class Sync : public CompanionTest
{
protected:
    void SetUp() override
    {
        CompanionTest::SetUp();
        control::Settings relaxed;
        relaxed.attributesNeedUndo = false;
        ASSERT_TRUE(control::SetSettings(relaxed));
        LoadOstrel();
    }

    int32_t Composite(const std::string& name, const std::string& document)
    {
        Attribute a;
        a.header.kind = AttributeKind_Composite;
        a.header.name = ToHostString(name);
        EXPECT_EQ(CreateAttribute(a), 0);
        // Stored as the main add-on stores it: through KVC2.
        EXPECT_EQ(
            Call("KVC2",
                 Params().Text("operation", "set").Int("type", 4).Int("index", a.header.index).Text("data", document)),
            0);
        return a.header.index;
    }

    static std::vector<IfcProperty> Properties(const Guid& g)
    {
        std::vector<IfcProperty> out;
        EXPECT_EQ(GetIfcProperties(g, false, out), 0);
        return out;
    }
    static std::u16string Value(const Guid& g, const std::u16string& name)
    {
        for (const auto& p : Properties(g))
            if (p.name == name)
                return p.nominal.text;
        return u"<none>";
    }
    static bool Has(const Guid& g, const std::u16string& name)
    {
        for (const auto& p : Properties(g))
            if (p.name == name)
                return true;
        return false;
    }
    static KorvelUserData State(const Guid& g)
    {
        KorvelUserData doc;
        UserData data;
        if (GetElementUserData(g, data) == 0)
            doc.ReadFromMemory(data.bytes.c_str());
        return doc;
    }
    static int Flag(const Guid& g, const char* key)
    {
        KorvelUserData doc = State(g);
        TiXmlElement* section = doc.GetData("IFCProperties");
        KorvelXMLUniqueProperties flags(section);
        return flags.GetUniquePropertyValue(key, -1);
    }
    static int Synced(const Guid& g)
    {
        return State(g).GetProperties().GetUniquePropertyValue("IFCSyncedComposite", -7);
    }

    // A hand edit of one property value, outside the companion.
    static void HandEdit(const Guid& g, const std::u16string& name, const std::u16string& value)
    {
        ASSERT_EQ(CallUndoableCommand(u"Edit property",
                                      [&] {
                                          for (auto p : Properties(g))
                                              if (p.name == name) {
                                                  p.nominal.text = value;
                                                  return SetIfcProperty(g, p);
                                              }
                                          return static_cast<int32_t>(APIERR_BADNAME);
                                      }),
                  0);
    }
    // A change event for the element (its user data written again as it is),
    // after an optional change of its composite.
    static void Change(const Guid& g, int32_t newComposite = 0)
    {
        ASSERT_EQ(CallUndoableCommand(u"Change",
                                      [&] {
                                          if (newComposite) {
                                              Element e;
                                              GetElement(g, e);
                                              e.fields["composite"] = newComposite;
                                              if (int32_t rc = ChangeElement(e))
                                                  return rc;
                                          }
                                          UserData data;
                                          if (int32_t rc = GetElementUserData(g, data))
                                              return rc;
                                          return SetElementUserData(g, data);
                                      }),
                  0);
    }
    static size_t Dialogs() { return Said("dialog").size(); }
};

constexpr const char* kFire = "Pset_WallCommon::FireRating";
constexpr const char* kExternal = "Pset_WallCommon::IsExternal";

} // namespace

TEST_F(Sync, ANewWallGetsTheCompositesPropertiesAndOneUndoRemovesBoth)
{
    const int32_t c = Composite("Brick", CompositeDocument("REI60"));
    const size_t dialogs = Dialogs();
    const Guid wall = NewElement(ElementType_Wall, c);
    EXPECT_EQ(Value(wall, u"FireRating"), u"REI60");
    EXPECT_TRUE(Has(wall, u"IsExternal"));
    EXPECT_EQ(Flag(wall, kFire), 1);
    EXPECT_EQ(Flag(wall, kExternal), 1);
    EXPECT_EQ(Synced(wall), c);
    EXPECT_EQ(Dialogs(), dialogs); // nothing asked for a new element
    // The companion's changes joined the step that made the wall.
    EXPECT_EQ(control::UndoSteps().back(), u"New element");
    ASSERT_EQ(control::Undo(), 0);
    Element gone;
    EXPECT_EQ(GetElement(wall, gone), APIERR_BADID);
    ASSERT_EQ(control::Redo(), 0);
    EXPECT_EQ(Value(wall, u"FireRating"), u"REI60");
    EXPECT_EQ(Flag(wall, kFire), 1);
}

TEST_F(Sync, AHandEditThenAChangeAsksFirst)
{
    const int32_t c = Composite("Brick", CompositeDocument("REI60"));
    const Guid keep = NewElement(ElementType_Wall, c);
    const Guid leave = NewElement(ElementType_Wall, c);
    HandEdit(keep, u"FireRating", u"REI30");
    HandEdit(leave, u"FireRating", u"REI30");

    control::QueueAnswer("Keep synchronised");
    Change(keep);
    EXPECT_EQ(control::PendingAnswers(), 0u);
    EXPECT_EQ(Value(keep, u"FireRating"), u"REI60");
    EXPECT_EQ(Flag(keep, kFire), 1);

    control::QueueAnswer("Desynchronise");
    Change(leave);
    EXPECT_EQ(control::PendingAnswers(), 0u);
    EXPECT_EQ(Value(leave, u"FireRating"), u"REI30");
    EXPECT_EQ(Flag(leave, kFire), 0);
    EXPECT_EQ(Flag(leave, kExternal), 1);

    // Closed without an answer: nothing decided, nothing stored.
    HandEdit(keep, u"FireRating", u"REI15");
    const std::string before = [&] {
        UserData d;
        GetElementUserData(keep, d);
        return d.bytes;
    }();
    Change(keep);
    UserData after;
    ASSERT_EQ(GetElementUserData(keep, after), 0);
    EXPECT_EQ(after.bytes, before);
    EXPECT_EQ(Value(keep, u"FireRating"), u"REI15");
}

TEST_F(Sync, ACompositeChangeAsksPerPropertyAndRemembers)
{
    const int32_t c1 = Composite("Brick", CompositeDocument("REI60"));
    const int32_t c2 = Composite("Concrete", CompositeDocument("REI90", true));
    const Guid wall = NewElement(ElementType_Wall, c1);
    control::QueueAnswer("Derive;check=1"); // and remember it
    Change(wall, c2);
    EXPECT_EQ(control::PendingAnswers(), 0u);
    EXPECT_EQ(Value(wall, u"FireRating"), u"REI90");
    EXPECT_EQ(Synced(wall), c2);
    EXPECT_EQ(Flag(wall, kFire), 1);
    // The enumerated property is written with no values.
    bool sawStatus = false;
    for (const auto& p : Properties(wall))
        if (p.name == u"Status") {
            sawStatus = true;
            EXPECT_EQ(p.kind, 3);
            EXPECT_TRUE(p.selected.empty());
            EXPECT_TRUE(p.possible.empty());
        }
    EXPECT_TRUE(sawStatus);
    // The choice became the project's default.
    Block answer(65536);
    ASSERT_EQ(Call("KVC4", Params().Text("operation", "get").Text("modul", "PROJECT_SETTINGS"), answer.get()), 0);
    KorvelUserData settings;
    ASSERT_EQ(settings.ReadFromMemory(answer.get()), 0);
    EXPECT_EQ(settings.GetProperties().GetUniquePropertyValue("DEFAULT_IFC_SYNC_OP", 0), 3);
}

TEST_F(Sync, DesynchronisedByDefaultKeepsTheElementsValue)
{
    ASSERT_EQ(Call("KVC4", Params()
                               .Text("operation", "set")
                               .Text("modul", "PROJECT_SETTINGS")
                               .Text("data", "<KorvelUserData version=\"1.0\"><Properties><Unique>"
                                             "<DEFAULT_IFC_SYNC_OP>4</DEFAULT_IFC_SYNC_OP></Unique></Properties>"
                                             "</KorvelUserData>")),
              0);
    const int32_t c1 = Composite("Brick", CompositeDocument("REI60"));
    const int32_t c2 = Composite("Concrete", CompositeDocument("REI90"));
    const Guid wall = NewElement(ElementType_Wall, c1);
    ASSERT_EQ(Value(wall, u"FireRating"), u"REI60");
    Change(wall, c2);
    // The differing property keeps the element's own value, desynchronised.
    EXPECT_EQ(Value(wall, u"FireRating"), u"REI60");
    EXPECT_EQ(Flag(wall, kFire), 0);
    EXPECT_EQ(Flag(wall, kExternal), 1);
    EXPECT_EQ(Synced(wall), c2);
}

TEST_F(Sync, SwitchedOffElementsAndElementsWithoutComposite)
{
    const int32_t c = Composite("Brick", CompositeDocument("REI60"));
    const Guid wall = NewElement(ElementType_Wall, c);
    // Switched off: never touched.
    KorvelUserData off = State(wall);
    off.GetData("IFCProperties")->SetAttribute("SyncFromAttributes", 0);
    std::string text;
    off.Serialize(text);
    ASSERT_EQ(CallUndoableCommand(u"Off", [&] { return SetElementUserData(wall, UserData{1, 0x5757, 12, text}); }), 0);
    HandEdit(wall, u"FireRating", u"REI30");
    Change(wall);
    UserData stored;
    ASSERT_EQ(GetElementUserData(wall, stored), 0);
    EXPECT_EQ(stored.bytes, text);
    EXPECT_EQ(Value(wall, u"FireRating"), u"REI30");

    // A column with flags from an earlier time loses what was synchronised.
    const Guid column = NewElement(ElementType_Column);
    ASSERT_EQ(Synced(column), 0);
    ASSERT_EQ(CallUndoableCommand(u"Old flags",
                                  [&] {
                                      IfcProperty p;
                                      p.set = u"Pset_WallCommon";
                                      p.name = u"FireRating";
                                      p.nominal.text = u"REI60";
                                      p.nominal.valueType = u"IfcLabel";
                                      if (int32_t rc = SetIfcProperty(column, p))
                                          return rc;
                                      KorvelUserData doc = State(column);
                                      doc.GetProperties().SetUniquePropertyValue("IFCSyncedComposite", c);
                                      KorvelXMLUniqueProperties flags(doc.GetData("IFCProperties"));
                                      flags.SetUniquePropertyValue(kFire, 1);
                                      std::string t;
                                      doc.Serialize(t);
                                      return SetElementUserData(column, UserData{1, 0x5757, 12, t});
                                  }),
              0);
    Change(column);
    EXPECT_FALSE(Has(column, u"FireRating"));
    EXPECT_EQ(Synced(column), 0);
    EXPECT_EQ(Flag(column, kFire), -1);
}
