/*
 * Places dialog items by passing a rectangle down a tree: each layout splits its rectangle among
 * its visible children until the leaves move the toolkit items. Preferred sizes travel the other
 * way, from the leaves up, and decide the split where no fixed size is given. Layouts own their
 * children and leaves own their items, so deleting the root frees the tree. Visibility affects the
 * arithmetic, so it should be settled before SetBounds is called.
 */
#include "Layout.h"

#include <algorithm>

namespace {

// Sums are made in int and narrowed here, so extents must stay within 16 bits.
DG::Point MakePoint(int x, int y) { return DG::Point{static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

} // namespace

// --- LayoutableItem ---

void LayoutableItem::SetBounds(int x, int y, int width, int height)
{
    if (!item_)
        return;
    // The rectangle holds edges, not extents: x 10 with width 80 gives a right edge of 90.
    const DG::Rect r{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + width),
                     static_cast<int16_t>(y + height)};
    // An unchanged rectangle is not set again, which spares the toolkit needless updates.
    if (!(item_->GetRect() == r))
        item_->SetRect(r);
}

bool LayoutableItem::IsVisible() { return item_ && item_->IsVisible(); }

void LayoutableItem::SetVisible(bool visible)
{
    if (item_)
        item_->SetVisibility(visible);
}

void LayoutableItem::ApplyVisibility(bool parentVisible) { SetVisible(parentVisible); }

bool LayoutableItem::GetChildren(std::vector<Layoutable*>& children)
{
    children.clear();
    return false;
}

// --- Layout ---

Layout::~Layout() { Layout::Clear(); }

bool Layout::IsVisible()
{
    // Asks the children, not visible_; a layout without children therefore counts as invisible and
    // takes no space.
    return std::any_of(children_.begin(), children_.end(), [](Layoutable* c) { return c->IsVisible(); });
}

void Layout::SetVisible(bool visible)
{
    visible_ = visible;
    ApplyVisibility(visible);
}

void Layout::ApplyVisibility(bool parentVisible)
{
    // The parent's state is combined with visible_ but not stored, so a nested layout hidden on
    // its own stays hidden when its parent is shown again.
    for (Layoutable* c : children_)
        c->ApplyVisibility(parentVisible && visible_);
}

bool Layout::GetChildren(std::vector<Layoutable*>& children)
{
    children = children_;
    return !children.empty();
}

Layout* Layout::AddItem(DG::Item* item, int position, DG::Point size)
{
    if (!item)
        return this;
    // AddChild is virtual, so in a DockLayout this also fills the slot for the position.
    return AddChild(new LayoutableItem(item, size), position);
}

Layout* Layout::AddChild(Layoutable* child, int)
{
    children_.push_back(child);
    return this;
}

void Layout::Clear()
{
    for (Layoutable* c : children_)
        delete c;
    children_.clear();
}

// --- FlowLayout ---

void FlowLayout::SetBounds(int x, int y, int w, int h)
{
    std::vector<Layoutable*> children;
    if (!GetChildren(children))
        return;
    // At least 1 wherever it is used as a divisor below, because only visible children get that
    // far.
    const int n =
        static_cast<int>(std::count_if(children.begin(), children.end(), [](Layoutable* c) { return c->IsVisible(); }));
    for (Layoutable* c : children) {
        if (!c->IsVisible())
            continue;
        const DG::Point p = c->GetPreferredSize();
        if (horizontal_) {
            const int ch = fill_ || p.y <= 0 ? h : p.y;
            // Alignment is a percentage of the free space: height 100, child 20 and alignment 50
            // put the child 40 below y.
            const int top = y + (h - ch) * alignment_ / 100;
            const int cw = p.x > 0 ? p.x : w / n;
            c->SetBounds(x, top, cw, ch);
            x += gap_ + cw;
        } else {
            const int cw = fill_ || p.x <= 0 ? w : p.x;
            const int left = x + (w - cw) * alignment_ / 100;
            const int ch = p.y > 0 ? p.y : h / n;
            c->SetBounds(left, y, cw, ch);
            y += gap_ + ch;
        }
    }
}

DG::Point FlowLayout::GetPreferredSize()
{
    if (children_.empty())
        return DG::Point{};
    int along = 0, across = 0;
    for (Layoutable* c : children_) {
        if (!c->IsVisible())
            continue;
        const DG::Point p = c->GetPreferredSize();
        // The gap counts after each visible child, the last included: widths 50 and 60 with gap 5
        // give 120.
        along += (horizontal_ ? p.x : p.y) + gap_;
        across = std::max(across, static_cast<int>(horizontal_ ? p.y : p.x));
    }
    return horizontal_ ? MakePoint(along, across) : MakePoint(across, along);
}

// --- DockLayout ---

Layoutable* DockLayout::Docked(int position)
{
    Layoutable* c = slots_[position];
    return c && c->IsVisible() ? c : nullptr;
}

void DockLayout::SetBounds(int x, int y, int w, int h)
{
    // Top and bottom take the full width first, left and right share the height that remains, and
    // the centre gets the rest. In 200 by 100, with top 20, bottom 10, left 50 and right 30, the
    // centre is 120 by 70.
    if (Layoutable* c = Docked(Top)) {
        const int t = sizes_[Top] == -1 ? c->GetPreferredSize().y : sizes_[Top];
        c->SetBounds(x, y, w, t);
        y += t;
        h -= t;
    }
    if (Layoutable* c = Docked(Bottom)) {
        const int b = sizes_[Bottom] == -1 ? c->GetPreferredSize().y : sizes_[Bottom];
        c->SetBounds(x, y + h - b, w, b);
        h -= b;
    }
    if (Layoutable* c = Docked(Left)) {
        const int l = sizes_[Left] == -1 ? c->GetPreferredSize().x : sizes_[Left];
        c->SetBounds(x, y, l, h);
        x += l;
        w -= l;
    }
    if (Layoutable* c = Docked(Right)) {
        const int r = sizes_[Right] == -1 ? c->GetPreferredSize().x : sizes_[Right];
        c->SetBounds(x + w - r, y, r, h);
        w -= r;
    }
    if (Layoutable* c = Docked(Center))
        c->SetBounds(x, y, w, h);
}

DG::Point DockLayout::GetPreferredSize()
{
    auto extent = [this](int side, Layoutable* c, bool vertical) {
        if (!c)
            return 0;
        if (sizes_[side] != -1)
            return sizes_[side];
        const DG::Point p = c->GetPreferredSize();
        return static_cast<int>(vertical ? p.y : p.x);
    };
    int bandWidth = 0, bandHeight = 0, middleWidth = 0, middleHeight = 0;
    if (Layoutable* c = Docked(Top)) {
        bandWidth = c->GetPreferredSize().x;
        bandHeight = extent(Top, c, true);
    }
    if (Layoutable* c = Docked(Bottom)) {
        bandWidth = std::max(bandWidth, static_cast<int>(c->GetPreferredSize().x));
        bandHeight += extent(Bottom, c, true);
    }
    if (Layoutable* c = Docked(Left)) {
        middleWidth = extent(Left, c, false);
        middleHeight = c->GetPreferredSize().y;
    }
    if (Layoutable* c = Docked(Right)) {
        middleWidth += extent(Right, c, false);
        middleHeight = std::max(middleHeight, static_cast<int>(c->GetPreferredSize().y));
    }
    if (Layoutable* c = Docked(Center)) {
        const DG::Point p = c->GetPreferredSize();
        middleWidth += p.x;
        middleHeight = std::max(middleHeight, static_cast<int>(p.y));
    }
    // The bands lie above and below the middle row, so widths compete while heights add up.
    return MakePoint(std::max(bandWidth, middleWidth), bandHeight + middleHeight);
}

Layout* DockLayout::AddItem(DG::Item* item, int position, DG::Point size)
{
    return Layout::AddItem(item, position, size);
}

Layout* DockLayout::AddChild(Layoutable* child, int position)
{
    // Slots only refer to children; children_ owns them. A child with a position outside 0 to 4 is
    // owned but never placed.
    if (position >= 0 && position < 5)
        slots_[position] = child;
    return Layout::AddChild(child, position);
}

void DockLayout::Clear()
{
    Layout::Clear();
    // The slots must be emptied too, or Docked would read deleted children.
    std::fill(std::begin(slots_), std::end(slots_), nullptr);
}

// --- AlignLayout ---

void AlignLayout::SetBounds(int x, int y, int w, int h)
{
    int cw = centerWidth_ == 0 ? w : centerWidth_;
    int ch = centerHeight_ == 0 ? h : centerHeight_;
    if (Layoutable* c = Docked(Center)) {
        const DG::Point p = c->GetPreferredSize();
        if (cw == -1)
            cw = p.x;
        if (ch == -1)
            ch = p.y;
    }
    // Without a visible centre, a size of -1 is still unresolved here and becomes 0.
    cw = std::max(cw, 0);
    ch = std::max(ch, 0);
    const int fw = w - cw, fh = h - ch;
    // The second share is what the first leaves, so rounding loses nothing: 5 free at 50 percent
    // splits into 2 and 3.
    const int th = fh * vertical_ / 100, bh = fh - th;
    const int lw = fw * horizontal_ / 100, rw = fw - lw;
    if (Layoutable* c = Docked(Top))
        c->SetBounds(x, y, w, th);
    if (Layoutable* c = Docked(Bottom))
        c->SetBounds(x, y + h - bh, w, bh);
    if (Layoutable* c = Docked(Left))
        c->SetBounds(x, y + th, lw, ch);
    if (Layoutable* c = Docked(Right))
        c->SetBounds(x + w - rw, y + th, rw, ch);
    if (Layoutable* c = Docked(Center))
        c->SetBounds(x + lw, y + th, cw, ch);
}

bool AlignLayout::IsVisible() { return Docked(Center) != nullptr; }

DG::Point AlignLayout::GetPreferredSize()
{
    Layoutable* c = Docked(Center);
    return c ? c->GetPreferredSize() : DG::Point{};
}

// --- CardLayout ---

void CardLayout::SetBounds(int x, int y, int w, int h)
{
    for (size_t i = 0; i < children_.size(); ++i) {
        Layoutable* c = children_[i];
        if (static_cast<int>(i) == active_) {
            // Shown before it is placed, because nested flow and dock layouts skip invisible
            // children and would leave their items where they were.
            c->SetVisible(true);
            c->SetBounds(x, y, w, h);
        } else {
            c->SetBounds(x, y, w, h);
            c->SetVisible(false);
        }
    }
}

DG::Point CardLayout::GetPreferredSize()
{
    if (active_ >= 0 && active_ < static_cast<int>(children_.size()))
        return children_[active_]->GetPreferredSize();
    return DG::Point{};
}

bool CardLayout::SetActiveCard(int n)
{
    const int count = static_cast<int>(children_.size());
    if (n < 0 || n >= count)
        return false;
    // Hides the old card only if its index is still valid, as the children may have changed since.
    // Bounds are left to SetBounds.
    if (n != active_ && active_ >= 0 && active_ < count)
        children_[active_]->SetVisible(false);
    active_ = n;
    children_[n]->SetVisible(true);
    return true;
}
