/*
 * Turns the drawing model into Json::Value trees and then into text that a test can compare as a
 * whole. DocumentJson walks the top elements, blocks and patterns of a document, ElementJson
 * describes one element and calls itself for the children of a block, and JsonText prints the
 * result. Coordinates and sizes pass through Num on the way, points by way of PointsJson. The
 * functions keep no state and only read the model. Since the text is compared exactly, a new or
 * renamed key, or a changed rule for leaving one out, changes the stored golden files too.
 */
#pragma once

// A JSON picture of CAC documents for golden-file tests: every element in
// document order with its kind and fields, blocks with their elements,
// patterns. Numbers are rounded to 1e-9 so that rounding noise of rotations
// does not show.
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Documents/TACTransformation.h"
#include "Utils/CUtils.h"

#include <json/json.h>

#include <cmath>
#include <map>
#include <string>

namespace kvtest {

// Gives equal text for values that differ by noise only: 2.9999999999996 rounds to 3 and is
// written as the integer 3, and -1e-12 ends as 0.
inline Json::Value Num(double v)
{
    double r = std::round(v * 1e9) / 1e9;
    // The comparison holds for -0.0 as well, which rounding a tiny negative value yields, and the
    // assignment then drops the sign.
    if (r == 0.0)
        r = 0.0; // no negative zero
    // Whole numbers are written without a fraction. The limit of 1e15 keeps the cast within the
    // range of Int64, outside of which it would be undefined; larger values stay doubles.
    if (r == std::floor(r) && std::fabs(r) < 1e15)
        return Json::Value(Json::Int64(r));
    return Json::Value(r);
}

// A null pointer gives JSON null. ElementJson checks first and leaves the key out instead.
inline Json::Value TransformJson(const TACTransformation* t)
{
    if (t == nullptr)
        return Json::Value();
    Json::Value v(Json::arrayValue);
    for (double x : {t->a, t->b, t->c, t->d, t->tx, t->ty})
        v.append(Num(x));
    return v;
}

// Writes x and y only, so a change in height alone does not show in a dump. Callers with a single
// point or size wrap it in a list and take entry 0.
inline Json::Value PointsJson(const std::vector<Point3DKV>& points)
{
    Json::Value v(Json::arrayValue);
    for (const Point3DKV& p : points) {
        Json::Value q(Json::arrayValue);
        q.append(Num(p.x));
        q.append(Num(p.y));
        v.append(q);
    }
    return v;
}

struct DumpOptions
{
    // Text of image paths replaced by "<drawing>", to keep the golden file
    // free of the machine's folders.
    std::string drawingFolder;
};

// Takes wide text and returns UTF-8, the narrow form in which it goes into the JSON strings.
inline std::string Wide(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

// Writes the common fields first, then those of the kind. Optional fields get a key only when set.
// The casts are tried in order and the first match wins, so a class derived from an earlier one
// needs its branch before that one. An element without a branch is dumped as "other" with its
// common fields. The pointer must not be null.
inline Json::Value ElementJson(CACDocumentElement* e, const DumpOptions& options)
{
    Json::Value v(Json::objectValue);
    v["row"] = e->parsedRow;
    v["column"] = e->parsedColumn;
    if (e->transformation != nullptr)
        v["transformation"] = TransformJson(e->transformation);
    if (!e->fill.empty())
        v["fill"] = e->fill;
    if (const TACDrawAttributes* d = e->drawAttributes) {
        Json::Value a(Json::objectValue);
        a["pen"] = d->pen;
        a["color"] = Json::UInt(d->color);
        a["lineWidth"] = Num(d->lineWidth);
        a["lineType"] = d->lineType;
        a["textSize"] = Num(d->textSize);
        a["fontFamily"] = d->fontFamily;
        v["draw"] = a;
    }
    // Only the id is written here; the sizes of the document's patterns are listed once, in
    // DocumentJson.
    if (e->pattern != nullptr)
        v["pattern"] = e->pattern->id;
    if (!e->attributes.empty()) {
        Json::Value a(Json::objectValue);
        for (const auto& [name, value] : e->attributes)
            a[name] = value;
        v["attributes"] = a;
    }
    // Whether there is a node is stable between runs; the pointer itself is not, so it must stay
    // out of the text.
    v["xmlNode"] = e->parsedXMLNode != nullptr;

    if (auto* x = dynamic_cast<CACLine*>(e)) {
        v["kind"] = "line";
        v["start"] = PointsJson({Point3DKV{x->startX, x->startY, 0}})[0];
        v["end"] = PointsJson({Point3DKV{x->endX, x->endY, 0}})[0];
    } else if (auto* x = dynamic_cast<CACCircle*>(e)) {
        v["kind"] = "circle";
        v["center"] = PointsJson({Point3DKV{x->centerX, x->centerY, 0}})[0];
        v["radius"] = Num(x->radius);
    } else if (auto* x = dynamic_cast<CACPolyline*>(e)) {
        v["kind"] = "polyline";
        v["points"] = PointsJson(x->points);
    } else if (auto* x = dynamic_cast<CACPath*>(e)) {
        v["kind"] = "path";
        v["segmentCount"] = x->segmentCount;
        v["arcCount"] = x->arcCount;
        Json::Value subs(Json::arrayValue);
        for (const TACSubPath& s : x->subPaths) {
            Json::Value segs(Json::arrayValue);
            for (const TACPathSegment& g : s.segments) {
                Json::Value q(Json::arrayValue);
                q.append(g.kind);
                q.append(Num(g.x));
                q.append(Num(g.y));
                // An entry has three values, kind, x and y, and a fourth only for an angle other
                // than 0. An arc of angle 0 therefore also has three.
                if (g.arcAngle != 0.0)
                    q.append(Num(g.arcAngle));
                segs.append(q);
            }
            subs.append(segs);
        }
        v["subPaths"] = subs;
    } else if (auto* x = dynamic_cast<CACText*>(e)) {
        v["kind"] = "text";
        v["text"] = Wide(x->text);
        v["at"] = PointsJson({Point3DKV{x->x, x->y, 0}})[0];
        v["alignment"] = x->alignment;
    } else if (auto* x = dynamic_cast<CACImage*>(e)) {
        v["kind"] = "image";
        v["at"] = PointsJson({Point3DKV{x->x, x->y, 0}})[0];
        v["size"] = PointsJson({Point3DKV{x->width, x->height, 0}})[0];
        std::string path = Wide(x->filePath);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. With the folder "/d/data", the path "/d/data/pics/a.png" becomes
        // "<drawing>/pics/a.png".
        if (!options.drawingFolder.empty() && path.rfind(options.drawingFolder, 0) == 0)
            path = "<drawing>" + path.substr(options.drawingFolder.size());
        v["filePath"] = path;
    } else if (auto* x = dynamic_cast<CACUse*>(e)) {
        v["kind"] = "use";
        v["at"] = PointsJson({Point3DKV{x->x, x->y, 0}})[0];
        v["block"] = x->blockName;
        // Kept apart from "transformation" above, which holds the base one; a use can have both.
        if (x->useTransformation != nullptr)
            v["useTransformation"] = TransformJson(x->useTransformation);
    } else if (auto* x = dynamic_cast<CACGroup*>(e)) {
        // A group does not contain its elements in this model: it and the group end are entries of
        // the same flat list, and the dump keeps them so.
        v["kind"] = "group";
        v["id"] = x->id;
        v["groupMode"] = x->groupMode;
        v["label"] = x->label;
        v["layer"] = x->layer;
        v["groupColor"] = x->groupColor;
    } else if (dynamic_cast<CACGroupEnd*>(e) != nullptr) {
        v["kind"] = "groupEnd";
    } else if (auto* x = dynamic_cast<CACBlock*>(e)) {
        v["kind"] = "block";
        v["id"] = x->id;
        v["description"] = x->description;
        Json::Value list(Json::arrayValue);
        // Recursion follows contained elements only. A use writes just the name of its block, so
        // using a block often does not repeat its content.
        for (CACDocumentElement* child : x->blockElements)
            list.append(ElementJson(child, options));
        v["elements"] = list;
        Json::Value patterns(Json::arrayValue);
        for (const TACPattern* p : x->blockPatterns)
            patterns.append(p->id);
        v["patterns"] = patterns;
    } else {
        v["kind"] = "other";
    }
    return v;
}

inline Json::Value DocumentJson(CACDocument* d, const DumpOptions& options = {})
{
    Json::Value v(Json::objectValue);
    v["origin"] = PointsJson({Point3DKV{d->originX, d->originY, 0}})[0];
    v["units"] = Num(d->units);
    // Counts every element the document holds, listed or not. An element that was made but dropped
    // from the top elements, such as a path with unreadable data, shows only in this number.
    v["elementCount"] = Json::UInt64(d->elements.size());
    Json::Value top(Json::arrayValue);
    for (CACDocumentElement* e : d->topElements)
        top.append(ElementJson(e, options));
    v["topElements"] = top;
    Json::Value blocks(Json::objectValue);
    // JSON object keys come out sorted, so the order of the blocks in the text depends on their
    // ids alone.
    for (const auto& [id, block] : d->blocks)
        blocks[id] = ElementJson(block, options);
    v["blocks"] = blocks;
    Json::Value patterns(Json::arrayValue);
    for (const TACPattern* p : d->patterns) {
        Json::Value q(Json::objectValue);
        q["id"] = p->id;
        q["patternUnits"] = p->patternUnits;
        q["width"] = Num(p->width);
        q["height"] = Num(p->height);
        patterns.append(q);
    }
    v["patterns"] = patterns;
    return v;
}

// The added line end is part of the exact comparison, so the golden file has to end with it too.
inline std::string JsonText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, value) + "\n";
}

} // namespace kvtest
