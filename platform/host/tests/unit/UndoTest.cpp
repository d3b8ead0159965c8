// Undo steps: changes only inside them, snapshots restored, element events.
#include "HostTestSupport.h"
#include "host/api/Classification.h"
#include "host/api/Drawing.h"
#include "host/api/ElementsApi.h"

#include <stdexcept>

using namespace kvhost;
using namespace kvhosttest;
namespace ctl = kvhost::control;

namespace {

// Opens the sample project before a test, which is where the numbers below come from, such as 10
// walls or 3.0 as a wall's height. The tests change it through CallUndoableCommand or an add-on's
// menu command, move back and forth with ctl::Undo and ctl::Redo, and compare the whole project as
// JSON. Two tests start from ctl::NewProject instead, since they need a project without the
// sample's attributes.
class UndoTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        std::string error;
        ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError) << error;
    }

    // Uses EXPECT because the ASSERT macros return without a value and so do not compile in a
    // function that returns one. After a failed call the count is still returned, and the test
    // goes on.
    static size_t Count(int32_t type)
    {
        std::vector<Guid> guids;
        EXPECT_EQ(GetElementList(type, guids), NoError);
        return guids.size();
    }
};

} // namespace

TEST_F(UndoTest, ChangesOutsideAnUndoStepAreRefused)
{
    Element wall;
    // The defaults make a wall that could be created as it is, which the last part of this test
    // does. The refusal here is therefore about the missing step and not about the record.
    ASSERT_EQ(GetElementDefaults(ElementType_Wall, wall), NoError);
    EXPECT_EQ(CreateElement(wall), APIERR_NEEDSUNDOSCOPE);
    std::vector<Guid> walls;
    GetElementList(ElementType_Wall, walls);
    Element existing;
    ASSERT_EQ(GetElement(walls[0], existing), NoError);
    EXPECT_EQ(ChangeElement(existing), APIERR_NEEDSUNDOSCOPE);
    EXPECT_EQ(DeleteElements({walls[0]}), APIERR_NEEDSUNDOSCOPE);
    EXPECT_EQ(SetElementUserData(walls[0], UserData{1, 0x5757, 12, "x"}), APIERR_NEEDSUNDOSCOPE);
    Attribute layer;
    layer.header.kind = AttributeKind_Layer;
    layer.header.name = u"New layer";
    EXPECT_EQ(CreateAttribute(layer), APIERR_NEEDSUNDOSCOPE);
    // Still the sample's 10 walls: neither the refused creation nor the refused deletion had an
    // effect.
    EXPECT_EQ(Count(ElementType_Wall), 10u);

    // The settings relax attributes alone, or everything.
    ctl::Settings s;
    // Lifts the rule for attributes alone: the same layer now goes through, while creating a wall
    // is still refused two lines further down.
    s.attributesNeedUndo = false;
    ctl::SetSettings(s);
    EXPECT_EQ(CreateAttribute(layer), NoError);
    // CreateAttribute writes the index it has given into the caller's record.
    EXPECT_EQ(layer.header.index, 4);
    EXPECT_EQ(CreateElement(wall), APIERR_NEEDSUNDOSCOPE);
    // With strictUndo off, elements can be changed outside a step too.
    s.strictUndo = false;
    ctl::SetSettings(s);
    EXPECT_EQ(CreateElement(wall), NoError);
    // The layer and the wall were made outside any step, so there is nothing here that could be
    // undone.
    EXPECT_TRUE(ctl::UndoSteps().empty());
}

TEST_F(UndoTest, AModuleChangingOutsideAStepIsRefused)
{
    ASSERT_TRUE(ctl::LoadModules({Addon("KvTestAddonA")})[0].loaded);
    ASSERT_EQ(ctl::SelectMenu(32501, 1), NoError);
    // The menu command itself succeeds. The code that the add-on got from its refused call is
    // visible only in the report it writes.
    EXPECT_TRUE(HasReport("A: create outside undo answered " + std::to_string(APIERR_NEEDSUNDOSCOPE)));
    ASSERT_EQ(ctl::SelectMenu(32501, 3), NoError);
    // A step cannot be opened inside another. The inner call is refused with APIERR_NESTING, and
    // the outer step still ends with 0.
    EXPECT_TRUE(HasReport("A: nested undo answered " + std::to_string(APIERR_NESTING) + ", outer 0"));
}

