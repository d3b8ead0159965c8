/*
 * Stands in for a real creator by answering every hook of the document walk from plain fields and
 * noting the calls in one list. Run calls CreateDocument, which hands over to the base class; its
 * walk then comes back through the virtual hooks. A test sets the answers and the listener first,
 * runs a document, and afterwards looks through the recorded calls by name or order. Containers
 * are counted as they are made and deleted, and the count has to be back at zero when the creator
 * is destroyed.
 */
#pragma once

// A creator that records every hook call with its arguments, for the tests of
// the walk. Containers are real heap objects so a lost or doubly freed one
// shows under the sanitizers.
#include "Documents/CACDocument.h"
#include "Documents/CDocumentCreatorBase.h"
#include "Foundation/MKVProgressListener.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvtest {

// Numbered from 1 in the order of creation, which tells containers apart while they live.
struct Container
{
    int id = 0;
};

// One record serves all hooks, so the meaning of p1, p2 and v1 to v5 depends on the hook that
// filled it. Fields a hook does not set keep their defaults.
struct HookCall
{
    // Left implicit so that a bare name in braces can be pushed straight into the list of calls.
    HookCall(const char* name = "") : hook(name) {}
    std::string hook;
    Point3DKV p1, p2; // first points (start/centre/position)
    double v1 = 0, v2 = 0, v3 = 0, v4 = 0, v5 = 0;
    int32_t layer = 0;
    int16_t story = 0;
    // A copy taken at the time of the call, so later changes the walk makes to its attributes do
    // not reach the record.
    TACDrawAttributes attributes;
    // An address for comparison only: after DeleteElementGroup the object behind it is gone, while
    // the records still hold the pointer.
    void* container = nullptr;
    std::wstring text;
    // Points into the document that was walked, so that document has to outlive any look through
    // this pointer.
    CACDocumentElement* element = nullptr;
    std::vector<Point3DKV> points;
    TACTransformation te;
};

class RecordingCreator : public CDocumentCreatorBase
{
public:
    // Runs before the base class destructor, so every container must have been deleted by the end
    // of the walk, including a walk that stopped early or threw.
    ~RecordingCreator() override { EXPECT_EQ(liveContainers, 0) << "containers left undeleted"; }

