// The attribute creator: numbered names, reuse of identical attributes,
// category folders, pens, user data through the companion.
#include "Companion.h"
#include "Import/ACAttributeCreator.h"
#include "ImportTestSupport.h"
#include "UserData/KorvelUserData.h"

#include <cmath>
#include <limits>

using namespace importtest;
using vanteo::ACAttributeCreator;

namespace {

// Fixture with a creator whose caches are empty at the start of each test. The caches map a
// catalogue key to the index that the host gave the attribute.
class Attributes : public ImportTest
{
protected:
    ACAttributeCreator creator;

    // A fill kind whose "lines" field is compared.
    ACAttributeCreator::Kind FillKind(const std::string& name, int32_t key, int lines)
    {
        ACAttributeCreator::Kind kind;
        kind.function = "ACAttributeCreator::CreateFill";
        kind.nameLine = "CreateFill wchar name: {0}\n";
        kind.successLine = "AttributeCreator: Fill {0} successfully created\n";
        kind.errorLine = "AttributeCreator Error: fill {0} failed to create with {1}\n";
        kind.type = kvhost::AttributeKind_Fill;
        kind.headerIndex = key;
        // The result is written into the fixture's creator. A test that uses another creator has
        // to redirect this pointer.
        kind.cache = &creator.fillIndices;
        kind.key = key;
        kind.catalogueName = name;
        kind.reusedResult = kvhost::APIERR_ATTREXIST;
        // Captures the number by value, because the function object is used after FillKind has
        // returned.
        kind.fill = [lines](kvhost::Attribute& a) {
            a.fields["lines"] = lines;
            return 0;
        };
        // Compares the lines only, not name or index. Two fills of one name are therefore
        // different exactly when their lines differ, which decides between reuse and a new number.
        kind.equal = [](const kvhost::Attribute& existing, const kvhost::Attribute& made) {
            return existing.fields["lines"] == made.fields["lines"];
        };
        return kind;
    }
    // Creates the fill directly in the host, past the creator, so its caches know nothing of it.
    static void AddFill(const std::u16string& name, int lines)
    {
        kvhost::Attribute a;
        a.header.kind = kvhost::AttributeKind_Fill;
        a.header.name = name;
        a.fields["lines"] = lines;
        ASSERT_EQ(kvhost::CreateAttribute(a), 0);
    }
    static std::u16string FillName(int32_t index)
    {
        kvhost::Attribute a;
        kvhost::GetAttribute(kvhost::AttributeKind_Fill, index, a);
        return a.header.name;
    }
    static int32_t FillCount()
    {
        std::vector<int32_t> indices;
        kvhost::GetAttributeIndices(kvhost::AttributeKind_Fill, indices);
        return static_cast<int32_t>(indices.size());
    }
};

} // namespace

TEST_F(Attributes, ASecondFillOfTheSameNameGetsTheNextNumber)
{
    std::wstring name;
    // The three fills have 2, 3 and 4 lines, so no existing one matches and each call has to move
    // on to the next free name.
    ASSERT_EQ(creator.Create(FillKind("Brick", 1, 2), name, 0), 0);
    EXPECT_EQ(name, L"Brick");
    ASSERT_EQ(creator.Create(FillKind("Brick", 2, 3), name, 0), 0);
    EXPECT_EQ(name, L"Brick (1)");
    ASSERT_EQ(creator.Create(FillKind("Brick", 3, 4), name, 0), 0);
    EXPECT_EQ(name, L"Brick (2)"); // built on the catalogue name, never on a suffix
    EXPECT_EQ(FillName(creator.fillIndices.at(1)), u"Brick");
    EXPECT_EQ(FillName(creator.fillIndices.at(2)), u"Brick (1)");
    EXPECT_NE(creator.fillIndices.at(1), creator.fillIndices.at(2));
}