TEST_F(UndoTest, UndoAndRedoRestoreTheProjectAndTellTheObserver)
{
    ASSERT_TRUE(ctl::LoadModules({Addon("KvTestAddonA")})[0].loaded);
    // Taken after the add-on is loaded, so that the comparisons cover the menu command's change
    // and nothing that came with loading.
    const Json::Value before = ctl::ProjectAsJson();
    ASSERT_EQ(ctl::SelectMenu(32500, 1), NoError);
    EXPECT_EQ(ctl::UndoSteps(), std::vector<std::u16string>{u"Add a wall"});
    // The sample's 10 walls and the one the add-on has added.
    EXPECT_EQ(Count(ElementType_Wall), 11u);
    EXPECT_TRUE(HasReport("A: new element wall"));
    const Json::Value after = ctl::ProjectAsJson();
    std::vector<Guid> walls;
    GetElementList(ElementType_Wall, walls);
    // Relies on GetElementList giving the newest element last. The guid is kept as text because
    // the add-on's reports about undo and redo end with it.
    const std::string added = walls.back().ToText();

    ASSERT_EQ(ctl::Undo(), NoError);
    // Compares the whole project and not just the number of walls, so any trace left by the undone
    // step would show.
    EXPECT_EQ(ctl::ProjectAsJson(), before);
    EXPECT_TRUE(HasReport("A: element undone " + added));
    EXPECT_EQ(ctl::RedoSteps(), std::vector<std::u16string>{u"Add a wall"});
    // There was a single step and it has been undone. Undo and redo answer the same code when they
    // have nothing left to do.
    EXPECT_EQ(ctl::Undo(), APIERR_UNDOEMPTY);

    ASSERT_EQ(ctl::Redo(), NoError);
    // Redo must bring back the same wall with the same guid; a wall made anew under another guid
    // would differ here.
    EXPECT_EQ(ctl::ProjectAsJson(), after);
    EXPECT_TRUE(HasReport("A: element redone " + added));
    EXPECT_EQ(ctl::Redo(), APIERR_UNDOEMPTY);

    // A new step forgets what could be redone.
    ASSERT_EQ(ctl::Undo(), NoError);
    // The undo just before puts the step back on the redo list. Without it the list would be empty
    // here in any case, since the redo above had used the step up.
    ASSERT_EQ(ctl::SelectMenu(32500, 1), NoError);
    EXPECT_TRUE(ctl::RedoSteps().empty());
}

TEST_F(UndoTest, AFailingStepLeavesNothingBehind)
{
    ASSERT_TRUE(ctl::LoadModules({Addon("KvTestAddonA")})[0].loaded);
    const Json::Value before = ctl::ProjectAsJson();
    // This item adds a wall and then lets its step end with APIERR_CANCEL. SelectMenu still
    // answers NoError, so the outcome of the step has to be read from the add-on's report.
    ASSERT_EQ(ctl::SelectMenu(32500, 2), NoError);
    EXPECT_TRUE(HasReport("A: add wall answered " + std::to_string(APIERR_CANCEL)));
    EXPECT_FALSE(HasReport("A: new element wall")); // nobody hears of a change that did not stay
    EXPECT_EQ(ctl::ProjectAsJson(), before);
    EXPECT_TRUE(ctl::UndoSteps().empty());

    // The return type is written out because the body has no return statement, and the compiler
    // would otherwise deduce void.
    int32_t rc = CallUndoableCommand(u"Throws", []() -> int32_t {
        Element slab;
        GetElementDefaults(ElementType_Slab, slab);
        CreateElement(slab);
        throw std::runtime_error("boom");
    });
    // The exception does not reach the caller: CallUndoableCommand turns it into an error code.
    EXPECT_EQ(rc, APIERR_COMMANDFAILED);
    // The slab was created before the throw, so it has to be taken back just as the cancelled wall
    // was.
    EXPECT_EQ(ctl::ProjectAsJson(), before);
}

