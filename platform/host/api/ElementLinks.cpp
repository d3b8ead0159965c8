// Solid links between elements and their relations: walls that meet, what a
// zone holds, the openings in a wall.
#include "host/api/ElementsInternal.h"

#include <cmath>

namespace kvhost {
namespace {

using namespace elements;

int32_t Operation(const std::string& text, uint32_t& code)
{
    if (text.size() != 4)
        return APIERR_BADVALUE;
    code = (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
    return NoError;
}

const Json::Value* SolidLink(const Guid& target, const Guid& op)
{
    const detail::ElementRecord* t = Find(target);
    if (!t)
        return nullptr;
    const std::string text = op.ToText();
    for (const Json::Value& l : t->element.fields["solid_operators"])
        if (l["element"].asString() == text)
            return &l;
    return nullptr;
}

int32_t HostTypeOfName(const std::string& name)
{
    if (name == "curtain_wall")
        return ElementType_CurtainWall;
    return ElementTypeFromName(name);
}

} // namespace

int32_t GetSolidLinkOperators(const Guid& target, std::vector<Guid>& operators)
{
    KVH_MAIN_ONLY("GetSolidLinkOperators");
    const detail::ElementRecord* t = Find(target);
    if (!t)
        return APIERR_BADID;
    operators.clear();
    for (const Json::Value& l : t->element.fields["solid_operators"])
        operators.push_back(GuidOf(l["element"]));
    return NoError;
}

int32_t GetSolidLinkTargets(const Guid& op, std::vector<Guid>& targets)
{
    KVH_MAIN_ONLY("GetSolidLinkTargets");
    if (!Find(op))
        return APIERR_BADID;
    targets.clear();
    const std::string text = op.ToText();
    for (const auto& [g, r] : HostState().project.elements)
        for (const Json::Value& l : r.element.fields["solid_operators"])
            if (l["element"].asString() == text)
                targets.push_back(g);
    return NoError;
}

int32_t GetSolidLinkFlags(const Guid& target, const Guid& op, int32_t& flags)
{
    KVH_MAIN_ONLY("GetSolidLinkFlags");
    const Json::Value* l = SolidLink(target, op);
    if (!l)
        return APIERR_LINKNOTEXIST;
    flags = Int(*l, "flags");
    return NoError;
}

int32_t GetSolidLinkOperation(const Guid& target, const Guid& op, uint32_t& operation)
{
    KVH_MAIN_ONLY("GetSolidLinkOperation");
    const Json::Value* l = SolidLink(target, op);
    if (!l)
        return APIERR_LINKNOTEXIST;
    return Operation((*l)["operation"].asString(), operation);
}

int32_t CreateSolidLink(const Guid& target, const Guid& op, uint32_t operation, int32_t flags)
{
    KVH_MAIN_ONLY("CreateSolidLink");
    if (int32_t rc = detail::ChangeAllowed(false))
        return rc;
    if (!Find(target) || !Find(op) || target == op)
        return APIERR_BADID;
    Json::Value& links = HostState().project.elements.Edit(target)->element.fields["solid_operators"];
    const std::string text = op.ToText();
    for (const Json::Value& l : links)
        if (l["element"].asString() == text)
            return APIERR_LINKEXIST;
    Json::Value l;
    l["element"] = text;
    const char code[5] = {static_cast<char>(operation >> 24), static_cast<char>(operation >> 16),
                          static_cast<char>(operation >> 8), static_cast<char>(operation), 0};
    l["operation"] = code;
    l["flags"] = flags;
    links.append(l);
    return NoError;
}

int32_t GetWallRelations(const Guid& wall, WallRelations& out)
{
    KVH_MAIN_ONLY("GetWallRelations");
    const detail::ElementRecord* r = Find(wall);
    if (!r || r->element.header.type != ElementType_Wall)
        return APIERR_BADID;
    out = WallRelations{};
    const WallPlan me = PlanOfWall(RecordOf(*r));
    auto near = [](P2 a, P2 b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-6; };
    auto onInterior = [](P2 p, const WallPlan& w) {
        const double along = (p.x - w.beg.x) * w.dir.x + (p.y - w.beg.y) * w.dir.y;
        const double side = (p.x - w.beg.x) * w.left.x + (p.y - w.beg.y) * w.left.y;
        return std::fabs(side) < 1e-6 && along > 1e-6 && along < w.length - 1e-6;
    };
    for (const auto& [g, o] : HostState().project.elements) {
        if (g == wall || o.element.header.type != ElementType_Wall || o.element.header.story != r->element.header.story)
            continue;
        // The raw fields hold what the plan needs; no full record per neighbour.
        const WallPlan w = PlanOfWall(o.element.fields);
        if (near(me.beg, w.beg) || near(me.beg, w.end) || onInterior(me.beg, w))
            out.lists[0].push_back(g);
        if (near(me.end, w.beg) || near(me.end, w.end) || onInterior(me.end, w))
            out.lists[1].push_back(g);
        if (onInterior(w.beg, me) || onInterior(w.end, me))
            out.lists[2].push_back(g);
    }
    return NoError;
}

int32_t GetZoneRelations(const Guid& zone, ZoneRelations& out)
{
    KVH_MAIN_ONLY("GetZoneRelations");
    const detail::ElementRecord* r = Find(zone);
    if (!r || r->element.header.type != ElementType_Zone)
        return APIERR_BADID;
    out = ZoneRelations{};
    const Json::Value& f = r->element.fields;
    const Json::Value& related = f["related"];
    if (related.isObject())
        for (const std::string& name : related.getMemberNames())
            for (const Json::Value& g : related[name])
                out.elements[HostTypeOfName(name)].push_back(GuidOf(g));
    for (const Json::Value& n : f["niches"]) {
        ZoneRelations::Niche niche;
        niche.height = Num(n, "height");
        niche.polygon.coords.push_back({});
        niche.polygon.ends.push_back(0);
        const std::vector<P2> c = PolygonOf(n["polygon"]);
        for (const P2& p : c)
            niche.polygon.coords.push_back({p.x, p.y});
        if (!c.empty())
            niche.polygon.coords.push_back({c.front().x, c.front().y});
        niche.polygon.ends.push_back(static_cast<int32_t>(niche.polygon.coords.size()) - 1);
        out.niches.push_back(niche);
    }
    for (const Json::Value& w : f["wall_parts"])
        out.wallParts.push_back({GuidOf(w["guid"]), Int(w, "edge"), Num(w, "a"), Num(w, "b")});
    for (const Json::Value& w : f["curtain_wall_parts"])
        out.curtainWallParts.push_back({GuidOf(w["guid"]), Int(w, "edge"), Num(w, "a"), Num(w, "b")});
    for (const Json::Value& b : f["beam_parts"])
        out.beamParts.push_back({GuidOf(b["guid"]), Num(b, "a"), Num(b, "b")});
    return NoError;
}

int32_t GetConnectedElements(const Guid& wall, int32_t type, std::vector<Guid>& out)
{
    KVH_MAIN_ONLY("GetConnectedElements");
    const detail::ElementRecord* r = Find(wall);
    if (!r)
        return APIERR_BADID;
    if (type != ElementType_Door && type != ElementType_Window)
        return APIERR_BADELEMENTTYPE;
    out.clear();
    for (const detail::ElementRecord* o : InWall(wall))
        if (o->element.header.type == type)
            out.push_back(o->element.header.guid);
    return NoError;
}

} // namespace kvhost
