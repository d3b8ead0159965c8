#pragma once

// Drawings built in code for the creator tests.
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Documents/TACTransformation.h"

#include <string>
#include <vector>

namespace kvtest {

struct DocBuilder
{
    CACDocument doc{L"test"};
    // Where new elements are listed: the top level, or a block's elements.
    std::vector<CACDocumentElement*>* target = &doc.topElements;

    template <class T>
    T* Add()
    {
        auto* e = new T(&doc);
        target->push_back(e);
        return e;
    }
    CACLine* Line(double x1, double y1, double x2, double y2)
    {
        auto* e = Add<CACLine>();
        e->startX = x1;
        e->startY = y1;
        e->endX = x2;
        e->endY = y2;
        return e;
    }
    CACCircle* Circle(double x, double y, double r)
    {
        auto* e = Add<CACCircle>();
        e->centerX = x;
        e->centerY = y;
        e->radius = r;
        return e;
    }
    CACArc* Arc(double x, double y, double r, double start, double end)
    {
        auto* e = Add<CACArc>();
        e->centerX = x;
        e->centerY = y;
        e->radius = r;
        e->startAngle = start;
        e->endAngle = end;
        return e;
    }
    CACText* Text(const std::wstring& text, double x, double y)
    {
        auto* e = Add<CACText>();
        e->text = text;
        e->x = x;
        e->y = y;
        return e;
    }
    // Subpaths as lists of (x, y) points: a move, then lines.
    CACPath* Path(const std::vector<std::vector<std::pair<double, double>>>& subPaths)
    {
        auto* e = Add<CACPath>();
        for (const auto& points : subPaths) {
            TACSubPath s;
            for (size_t i = 0; i < points.size(); ++i) {
                TACPathSegment seg;
                seg.kind = i == 0 ? TACPathSegment::kMove : TACPathSegment::kLine;
                seg.x = points[i].first;
                seg.y = points[i].second;
                s.segments.push_back(seg);
            }
            e->subPaths.push_back(s);
        }
        return e;
    }
    CACGroup* Group(const std::string& label = "")
    {
        auto* g = Add<CACGroup>();
        g->label = label;
        return g;
    }
    CACGroupEnd* End() { return Add<CACGroupEnd>(); }
    // A block; elements added while it is open go into it.
    CACBlock* OpenBlock(const std::string& id)
    {
        auto* b = new CACBlock(&doc, false);
        b->id = id;
        doc.blocks[id] = b;
        target = &b->blockElements;
        return b;
    }
    void CloseBlock() { target = &doc.topElements; }
    CACUse* Use(const std::string& block, double x = 0, double y = 0)
    {
        auto* u = Add<CACUse>();
        u->blockName = block;
        u->x = x;
        u->y = y;
        return u;
    }
};

inline TACDrawAttributes* Attributes(CACDocumentElement* e)
{
    if (e->drawAttributes == nullptr)
        e->drawAttributes = new TACDrawAttributes;
    return e->drawAttributes;
}

inline TACTransformation* Transform(const TACTransformation& t) { return new TACTransformation(t); }

constexpr double kPiDegrees = 180.0 / 3.1415926; // the drawing conversion's constant

} // namespace kvtest