TEST_F(UndoTest, OneStepPerCommandAndNoneForNoChange)
{
    std::vector<Guid> walls;
    GetElementList(ElementType_Wall, walls);
    EXPECT_EQ(CallUndoableCommand(u"Read only",
                                  [&] {
                                      Element e;
                                      return GetElement(walls[0], e);
                                  }),
              NoError);
    // A step that only reads succeeds but is not recorded; otherwise the user would meet an undo
    // that does nothing.
    EXPECT_TRUE(ctl::UndoSteps().empty());

    EXPECT_EQ(CallUndoableCommand(u"Modify elements",
                                  [&] {
                                      for (const Guid& g : walls) {
                                          Element e;
                                          // NoError is 0, so the condition holds for an error code
                                          // alone. Returning that code from the body makes the
                                          // whole step fail, and a failed step is rolled back.
                                          if (int32_t rc = GetElement(g, e))
                                              return rc;
                                          e.fields["height"] = 2.5;
                                          if (int32_t rc = ChangeElement(e))
                                              return rc;
                                      }
                                      // The first wall has just been changed and is now deleted in
                                      // the same step, so the undo has to bring it back and also
                                      // restore its height.
                                      return DeleteElements({walls[0]});
                                  }),
              NoError);
    EXPECT_EQ(ctl::UndoSteps(), std::vector<std::u16string>{u"Modify elements"});
    // Ten changes and a deletion make one step, and the deletion leaves 10 - 1 = 9 walls.
    EXPECT_EQ(Count(ElementType_Wall), 9u);
    ASSERT_EQ(ctl::Undo(), NoError);
    Element e;
    ASSERT_EQ(GetElement(walls[1], e), NoError);
    // The step had set 2.5, and one undo gives back the 3.0 of the sample. Both numbers are exact
    // as doubles, so comparing for equality is sound.
    EXPECT_EQ(e.fields["height"].asDouble(), 3.0);
    EXPECT_EQ(Count(ElementType_Wall), 10u);
}

