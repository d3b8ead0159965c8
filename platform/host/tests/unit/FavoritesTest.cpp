// Favourites: made, listed by type (with their elements, or the list alone),
// deleted, undone and redone, saved and read again.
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
    // The names of the type's favourites in the order the host lists them.
    static std::vector<std::string> Names(int32_t type)
    {
        std::vector<FavoriteEntry> entries;
        GetFavoriteEntriesByType(type, entries);
        std::vector<std::string> names;
        for (const FavoriteEntry& e : entries)
            names.push_back(ToUtf8(e.name));
        return names;
    }
    // What python3 reads as the file's "favorites": the names of a list in
    // its order, or the member as JSON ("absent" without it).
    static std::string FileFavorites(const std::string& path)
    {
        const kvtest::ProcessResult r =
            kvtest::Run({"python3", "-c",
                         "import json, sys\n"
                         "d = json.load(open(sys.argv[1]))\n"
                         "f = d.get('favorites')\n"
                         "print('absent' if 'favorites' not in d else\n"
                         "      ' '.join(x['name'] for x in f) if isinstance(f, list) else json.dumps(f))",
                         path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return kvtest::TrimNewlines(r.out);
    }
    // The sample house with its "favorites" member replaced (a JSON text).
    std::string SampleWith(const std::string& favorites) const
    {
        const std::string path = root_ / "with-favorites.json";
        const kvtest::ProcessResult r = kvtest::Run({"python3", "-c",
                                                     "import json, sys\n"
                                                     "d = json.load(open(sys.argv[1]))\n"
                                                     "d['favorites'] = json.loads(sys.argv[2])\n"
                                                     "json.dump(d, open(sys.argv[3], 'w'))",
                                                     Sample(), favorites, path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return path;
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

    ASSERT_EQ(CallUndoableCommand(u"Favourite",
                                  [] {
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

// A step that deletes from the middle and makes again: undo puts each back at
// its place, redo gives the step's order, a failed step leaves nothing.
TEST_F(Favorites, UndoAndRedoRestoreTheOrderOfADeletionAndARemaking)
{
    control::NewProject();
    Make(u"A", ElementType_Wall, {u"Root"});
    Make(u"B", ElementType_Slab, {});
    Make(u"C", ElementType_Wall, {});
    Make(u"D", ElementType_Wall, {});
    const Json::Value before = control::ProjectAsJson();
    ASSERT_EQ(CallUndoableCommand(u"Favourites",
                                  [] {
                                      Element wall;
                                      GetElementDefaults(ElementType_Wall, wall);
                                      if (int32_t rc = DeleteFavorite(u"B"))
                                          return rc;
                                      if (int32_t rc = DeleteFavorite(u"C"))
                                          return rc;
                                      if (int32_t rc = CreateFavorite(u"C", wall, {u"Again"}))
                                          return rc;
                                      return CreateFavorite(u"E", wall, {});
                                  }),
              NoError);
    const Json::Value after = control::ProjectAsJson();
    EXPECT_EQ(Names(ElementType_Wall), (std::vector<std::string>{"A", "D", "C", "E"}));
    EXPECT_TRUE(Names(ElementType_Slab).empty());
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(control::Undo(), NoError);
        EXPECT_EQ(control::ProjectAsJson(), before) << round;
        EXPECT_EQ(Names(ElementType_Wall), (std::vector<std::string>{"A", "C", "D"})) << round;
        EXPECT_EQ(Names(ElementType_Slab), std::vector<std::string>{"B"}) << round;
        Favorite c;
        ASSERT_EQ(GetFavorite(u"C", c), NoError);
        EXPECT_TRUE(c.folder.empty());
        EXPECT_EQ(DeleteFavorite(u"E"), APIERR_BADNAME); // found by name as the list is
        ASSERT_EQ(control::Redo(), NoError);
        EXPECT_EQ(control::ProjectAsJson(), after) << round;
        EXPECT_EQ(Names(ElementType_Wall), (std::vector<std::string>{"A", "D", "C", "E"})) << round;
        ASSERT_EQ(GetFavorite(u"C", c), NoError);
        EXPECT_EQ(c.folder, std::vector<std::u16string>{u"Again"});
    }

    EXPECT_NE(CallUndoableCommand(u"Fails",
                                  [] {
                                      Element slab;
                                      GetElementDefaults(ElementType_Slab, slab);
                                      DeleteFavorite(u"A");
                                      CreateFavorite(u"X", slab, {});
                                      return APIERR_GENERAL;
                                  }),
              NoError);
    EXPECT_EQ(control::ProjectAsJson(), after);
    EXPECT_EQ(Names(ElementType_Wall), (std::vector<std::string>{"A", "D", "C", "E"}));
    Favorite x;
    EXPECT_EQ(GetFavorite(u"X", x), APIERR_BADNAME);
    ASSERT_EQ(control::Undo(), NoError); // the failed step made no step of its own
    EXPECT_EQ(control::ProjectAsJson(), before);
}

// The file holds the list in the host's order; reading it gives that order
// again, and a project without favourites has no list.
TEST_F(Favorites, SavedAndReadAgainInTheirOrder)
{
    control::NewProject();
    std::string error;
    const std::string path = root_ / "favourites.json";
    ASSERT_EQ(control::SaveProject(path, error), NoError) << error;
    EXPECT_EQ(FileFavorites(path), "absent");
    EXPECT_EQ(DeleteFavorite(u"A"), APIERR_BADNAME); // changes nothing
    ASSERT_EQ(control::SaveProject(path, error), NoError) << error;
    EXPECT_EQ(FileFavorites(path), "absent");

    for (const char16_t* name : {u"A", u"B", u"C", u"D"})
        Make(name, ElementType_Wall, {u"Walls"});
    ASSERT_EQ(DeleteFavorite(u"B"), NoError);
    Make(u"B", ElementType_Slab, {});
    ASSERT_EQ(DeleteFavorite(u"C"), NoError);
    ASSERT_EQ(control::SaveProject(path, error), NoError) << error;
    EXPECT_EQ(FileFavorites(path), "A D B");
    const Json::Value saved = control::ProjectAsJson();

    control::NewProject();
    ASSERT_EQ(control::OpenProject(path, error), NoError) << error;
    EXPECT_EQ(control::ProjectAsJson(), saved);
    EXPECT_EQ(Names(ElementType_Wall), (std::vector<std::string>{"A", "D"}));
    Make(u"C", ElementType_Wall, {});
    ASSERT_EQ(DeleteFavorite(u"A"), NoError);
    EXPECT_EQ(Names(ElementType_Wall), (std::vector<std::string>{"D", "C"}));
    ASSERT_EQ(control::SaveProject(path, error), NoError) << error;
    EXPECT_EQ(FileFavorites(path), "D B C");

    for (const char16_t* name : {u"B", u"C", u"D"})
        ASSERT_EQ(DeleteFavorite(name), NoError);
    ASSERT_EQ(control::SaveProject(path, error), NoError) << error;
    EXPECT_EQ(FileFavorites(path), ""); // the list stays, empty
}

// A file may repeat a name (the first is found; deleting it finds the next)
// or hold a "favorites" that is no list (kept as it is until a favourite is
// made, and back again when that is undone).
TEST_F(Favorites, AFileThatRepeatsANameOrHoldsNoList)
{
    std::string error;
    ASSERT_EQ(control::OpenProject(SampleWith(R"([{"name": "Dup", "type": "wall", "folder": ["One"]},
                                                  {"name": "Other", "type": "wall", "folder": []},
                                                  {"name": "Dup", "type": "slab", "folder": ["Two"]}])"),
                                   error),
              NoError)
        << error;
    Favorite dup;
    ASSERT_EQ(GetFavorite(u"Dup", dup), NoError);
    EXPECT_EQ(dup.element.header.type, ElementType_Wall);
    EXPECT_EQ(Names(ElementType_Wall), (std::vector<std::string>{"Dup", "Other"}));
    Element e;
    ASSERT_EQ(GetElementDefaults(ElementType_Wall, e), NoError);
    ASSERT_EQ(DeleteFavorite(u"Dup"), NoError);
    ASSERT_EQ(GetFavorite(u"Dup", dup), NoError);
    EXPECT_EQ(dup.element.header.type, ElementType_Slab);
    EXPECT_EQ(dup.folder, std::vector<std::u16string>{u"Two"});
    EXPECT_EQ(CreateFavorite(u"Dup", e, {}), APIERR_NAMEALREADYUSED);
    ASSERT_EQ(DeleteFavorite(u"Dup"), NoError);
    EXPECT_EQ(DeleteFavorite(u"Dup"), APIERR_BADNAME);
    EXPECT_EQ(Names(ElementType_Wall), std::vector<std::string>{"Other"});

    const std::string path = root_ / "saved.json";
    ASSERT_EQ(control::OpenProject(SampleWith(R"({"kept": [1, 2]})"), error), NoError) << error;
    EXPECT_TRUE(Names(ElementType_Wall).empty());
    ASSERT_EQ(control::SaveProject(path, error), NoError) << error;
    EXPECT_EQ(FileFavorites(path), R"({"kept": [1, 2]})");
    ASSERT_EQ(CallUndoableCommand(u"Favourite", [&] { return CreateFavorite(u"New", e, {}); }), NoError);
    ASSERT_EQ(control::SaveProject(path, error), NoError) << error;
    EXPECT_EQ(FileFavorites(path), "New");
    ASSERT_EQ(control::Undo(), NoError);
    ASSERT_EQ(control::SaveProject(path, error), NoError) << error;
    EXPECT_EQ(FileFavorites(path), R"({"kept": [1, 2]})");
    ASSERT_EQ(control::Redo(), NoError);
    EXPECT_EQ(Names(ElementType_Wall), std::vector<std::string>{"New"});
}
