// Composites: creation and reuse, favourites, assignment to the selection.
#include "Catalogue/CatalogueRecords.h"
#include "Foundation/KVException.h"
#include "Import/ACAttributeCreator.h"
#include "ImportTestSupport.h"
#include "host/api/FavoritesApi.h"

using namespace importtest;
using vanteo::ACAttributeCreator;

namespace {

// Runs ACAttributeCreator against the host and checks both what it returns and what the host
// stores. Tests pass a CompositeStruct to CreateComposite, then read the return code, the name and
// report it fills in, and the host's attributes, favourites and elements. The index recorded in
// compositeIndices under the composite's id links creation to the later lookups. A fresh creator
// plays the part of a new import, because it starts without the recorded indices while the host
// project keeps its attributes. The companion has to be loaded before CreateComposite if user data
// and favourites are to be written.
class Composites : public ImportTest
{
protected:
    ACAttributeCreator creator;

    // The base fixture comes first, then the companion. Without the companion CreateComposite
    // still succeeds, but it reports missing user data and makes no favourites.
    void SetUp() override
    {
        ImportTest::SetUp();
        LoadCompanionWithLayer();
    }
    // Modules go before the base fixture, the reverse of SetUp. The test without the companion has
    // already unloaded them, so this call must also cope with nothing being loaded.
    void TearDown() override
    {
        kvhost::control::UnloadModules();
        ImportTest::TearDown();
    }

    // The id 7 is the key the tests use in compositeIndices. The skins add up to the total, 0.3 +
    // 0.1 = 0.4, and usage is a bit mask in which bit 1 stands for walls.
    static CompositeStruct Composite(const std::string& name, uint16_t usage)
    {
        CompositeStruct c;
        c.id = 7;
        c.name = name;
        c.usage = usage;
        c.totalThickness = 0.4;
        LayerStruct a;
        a.buildingMaterialIndex = 3;
        a.endFacePen = 2;
        a.skinFlags = 0;
        a.thickness = 0.3f;
        // The second skin keeps the pen and flags of the first and differs only in material and
        // thickness.
        LayerStruct b = a;
        b.buildingMaterialIndex = 4;
        b.thickness = 0.1f;
        c.layers = {a, b};
        LineLayerStruct line;
        line.lineType = 1;
        line.pen = 5;
        c.lineLayers = {line}; // fewer face lines than skins
        return c;
    }
    // Names keep their trailing blanks, which tell apart the favourites of one composite, so
    // callers compare them exactly.
    static std::vector<std::string> FavoriteNames(int32_t type)
    {
        std::vector<kvhost::Favorite> favorites;
        kvhost::GetFavoritesByType(type, favorites);
        std::vector<std::string> out;
        for (const auto& f : favorites)
            out.push_back(kvhost::ToUtf8(f.name));
        return out;
    }
    // The element is captured by reference, so the guid the host writes during CreateElement can
    // be returned after the step.
    static kvhost::Guid AddElement(int32_t type)
    {
        kvhost::Element e;
        kvhost::GetElementDefaults(type, e);
        e.header.type = type;
        InStep([&] { return kvhost::CreateElement(e); });
        return e.header.guid;
    }
};

TEST_F(Composites, CreatedWithPaddedLinesAndReusedOnTheSecondImport)
{
    // Material 3 is mapped and material 4 is not, so one composite exercises both outcomes of the
    // lookup.
    creator.buildingMaterialIndices[3] = 11;
    std::wstring name, report;
    CompositeStruct c = Composite("Wall 400", 1);
    EXPECT_EQ(creator.CreateComposite(c, name, report, 0), 0);
    EXPECT_EQ(name, L"Wall 400");
    EXPECT_EQ(report, L"");
    const int32_t index = creator.compositeIndices.at(7);
    kvhost::Attribute a;
    ASSERT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Composite, index, a), 0);
    ASSERT_EQ(a.fields["skins"].size(), 2u);
    EXPECT_EQ(a.fields["skins"][0]["building_material"].asInt(), 11); // through the cache
    EXPECT_EQ(a.fields["skins"][1]["building_material"].asInt(), 4);  // unknown: unchanged
    ASSERT_EQ(a.fields["lines"].size(), 3u);                          // skins + 1, padded with empty lines
    EXPECT_EQ(a.fields["lines"][0]["pen"].asInt(), 5);
    // Only the first line came from the input, with pen 5. The third is padding and has pen 0.
    EXPECT_EQ(a.fields["lines"][2]["pen"].asInt(), 0);
    std::vector<std::u16string> folder;
    kvhost::GetAttributeFolderPath(kvhost::AttributeKind_Composite, index, folder);
    EXPECT_EQ(folder, std::vector<std::u16string>{u"Korvel"});
    kvhost::UserData data;
    EXPECT_EQ(kvhost::GetAttributeUserData(kvhost::AttributeKind_Composite, index, data), 0);

    // A second import of the same catalogue reuses it.
    ACAttributeCreator again;
    // The same mapping as before is needed to offer the same definition; without it the first skin
    // would resolve to 3 and not 11.
    again.buildingMaterialIndices[3] = 11;
    std::wstring name2;
    // APIERR_ATTREXIST means reuse here, not failure: the name and the index are still filled in,
    // and the count below stays at one.
    EXPECT_EQ(again.CreateComposite(c, name2, report, 0), kvhost::APIERR_ATTREXIST);
    EXPECT_EQ(name2, L"Wall 400");
    EXPECT_EQ(again.compositeIndices.at(7), index);
    int32_t count = 0;
    kvhost::GetAttributeCount(kvhost::AttributeKind_Composite, count);
    EXPECT_EQ(count, 1);

    // A different composite of that name gets a numbered copy.
    CompositeStruct other = c;
    // 0.5 against the stored 0.4 makes the definition differ under the same name. The third
    // creator also has no material mapping, so its first skin resolves to 3.
    other.totalThickness = 0.5;
    ACAttributeCreator third;
    EXPECT_EQ(third.CreateComposite(other, name2, report, 0), 0);
    EXPECT_EQ(name2, L"Wall 400 (1)");
}