TEST_F(UndoTest, ElementAndAttributeRecordsAreChecked)
{
    std::vector<Guid> walls;
    GetElementList(ElementType_Wall, walls);
    // The checks run inside a step, as outside one the changing calls would answer
    // APIERR_NEEDSUNDOSCOPE before the record mattered. The expected refusals are checked within
    // the body, which itself returns NoError.
    EXPECT_EQ(CallUndoableCommand(u"Checks",
                                  [&] {
                                      Element e;
                                      EXPECT_EQ(GetElementDefaults(999, e), APIERR_BADELEMENTTYPE);
                                      GetElementDefaults(ElementType_Wall, e);
                                      // From here the record has one fault at a time: a story that
                                      // does not exist, then a layer that does not exist, then a
                                      // guid already in use. Each is put right before the next is
                                      // set, so that every code can be tied to its cause.
                                      e.header.story = 7;
                                      EXPECT_EQ(CreateElement(e), APIERR_INVALFLOOR);
                                      e.header.story = 0;
                                      e.header.layer = 99;
                                      EXPECT_EQ(CreateElement(e), APIERR_BADINDEX);
                                      e.header.layer = 1;
                                      e.header.guid = walls[0];
                                      EXPECT_EQ(CreateElement(e), APIERR_BADID);
                                      Element slab;
                                      GetElement(walls[1], slab);
                                      // The record carries the guid of a wall but claims to be a
                                      // slab. An element cannot change its type, so the change is
                                      // refused.
                                      slab.header.type = ElementType_Slab;
                                      EXPECT_EQ(ChangeElement(slab), APIERR_BADELEMENTTYPE);
                                      // One guid is known and one is new. The call is refused as a
                                      // whole: had the known wall been deleted, a step would have
                                      // been recorded, and the list at the end would not be empty.
                                      EXPECT_EQ(DeleteElements({walls[0], NewGuid()}), APIERR_BADID);

                                      Attribute fill;
                                      fill.header.kind = AttributeKind_Fill;
                                      fill.header.name = u"Brick";
                                      EXPECT_EQ(CreateAttribute(fill), APIERR_ATTREXIST);
                                      // When the name is taken, the record receives the index of
                                      // the attribute that has it, so a caller can go on with the
                                      // existing one.
                                      EXPECT_EQ(fill.header.index, 3);
                                      int32_t index = 0;
                                      EXPECT_EQ(SearchAttribute(AttributeKind_Fill, u"Insulation", index), NoError);
                                      EXPECT_EQ(index, 4);
                                      EXPECT_EQ(SearchAttribute(AttributeKind_Fill, u"Nope", index), APIERR_BADNAME);
                                      // For a known kind, an index without an attribute answers
                                      // APIERR_DELETED; an unknown kind answers APIERR_BADID.
                                      EXPECT_EQ(GetAttribute(AttributeKind_Fill, 77, fill), APIERR_DELETED);
                                      EXPECT_EQ(GetAttribute(77, 1, fill), APIERR_BADID);
                                      UserData d;
                                      // The wall exists but carries no data, which has a code of
                                      // its own, different from that for an unknown guid.
                                      EXPECT_EQ(GetElementUserData(walls[0], d), APIERR_NOUSERDATA);
                                      EXPECT_EQ(GetAttributeUserData(AttributeKind_Fill, 3, d), APIERR_NOUSERDATA);
                                      return NoError;
                                  }),
              NoError);
    // The step ended with the call above, so changes are refused again.
    EXPECT_EQ(DeleteElements({walls[0]}), APIERR_NEEDSUNDOSCOPE);
    EXPECT_TRUE(ctl::UndoSteps().empty()); // all refused: nothing changed
}

