// The layout tree over real toolkit items of the stand-in host: where each
// item ends up, what each node prefers, and which items are shown.
#include "Layout.h"
#include "host/api/HostControl.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The casts are needed because braces refuse to narrow an int to int16_t.
DG::Point P(int x, int y) { return DG::Point{static_cast<int16_t>(x), static_cast<int16_t>(y)}; }
// Takes a width and a height but stores edges: R(96, 0, 150, 20) has right 246 and bottom 20. A
// negative height is allowed and puts bottom above top.
DG::Rect R(int x, int y, int w, int h)
{
    return DG::Rect{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + w),
                    static_cast<int16_t>(y + h)};
}

// Supplies a fresh host and a dialog to make items on. Layouts are locals of the test bodies, so
// the items they own are deleted before TearDown() destroys the dialog.
class Layouts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvhost::control::Reset();
        kvhost::control::BindMainThread();
        dialog_ = std::make_unique<DG::ModalDialog>(300, 200, kvhost::NewGuid(), 0, 0, 0);
    }
    void TearDown() override
    {
        // Destroyed before the check, so that violations raised while the dialog closes are caught
        // too.
        dialog_.reset();
        EXPECT_TRUE(kvhost::control::Violations().empty());
        kvhost::control::Reset();
    }
    // A shown item; the layout that gets it owns it.
    DG::Item* Item()
    {
        auto* item = new DG::UserItem(*dialog_, 0, 0);
        item->Show();
        return item;
    }
    std::unique_ptr<DG::ModalDialog> dialog_;
};

} // namespace