TEST_F(Attributes, AnIdenticalExistingAttributeIsReusedAndReportedAsExisting)
{
    // "Brick" is taken but has 1 line instead of 7, so the search goes on to "Brick (1)", which
    // matches and is reused.
    AddFill(u"Brick", 1);
    AddFill(u"Brick (1)", 7);
    std::wstring name;
    // The error code is the reusedResult set in FillKind and does not mean failure here: the name
    // and the cache entry are both filled in.
    EXPECT_EQ(creator.Create(FillKind("Brick", 5, 7), name, 0), kvhost::APIERR_ATTREXIST);
    EXPECT_EQ(name, L"Brick (1)");
    EXPECT_EQ(FillName(creator.fillIndices.at(5)), u"Brick (1)");
    EXPECT_EQ(FillCount(), 2); // nothing new
}

TEST_F(Attributes, ImportingTheSameCatalogueTwiceReusesEverything)
{
    std::wstring name;
    ASSERT_EQ(creator.Create(FillKind("Brick", 1, 2), name, 0), 0);
    ASSERT_EQ(creator.Create(FillKind("Stone", 2, 5), name, 0), 0);
    ACAttributeCreator second;
    auto brick = FillKind("Brick", 1, 2), stone = FillKind("Stone", 2, 5);
    // FillKind points to the first creator's cache. Without the redirection the second creator's
    // map would stay empty and the comparison below would fail.
    brick.cache = stone.cache = &second.fillIndices;
    EXPECT_EQ(second.Create(brick, name, 0), kvhost::APIERR_ATTREXIST);
    EXPECT_EQ(second.Create(stone, name, 0), kvhost::APIERR_ATTREXIST);
    // Equal maps mean that the same keys lead to the same host indices.
    EXPECT_EQ(second.fillIndices, creator.fillIndices);
    EXPECT_EQ(FillCount(), 2);
}

TEST_F(Attributes, TheCacheKeepsItsFirstEntry)
{
    std::wstring name;
    ASSERT_EQ(creator.Create(FillKind("A", 9, 1), name, 0), 0);
    // The second fill is created in the host as well, but key 9 is already in the cache and keeps
    // pointing to "A".
    ASSERT_EQ(creator.Create(FillKind("B", 9, 1), name, 0), 0);
    EXPECT_EQ(FillName(creator.fillIndices.at(9)), u"A");
}

TEST_F(Attributes, LongNamesAreCutSoTheNumberStillFits)
{
    const std::string longName(300, 'x');
    // Attempt 0 has no number, so the 300 characters are simply cut to 255 bytes.
    EXPECT_EQ(kvhost::ToUtf8(ACAttributeCreator::AttemptName(longName, 0)).size(), 255u);
    const std::string numbered = kvhost::ToUtf8(ACAttributeCreator::AttemptName(longName, 12));
    // The suffix takes 5 bytes, which leaves 250 for the name.
    EXPECT_EQ(numbered.size(), 255u);
    EXPECT_EQ(numbered.substr(numbered.size() - 5), " (12)");
    // Two-byte characters are never split.
    std::string wide;
    for (int i = 0; i < 200; ++i)
        wide += "\xC3\xA9"; // é
    const std::string cut = kvhost::ToUtf8(ACAttributeCreator::AttemptName(wide, 3));
    // The suffix " (3)" leaves 251 bytes, an odd number. Only 250 can be filled with two-byte
    // characters, so the result has 254 bytes and an exact 255 would be wrong.
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(cut.substr(cut.size() - 4), " (3)");
    EXPECT_EQ((cut.size() - 4) % 2, 0u);

    // Many attributes of one long name: each gets a number, all fit.
    std::wstring name;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(creator.Create(FillKind(longName, 100 + i, i), name, 0), 0);
    EXPECT_EQ(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), L" (2)");
}

TEST_F(Attributes, TheRetryEndsAfterAThousandNames)
{
    AddFill(u"Busy", 0);
    // Fills the plain name and each number below the limit. The line counts run from 0 upwards, so
    // the -1 used later matches none of them.
    for (int i = 1; i < vanteo::kMaxNameAttempts; ++i)
        AddFill(u"Busy (" + kvhost::ToHostString(std::to_string(i)) + u")", i);
    std::wstring name;
    EXPECT_EQ(creator.Create(FillKind("Busy", 1, -1), name, 0), kvhost::APIERR_ATTREXIST);
    EXPECT_EQ(name, L"Busy (999)");
    // The return code is the same as for a reused attribute. The empty cache shows that nothing
    // was found this time.
    EXPECT_TRUE(creator.fillIndices.empty());
}