TEST_F(UndoTest, EveryKindOfChangeInOneStepUndoesAndRedoesExactly)
{
    std::vector<Guid> walls, doors;
    GetElementList(ElementType_Wall, walls);
    GetElementList(ElementType_Door, doors);
    // The step below uses walls[0], walls[1] and doors[0], so their presence is made sure of
    // before they are indexed.
    ASSERT_GE(walls.size(), 2u);
    ASSERT_FALSE(doors.empty());
    const Json::Value before = ctl::ProjectAsJson();
    ASSERT_EQ(
        CallUndoableCommand(
            u"Everything",
            [&]() -> int32_t {
                Element slab;
                GetElementDefaults(ElementType_Slab, slab);
                // The body ends at the first refused call, so a single failure shows up as the
                // code of the whole step and not as a puzzling difference between two projects
                // later on.
                if (int32_t rc = CreateElement(slab))
                    return rc;
                Element wall;
                GetElement(walls[0], wall);
                wall.fields["height"] = 4.25;
                if (int32_t rc = ChangeElement(wall))
                    return rc;
                // Changed twice: the step keeps what it was before the first change.
                wall.fields["height"] = 5.5;
                // The height goes from the sample's value to 4.25 and then to 5.5. An undo that
                // kept the state before the latest change would stop at 4.25; it has to return to
                // the sample's value, and a redo to 5.5.
                if (int32_t rc = ChangeElement(wall))
                    return rc;
                // This wall gets user data but no change to its fields, so the undo has to cover
                // data that is set without ChangeElement.
                if (int32_t rc = SetElementUserData(walls[1], UserData{1, 0x5757, 0, "note"}))
                    return rc;
                if (int32_t rc = DeleteElements({doors[0]}))
                    return rc;
                Attribute layer;
                layer.header.kind = AttributeKind_Layer;
                layer.header.name = u"Made in the step";
                if (int32_t rc = CreateAttribute(layer))
                    return rc;
                Attribute fill;
                if (int32_t rc = GetAttribute(AttributeKind_Fill, 1, fill))
                    return rc;
                fill.header.name = u"Renamed fill";
                if (int32_t rc = ModifyAttribute(fill))
                    return rc;
                // An attribute of another kind than the one renamed above, changed through its
                // user data alone.
                if (int32_t rc = SetAttributeUserData(AttributeKind_BuildingMaterial, 1, UserData{1, 0x5757, 0, "bm"}))
                    return rc;
                if (int32_t rc = DeleteAttribute(AttributeKind_ZoneCategory, 2))
                    return rc;
                return SetProjectInfoEntry(u"Made by", u"the step");
            }),
        NoError);
    const Json::Value after = ctl::ProjectAsJson();
    // Without a difference between the two states, the comparisons below would pass even if undo
    // and redo did nothing.
    ASSERT_NE(after, before);
    // The second round shows that undoing and redoing a step does not use up or alter what it has
    // recorded.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(ctl::Undo(), NoError);
        EXPECT_EQ(ctl::ProjectAsJson(), before) << round;
        ASSERT_EQ(ctl::Redo(), NoError);
        EXPECT_EQ(ctl::ProjectAsJson(), after) << round;
    }

    // A second step on top: undoing both goes back to the start, redoing both to the end.
    ASSERT_EQ(CallUndoableCommand(u"Second",
                                  [&] {
                                      Element wall;
                                      GetElement(walls[0], wall);
                                      // The same wall as in the first step, now from 5.5 to 1.0.
                                      // Undoing this step must stop at 5.5, which belongs to the
                                      // state after the first step, and not go back to the
                                      // sample's height.
                                      wall.fields["height"] = 1.0;
                                      return ChangeElement(wall);
                                  }),
              NoError);
    const Json::Value last = ctl::ProjectAsJson();
    ASSERT_EQ(ctl::Undo(), NoError);
    EXPECT_EQ(ctl::ProjectAsJson(), after);
    ASSERT_EQ(ctl::Undo(), NoError);
    EXPECT_EQ(ctl::ProjectAsJson(), before);
    ASSERT_EQ(ctl::Redo(), NoError);
    // Steps come back in the order in which they were made, so the wall ends at 1.0 as the later
    // step left it.
    ASSERT_EQ(ctl::Redo(), NoError);
    EXPECT_EQ(ctl::ProjectAsJson(), last);
}

TEST_F(UndoTest, AnAttributeKindTheStepStartsIsGoneAgainAfterTheUndo)
{
    // A new project has no building material yet, so the step creates the first attribute of its
    // kind.
    ctl::NewProject();
    const Json::Value before = ctl::ProjectAsJson();
    ASSERT_EQ(CallUndoableCommand(u"First material",
                                  [] {
                                      Attribute material;
                                      material.header.kind = AttributeKind_BuildingMaterial;
                                      material.header.name = u"Brick";
                                      return CreateAttribute(material);
                                  }),
              NoError);
    const Json::Value after = ctl::ProjectAsJson();
    ASSERT_EQ(ctl::Undo(), NoError);
    // An empty list for the kind, left behind by the undo, would already make the two JSON values
    // differ.
    EXPECT_EQ(ctl::ProjectAsJson(), before);
    int32_t index = 0;
    // The lookup by name has to follow the undo as well, not just the stored attributes.
    EXPECT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Brick", index), APIERR_BADNAME);
    ASSERT_EQ(ctl::Redo(), NoError);
    EXPECT_EQ(ctl::ProjectAsJson(), after);
    ASSERT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Brick", index), NoError);
    // The first index of a kind is 1, and the redo gives the material the same index again.
    EXPECT_EQ(index, 1);
}