TEST_F(Layouts, FlowPlacesAndMeasuresByTheRules)
{
    // One flow and its expected result. sizes and shown run in parallel, one entry per child,
    // while expected leaves the hidden ones out. A size of 0 means the child has no extent of its
    // own in that direction.
    struct Case
    {
        const char* what;
        bool horizontal;
        int gap, alignment;
        bool fill;
        std::vector<DG::Point> sizes;
        std::vector<bool> shown;
        DG::Rect bounds;
        std::vector<DG::Rect> expected; // of the shown children
        DG::Point preferred;
    };
    // Worked numbers: with two children in 300, one without a width gets 300 / 2 = 150, although
    // 300 - 96 = 204 is left. Alignment is a percentage of the free space: (20 - 5) * 50 / 100 =
    // 7.5 becomes 7, so from top 4 the child sits at 11. In the column, 100 / 2 = 50 is the first
    // height, and the second child starts at 10 + 50 + 2 = 62. With one of three children hidden,
    // n is 2 and each shown child gets 150.
    const std::vector<Case> cases = {
        {"a child without a width gets w / n, not what is left",
         true,
         0,
         0,
         false,
         {P(96, 20), P(0, 20)},
         {true, true},
         R(0, 0, 300, 40),
         {R(0, 0, 96, 20), R(96, 0, 150, 20)},
         P(96, 20)},
        {"the gap is counted after every child",
         true,
         5,
         0,
         false,
         {P(96, 10), P(10, 12)},
         {true, true},
         R(0, 0, 300, 40),
         {R(0, 0, 96, 10), R(101, 0, 10, 12)},
         P(116, 12)},
        {"without a gap",
         true,
         0,
         0,
         false,
         {P(96, 10), P(10, 12)},
         {true, true},
         R(0, 0, 300, 40),
         {R(0, 0, 96, 10), R(96, 0, 10, 12)},
         P(106, 12)},
        {"alignment truncates toward zero",
         true,
         0,
         50,
         false,
         {P(10, 5)},
         {true},
         R(3, 4, 100, 20),
         {R(3, 11, 10, 5)},
         P(10, 5)},
        {"fill takes the full height",
         true,
         0,
         50,
         true,
         {P(10, 5)},
         {true},
         R(0, 0, 100, 20),
         {R(0, 0, 10, 20)},
         P(10, 5)},
        {"a hidden child neither counts in n nor is measured",
         true,
         0,
         0,
         false,
         {P(0, 8), P(50, 30), P(0, 8)},
         {true, false, true},
         R(0, 0, 300, 40),
         {R(0, 0, 150, 8), R(150, 0, 150, 8)},
         P(0, 8)},
        {"column, height h / n",
         false,
         2,
         0,
         true,
         {P(0, 0), P(0, 20)},
         {true, true},
         R(10, 10, 80, 100),
         {R(10, 10, 80, 50), R(10, 62, 80, 20)},
         P(0, 24)},
        {"column, a width of its own aligned",
         false,
         0,
         100,
         false,
         {P(30, 10)},
         {true},
         R(0, 0, 80, 100),
         {R(50, 0, 30, 10)},
         P(30, 10)},
        {"children are never clipped",
         true,
         0,
         0,
         false,
         {P(200, 10), P(200, 10)},
         {true, true},
         R(0, 0, 300, 10),
         {R(0, 0, 200, 10), R(200, 0, 200, 10)},
         P(400, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlowLayout flow(c.horizontal, c.gap, c.alignment, c.fill);
        std::vector<DG::Item*> items;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            items.push_back(Item());
            // Hidden before it is added, so the flow has to look at the item's own state.
            if (!c.shown[i])
                items.back()->Hide();
            flow.AddItem(items.back(), 0, c.sizes[i]);
        }
        flow.SetBounds(c.bounds.left, c.bounds.top, c.bounds.GetWidth(), c.bounds.GetHeight());
        std::vector<DG::Rect> placed;
        for (size_t i = 0; i < items.size(); ++i)
            if (c.shown[i])
                placed.push_back(items[i]->GetRect());
            else
                EXPECT_EQ(items[i]->GetRect(), DG::Rect{}) << "a hidden child is not placed";
        EXPECT_EQ(placed, c.expected);
        // The preferred size sums the children's own sizes along the flow and takes the largest
        // across it. A gap follows the last child too: 96 + 5 + 10 + 5 = 116. A child without an
        // extent adds 0, not its share of the bounds, so the column prefers 0 + 2 + 20 + 2 = 24.
        EXPECT_EQ(flow.GetPreferredSize(), c.preferred);
    }
    // With no children there is no gap to count either.
    EXPECT_EQ(FlowLayout(true, 5, 0, false).GetPreferredSize(), P(0, 0));
}

TEST_F(Layouts, DockPlacesTopBottomLeftRightCentreAndMeasures)
{
    // The extents are given as left, top, right, bottom, and -1 takes the child's own. So left is
    // 10 and not 33, bottom 5 and not 99, while top keeps its 15 and right its 7.
    DockLayout dock(10, -1, -1, 5);
    DG::Item *top = Item(), *bottom = Item(), *left = Item(), *right = Item(), *centre = Item();
    // Added in another order than they are handled.
    dock.AddItem(centre, DockLayout::Center, P(50, 40))
        ->AddItem(right, DockLayout::Right, P(7, 99))
        ->AddItem(left, DockLayout::Left, P(33, 12))
        ->AddItem(bottom, DockLayout::Bottom, P(80, 99))
        ->AddItem(top, DockLayout::Top, P(120, 15));
    dock.SetBounds(0, 0, 200, 100);
    // Top and bottom take the full width first. Left and right share the remaining height, 100 -
    // 15 - 5 = 80, and the centre gets the remaining width, 200 - 10 - 7 = 183.
    EXPECT_EQ(top->GetRect(), R(0, 0, 200, 15));
    EXPECT_EQ(bottom->GetRect(), R(0, 95, 200, 5));
    EXPECT_EQ(left->GetRect(), R(0, 15, 10, 80));
    EXPECT_EQ(right->GetRect(), R(193, 15, 7, 80));
    EXPECT_EQ(centre->GetRect(), R(10, 15, 183, 80));
    // Bands: max(120, 80) x (15 + 5); middle: 10 + 7 + 50 x max(12, 99, 40).
    EXPECT_EQ(dock.GetPreferredSize(), P(120, 20 + 99));

    // Extents are not clamped: a band larger than the rectangle goes negative.
    DockLayout small(0, 30, 0, 30);
    DG::Item *t = Item(), *b = Item(), *c = Item();
    small.AddItem(t, DockLayout::Top, P(0, 0))
        ->AddItem(b, DockLayout::Bottom, P(0, 0))
        ->AddItem(c, DockLayout::Center, P(0, 0));
    small.SetBounds(0, 0, 50, 40);
    // The bottom band starts at 40 - 30 = 10 and so overlaps the top one. The centre begins below
    // the top band at 30 with a height of 40 - 30 - 30 = -20.
    EXPECT_EQ(b->GetRect(), R(0, 10, 50, 30));
    EXPECT_EQ(c->GetRect(), R(0, 30, 50, -20));
}

TEST_F(Layouts, DockSkipsHiddenSidesAndNeverPlacesAnOutOfRangeChild)
{
    // Top is -1, so its height comes from the band, which would be 25 if the band's item were
    // shown.
    DockLayout dock(0, -1, 0, 0);
    auto* band = new FlowLayout(true, 0, 0, true);
    DG::Item* hiddenInBand = Item();
    band->AddItem(hiddenInBand, 0, P(10, 25));
    hiddenInBand->Hide();
    DG::Item* centre = Item();
    DG::Item* stray = Item();
    // AddChild() and AddItem() return the layout they were called on, so all three go into the
    // dock and not into the band. Position 7 is none of the dock's places.
    dock.AddChild(band, DockLayout::Top)->AddItem(centre, DockLayout::Center, P(0, 0))->AddItem(stray, 7, P(5, 5));
    dock.SetBounds(0, 0, 100, 50);
    EXPECT_EQ(centre->GetRect(), R(0, 0, 100, 50)) << "a band of hidden items has no height";
    EXPECT_EQ(stray->GetRect(), DG::Rect{});
    // The stray child still hears visibility changes.
    dock.SetVisible(false);
    EXPECT_FALSE(stray->IsVisible());
    EXPECT_FALSE(dock.IsVisible());
    dock.SetVisible(true);
    EXPECT_TRUE(stray->IsVisible());
    std::vector<Layoutable*> children;
    EXPECT_TRUE(dock.GetChildren(children));
    // The stray child is counted although it is never placed.
    EXPECT_EQ(children.size(), 3u);
}

TEST_F(Layouts, AlignCentresWithTruncatedBands)
{
    // cw and ch size the centre: a positive number is taken as it is, 0 means the whole extent and
    // -1 the centre's own size. ha and va place it, in percent of the free space.
    struct Case
    {
        const char* what;
        int cw, ch, ha, va;
        bool centreShown;
        DG::Point centreSize;
        DG::Rect centre, left, top;
    };
    // In the first case (20 - 15) * 50 / 100 = 2.5 becomes 2 and (30 - 15) * 50 / 100 = 7.5
    // becomes 7. The left band is as high as the centre and ends where it begins, while the top
    // band runs over the full width of 20. In the last case the centre starts at 20 - 6 = 14.
    const std::vector<Case> cases = {
        {"15 x 15 at 50 % in 20 x 30 sits at (2, 7)", 15, 15, 50, 50, true, P(15, 15), R(2, 7, 15, 15), R(0, 7, 2, 15),
         R(0, 0, 20, 7)},
        {"0 takes the whole extent", 0, 10, 0, 100, true, P(3, 3), R(0, 20, 20, 10), R(0, 20, 0, 10), R(0, 0, 20, 20)},
        {"-1 takes the centre's wish", -1, -1, 100, 0, true, P(6, 4), R(14, 0, 6, 4), R(0, 0, 14, 4), R(0, 0, 20, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlignLayout align(c.cw, c.ch, c.ha, c.va);
        DG::Item *centre = Item(), *left = Item(), *right = Item(), *top = Item(), *bottom = Item();
        align.AddItem(centre, DockLayout::Center, c.centreSize)
            ->AddItem(left, DockLayout::Left, P(0, 0))
            ->AddItem(right, DockLayout::Right, P(0, 0))
            ->AddItem(top, DockLayout::Top, P(0, 0))
            ->AddItem(bottom, DockLayout::Bottom, P(0, 0));
        align.SetBounds(0, 0, 20, 30);
        EXPECT_EQ(centre->GetRect(), c.centre);
        EXPECT_EQ(left->GetRect(), c.left);
        EXPECT_EQ(top->GetRect(), c.top);
        // The centre's own size counts, not the size it is given: in the second case it is placed
        // at 20 x 10, yet 3 x 3 is preferred.
        EXPECT_EQ(align.GetPreferredSize(), c.centreSize) << "the bands add nothing";
        EXPECT_TRUE(align.IsVisible());
    }
    // Without a visible centre, -1 gives width 0, and the layout is not visible.
    AlignLayout align(-1, 10, 50, 50);
    DG::Item *centre = Item(), *left = Item();
    align.AddItem(centre, DockLayout::Center, P(8, 8))->AddItem(left, DockLayout::Left, P(0, 0));
    centre->Hide();
    align.SetBounds(0, 0, 20, 30);
    // With a centre of width 0, the left band ends at (20 - 0) * 50 / 100 = 10. The height of 10
    // is fixed, so the band starts at (30 - 10) * 50 / 100 = 10.
    EXPECT_EQ(left->GetRect(), R(0, 10, 10, 10));
    EXPECT_FALSE(align.IsVisible()) << "only the centre counts";
    EXPECT_EQ(align.GetPreferredSize(), P(0, 0));
}

TEST_F(Layouts, CardsShowOneChildAndRefuseInvalidIndices)
{
    CardLayout cards;
    DG::Item *a = Item(), *b = Item();
    cards.AddItem(a, 0, P(40, 10))->AddItem(b, 0, P(70, 30));
    // One below the first index and one past the last of the two cards.
    for (int bad : {-1, 2}) {
        EXPECT_FALSE(cards.SetActiveCard(bad));
        EXPECT_EQ(cards.GetActiveCard(), 0);
        EXPECT_TRUE(a->IsVisible());
        // Card 0 is active from the start, but adding cards hides none of them; the first
        // successful SetActiveCard() does.
        EXPECT_TRUE(b->IsVisible()) << "nothing changes";
    }
    // Only the active card is measured, not the largest one.
    EXPECT_EQ(cards.GetPreferredSize(), P(40, 10));
    EXPECT_TRUE(cards.SetActiveCard(1));
    EXPECT_FALSE(a->IsVisible());
    EXPECT_TRUE(b->IsVisible());
    EXPECT_EQ(cards.GetPreferredSize(), P(70, 30));
    // Shown without the layout's knowledge; SetBounds() hides it again because card 1 is active.
    a->Show();
    cards.SetBounds(1, 2, 30, 40);
    EXPECT_FALSE(a->IsVisible());
    EXPECT_EQ(a->GetRect(), R(1, 2, 30, 40)) << "every card is placed";
    EXPECT_EQ(b->GetRect(), R(1, 2, 30, 40));
}

TEST_F(Layouts, VisibilityFlowsDownAndLeavesRectanglesAloneWhenUnchanged)
{
    FlowLayout outer(false, 0, 0, true);
    auto* inner = new FlowLayout(true, 0, 0, true);
    DG::Item *x = Item(), *y = Item();
    inner->AddItem(x, 0, P(10, 10));
    // The null item is added last, so the two children before it must remain the only ones.
    outer.AddChild(inner, 0)->AddItem(y, 0, P(10, 10))->AddItem(nullptr, 0, P(1, 1));
    std::vector<Layoutable*> children;
    outer.GetChildren(children);
    EXPECT_EQ(children.size(), 2u) << "a null item adds nothing";

    // The inner layout remembers its own flag. Showing the outer one passes down to it but does
    // not override that flag, so x stays hidden until the inner layout is shown itself.
    inner->SetVisible(false);
    outer.SetVisible(true); // the inner flag still hides its items
    EXPECT_FALSE(x->IsVisible());
    EXPECT_TRUE(y->IsVisible());
    inner->SetVisible(true);
    EXPECT_TRUE(x->IsVisible());

    // The first call places the items. The count is taken only after it, so that just the second
    // call with the same bounds is measured.
    outer.SetBounds(0, 0, 50, 50);
    kvhost::control::DialogRecord record;
    ASSERT_TRUE(kvhost::control::FindLiveDialog(dialog_->GetId(), record));
    int before = 0;
    for (const auto& item : record.items)
        before += item.rectChanges;
    outer.SetBounds(0, 0, 50, 50);
    // Fetched again, because the totals in the record are compared as they stood before and after
    // the second call.
    ASSERT_TRUE(kvhost::control::FindLiveDialog(dialog_->GetId(), record));
    int after = 0;
    for (const auto& item : record.items)
        after += item.rectChanges;
    EXPECT_EQ(before, after) << "an unchanged rectangle is not given again";
}
