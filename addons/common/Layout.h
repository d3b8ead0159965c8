#pragma once

// A tree of layout objects that computes the rectangles of a dialog's items:
// leaves wrap one toolkit item with the size it wants; inner nodes arrange
// their children. Sizes of 0 or less state no wish on that axis.
#include "host/api/DialogItems.h"

#include <vector>

class Layoutable
{
public:
    virtual ~Layoutable() = default;
    virtual void SetBounds(int x, int y, int width, int height) = 0;
    virtual bool IsVisible() = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void ApplyVisibility(bool parentVisible) = 0;
    virtual DG::Point GetPreferredSize() = 0;
    // Replaces the array's contents with the children; true when there is one.
    virtual bool GetChildren(std::vector<Layoutable*>& children) = 0;
};

class LayoutableItem : public Layoutable
{
public:
    // Owns the item.
    LayoutableItem(DG::Item* item, DG::Point size) : size_(size), item_(item) {}
    ~LayoutableItem() override { delete item_; }

    void SetBounds(int x, int y, int width, int height) override;
    bool IsVisible() override;
    void SetVisible(bool visible) override;
    void ApplyVisibility(bool parentVisible) override;
    DG::Point GetPreferredSize() override { return size_; }
    bool GetChildren(std::vector<Layoutable*>& children) override;

    DG::Item* GetItem() const { return item_; }

private:
    DG::Point size_;
    DG::Item* item_;
};

class Layout : public Layoutable
{
public:
    ~Layout() override;

    bool IsVisible() override;
    void SetVisible(bool visible) override;
    void ApplyVisibility(bool parentVisible) override;
    bool GetChildren(std::vector<Layoutable*>& children) override;

    // A null item adds nothing.
    virtual Layout* AddItem(DG::Item* item, int position, DG::Point size);
    virtual Layout* AddChild(Layoutable* child, int position);
    virtual void Clear();

protected:
    std::vector<Layoutable*> children_;
    bool visible_ = true;
};

class FlowLayout : public Layout
{
public:
    FlowLayout(bool horizontal, int gap, int alignment, bool fill)
        : horizontal_(horizontal), gap_(gap), alignment_(alignment), fill_(fill)
    {}
    void SetBounds(int x, int y, int width, int height) override;
    DG::Point GetPreferredSize() override;

private:
    bool horizontal_;
    int gap_;
    int alignment_;
    bool fill_;
};

class DockLayout : public Layout
{
public:
    enum Position
    {
        Left = 0,
        Top = 1,
        Right = 2,
        Bottom = 3,
        Center = 4
    };

    // -1 takes the docked child's preferred extent.
    DockLayout(int left, int top, int right, int bottom) : sizes_{left, top, right, bottom} {}
    void SetBounds(int x, int y, int width, int height) override;
    DG::Point GetPreferredSize() override;
    Layout* AddItem(DG::Item* item, int position, DG::Point size) override;
    Layout* AddChild(Layoutable* child, int position) override;
    void Clear() override;

protected:
    // The slot's child when it is visible, else null.
    Layoutable* Docked(int position);

    int sizes_[4];
    Layoutable* slots_[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
};

class AlignLayout : public DockLayout
{
public:
    // Centre sizes: 0 the whole extent, -1 the centre's preferred extent.
    AlignLayout(int centerWidth, int centerHeight, int horizontalAlignment, int verticalAlignment)
        : DockLayout(0, 0, 0, 0), centerWidth_(centerWidth), centerHeight_(centerHeight),
          horizontal_(horizontalAlignment), vertical_(verticalAlignment)
    {}
    void SetBounds(int x, int y, int width, int height) override;
    bool IsVisible() override;
    DG::Point GetPreferredSize() override;

private:
    int centerWidth_, centerHeight_;
    int horizontal_, vertical_;
};

class CardLayout : public Layout
{
public:
    void SetBounds(int x, int y, int width, int height) override;
    DG::Point GetPreferredSize() override;
    bool SetActiveCard(int n);
    int GetActiveCard() const { return active_; }

private:
    int active_ = 0;
};