TEST_F(UndoTest, TheCompletedRecordFollowsEachChangeUndoAndRedo)
{
    std::vector<Guid> walls;
    GetElementList(ElementType_Wall, walls);
    Element record;
    ASSERT_EQ(GetElementRecord(walls[0], record), NoError);
    // The height is read from the project instead of being written down here, so this test does
    // not depend on the sample's value.
    const double height = record.fields["height"].asDouble();
    // Completed: keys the plain element may lack are there.
    EXPECT_TRUE(record.fields.isMember("slant_alpha"));
    EXPECT_TRUE(record.fields.isMember("thickness_end"));

    // Asks for the record anew at every call. A completed record that was kept from before a
    // change, an undo or a redo would be noticed by its old height.
    auto heightNow = [&] {
        Element e;
        EXPECT_EQ(GetElementRecord(walls[0], e), NoError);
        return e.fields["height"].asDouble();
    };
    ASSERT_EQ(CallUndoableCommand(u"Taller",
                                  [&] {
                                      Element e;
                                      GetElement(walls[0], e);
                                      // The checks compute height + 1 in the same way, so the
                                      // doubles can be compared for equality.
                                      e.fields["height"] = height + 1;
                                      return ChangeElement(e);
                                  }),
              NoError);
    EXPECT_EQ(heightNow(), height + 1);
    ASSERT_EQ(ctl::Undo(), NoError);
    EXPECT_EQ(heightNow(), height);
    ASSERT_EQ(ctl::Redo(), NoError);
    EXPECT_EQ(heightNow(), height + 1);
    // An empty guid names no element and is refused like any unknown one.
    EXPECT_EQ(GetElementRecord(Guid{}, record), APIERR_BADID);
}