    int CreateDocument(CACDocument& document, std::string& name, double scale, TACTransformation& transformation,
                       bool measure, bool areas, double& maxTextSize, TextureList& textures,
                       MKVProgressListener& progress, int32_t reserved, TACBoundingBox crop) override
    {
        // Recorded before the walk starts, so this entry precedes the hooks that the walk calls.
        calls.push_back({"CreateDocument"});
        return CreateDocumentInternal(document, name, scale, transformation, measure, areas, maxTextSize, textures,
                                      progress, reserved, crop);
    }
    // Does nothing and leaves no trace in the list of calls.
    int CreateMesh(GeoMesh&, TTextureImageInfo*, const std::wstring&, MKVProgressListener&, TACTransformation) override
    {
        return 0;
    }
    int16_t GetStoryIndex() override
    {
        calls.push_back({"GetStoryIndex"});
        return story;
    }
    double GetDrawingScale() override
    {
        calls.push_back({"GetDrawingScale"});
        return drawingScale;
    }
    int CreateHatchElement(const TACTransformation& te, CACHatch& hatch, int32_t layer, int16_t story,
                           TACDrawAttributes& attributes, ElementGroup container) override
    {
        return Element("CreateHatchElement", te, &hatch, layer, story, attributes, container);
    }
    int32_t GetLayerIndex(const std::wstring& name, const std::wstring& second) override
    {
        HookCall c{"GetLayerIndex"};
        // Both names go into one text with a bar between them, so Walls with an empty second name
        // reads "Walls|". The answer depends on the first name alone, and a name missing from
        // layers gives 0.
        c.text = name + L"|" + second;
        calls.push_back(c);
        auto found = layers.find(name);
        return found != layers.end() ? found->second : 0;
    }
    int CreatePathElement(const TACTransformation& te, CACPath& path, int32_t layer, int16_t story,
                          TACDrawAttributes& attributes, ElementGroup container) override
    {
        return Element("CreatePathElement", te, &path, layer, story, attributes, container);
    }
    int CreateSplineElement(const TACTransformation& te, CACSpline& spline, int32_t layer, int16_t story,
                            TACDrawAttributes& attributes, ElementGroup container) override
    {
        return Element("CreateSplineElement", te, &spline, layer, story, attributes, container);
    }
    // The answer is the same for every name; the shape argument is not recorded.
    int16_t GetLineTypeIndex(const std::wstring& name, TACLineTypeShape*, double thickness,
                             double lineTypeScale) override
    {
        HookCall c{"GetLineTypeIndex"};
        c.text = name;
        c.v1 = thickness;
        c.v2 = lineTypeScale;
        calls.push_back(c);
        return lineTypeAnswer;
    }
    int CreateLineElement(const Point3DKV& start, const Point3DKV& end, int32_t layer, int16_t story,
                          TACDrawAttributes& attributes, ElementGroup container) override
    {
        HookCall c = Common("CreateLineElement", layer, story, attributes, container);
        c.p1 = start;
        c.p2 = end;
        return Push(c);
    }
    int CreatePolylineElement(CACDocument*, const std::vector<Point3DKV>& points, int32_t layer, int16_t story,
                              TACDrawAttributes& attributes, ElementGroup container) override
    {
        HookCall c = Common("CreatePolylineElement", layer, story, attributes, container);
        c.points = points;
        return Push(c);
    }
    int CreateArcElement(const Point3DKV& center, double radius, double startAngle, double endAngle, double ratio,
                         int32_t layer, int16_t story, TACDrawAttributes& attributes, ElementGroup container) override
    {
        HookCall c = Common("CreateArcElement", layer, story, attributes, container);
        c.p1 = center;
        c.v1 = radius;
        c.v2 = startAngle;
        c.v3 = endAngle;
        c.v4 = ratio;
        return Push(c);
    }
    // The order of the values differs from an arc: v2 is the angle and v3 the ratio, while an arc
    // has its two angles in v2 and v3 and the ratio in v4.
    int CreateCircleElement(const Point3DKV& center, double radius, double angle, double ratio, int32_t layer,
                            int16_t story, TACDrawAttributes& attributes, ElementGroup container) override
    {
        HookCall c = Common("CreateCircleElement", layer, story, attributes, container);
        c.p1 = center;
        c.v1 = radius;
        c.v2 = angle;
        c.v3 = ratio;
        return Push(c);
    }
    int CreateTextElement(CACText& text, const std::wstring& converted, const Point3DKV& position, double height,
                          const TACTransformation& te, double meanScale, double angle, int32_t layer, int16_t story,
                          TACDrawAttributes& attributes, ElementGroup container) override
    {
        HookCall c = Common("CreateTextElement", layer, story, attributes, container);
        c.element = &text;
        c.text = converted;
        c.p1 = position;
        // Height, mean scale and angle go to v1, v2 and v3, the same places as for a multileader,
        // so both kinds can be checked alike.
        c.v1 = height;
        c.te = te;
        c.v2 = meanScale;
        c.v3 = angle;
        return Push(c);
    }
    int CreateMultileaderElement(CACMultiLeader& leader, const std::wstring& converted, const Point3DKV& position,
                                 double height, const TACTransformation& te, double meanScale, double angle,
                                 int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                 ElementGroup container) override
    {
        HookCall c = Common("CreateMultileaderElement", layer, story, attributes, container);
        c.element = &leader;
        c.text = converted;
        c.p1 = position;
        c.v1 = height;
        c.te = te;
        c.v2 = meanScale;
        c.v3 = angle;
        // The result can be set by the test, to see how the walk takes an answer other than 0.
        return Push(c, leaderResult);
    }
    int CreateImageElement(const Point3DKV& center, const Point3DKV& corner, double width, double height, double angle,
                           const std::wstring& filePath, int32_t layer, int16_t story, ElementGroup container) override
    {
        // This hook gets no attributes, so the record is filled by hand instead of through Common
        // and its attributes stay at their defaults.
        HookCall c{"CreateImageElement"};
        c.p1 = center;
        c.p2 = corner;
        c.v1 = width;
        c.v2 = height;
        c.v3 = angle;
        c.text = filePath;
        c.layer = layer;
        c.story = story;
        c.container = container;
        return Push(c);
    }
    // The same pointer goes into the caller's list and back as the result. Nothing here keeps it
    // for deletion: the container lives until DeleteElementGroup is called with it.
    ElementGroup NewElementGroup(ElementGroupList& groups) override
    {
        auto* container = new Container{++containerCount};
        ++liveContainers;
        groups.push_back(container);
        HookCall c{"NewElementGroup"};
        c.container = container;
        calls.push_back(c);
        return container;
    }
    void DeleteElementGroup(ElementGroup container) override
    {
        HookCall c{"DeleteElementGroup"};
        c.container = container;
        calls.push_back(c);
        // The handle carries no type, so it is cast back to what NewElementGroup allocated; delete
        // needs the real type.
        delete static_cast<Container*>(container);
        --liveContainers;
    }
    int CreateGroups(ElementGroupList& groups, MKVProgressListener&) override
    {
        HookCall c{"CreateGroups"};
        // The number of groups is kept as a double in v1, since the record has no field for
        // counts.
        c.v1 = double(groups.size());
        calls.push_back(c);
        return groupsResult;
    }
    int CreateDimensionElement(const TACTransformation& te, CACDimension& dimension, int32_t layer, int16_t story,
                               TACDrawAttributes& attributes, ElementGroup container) override
    {
        HookCall c = Common("CreateDimensionElement", layer, story, attributes, container);
        c.te = te;
        c.element = &dimension;
        return Push(c, dimensionResult);
    }
    int GetPenForColor(bool flag, CACDocumentElement& element, TACDrawAttributes& attributes) override
    {
        HookCall c{"GetPenForColor"};
        c.v1 = flag ? 1 : 0;
        c.element = &element;
        calls.push_back(c);
        // The pen changes only if the test has set one and the element has a colour of 0 or more.
        // With the default of -1 the attributes are left as they came.
        if (penForColor >= 0 && element.color >= 0)
            attributes.pen = penForColor;
        return 0;
    }

