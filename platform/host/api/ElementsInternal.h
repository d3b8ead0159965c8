#pragma once

// What the element files share: readers of an element's fields, the complete
// per-type record, plan geometry, and the view state.
#include "host/api/ElementsApi.h"
#include "host/api/HostApi.h"
#include "host/api/HostState.h"

#include <vector>

namespace kvhost::elements {

using detail::HostState;

// --- the view (ElementView.cpp) ---

struct View
{
    control::ViewState state;
    std::vector<DatabaseInfo> worksheets;
    std::vector<Body> bodies; // the model of the last Get3DInfo
};

View& V();

// --- field readers (Elements.cpp) ---

double Num(const Json::Value& v, const char* key, double fallback = 0);
int32_t Int(const Json::Value& v, const char* key, int32_t fallback = 0);
bool Bool(const Json::Value& v, const char* key, bool fallback = false);
Guid GuidOf(const Json::Value& v);
const detail::ElementRecord* Find(const Guid& guid);
double StoryLevel(int32_t story);
// The structure kind named by framework-style keys.
int32_t StructureFrom(const Json::Value& f);
// Box [x0, y0, z0, x1, y1, z1] of the fields; false without one.
bool BoxOf(const Json::Value& f, double box[6]);
bool IsOpeningType(int32_t type);
// The doors and windows placed in the wall.
std::vector<const detail::ElementRecord*> InWall(const Guid& wall);

// --- the complete per-type record (ElementDefaults.cpp) ---

// The complete per-type record, made once per change of the element.
const Element& CompleteOf(const detail::ElementRecord& r);
const Json::Value& RecordOf(const detail::ElementRecord& r);

// --- plan geometry (ElementBodies.cpp) ---

struct P2
{
    double x, y;
};

std::vector<P2> PolygonOf(const Json::Value& poly);
double SignedArea(const std::vector<P2>& c);
double Perimeter(const std::vector<P2>& c);
std::vector<P2> BoxContour(const double box[6]);

// A wall's plan: the band beside its reference line.
struct WallPlan
{
    P2 beg, end;
    double length = 0;
    P2 dir{1, 0}, left{0, 1};    // unit vectors
    double side0 = 0, side1 = 0; // offsets of the two faces towards `left`
};

WallPlan PlanOfWall(const Json::Value& f);
std::vector<P2> WallContour(const WallPlan& w, double a = 0, double b = -1);

// --- quantities (ElementQuantities.cpp) ---

bool HasQuantities(int32_t type);

} // namespace kvhost::elements