// Names and guids are found again after a rename, a deletion, undo and redo,
// and in a new project.
TEST_F(UndoTest, AttributesAreFoundByNameAndGuidThroughEveryChange)
{
    ctl::NewProject();
    Attribute brick, stone;
    brick.header.kind = stone.header.kind = AttributeKind_BuildingMaterial;
    brick.header.name = u"Brick";
    stone.header.name = u"Stone";
    ASSERT_EQ(CallUndoableCommand(u"Materials",
                                  [&] {
                                      // Both records are captured by reference, so the guids and
                                      // indexes given on creation stay in brick and stone for the
                                      // rest of the test. The second material is made only if the
                                      // first call returned 0.
                                      const int32_t rc = CreateAttribute(brick);
                                      return rc ? rc : CreateAttribute(stone);
                                  }),
              NoError);
    int32_t index = 0;
    ASSERT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Stone", index), NoError);
    EXPECT_EQ(index, stone.header.index);

    // Renamed: the old name is free, the new one taken.
    ASSERT_EQ(CallUndoableCommand(u"Rename",
                                  [&] {
                                      // The copy keeps the guid and index, so ModifyAttribute
                                      // changes the existing material and not another. brick
                                      // itself goes on holding the old name, but its guid and
                                      // index remain valid.
                                      Attribute renamed = brick;
                                      renamed.header.name = u"Clay";
                                      return ModifyAttribute(renamed);
                                  }),
              NoError);
    EXPECT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Brick", index), APIERR_BADNAME);
    ASSERT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Clay", index), NoError);
    EXPECT_EQ(index, brick.header.index);
    Attribute clash = stone;
    clash.header.name = u"Clay";
    // The code the body returns comes out of CallUndoableCommand. As a failed step is not
    // recorded, this one and the next do not count among the steps undone below.
    EXPECT_EQ(CallUndoableCommand(u"Clash", [&] { return ModifyAttribute(clash); }), APIERR_NAMEALREADYUSED);
    Attribute again;
    again.header.kind = AttributeKind_BuildingMaterial;
    again.header.name = u"Clay";
    // Modifying and creating answer a taken name with different codes: APIERR_NAMEALREADYUSED
    // above, APIERR_ATTREXIST here. Creating also hands back the index of the material that has
    // the name.
    EXPECT_EQ(CallUndoableCommand(u"Again", [&] { return CreateAttribute(again); }), APIERR_ATTREXIST);
    EXPECT_EQ(again.header.index, brick.header.index);

    // Moved by guid into a folder, also after the rename.
    AttributeFolder folder;
    folder.kind = AttributeKind_BuildingMaterial;
    folder.path = {u"Walls"};
    ASSERT_EQ(CallUndoableCommand(u"Folder",
                                  [&] {
                                      CreateAttributeFolder(folder);
                                      return MoveAttributesAndFolders({}, {brick.header.guid}, folder);
                                  }),
              NoError);
    std::vector<std::u16string> path;
    ASSERT_EQ(GetAttributeFolderPath(AttributeKind_BuildingMaterial, brick.header.index, path), NoError);
    EXPECT_EQ(path, folder.path);

    // Undone twice: the name is back, then the rename is gone again.
    ASSERT_EQ(ctl::Undo(), NoError);
    // The recorded steps are Materials, Rename and Folder. The first undo takes back Folder and
    // this one Rename, so the material is called Brick again while it still exists.
    ASSERT_EQ(ctl::Undo(), NoError);
    ASSERT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Brick", index), NoError);
    EXPECT_EQ(index, brick.header.index);
    EXPECT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Clay", index), APIERR_BADNAME);
    ASSERT_EQ(ctl::Redo(), NoError);
    // One redo brings back Rename alone; the folder step is still waiting to be redone.
    EXPECT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Brick", index), APIERR_BADNAME);

    // Deleted, and a new project: nothing of it is found.
    ASSERT_EQ(CallUndoableCommand(u"Delete", [&] { return DeleteAttribute(stone.header.kind, stone.header.index); }),
              NoError);
    // Looking up a name must not lead to an entry whose attribute has been deleted.
    EXPECT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Stone", index), APIERR_BADNAME);
    AttributeFolder root;
    root.kind = AttributeKind_BuildingMaterial;
    // The guid of the deleted stone must not be found either. The same move succeeds for brick
    // right after, so the refusal is due to the guid and not to the folder.
    EXPECT_EQ(CallUndoableCommand(u"Move", [&] { return MoveAttributesAndFolders({}, {stone.header.guid}, root); }),
              APIERR_BADID);
    EXPECT_EQ(CallUndoableCommand(u"Move", [&] { return MoveAttributesAndFolders({}, {brick.header.guid}, root); }),
              NoError);
    ctl::NewProject();
    // Clay was in use up to the last step of the old project. Names remembered from there must not
    // be found in the new one.
    EXPECT_EQ(SearchAttribute(AttributeKind_BuildingMaterial, u"Clay", index), APIERR_BADNAME);
}