TEST_F(Composites, ReplaceIdModifiesThatComposite)
{
    std::wstring name, report;
    CompositeStruct first = Composite("Old", 1);
    ASSERT_EQ(creator.CreateComposite(first, name, report, 0), 0);
    const int32_t index = creator.compositeIndices.at(7);
    CompositeStruct replacing = Composite("New", 1);
    // The new id has no entry in compositeIndices, so only replaceId can lead to the existing
    // composite.
    replacing.id = 8;
    replacing.replaceId = index;
    EXPECT_EQ(creator.CreateComposite(replacing, name, report, 0), 0);
    kvhost::Attribute a;
    ASSERT_EQ(kvhost::GetAttribute(kvhost::AttributeKind_Composite, index, a), 0);
    EXPECT_EQ(a.header.name, u"New");
    // No composite has this index, so an error must come back; which one is left open.
    replacing.replaceId = 999;
    EXPECT_NE(creator.CreateComposite(replacing, name, report, 0), 0);
}

TEST_F(Composites, FavouritesPerUsageBitWithBlanksAndFolders)
{
    std::wstring name, report;
    // 5 | 2 is 7, which sets bits 1, 2 and 4. Those give a wall, a slab and a roof favourite,
    // while the shell's bit stays clear.
    CompositeStruct c = Composite("X", 5 | 2);
    c.addToFavorites = true;
    c.favoriteAttributes["favorite_slab_folder"] = L"\"Root\".\"Walls\".\"Outer\"";
    ASSERT_EQ(creator.CreateComposite(c, name, report, 0), 0);
    EXPECT_EQ(FavoriteNames(kvhost::ElementType_Wall), std::vector<std::string>{"X"});
    EXPECT_EQ(FavoriteNames(kvhost::ElementType_Slab), std::vector<std::string>{"X "});
    EXPECT_EQ(FavoriteNames(kvhost::ElementType_Roof), std::vector<std::string>{"X  "});
    EXPECT_TRUE(FavoriteNames(kvhost::ElementType_Shell).empty());
    kvhost::Favorite slab;
    // Favourites are found by name alone, whatever their type, so each further type adds one more
    // blank: "X", "X ", "X  ".
    ASSERT_EQ(kvhost::GetFavorite(u"X ", slab), 0);
    // The path is a row of quoted parts joined by dots. Its leading Root is dropped and the other
    // two become the folder.
    EXPECT_EQ(slab.folder, (std::vector<std::u16string>{u"Walls", u"Outer"}));
    EXPECT_EQ(slab.element.fields["structure"].asInt(), 1);
    EXPECT_EQ(slab.element.fields["composite"].asInt(), creator.compositeIndices.at(7));

    // Again: the favourites are deleted and made again, not doubled.
    ACAttributeCreator again;
    // With favourites requested the repeat returns 0, where the repeat without them returns
    // APIERR_ATTREXIST.
    EXPECT_EQ(again.CreateComposite(c, name, report, 0), 0);
    EXPECT_EQ(FavoriteNames(kvhost::ElementType_Wall), std::vector<std::string>{"X"});
    EXPECT_EQ(report, L"");

    // One the host keeps: the retry stops and the report says so.
    kvhost::control::KeepFavorite(u"X");
    ACAttributeCreator third;
    std::wstring report3;
    // The composite itself can be reused; the error comes from the favourite, whose name stays
    // taken because it could not be deleted.
    EXPECT_EQ(third.CreateComposite(c, name, report3, 0), kvhost::APIERR_NAMEALREADYUSED);
    EXPECT_EQ(report3, L"Could not set as favorite\n");
    kvhost::control::KeepFavorite(u"");
}