TEST_F(Attributes, AModifyThatFailsIsReturnedWithoutRetry)
{
    auto kind = FillKind("Brick", 1, 2);
    kind.modify = true;
    // The modification goes to the index in the header, not to a name. Another number could not
    // help, so the name stays "Brick" and no fill is created instead.
    kind.headerIndex = 40; // no such fill
    std::wstring name;
    EXPECT_EQ(creator.Create(kind, name, 0), kvhost::APIERR_DELETED);
    EXPECT_EQ(name, L"Brick");
    EXPECT_EQ(FillCount(), 0);
}

TEST_F(Attributes, NaNEqualsNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With == a NaN is different even from itself, so this case needs its own treatment. The last
    // check shows that there is no tolerance: 1e-300 already differs from 0.
    EXPECT_TRUE(vanteo::SameValue(nan, nan));
    EXPECT_TRUE(vanteo::SameValue(1.5, 1.5));
    EXPECT_FALSE(vanteo::SameValue(nan, 1.0));
    EXPECT_FALSE(vanteo::SameValue(0.0, 1e-300));
}

TEST_F(Attributes, CategoriesBecomeFolderPaths)
{
    struct Case
    {
        std::string category;
        std::vector<std::u16string> path;
    } cases[] = {
        {"", {u"Korvel"}},
        {"Walls/Brick", {u"Walls", u"Brick"}},
        {"Roofs", {u"Roofs"}},
    };
    // The key also serves as the number in the name and as the line count, so no item can be taken
    // for an earlier one.
    int key = 1;
    for (const Case& c : cases) {
        auto kind = FillKind("Item " + std::to_string(key), key, key);
        // Turns the fill description into one for materials. Type and cache must change together,
        // or material indices would end up among the fills.
        kind.type = kvhost::AttributeKind_Material;
        kind.cache = &creator.materialIndices;
        kind.folder = true;
        kind.category = c.category;
        std::wstring name;
        ASSERT_EQ(creator.Create(kind, name, 0), 0);
        std::vector<std::u16string> path;
        // An empty category leads to the folder "Korvel"; otherwise each slash starts a new level.
        ASSERT_EQ(kvhost::GetAttributeFolderPath(kvhost::AttributeKind_Material, creator.materialIndices.at(key), path),
                  0);
        EXPECT_EQ(path, c.path) << c.category;
        ++key;
    }
    EXPECT_EQ(creator.GetMaterialIndex(2), creator.materialIndices.at(2));
    // A key that is not in the cache comes back unchanged.
    EXPECT_EQ(creator.GetMaterialIndex(77), 77);
}

// --- pens ---

TEST_F(Attributes, TheNearestPenKeepsTheEarlierOnATie)
{
    // All pens are made white first, so only the three coloured below can be nearest to the
    // colours asked for.
    kvhost::Attribute table = kvhost::control::StandardPenTable(u"Pens", kvhost::PenTable_InModel);
    for (Json::Value& pen : table.fields["pens"])
        pen["colour"] = Json::Value(Json::arrayValue), pen["colour"].append(1.0), pen["colour"].append(1.0),
        pen["colour"].append(1.0);
    // The list counts from 0 and the pens from 1, so positions 2 and 6 are pens 3 and 7. Both are
    // black and equally near, and the lower number wins.
    for (int i : {2, 6}) // pens 3 and 7
        for (int c = 0; c < 3; ++c)
            table.fields["pens"][i]["colour"][c] = 0.0;
    table.fields["pens"][10]["colour"][0] = 1.0, table.fields["pens"][10]["colour"][1] = 0.5,
    table.fields["pens"][10]["colour"][2] = 0.0;
    ASSERT_EQ(kvhost::CreateAttribute(table), 0);
    EXPECT_EQ(creator.FindNearestPen({0, 0, 0}), 3);
    EXPECT_EQ(creator.FindNearestPen({0.9, 0.45, 0.05}), 11);

    vanteo::PenTable pens;
    ASSERT_EQ(creator.GetPens(pens), 0);
    Json::Value json;
    ASSERT_EQ(creator.PensToJson(pens, json), 0);
    ASSERT_EQ(json.size(), 255u);
    EXPECT_EQ(json[10]["id"].asUInt(), 11u);
    EXPECT_EQ(json[10]["r"].asInt(), 255);
    // 0.5 x 255 = 127.5 is cut off to 127, not rounded.
    EXPECT_EQ(json[10]["g"].asInt(), 127);
    EXPECT_EQ(json[10]["b"].asInt(), 0);
    EXPECT_EQ(json[10]["descr"].asString(), "Pen 11");
    EXPECT_DOUBLE_EQ(json[10]["width"].asDouble(), 0.11);
    EXPECT_EQ(pens.name, L"Pens");
    EXPECT_TRUE(pens.firstUseFlag);
    EXPECT_FALSE(pens.secondUseFlag);
}

