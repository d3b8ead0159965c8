// The versioned-items listener over an attribute handler of the test's own
// that keeps attributes and their user data in memory.
#include "Addon/AddonTestSupport.h"
#include "Addon/AttributeHandlerBase.h"
#include "Addon/MemoryAttributes.h"
#include "Addon/VersionedItemsHandler.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/TFormatPackage.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"

#include <map>

namespace {

using addontest::MemoryAttributes;

} // namespace

// Each test starts with an initialised add-on and five attributes in memory, picked so that
// gathering meets a different case with each. Sandwich 1 has both a version and a checked version,
// sandwich 2 is marked "1" as VersionedItem and is left out, sandwich 3 has no user data, building
// material 9 is marked "0" and stays in, and the pen belongs to a type that is not gathered.
class VersionedItemsTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::ui::ResetScript();
        addon = std::make_unique<addontest::TestAddon>(false);
        addon->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        attributes.Add(kAttributeSandwich, "1", "Outer wall",
                       {{"guid", "gA"}, {"version", "3"}, {"checked_version", "4"}});
        attributes.Add(kAttributeSandwich, "2", "Skipped", {{"guid", "gB"}, {"version", "1"}, {"VersionedItem", "1"}});
        attributes.Add(kAttributeSandwich, "3", "Plain", {});
        attributes.Add(kAttributeBuildingMaterial, "9", "Brick",
                       {{"guid", "gC"}, {"version", "2"}, {"VersionedItem", "0"}});
        attributes.Add(kAttributePen, "5", "Pen", {{"guid", "gP"}, {"version", "1"}});
    }
    void TearDown() override
    {
        // The services stop while the add-on still exists. The resets that follow clear state held
        // outside the fixture, so the next test does not inherit a version, message window or
        // script.
        addon->StopConcurrentServices();
        addon.reset();
        AddonBase::ResetApplicationVersion();
        kvos::msg::ResetMessageWindows();
        kvos::ui::ResetScript();
        kvtest::RootedTest::TearDown();
    }
    std::unique_ptr<addontest::TestAddon> addon;
    MemoryAttributes attributes;
};

TEST_F(VersionedItemsTest, GatheringReadsGuidAndTheCheckedVersionOnceUntilTheDetailsStep)
{
    VersionedItemsHandler handler(attributes, *addon);
    std::vector<VersionedItem> items;
    EXPECT_EQ(handler.GatherVersionedItems(items), 0);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].internal_id, "1");
    EXPECT_EQ(items[0].name, L"Outer wall");
    EXPECT_EQ(items[0].guid, "gA");
    EXPECT_EQ(items[0].version, "4"); // checked_version stands for the version
    EXPECT_EQ(items[0].type, kAttributeSandwich);
    EXPECT_EQ(items[1].internal_id, "3");
    EXPECT_EQ(items[1].guid, "");
    EXPECT_EQ(items[1].version, "");
    EXPECT_EQ(items[2].internal_id, "9");
    EXPECT_EQ(items[2].type, kAttributeBuildingMaterial);
    // One listing per gathered type: sandwiches and building materials.
    EXPECT_EQ(attributes.lists, 2);
    // The vector is emptied first, so three items after the call can only come from what the
    // handler kept.
    items.clear();
    handler.GatherVersionedItems(items);
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(attributes.lists, 2); // kept, not read again

    // The service names item 1 with version 5 and an unknown one.
    std::vector<VersionedItemDetails> outdated(2);
    outdated[0].type = kAttributeSandwich;
    outdated[0].internal_id = "1";
    outdated[0].version = "5";
    outdated[1].type = kAttributeSandwich;
    outdated[1].internal_id = "404";
    outdated[1].version = "7";
    outdated[1].details["stale"] = true;
    // This step writes the service's version 5 as checked_version and leaves the item's own
    // version at 3. For the unknown id 404 it replaces the stale details with null.
    EXPECT_EQ(handler.GatherOutdatedItemsDetails(outdated), 0);
    EXPECT_EQ(outdated[0].details["name"].asString(), "Outer wall");
    EXPECT_TRUE(outdated[1].details.isNull());
    EXPECT_EQ(attributes.Unique(kAttributeSandwich, "1", "checked_version"), "5");
    EXPECT_EQ(attributes.Unique(kAttributeSandwich, "1", "version"), "3");
    // The next gathering reads the project again.
    handler.GatherVersionedItems(items);
    // The details step dropped the kept list, so both types are listed once more: 2 + 2 = 4. The
    // vector was not cleared this time, so "5" in its first item shows that gathering replaces the
    // old contents.
    EXPECT_EQ(attributes.lists, 4);
    EXPECT_EQ(items[0].version, "5");
}

TEST_F(VersionedItemsTest, TheReportAsksTheUser)
{
    VersionedItemsHandler handler(attributes, *addon);
    std::vector<VersionedItemDetails> outdated(2);
    outdated[0].name = L"Outer wall";
    outdated[1].name = L"Brick";
    // The answer has to be queued before the report runs, because the box takes it while the call
    // is in progress.
    kvos::ui::QueueAnswer(std::string("no"));
    handler.ReportOutdatedVersionedItems(outdated);
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, kvos::ui::BoxKind::YesNo);
    EXPECT_EQ(boxes[0].caption, LocalizationManager::Get(LocalizedStringCode::STR_MATERIAL_DIALOG_TITLE));
    // The expected text uses the same localized format as the handler, with the item names joined
    // by a line break.
    EXPECT_EQ(boxes[0].text, CUtils::WstringToStringUTF8(StringUtils::FormatWString(
                                 LocalizationManager::GetW(LocalizedStringCode::STR_NEW_VERSIONED_ITEMS_AVAILABLE),
                                 L"Outer wall\nBrick")));
    EXPECT_EQ(boxes[0].answer, std::optional<std::string>("no"));
}