TEST_F(Composites, WithoutTheCompanionTheReportSaysSo)
{
    kvhost::control::UnloadModules();
    std::wstring name, report;
    CompositeStruct c = Composite("Y", 1);
    c.addToFavorites = true;
    // A missing companion does not fail the creation. It shows up only in the report, and the
    // favourite is skipped without a line of its own.
    EXPECT_EQ(creator.CreateComposite(c, name, report, 0), 0);
    EXPECT_EQ(report, L"Could not Update User Data - check Ostrel.apx\n");
    EXPECT_TRUE(FavoriteNames(kvhost::ElementType_Wall).empty());
}

TEST_F(Composites, AssignedToTheSelectedWallsOnly)
{
    std::wstring name, report;
    CompositeStruct c = Composite("Wall only", 1);
    int32_t count = 0;
    // The composite must have been created before it can be assigned, otherwise the result is -1.
    // An empty selection is no error and gives 0 with a count of 0.
    EXPECT_EQ(creator.AssignCompositeToSelection(c, name, count), -1); // not made yet
    ASSERT_EQ(creator.CreateComposite(c, name, report, 0), 0);
    EXPECT_EQ(creator.AssignCompositeToSelection(c, name, count), 0); // nothing selected
    EXPECT_EQ(count, 0);

    const kvhost::Guid w1 = AddElement(kvhost::ElementType_Wall);
    const kvhost::Guid w2 = AddElement(kvhost::ElementType_Wall);
    const kvhost::Guid slab = AddElement(kvhost::ElementType_Slab);
    const kvhost::Guid column = AddElement(kvhost::ElementType_Column);
    // The slab stands between the two walls, so skipping an unsuitable element must not end the
    // loop.
    ASSERT_EQ(kvhost::SetSelection({w1, slab, w2, column}), 0);
    EXPECT_EQ(creator.AssignCompositeToSelection(c, name, count), 0);
    // Four elements are selected, but usage 1 admits walls only, so two are changed and counted.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(name, L"Wall only");
    for (const kvhost::Guid& g : {w1, w2}) {
        kvhost::Element e;
        kvhost::GetElement(g, e);
        EXPECT_EQ(e.fields["structure"].asInt(), 1);
        EXPECT_EQ(e.fields["composite"].asInt(), creator.compositeIndices.at(7));
    }
    kvhost::Element s;
    kvhost::GetElement(slab, s);
    EXPECT_NE(s.fields["composite"].asInt(), creator.compositeIndices.at(7));
}

} // namespace
