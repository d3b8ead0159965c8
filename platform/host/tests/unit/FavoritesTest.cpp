// Favourites: made, listed by type (with their elements, or the list alone), deleted.
#include "HostTestSupport.h"
#include "host/api/FavoritesApi.h"

using namespace kvhost;

namespace {

class Favorites : public kvhosttest::HostTest
{
protected:
    static void Make(const std::u16string& name, int32_t type, const std::vector<std::u16string>& folder)
    {
        Element e;
        ASSERT_EQ(GetElementDefaults(type, e), NoError);
        ASSERT_EQ(CreateFavorite(name, e, folder), NoError);
    }
};

} // namespace

TEST_F(Favorites, TheListAloneGivesFoldersAndNamesInOrderUpToTheLimit)
{
    control::NewProject();
    Make(u"A", ElementType_Wall, {u"Root", u"Outer"});
    Make(u"B", ElementType_Slab, {});
    Make(u"C", ElementType_Wall, {u"Root"});
    std::vector<FavoriteEntry> entries;
    ASSERT_EQ(GetFavoriteEntriesByType(ElementType_Wall, entries), NoError);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, u"A");
    EXPECT_EQ(entries[0].folder, (std::vector<std::u16string>{u"Root", u"Outer"}));
    EXPECT_EQ(entries[1].name, u"C");
    ASSERT_EQ(GetFavoriteEntriesByType(ElementType_Wall, entries, 1), NoError);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, u"A");
    EXPECT_EQ(GetFavoriteEntriesByType(ElementType_Roof, entries), APIERR_BADPARS);
    EXPECT_TRUE(entries.empty());

    // The same order and folders as the full records give.
    std::vector<Favorite> full;
    ASSERT_EQ(GetFavoritesByType(ElementType_Wall, full), NoError);
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(full[1].name, u"C");
    EXPECT_EQ(full[1].folder, (std::vector<std::u16string>{u"Root"}));

    // A deleted favourite leaves the others in their order.
    ASSERT_EQ(DeleteFavorite(u"A"), NoError);
    Make(u"A", ElementType_Wall, {});
    ASSERT_EQ(GetFavoriteEntriesByType(ElementType_Wall, entries), NoError);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, u"C");
    EXPECT_EQ(entries[1].name, u"A");
    EXPECT_EQ(DeleteFavorite(u"A"), NoError);
    EXPECT_EQ(DeleteFavorite(u"A"), APIERR_BADNAME);
}

// A name is taken or free as the list is: after deletions from its middle,
// undo and redo, and in a new project.
TEST_F(Favorites, NamesFollowTheListThroughDeletionsUndoAndANewProject)
{
    control::NewProject();
    for (const char16_t* name : {u"A", u"B", u"C", u"D"})
        Make(name, ElementType_Wall, {});
    ASSERT_EQ(DeleteFavorite(u"B"), NoError);
    Element e;
    ASSERT_EQ(GetElementDefaults(ElementType_Wall, e), NoError);
    EXPECT_EQ(CreateFavorite(u"C", e, {}), APIERR_NAMEALREADYUSED);
    ASSERT_EQ(DeleteFavorite(u"C"), NoError);
    EXPECT_EQ(DeleteFavorite(u"C"), APIERR_BADNAME);
    ASSERT_EQ(DeleteFavorite(u"D"), NoError); // the last, found at its moved place
    Make(u"B", ElementType_Wall, {});
    std::vector<FavoriteEntry> entries;
    ASSERT_EQ(GetFavoriteEntriesByType(ElementType_Wall, entries), NoError);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, u"A");
    EXPECT_EQ(entries[1].name, u"B");

    ASSERT_EQ(CallUndoableCommand(u"Favourite", [] {
                  Element wall;
                  GetElementDefaults(ElementType_Wall, wall);
                  return CreateFavorite(u"E", wall, {});
              }),
              NoError);
    ASSERT_EQ(control::Undo(), NoError);
    EXPECT_EQ(DeleteFavorite(u"E"), APIERR_BADNAME);
    ASSERT_EQ(control::Redo(), NoError);
    EXPECT_EQ(CreateFavorite(u"E", e, {}), APIERR_NAMEALREADYUSED);
    control::NewProject();
    EXPECT_EQ(DeleteFavorite(u"A"), APIERR_BADNAME);
    EXPECT_EQ(CreateFavorite(u"A", e, {}), NoError);
}
