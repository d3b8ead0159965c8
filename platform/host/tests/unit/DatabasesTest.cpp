// Element calls see the elements of the current database: the model's in the
// floor plan and the 3D window, a worksheet's own elements in the worksheet.
#include "HostTestSupport.h"

#include "host/api/Drawing.h"
#include "host/api/HostApi.h"

#include <gtest/gtest.h>

using namespace kvhost;

namespace {

class Databases : public kvhosttest::HostTest
{
protected:
    static Guid Make(int32_t type)
    {
        Element e;
        GetElementDefaults(type, e);
        EXPECT_EQ(CallUndoableCommand(u"Make", [&] { return CreateElement(e); }), 0);
        return e.header.guid;
    }
    static void Use(int32_t kind, const Guid& guid = Guid{})
    {
        DatabaseInfo info;
        info.kind = kind;
        info.guid = guid;
        ASSERT_EQ(ChangeCurrentDatabase(info), 0);
    }
    static std::vector<Guid> All()
    {
        std::vector<Guid> out;
        EXPECT_EQ(GetElementList(0, out), 0);
        return out;
    }
};

} // namespace

TEST_F(Databases, AWorksheetHoldsItsOwnElementsAndTheModelIsOutOfReach)
{
    control::NewProject();
    const Guid wall = Make(ElementType_Wall);
    DatabaseInfo sheet;
    sheet.name = u"Sheet";
    control::AddWorksheet(sheet);
    Use(Database_Worksheet, sheet.guid);

    Element e;
    EXPECT_EQ(GetElement(wall, e), APIERR_BADID);
    EXPECT_EQ(GetElementRecord(wall, e), APIERR_BADID);
    UserData data;
    EXPECT_EQ(GetElementUserData(wall, data), APIERR_BADID);
    EXPECT_TRUE(All().empty());
    EXPECT_EQ(CallUndoableCommand(u"Delete", [&] { return DeleteElements({wall}); }), APIERR_BADID);
    const Guid line = Make(ElementType_Line);
    EXPECT_EQ(All(), std::vector<Guid>{line});

    // Back in the floor plan, and in the 3D window: the model only.
    Use(Database_FloorPlan);
    EXPECT_EQ(All(), std::vector<Guid>{wall});
    EXPECT_EQ(GetElement(line, e), APIERR_BADID);
    Use(Database_3D);
    EXPECT_EQ(GetElement(wall, e), NoError);
    EXPECT_EQ(CallUndoableCommand(u"Change", [&] { return ChangeElement(e); }), NoError);

    // An undo step keeps where each element lives (the unchanged change made none).
    ASSERT_EQ(control::Undo(), 0);
    Use(Database_Worksheet, sheet.guid);
    EXPECT_TRUE(All().empty());
    ASSERT_EQ(control::Redo(), 0);
    EXPECT_EQ(All(), std::vector<Guid>{line});
}