    // The hook names in order, without the per-element ones when asked.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const HookCall& c : calls)
            names.push_back(c.hook);
        return names;
    }
    // Gives copies in the order of the calls, so the result stays valid when a further run makes
    // the list grow.
    std::vector<HookCall> Of(const std::string& hook) const
    {
        std::vector<HookCall> found;
        for (const HookCall& c : calls)
            if (c.hook == hook)
                found.push_back(c);
        return found;
    }
    size_t Count(const std::string& hook) const { return Of(hook).size(); }

    // A plain run with the defaults a caller would use.
    int Run(CACDocument& document, bool measure = false, bool areas = true, TACBoundingBox crop = TACBoundingBox(),
            double scale = 1.0, TACTransformation transformation = TACTransformation())
    {
        // CreateDocument takes the name by reference and so needs a variable; what it may write
        // there is dropped. The largest text size and the textures go to members instead and can
        // be read after the run. The listener must be set before this, as Creator does. A second
        // run adds to the calls of the first.
        std::string name = "test";
        return CreateDocument(document, name, scale, transformation, measure, areas, maxTextSize, textures, *listener,
                              0, crop);
    }

    // Exposed for the tests.
    using CDocumentCreatorBase::createdBox;
    using CDocumentCreatorBase::cropBox;

    std::vector<HookCall> calls;
    std::map<std::wstring, int32_t> layers;
    // Differs from the 0 a record starts with, so a story that was passed on can be told from one
    // that was not.
    int16_t story = 3;
    double drawingScale = 100.0;
    int16_t lineTypeAnswer = 42;
    int penForColor = -1;
    int groupsResult = 0;
    int dimensionResult = 0;
    int leaderResult = 0;
    // Looked at in Push alone, so it works for the hooks that create elements and not for those
    // that answer questions or handle groups. Empty means that nothing throws.
    std::string throwIn; // a hook name that throws
    // Counts all containers ever made and never goes down, so numbers are not used twice;
    // liveContainers goes down with each deletion.
    int containerCount = 0;
    int liveContainers = 0;
    double maxTextSize = 0;
    TextureList textures;
    MKVProgressListener* listener = nullptr;

private:
    // Fills what the element hooks have in common; the caller adds its own geometry and then
    // passes the record to Push.
    HookCall Common(const char* hook, int32_t layer, int16_t story, TACDrawAttributes& attributes,
                    ElementGroup container)
    {
        HookCall c{hook};
        c.layer = layer;
        c.story = story;
        c.attributes = attributes;
        c.container = container;
        return c;
    }
    // For hooks that get the whole element and its transformation instead of computed points.
    int Element(const char* hook, const TACTransformation& te, CACDocumentElement* element, int32_t layer,
                int16_t story, TACDrawAttributes& attributes, ElementGroup container)
    {
        HookCall c = Common(hook, layer, story, attributes, container);
        c.te = te;
        c.element = element;
        return Push(c);
    }
    // The call is recorded before the exception is thrown, so a test finds the failing hook in the
    // list as well. Otherwise the given result goes back to the walk.
    int Push(const HookCall& c, int result = 0)
    {
        calls.push_back(c);
        if (throwIn == c.hook)
            throw std::runtime_error("hook failed: " + c.hook);
        return result;
    }
};

// Remembers every report; answers false from the given call on.
class ScriptedListener : public MKVProgressListener
{
public:
    bool SetProgressValue(double value, double maximum, double minimum) override
    {
        reports.push_back({value, maximum, minimum});
        ++count;
        // With stopAt at 3 the first two reports answer true, the third and all later ones false.
        // A negative value never stops.
        return stopAt < 0 || count < stopAt;
    }
    double GetCurrentProgressPercentage() override { return 0.0; }

    struct Report
    {
        double value, maximum, minimum;
    };
    std::vector<Report> reports;
    int count = 0;
    int stopAt = -1; // the report (1-based) that answers false
};

// A creator with its own listener.
struct Creator : RecordingCreator
{
    // Points at a member of this same object, so it is right only as long as the Creator is not
    // copied.
    Creator() { listener = &progress; }
    ScriptedListener progress;
};

// Puts one space between the names and none at the ends, so a whole sequence of hooks can be
// compared as a single string; an empty list gives an empty string.
inline std::string Joined(const std::vector<std::string>& names)
{
    std::ostringstream out;
    for (size_t i = 0; i < names.size(); ++i)
        out << (i ? " " : "") << names[i];
    return out.str();
}

} // namespace kvtest