TEST_F(Attributes, ThePensAreThoseOfTheLastTableInUse)
{
    AddPenTable(u"First", kvhost::PenTable_InModel);
    kvhost::Attribute second = kvhost::control::StandardPenTable(u"Second", kvhost::PenTable_InModel);
    // Marks the first pen of this table, so the check below can recognise where the pens came
    // from.
    second.fields["pens"][0]["index"] = 200;
    ASSERT_EQ(kvhost::CreateAttribute(second), 0);
    AddPenTable(u"Layout only", kvhost::PenTable_InLayout);
    vanteo::PenTable pens;
    ASSERT_EQ(creator.GetPens(pens), 0);
    EXPECT_EQ(pens.name, L"Layout only"); // each delivery overwrites index, name and flags
    // The name is that of the layout table, but the pens are still those of "Second".
    EXPECT_EQ(pens.pens[0].index, 200);
    // The last of the 256 places stays empty, since a table has 255 pens.
    EXPECT_EQ(pens.pens[255].index, 0);
}

TEST_F(Attributes, WithoutAPenTableInUseEveryColourGivesPen82)
{
    for (const vanteo::PenColor& c : {vanteo::PenColor{0, 0, 0}, vanteo::PenColor{1, 1, 1}})
        EXPECT_EQ(creator.FindNearestPen(c), 82);
    // A table that is used only in layouts does not count for the search, so the answer is still
    // 82.
    AddPenTable(u"Layout only", kvhost::PenTable_InLayout);
    EXPECT_EQ(creator.FindNearestPen({0, 0, 0}), 82);
    vanteo::PenTable pens;
    ASSERT_EQ(creator.GetPens(pens), 0);
    Json::Value json;
    EXPECT_EQ(creator.PensToJson(pens, json), 0);
    // With no pens the result is an empty array, not a null value, and the call still succeeds.
    EXPECT_TRUE(json.isArray());
    EXPECT_EQ(json.size(), 0u);
}

// --- user data through the companion ---

TEST_F(Attributes, AttributeUserDataGoesThroughTheCompanion)
{
    // A failed ASSERT inside LoadCompanion would only leave that function; this wrapper ends the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(LoadCompanion());
    // The first fill of the project gets index 1, which the calls below use.
    AddFill(u"Brick", 1);
    KorvelUserData data;
    data.GetData("note")->SetAttribute("text", "kept");
    EXPECT_EQ(ACAttributeCreator::WriteAttributeUserData(kvhost::AttributeKind_Fill, 1, data), 0);
    KorvelUserData back;
    EXPECT_EQ(ACAttributeCreator::ReadAttributeUserData(kvhost::AttributeKind_Fill, 1, back), 0);
    std::string a, b;
    data.Serialize(a);
    back.Serialize(b);
    // The two objects are compared through their serialised text, which covers all their content
    // at once.
    EXPECT_EQ(a, b);
    kvhost::control::UnloadModules();
    // Without the companion the call fails and the data comes back empty.
    EXPECT_EQ(ACAttributeCreator::ReadAttributeUserData(kvhost::AttributeKind_Fill, 1, back),
              kvhost::APIERR_MODULNOTINSTALLED);
}