// Looking up classifications and properties, also by the calls that change
// an attribute's entries, leaves the project as it was: no member made, no
// step of its own, and a step that sets a value undoes to the state before.
TEST_F(UndoTest, LookingUpClassificationsAndPropertiesChangesNothing)
{
    const Json::Value opened = ctl::ProjectAsJson();
    const Guid unknown = NewGuid();
    // The lookups run inside a step, where writing is allowed. If one of them made an empty entry
    // for the unknown guid, it would go through unnoticed and turn up as a recorded step.
    ASSERT_EQ(CallUndoableCommand(u"Look",
                                  [&] {
                                      PropertyGroup group{unknown, u"", u""};
                                      std::vector<PropertyDefinition> definitions;
                                      PropertyDefinition definition;
                                      definition.guid = unknown;
                                      ClassificationItem item;
                                      item.guid = unknown;
                                      PropertyValue value;
                                      value.definition = unknown;
                                      // Evaluation stops at the first call that answers something
                                      // else than APIERR_BADID. The body then returns
                                      // APIERR_GENERAL, which makes the step fail. The last two
                                      // calls would change fill 1 if the guid were known.
                                      const bool allUnknown =
                                          GetPropertyGroup(group) == APIERR_BADID &&
                                          GetPropertyDefinitions(unknown, definitions) == APIERR_BADID &&
                                          GetPropertyDefinition(definition) == APIERR_BADID &&
                                          GetClassificationItem(item) == APIERR_BADID &&
                                          SetAttributeProperty(AttributeKind_Fill, 1, value) == APIERR_BADID &&
                                          AddClassificationItemToAttribute(AttributeKind_Fill, 1, unknown) ==
                                              APIERR_BADID;
                                      return allUnknown ? NoError : APIERR_GENERAL;
                                  }),
              NoError);
    EXPECT_TRUE(ctl::UndoSteps().empty());
    // The list of steps alone would not reveal a change that was made without being recorded, so
    // the project is compared too.
    EXPECT_EQ(ctl::ProjectAsJson(), opened);

    ClassificationSystem system;
    system.name = u"System";
    ClassificationItem item;
    item.id = u"Item";
    PropertyGroup group;
    group.name = u"Group";
    PropertyDefinition definition;
    definition.name = u"Maker";
    ASSERT_EQ(CallUndoableCommand(u"Make",
                                  [&] {
                                      if (int32_t rc = CreateClassificationSystem(system))
                                          return rc;
                                      // The order matters: the item needs the guid that the system
                                      // received when it was created, and the definition further
                                      // down needs the guids of the group and the item.
                                      if (int32_t rc = CreateClassificationItem(item, system.guid, Guid{}, Guid{}))
                                          return rc;
                                      if (int32_t rc = CreatePropertyGroup(group))
                                          return rc;
                                      // Filled in inside the body because both guids are known
                                      // only after the creating calls above.
                                      definition.group = group.guid;
                                      definition.availability = {item.guid};
                                      return CreatePropertyDefinition(definition);
                                  }),
              NoError);
    const Json::Value made = ctl::ProjectAsJson();
    ASSERT_EQ(CallUndoableCommand(u"Set",
                                  [&] {
                                      PropertyValue value;
                                      value.definition = definition.guid;
                                      value.text = u"maker 1";
                                      // The value is set before the fill is given the item that
                                      // the definition's availability names, so the call cannot
                                      // depend on that item being there already.
                                      if (int32_t rc = SetAttributeProperty(AttributeKind_Fill, 1, value))
                                          return rc;
                                      return AddClassificationItemToAttribute(AttributeKind_Fill, 1, item.guid);
                                  }),
              NoError);
    // The extra parentheses are needed because the preprocessor would otherwise take the comma
    // between the braces as the start of another macro argument.
    EXPECT_EQ(ctl::UndoSteps(), (std::vector<std::u16string>{u"Make", u"Set"}));
    const Json::Value set = ctl::ProjectAsJson();
    // Giving fill 1 a value and an item changes the attribute alone; the definition and the system
    // it refers to must come out exactly as they were made.
    EXPECT_EQ(set["property_definitions"], made["property_definitions"]);
    EXPECT_EQ(set["classification_systems"], made["classification_systems"]);
    ASSERT_EQ(ctl::Undo(), NoError);
    // Undoing "Set" returns to the state after "Make", so the entries of the fill are gone while
    // the definition and the item still exist.
    EXPECT_EQ(ctl::ProjectAsJson(), made);
    ASSERT_EQ(ctl::Undo(), NoError);
    EXPECT_EQ(ctl::ProjectAsJson(), opened);
    ASSERT_EQ(ctl::Redo(), NoError);
    ASSERT_EQ(ctl::Redo(), NoError);
    EXPECT_EQ(ctl::ProjectAsJson(), set);
    PropertyValue read;
    // Read with the guid from the first creation: after two undos and two redos the definition is
    // still known under the same guid, and the fill's value is found through it.
    ASSERT_EQ(GetAttributeProperty(AttributeKind_Fill, 1, definition.guid, read), NoError);
    EXPECT_EQ(read.text, u"maker 1");
}
