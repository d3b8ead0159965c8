// The view state: databases, drawing scale, zoom, current tool, point picking.
#include "host/api/ElementsInternal.h"

#include <sstream>

namespace kvhost {
namespace elements {

View& V()
{
    static View view;
    return view;
}

} // namespace elements

using namespace elements;

int32_t GetCurrentDatabase(DatabaseInfo& info)
{
    KVH_MAIN_ONLY("GetCurrentDatabase");
    info = V().state.database;
    if (info.kind == 0)
        info.kind = Database_FloorPlan;
    return NoError;
}

int32_t ChangeCurrentDatabase(const DatabaseInfo& info)
{
    KVH_MAIN_ONLY("ChangeCurrentDatabase");
    switch (info.kind) {
    case Database_FloorPlan:
    case Database_3D: V().state.database = DatabaseInfo{info.kind, 0, Guid{}, {}}; return NoError;
    case Database_Worksheet:
    case Database_Section:
        for (const DatabaseInfo& w : V().worksheets)
            if (w.kind == info.kind && (w.guid == info.guid || (info.guid.IsNull() && w.index == info.index))) {
                V().state.database = w;
                return NoError;
            }
        return APIERR_BADDATABASE;
    default: return APIERR_BADDATABASE;
    }
}

int32_t GetWorksheetDatabases(std::vector<Guid>& guids)
{
    KVH_MAIN_ONLY("GetWorksheetDatabases");
    guids.clear();
    for (const DatabaseInfo& w : V().worksheets)
        if (w.kind == Database_Worksheet)
            guids.push_back(w.guid);
    return NoError;
}

int32_t GetDatabaseInfo(DatabaseInfo& info)
{
    KVH_MAIN_ONLY("GetDatabaseInfo");
    for (const DatabaseInfo& w : V().worksheets)
        if (w.guid == info.guid) {
            info = w;
            return NoError;
        }
    return APIERR_BADDATABASE;
}

int32_t GetTraceReference(TraceReference& out)
{
    KVH_MAIN_ONLY("GetTraceReference");
    out = V().state.trace;
    return out.database.IsNull() ? APIERR_BADDATABASE : NoError;
}

int32_t GetDrawingScale(double& scale)
{
    KVH_MAIN_ONLY("GetDrawingScale");
    scale = Num(HostState().project.settings, "drawing_scale", 100);
    return NoError;
}

int32_t SetDrawingScale(double scale)
{
    KVH_MAIN_ONLY("SetDrawingScale");
    if (!(scale > 0))
        return APIERR_BADPARS;
    HostState().project.settings["drawing_scale"] = scale;
    return NoError;
}

int32_t GetZoom(Box2& box)
{
    KVH_MAIN_ONLY("GetZoom");
    box = V().state.zoom;
    return NoError;
}

int32_t SetZoom(const Box2& box)
{
    KVH_MAIN_ONLY("SetZoom");
    if (!(box.xMax >= box.xMin) || !(box.yMax >= box.yMin))
        return APIERR_BADPARS;
    V().state.zoom = box;
    std::ostringstream line;
    line << "zoom " << box.xMin << " " << box.yMin << " " << box.xMax << " " << box.yMax;
    control::Say(line.str());
    return NoError;
}

int32_t ChangeCurrentTool(int32_t type, int32_t variation)
{
    KVH_MAIN_ONLY("ChangeCurrentTool");
    if (type != 0 && ElementTypeName(type).empty())
        return APIERR_BADELEMENTTYPE;
    V().state.toolType = type;
    V().state.toolVariation = variation;
    return NoError;
}

int32_t GetPoint(const std::string& prompt, Vector3& point)
{
    KVH_MAIN_ONLY("GetPoint");
    V().state.prompts.push_back(prompt);
    control::Say("pick a point: " + prompt);
    auto& answers = HostState().answers;
    if (answers.empty())
        return APIERR_CANCEL;
    const std::string a = answers.front();
    answers.pop_front();
    std::istringstream in(a);
    in.imbue(std::locale::classic());
    Vector3 p;
    if (!(in >> p.x >> p.y))
        return APIERR_CANCEL;
    if (!(in >> p.z))
        p.z = 0;
    point = p;
    return NoError;
}

namespace detail {

Guid CurrentElementDatabase()
{
    const DatabaseInfo& d = V().state.database;
    return d.kind == Database_Worksheet || d.kind == Database_Section ? d.guid : Guid{};
}

} // namespace detail

} // namespace kvhost

namespace kvhost::control {

ViewState GetViewState() { return V().state; }

void SetViewState(const ViewState& state) { V().state = state; }

void AddWorksheet(DatabaseInfo& info)
{
    if (info.kind == 0)
        info.kind = Database_Worksheet;
    if (info.guid.IsNull())
        info.guid = NewGuid();
    info.index = static_cast<int32_t>(V().worksheets.size()) + 1;
    V().worksheets.push_back(info);
}

void ResetView() { V() = View{}; }

} // namespace kvhost::control
