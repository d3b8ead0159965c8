/*
 * Turns a read document into one JSON text, one object for each top element in document order.
 * DocumentJson makes the root and passes each element to ElementJson, which picks the keys by the
 * element's class and calls itself for the contents of a placed block. Points become plain arrays
 * through Xy and Xyz. The last three functions stand apart from this: they give the Python
 * command, the path of the peer script, and whether that Python can import ezdxf.
 */
#pragma once

// What the reader made of a drawing, as JSON for the peer's comparison.
#include "BSplineToPolyline.h"
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Documents/TACTransformation.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <json/json.h>

#include <string>

namespace dxftest {

inline Json::Value Xy(double x, double y)
{
    Json::Value v(Json::arrayValue);
    v.append(x);
    v.append(y);
    return v;
}

inline Json::Value Xyz(const Point3DKV& p)
{
    Json::Value v = Xy(p.x, p.y);
    v.append(p.z);
    return v;
}

// The casts are tried from top to bottom and the first match wins, so a class derived from another
// one tested here has to stand above its base. An element that matches no cast is still written,
// as "other", which keeps the element count and order intact. The recursion has no depth limit of
// its own, so a block must not contain itself through its blockElements.
inline Json::Value ElementJson(CACDocumentElement* e)
{
    Json::Value j;
    // Null stands both for a colour that was not set and for a negative stored value; 0xFF0000 is
    // written as 16711680.
    j["color"] = e->IsColorSet() && e->GetColor() >= 0 ? Json::Value(e->GetColor()) : Json::Value();
    j["row"] = e->GetParsedPositionRow();
    if (auto* d = dynamic_cast<CACDimension*>(e)) {
        j["type"] = "dimension";
        j["start"] = Xy(d->startX, d->startY);
        j["end"] = Xy(d->endX, d->endY);
        j["text"] = CUtils::WstringToStringUTF8(d->text);
        j["textPosition"] = Xy(d->textX, d->textY);
        j["kind"] = d->dimensionKind;
        // Set before the loop so that a dimension without points still has the key, with an empty
        // array. The other lists below do the same.
        j["points"] = Json::arrayValue;
        for (const Point3DKV& p : d->points)
            j["points"].append(Xyz(p));
    } else if (auto* l = dynamic_cast<CACLine*>(e)) {
        j["type"] = "line";
        j["start"] = Xy(l->startX, l->startY);
        j["end"] = Xy(l->endX, l->endY);
    } else if (auto* a = dynamic_cast<CACArc*>(e)) {
        j["type"] = "arc";
        j["center"] = Xy(a->centerX, a->centerY);
        j["radius"] = a->radius;
        j["startAngle"] = a->startAngle;
        j["endAngle"] = a->endAngle;
    } else if (auto* c = dynamic_cast<CACCircle*>(e)) {
        j["type"] = "circle";
        j["center"] = Xy(c->centerX, c->centerY);
        j["radius"] = c->radius;
    } else if (auto* p = dynamic_cast<CACPath*>(e)) {
        j["type"] = "path";
        j["arrows"] = p->arrows;
        j["thickness"] = p->thickness;
        j["segments"] = Json::arrayValue;
        // Segments of all sub-paths go into one flat list of [kind, x, y, arcAngle], so the
        // borders between sub-paths are not written. The hatch branch differs: it keeps one array
        // per sub-path.
        for (const TACSubPath& sub : p->subPaths)
            for (const TACPathSegment& s : sub.segments) {
                Json::Value seg(Json::arrayValue);
                seg.append(s.kind);
                seg.append(s.x);
                seg.append(s.y);
                seg.append(s.arcAngle);
                j["segments"].append(seg);
            }
    } else if (auto* m = dynamic_cast<CACMultiLeader*>(e)) {
        j["type"] = "mleader";
        j["text"] = CUtils::WstringToStringUTF8(m->text);
        j["x"] = m->x;
        j["y"] = m->y;
        j["leaders"] = Json::arrayValue;
        for (const Point3DKV& q : m->leaders)
            j["leaders"].append(Xyz(q));
    } else if (auto* t = dynamic_cast<CACText*>(e)) {
        j["type"] = "text";
        j["text"] = CUtils::WstringToStringUTF8(t->text);
        j["x"] = t->x;
        j["y"] = t->y;
        j["second"] = Xy(t->secondX, t->secondY);
        j["multiLine"] = t->multiLine;
        j["alignment"] = t->alignment;
    } else if (auto* s = dynamic_cast<CACSpline*>(e)) {
        j["type"] = "spline";
        j["degree"] = s->degree;
        j["controlPoints"] = Json::arrayValue;
        for (const Point3DKV& q : s->controlPoints)
            j["controlPoints"].append(Xyz(q));
        j["knots"] = Json::arrayValue;
        for (double k : s->knots)
            j["knots"].append(k);
        j["weights"] = Json::arrayValue;
        for (double w : s->weights)
            j["weights"].append(w);
        j["samples"] = Json::arrayValue;
        for (const Point3DKV& q : BSplineToPolyline(s->knots, s->controlPoints, s->degree, s->weights))
            j["samples"].append(Xyz(q));
    } else if (auto* h = dynamic_cast<CACHatch*>(e)) {
        j["type"] = "hatch";
        j["red"] = h->red;
        j["green"] = h->green;
        j["blue"] = h->blue;
        j["subPaths"] = Json::arrayValue;
        // A hatch without a boundary keeps the empty subPaths array set above.
        if (h->boundary != nullptr)
            for (const TACSubPath& sub : h->boundary->subPaths) {
                Json::Value segments(Json::arrayValue);
                for (const TACPathSegment& s : sub.segments) {
                    Json::Value seg(Json::arrayValue);
                    seg.append(s.kind);
                    seg.append(s.x);
                    seg.append(s.y);
                    seg.append(s.arcAngle);
                    segments.append(seg);
                }
                j["subPaths"].append(segments);
            }
    } else if (auto* u = dynamic_cast<CACUse*>(e)) {
        j["type"] = "use";
        j["blockName"] = u->blockName;
        Json::Value t;
        // A use without a transformation is written with the values of a default-constructed one,
        // so the six numbers are present either way.
        const TACTransformation m = u->useTransformation != nullptr ? *u->useTransformation : TACTransformation();
        t["a"] = m.a;
        t["b"] = m.b;
        t["c"] = m.c;
        t["d"] = m.d;
        t["tx"] = m.tx;
        t["ty"] = m.ty;
        j["transformation"] = t;
        j["elements"] = Json::arrayValue;
        // The block's elements are written in the block's own coordinates; the transformation
        // above is not applied to them. A name that is not in the document leaves the array empty.
        const auto block = e->document->blocks.find(u->blockName);
        if (block != e->document->blocks.end())
            for (CACDocumentElement* inner : block->second->blockElements)
                j["elements"].append(ElementJson(inner));
    } else {
        j["type"] = "other";
    }
    return j;
}

inline std::string DocumentJson(const CACDocument& document)
{
    Json::Value root;
    root["elements"] = Json::arrayValue;
    for (CACDocumentElement* e : document.topElements)
        root["elements"].append(ElementJson(e));
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // Seventeen significant digits are enough to read back the same double, so the text adds no
    // rounding error to a comparison.
    builder["precision"] = 17;
    return Json::writeString(builder, root);
}

inline std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

inline std::string PeerScript() { return std::string(KORVEL_SOURCE_DIR) + "/tarvisk/tests/peers/dxf_peer.py"; }

inline bool HaveEzdxf()
{
    // The static makes the interpreter start once per process; later calls return the remembered
    // answer.
    static const bool have = kvtest::Run({Python(), "-c", "import ezdxf"}).exitCode == 0;
    return have;
}

} // namespace dxftest
