// Drawing elements and their polygons, regularisation, groups, pen tables,
// attribute enumeration, definitions and folders.
#include "host/api/Drawing.h"
#include "host/api/Cities.h" // --- cities ---
#include "host/api/HostState.h"
// --- hatch ---
#include "host/api/Hatches.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace kvhost {
using namespace detail;

namespace {

// Counts pieces whose four handles are all allocated and not yet disposed. RegularizePolygon and
// CountRegularizedPiece raise it, DisposeRegularizedPolygon lowers it. All of them must use the
// same condition, or the count drifts.
std::atomic<long> liveRegularized{0};

// Neighbouring coordinates closer than this are one point to the host.
constexpr double kSamePoint = 1e-9;

// The tolerance applies to each axis on its own and does not chain: with x at 0, 0.6e-9 and
// 1.2e-9, each neighbouring pair is the same point, but the first and third are not.
bool Same(const Coord& a, const Coord& b)
{
    return std::fabs(a.x - b.x) <= kSamePoint && std::fabs(a.y - b.y) <= kSamePoint;
}

template <typename T>
bool Holds(T** handle, size_t entries)
{
    // Zero entries accept even a null handle, so a polygon without arcs may leave parcs empty.
    if (entries == 0)
        return true;
    return handle && *handle && MemHandleSize(reinterpret_cast<char**>(handle)) / sizeof(T) >= entries;
}

template <typename T>
T** NewHandle(size_t entries)
{
    return reinterpret_cast<T**>(MemAllocHandle(entries * sizeof(T), true));
}

void FreeHandle(void* handle)
{
    if (handle)
        MemFreeHandle(static_cast<char**>(handle));
}

// The structural checks of a polygon; 0 when it may be looked at further.
int32_t CheckPolygon(const PolygonCounts& c, const PolygonMemo& m)
{
    // The sign test must come before the casts below: -1 as size_t plus 1 wraps to 0, a size that
    // Holds accepts for any handle.
    if (c.nCoords < 0 || c.nSubPolys < 0 || c.nArcs < 0)
        return APIERR_BADPARS;
    const size_t n = static_cast<size_t>(c.nCoords);
    // Coordinates and vertex ids are numbered from 1 with slot 0 reserved, hence n + 1 entries.
    // pends has a leading 0 before its one end per contour. Arcs are numbered from 0 and need no
    // extra entry.
    if (!Holds(m.coords, n + 1) || !Holds(m.pends, static_cast<size_t>(c.nSubPolys) + 1) ||
        !Holds(m.parcs, static_cast<size_t>(c.nArcs)) || !Holds(m.vertexIDs, n + 1))
        return APIERR_BADPARS;
    if (c.nCoords < 2 || c.nSubPolys < 1)
        return APIERR_BADPOLY;
    const int32_t* pends = *m.pends;
    // pends[k] is the last coordinate of contour k, which runs from pends[k - 1] + 1. Contours of
    // 5 and 4 coordinates give 0, 5, 9.
    if (pends[0] != 0 || pends[c.nSubPolys] != c.nCoords)
        return APIERR_BADPOLY;
    // Strictly rising ends give each contour at least one coordinate. With both outer values fixed
    // above, they also keep all ends within 0..nCoords, so later loops can index coordinates
    // through pends.
    for (int32_t k = 1; k <= c.nSubPolys; ++k)
        if (pends[k] <= pends[k - 1])
            return APIERR_BADPOLY;
    const Coord* coords = *m.coords;
    for (size_t i = 1; i <= n; ++i)
        if (!std::isfinite(coords[i].x) || !std::isfinite(coords[i].y))
            return APIERR_BADPOLY;
    // An arc bends the single edge from begIndex to the next coordinate, so its ends must be
    // consecutive and inside the coordinate range.
    for (int32_t a = 0; a < c.nArcs; ++a) {
        const PolyArc& arc = (*m.parcs)[a];
        if (arc.begIndex < 1 || arc.endIndex != arc.begIndex + 1 || arc.endIndex > c.nCoords ||
            !std::isfinite(arc.angle))
            return APIERR_BADPOLY;
        // With ends 0, 5, 9 an arc from 5 to 6 is refused. The last contour is left out of the
        // loop because an arc starting at its end already fails the endIndex test.
        for (int32_t k = 1; k < c.nSubPolys; ++k)
            if (arc.begIndex == pends[k])
                return APIERR_BADPOLY; // it would join two contours
    }
    return NoError;
}

// Reads the handles without testing them, so CheckPolygon must have passed first. Only neighbours
// are compared: an outline whose last coordinate repeats its first is accepted.
int32_t CheckRegular(const PolygonCounts& c, const PolygonMemo& m)
{
    if (c.nSubPolys != 1)
        return APIERR_IRREGULARPOLY;
    const Coord* coords = *m.coords;
    for (int32_t i = 2; i <= c.nCoords; ++i)
        if (Same(coords[i - 1], coords[i]))
            return APIERR_IRREGULARPOLY;
    return NoError;
}

Json::Value PointJson(const Coord& c)
{
    Json::Value p(Json::arrayValue);
    p.append(c.x);
    p.append(c.y);
    return p;
}

// Writes the polygon into the element's JSON, the form GetElementPolygon reads back. Slot 0 of
// coords and vertexIDs is dropped, so coordinate i lands at array position i - 1, while the
// numbers inside pends and arcs still count from 1. Nothing is checked here: the polygon must have
// passed CheckPolygon.
void StorePolygon(Element& element, const PolygonCounts& c, const PolygonMemo& m)
{
    Json::Value& f = element.fields;
    f["poly"]["nCoords"] = c.nCoords;
    f["poly"]["nSubPolys"] = c.nSubPolys;
    f["poly"]["nArcs"] = c.nArcs;
    f["coords"] = Json::arrayValue;
    f["vertexIds"] = Json::arrayValue;
    for (int32_t i = 1; i <= c.nCoords; ++i) {
        f["coords"].append(PointJson((*m.coords)[i]));
        f["vertexIds"].append((*m.vertexIDs)[i]);
    }
    f["pends"] = Json::arrayValue;
    for (int32_t k = 0; k <= c.nSubPolys; ++k)
        f["pends"].append((*m.pends)[k]);
    f["arcs"] = Json::arrayValue;
    for (int32_t a = 0; a < c.nArcs; ++a) {
        Json::Value arc(Json::arrayValue);
        arc.append((*m.parcs)[a].begIndex);
        arc.append((*m.parcs)[a].endIndex);
        arc.append((*m.parcs)[a].angle);
        f["arcs"].append(arc);
    }
}

std::vector<std::u16string> PathFromJson(const Json::Value& v)
{
    std::vector<std::u16string> path;
    // Anything but an array, such as a missing folder member, gives the empty path, which stands
    // for the root.
    if (v.isArray())
        for (const Json::Value& name : v)
            path.push_back(ToHostString(name.asString()));
    return path;
}

// Also gives FindFolder its key. Names stay separate entries, so a folder "a" holding "b" never
// equals one folder named "a/b".
Json::Value PathToJson(const std::vector<std::u16string>& path)
{
    Json::Value v(Json::arrayValue);
    for (const std::u16string& name : path)
        v.append(ToUtf8(name));
    return v;
}

// The kind's folders, to change.
Json::Value& FolderTable(int32_t kind)
{
    return HostState().project.extra.EditEntry("attributeFolders", AttributeKindName(kind));
}

// The folder record of a path; null when it does not exist. Looking adds nothing.
const Json::Value* FindFolder(int32_t kind, const std::vector<std::u16string>& path)
{
    // The result points into the project's own table, so use it at once and do not keep it across
    // a change to the folders.
    const Json::Value& folders = HostState().project.extra["attributeFolders"];
    if (!folders.isMember(AttributeKindName(kind)))
        return nullptr;
    const Json::Value& table = folders[AttributeKindName(kind)];
    if (!table.isArray())
        return nullptr;
    const Json::Value wanted = PathToJson(path);
    // The whole path has to match, in length and order; a parent or a subfolder of the wanted one
    // does not count.
    for (const Json::Value& folder : table)
        if (folder["path"] == wanted)
            return &folder;
    return nullptr;
}

// Whether every number in the value is finite.
bool AllFinite(const Json::Value& v)
{
    // Containers are searched to any depth. Text, booleans and null hold no number and pass.
    if (v.isDouble())
        return std::isfinite(v.asDouble());
    if (v.isArray() || v.isObject()) {
        for (const Json::Value& member : v)
            if (!AllFinite(member))
                return false;
    }
    return true;
}

} // namespace

// Accepts a partly filled memo, since null handles are skipped. The reset at the end makes a
// second call harmless.
void DisposePolygonMemo(PolygonMemo& memo)
{
    FreeHandle(memo.coords);
    FreeHandle(memo.pends);
    FreeHandle(memo.parcs);
    FreeHandle(memo.vertexIDs);
    memo = PolygonMemo{};
}

int32_t CreateDrawingElement(Element& element, const PolygonCounts& counts, const PolygonMemo* memo)
{
    KVH_MAIN_ONLY("CreateDrawingElement");
    switch (element.header.type) {
    case ElementType_Line:
    case ElementType_Arc:
    case ElementType_Circle:
        // These types carry their geometry in the fields alone and ignore the memo, so infinities
        // and NaN are caught here. For outlines CheckPolygon does that for the coordinates and arc
        // angles.
        if (!AllFinite(element.fields))
            return APIERR_BADPARS;
        break;
    case ElementType_Mesh: // --- comps: a mesh's outline comes in the memo too ---
    case ElementType_PolyLine: {
        if (!memo)
            return APIERR_BADPARS;
        // The order matters: CheckRegular and StorePolygon read through the handles and rely on
        // the sizes proved here.
        if (int32_t rc = CheckPolygon(counts, *memo))
            return rc;
        if (int32_t rc = CheckRegular(counts, *memo))
            return rc;
        if (!element.fields.isObject())
            return APIERR_BADPARS;
        // The polygon is stored in a copy, so the caller's element does not gain the outline
        // fields. Only the guid is copied back, whether or not the creation succeeded.
        Element stored = element;
        StorePolygon(stored, counts, *memo);
        const int32_t rc = CreateElement(stored);
        element.header.guid = stored.header.guid;
        return rc;
    }
    // --- hatch ---
    case ElementType_Hatch: return detail::CreateFilledAreaElement(element, counts, memo);
    default: return APIERR_BADELEMENTTYPE;
    }
    return CreateElement(element);
}

// Builds a fresh memo from the stored JSON; on success the caller owns its handles and gives them
// back with DisposePolygonMemo. The memo passed in is overwritten without being freed, so it
// should be empty. After a failure counts may already have been changed.
int32_t GetElementPolygon(const Guid& guid, PolygonCounts& counts, PolygonMemo& memo)
{
    KVH_MAIN_ONLY("GetElementPolygon");
    auto it = HostState().project.elements.find(guid);
    if (it == HostState().project.elements.end())
        return APIERR_BADID;
    const Json::Value& f = it->second.element.fields;
    if (!f.isMember("coords") || !f["coords"].isArray())
        return APIERR_BADELEMENTTYPE;
    // The counts come from the array lengths, not from the stored "poly" numbers. pends has one
    // entry more than there are contours, so a missing or empty list gives -1 and is refused
    // below.
    counts = PolygonCounts{static_cast<int32_t>(f["coords"].size()), static_cast<int32_t>(f["pends"].size()) - 1,
                           static_cast<int32_t>(f["arcs"].size())};
    if (counts.nSubPolys < 0)
        return APIERR_BADPOLY;
    memo = PolygonMemo{};
    memo.coords = NewHandle<Coord>(counts.nCoords + 1);
    memo.pends = NewHandle<int32_t>(counts.nSubPolys + 1);
    // Without arcs the handle stays null, which CheckPolygon accepts; the memory test below
    // therefore asks for parcs only when there are arcs.
    memo.parcs = counts.nArcs ? NewHandle<PolyArc>(counts.nArcs) : nullptr;
    memo.vertexIDs = NewHandle<uint32_t>(counts.nCoords + 1);
    if (!memo.coords || !memo.pends || !memo.vertexIDs || (counts.nArcs && !memo.parcs)) {
        DisposePolygonMemo(memo);
        return APIERR_MEMFULL;
    }
    (*memo.coords)[0] = Coord{-1.0, 0.0};
    (*memo.vertexIDs)[0] = static_cast<uint32_t>(counts.nCoords);
    // Moves array position i - 1 back to slot i. A vertex beyond the end of the stored id list
    // gets its own number as id.
    for (int32_t i = 1; i <= counts.nCoords; ++i) {
        (*memo.coords)[i] = Coord{f["coords"][i - 1][0].asDouble(), f["coords"][i - 1][1].asDouble()};
        (*memo.vertexIDs)[i] = f["vertexIds"].isArray() && static_cast<int32_t>(f["vertexIds"].size()) >= i
                                   ? f["vertexIds"][i - 1].asUInt()
                                   : static_cast<uint32_t>(i);
    }
    for (int32_t k = 0; k <= counts.nSubPolys; ++k)
        (*memo.pends)[k] = f["pends"][k].asInt();
    for (int32_t a = 0; a < counts.nArcs; ++a)
        (*memo.parcs)[a] = PolyArc{f["arcs"][a][0].asInt(), f["arcs"][a][1].asInt(), f["arcs"][a][2].asDouble()};
    return NoError;
}

// Turns each contour into a piece of its own, with neighbouring equal coordinates merged and the
// arcs renumbered. The caller owns the pieces and gives each to DisposeRegularizedPolygon.
int32_t RegularizePolygon(RegularizeKind kind, const PolygonCounts& counts, const PolygonMemo& memo,
                          std::vector<RegularizedPolygon>& pieces)
{
    KVH_MAIN_ONLY("RegularizePolygon");
    // Drops the records without freeing their handles, so pieces from an earlier call must be
    // disposed before the vector is reused.
    pieces.clear();
    // --- hatch ---
    if (kind == Regularize_FilledArea) {
        if (int32_t rc = CheckPolygon(counts, memo))
            return rc;
        return detail::RegularizeFilledArea(counts, memo, pieces);
    }
    if (kind != Regularize_Polygon && kind != Regularize_Polyline)
        return APIERR_BADPARS;
    if (int32_t rc = CheckPolygon(counts, memo))
        return rc;
    const Coord* coords = *memo.coords;
    const int32_t* pends = *memo.pends;
    for (int32_t k = 1; k <= counts.nSubPolys; ++k) {
        // The kept coordinates of the contour, and which old index each is.
        std::vector<int32_t> kept;
        // Compares with the last kept coordinate, not the previous one, so a run of tiny steps
        // cannot vanish as a whole. If coordinate 3 of 5 equals coordinate 2, kept becomes 1, 2,
        // 4, 5.
        for (int32_t i = pends[k - 1] + 1; i <= pends[k]; ++i)
            if (kept.empty() || !Same(coords[kept.back()], coords[i]))
                kept.push_back(i);
        // A contour that shrinks to one point yields no piece and no error, unless no other
        // contour yields one either.
        if (kept.size() < 2)
            continue;
        std::vector<PolyArc> arcs;
        for (int32_t a = 0; a < counts.nArcs; ++a) {
            const PolyArc& arc = (*memo.parcs)[a];
            auto b = std::find(kept.begin(), kept.end(), arc.begIndex);
            // An arc survives only if both its ends were kept and are still neighbours. With 1, 2,
            // 4, 5 kept, the arc 4 to 5 is found at position 2 and becomes 3 to 4, while an arc 2
            // to 3 goes away with its edge.
            if (b != kept.end() && b + 1 != kept.end() && *(b + 1) == arc.endIndex)
                arcs.push_back(PolyArc{static_cast<int32_t>(b - kept.begin()) + 1,
                                       static_cast<int32_t>(b - kept.begin()) + 2, arc.angle});
        }
        const size_t n = kept.size();
        RegularizedPolygon piece;
        piece.coords = NewHandle<Coord>(n + 1);
        piece.pends = NewHandle<int32_t>(2);
        // Requested even for zero arcs: a null handle here counts as out of memory, and
        // DisposeRegularizedPolygon counts down only when all four handles are set.
        piece.parcs = NewHandle<PolyArc>(arcs.size());
        piece.vertexIDs = NewHandle<uint32_t>(n + 1);
        if (!piece.coords || !piece.pends || !piece.parcs || !piece.vertexIDs) {
            DisposeRegularizedPolygon(piece);
            // All or nothing: the contours already finished are given back too, so the caller has
            // nothing to dispose after this error.
            for (RegularizedPolygon& p : pieces)
                DisposeRegularizedPolygon(p);
            pieces.clear();
            return APIERR_MEMFULL;
        }
        // Raised only now that all four handles exist. The incomplete piece disposed above was
        // never counted, and disposing it does not lower the count.
        ++liveRegularized;
        (*piece.coords)[0] = Coord{-1.0, 0.0};
        (*piece.vertexIDs)[0] = static_cast<uint32_t>(n);
        // Old indexes are translated through kept, and the vertex ids are numbered afresh from 1;
        // the ids of the source memo are not carried over.
        for (size_t i = 0; i < n; ++i) {
            (*piece.coords)[i + 1] = coords[kept[i]];
            (*piece.vertexIDs)[i + 1] = static_cast<uint32_t>(i + 1);
        }
        (*piece.pends)[0] = 0;
        (*piece.pends)[1] = static_cast<int32_t>(n);
        if (!arcs.empty())
            std::memcpy(*piece.parcs, arcs.data(), arcs.size() * sizeof(PolyArc));
        pieces.push_back(piece);
    }
    return pieces.empty() ? APIERR_IRREGULARPOLY : NoError;
}

void DisposeRegularizedPolygon(RegularizedPolygon& piece)
{
    if (piece.coords || piece.pends || piece.parcs || piece.vertexIDs) {
        // Only a complete piece was counted, so a partly allocated one is freed without touching
        // the count.
        if (piece.coords && piece.pends && piece.parcs && piece.vertexIDs)
            --liveRegularized;
        FreeHandle(piece.coords);
        FreeHandle(piece.pends);
        FreeHandle(piece.parcs);
        FreeHandle(piece.vertexIDs);
    }
    piece = RegularizedPolygon{};
}

// The count is atomic, and unlike most calls here this one makes no main thread check.
long LiveRegularizedPolygons() { return liveRegularized.load(); }

// Puts at least two ungrouped elements into a new group, or changes none of them. The parent group
// and the flags are ignored.
int32_t GroupElements(const std::vector<Guid>& elements, const Guid& /*parentGroup*/, int32_t /*flags*/, Guid* group)
{
    KVH_MAIN_ONLY("GroupElements");
    if (int32_t rc = ChangeAllowed(false))
        return rc;
    if (elements.size() < 2)
        return APIERR_BADPARS;
    auto& all = HostState().project.elements;
    // The records are looked up in guid order, so that each look-up starts
    // near the one before; the list's order is kept for the events and for
    // which fault answers (the first in the list: an unknown guid, one in a
    // group already, or one listed before).
    std::vector<size_t> order(elements.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Equal guids are ordered by list position, so repeats stand side by side with the earliest
    // first.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return elements[a] < elements[b] || (elements[a] == elements[b] && a < b); });
    std::vector<ElementStore::const_iterator> found(elements.size(), all.end());
    size_t fault = elements.size();
    int32_t faultCode = NoError;
    // Keeps the fault nearest the front of the list, whatever order they turn up in. If position 2
    // is noted as unknown and then position 0 as already grouped, the answer is APIERR_BADPARS for
    // position 0.
    const auto note = [&](size_t at, int32_t code) {
        if (at < fault)
            fault = at, faultCode = code;
    };
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t i = order[k];
        if (k > 0 && elements[order[k - 1]] == elements[i]) {
            // A repeat of an unknown guid adds nothing, as its first copy already noted
            // APIERR_BADID further forward. A skipped copy keeps end() in found, so a third copy
            // is silent as well; the second has been noted by then.
            if (found[order[k - 1]] != all.end())
                note(i, APIERR_BADPARS);
            continue;
        }
        auto it = all.find(elements[i]);
        if (it == all.end())
            note(i, APIERR_BADID);
        else if (!it->second.element.header.group.IsNull())
            note(i, APIERR_BADPARS);
        found[i] = it;
    }
    if (faultCode != NoError)
        return faultCode;
    const Guid made = NewGuid();
    // Reached only without a fault, so each entry of found points at a record.
    for (size_t i : order)
        all.Edit(found[i]).element.header.group = made;
    // A separate loop, so all the elements carry the new group before the first event goes out.
    for (size_t i = 0; i < elements.size(); ++i)
        EmitElementEvent(ElementEvent_Changed, elements[i], found[i]->second.element.header.type);
    if (group)
        *group = made;
    return NoError;
}

int32_t GetGroupElements(const Guid& group, std::vector<Guid>& elements)
{
    KVH_MAIN_ONLY("GetGroupElements");
    std::vector<const ElementRecord*> found;
    // Ungrouped elements have a null group, so without the null test a null guid would return all
    // of them as one group.
    for (const auto& [guid, rec] : HostState().project.elements)
        if (!group.IsNull() && rec.element.header.group == group)
            found.push_back(&rec);
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->sequence < b->sequence; });
    elements.clear();
    for (const ElementRecord* rec : found)
        elements.push_back(rec->element.header.guid);
    return found.empty() ? APIERR_BADID : NoError;
}

int32_t EnumerateAttributes(int32_t kind, const std::function<void(const Attribute&)>& callback)
{
    KVH_MAIN_ONLY("EnumerateAttributes");
    if (!AttributeKindOffered(kind))
        return APIERR_BADID;
    // A kind that is offered but has no attributes yet is a success without a callback.
    auto table = HostState().project.attributes.find(kind);
    if (table == HostState().project.attributes.end())
        return NoError;
    // A copy: the callback may change the project.
    std::vector<Attribute> list;
    for (const auto& [index, rec] : table->second)
        list.push_back(rec.attribute);
    for (const Attribute& a : list)
        callback(a);
    return NoError;
}

int32_t GetAttributeDefinitions(int32_t kind, int32_t index, AttributeDefinitions& definitions)
{
    KVH_MAIN_ONLY("GetAttributeDefinitions");
    // Overwrites without freeing, so a block from an earlier call must go through
    // DisposeAttributeDefinitions first.
    definitions = AttributeDefinitions{};
    Attribute attribute;
    if (int32_t rc = GetAttribute(kind, index, attribute))
        return rc;
    const char* member = kind == AttributeKind_PenTable ? "pens" : "items";
    definitions.items = attribute.fields.isMember(member) ? attribute.fields[member] : Json::Value(Json::arrayValue);
    // The definitions themselves travel in items; this one-byte handle is what the caller has to
    // give back. If it cannot be allocated, items is already filled although the call fails.
    definitions.block = MemAllocHandle(1, true);
    return definitions.block ? NoError : APIERR_MEMFULL;
}

void DisposeAttributeDefinitions(AttributeDefinitions& definitions)
{
    if (definitions.block)
        MemFreeHandle(definitions.block);
    definitions = AttributeDefinitions{};
}

// Answers the guid of the folder at the path, creating it and any missing parents. The empty path
// is the root, which has no record and answers a null guid.
int32_t CreateAttributeFolder(AttributeFolder& folder)
{
    KVH_MAIN_ONLY("CreateAttributeFolder");
    if (!AttributeKindOffered(folder.kind))
        return APIERR_BADID;
    for (const std::u16string& name : folder.path)
        if (name.empty())
            return APIERR_BADNAME;
    if (folder.path.empty()) {
        folder.guid = Guid{};
        return NoError;
    }
    // Comes before ChangeAllowed, so asking for an existing folder succeeds even when the project
    // may not be changed.
    if (const Json::Value* found = FindFolder(folder.kind, folder.path)) {
        Guid::FromText((*found)["guid"].asString(), folder.guid);
        return NoError;
    }
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    Json::Value& table = FolderTable(folder.kind);
    if (!table.isArray())
        table = Json::arrayValue;
    std::vector<std::u16string> path;
    // Each level is a record with its full path and its own guid. For A, B, C with only A present,
    // this adds A/B and then A/B/C.
    for (const std::u16string& name : folder.path) {
        path.push_back(name);
        if (FindFolder(folder.kind, path))
            continue;
        Json::Value record;
        record["path"] = PathToJson(path);
        record["guid"] = NewGuid().ToText();
        table.append(record);
    }
    // Cannot be null: the last round of the loop found or added exactly this path.
    Guid::FromText((*FindFolder(folder.kind, folder.path))["guid"].asString(), folder.guid);
    return NoError;
}

int32_t MoveAttributesAndFolders(const std::vector<AttributeFolder>& folders, const std::vector<Guid>& attributes,
                                 const AttributeFolder& target)
{
    KVH_MAIN_ONLY("MoveAttributesAndFolders");
    if (!folders.empty())
        return APIERR_NOTSUPPORTED; // nothing moves whole folders yet
    if (!AttributeKindOffered(target.kind))
        return APIERR_BADID;
    // The target folder is not created here, and it is looked up by path; the guid in target is
    // not read.
    if (!target.path.empty() && !FindFolder(target.kind, target.path))
        return APIERR_BADPARS;
    std::vector<int32_t> moved;
    for (const Guid& g : attributes) {
        // The last of the kind with the guid, as a walk through the table finds it.
        const std::set<int32_t>& found = HostState().project.attributes.WithGuid(target.kind, g);
        // The set is ordered, so rbegin is the highest index. Index 0 is treated as no attribute.
        if (found.empty() || *found.rbegin() == 0)
            return APIERR_BADID;
        moved.push_back(*found.rbegin());
    }
    // All guids are resolved before this point, so one unknown guid fails the call with nothing
    // moved.
    if (int32_t rc = ChangeAllowed(true))
        return rc;
    for (int32_t index : moved) {
        AttributeRecord* rec = HostState().project.attributes.Edit(target.kind, index);
        // The root is stored as the absence of the member, which GetAttributeFolderPath reads back
        // as an empty path.
        if (target.path.empty())
            rec->attribute.fields.removeMember("folder");
        else
            rec->attribute.fields["folder"] = PathToJson(target.path);
    }
    return NoError;
}

int32_t GetAttributeFolderPath(int32_t kind, int32_t index, std::vector<std::u16string>& path)
{
    KVH_MAIN_ONLY("GetAttributeFolderPath");
    Attribute attribute;
    if (int32_t rc = GetAttribute(kind, index, attribute))
        return rc;
    // If the member is missing, this look-up adds a null to the local copy only; the project stays
    // as it is.
    path = PathFromJson(attribute.fields["folder"]);
    return NoError;
}

namespace control {

// Only builds the table; adding it to the project is left to the caller.
Attribute StandardPenTable(const std::u16string& name, int32_t flags)
{
    Attribute table;
    table.header.kind = AttributeKind_PenTable;
    table.header.name = name;
    table.header.flags = flags;
    Json::Value& pens = table.fields["pens"];
    pens = Json::arrayValue;
    for (int i = 1; i <= kPensPerTable; ++i) {
        Json::Value pen;
        pen["index"] = i;
        pen["description"] = "Pen " + std::to_string(i);
        pen["width"] = i / 100.0;
        Json::Value color(Json::arrayValue);
        // The factors are odd, so within a channel no value repeats over 256 consecutive pens. Pen
        // 10 has width 0.1 and the remainders 114, 142 and 194, giving about 0.447, 0.557 and
        // 0.761.
        color.append(((i * 37) % 256) / 255.0);
        color.append(((i * 91) % 256) / 255.0);
        color.append(((i * 173) % 256) / 255.0);
        pen["colour"] = color;
        pens.append(pen);
    }
    return table;
}

} // namespace control

// --- hatch ---
namespace detail {
int32_t CheckDrawingPolygon(const PolygonCounts& counts, const PolygonMemo& memo) { return CheckPolygon(counts, memo); }
// Does no checks of its own; call CheckDrawingPolygon first and store only what it accepted.
void StoreDrawingPolygon(Element& element, const PolygonCounts& counts, const PolygonMemo& memo)
{
    StorePolygon(element, counts, memo);
}
// For pieces built outside RegularizePolygon's own loop: call it once per piece, when all four
// handles are set, to match the count-down in DisposeRegularizedPolygon.
void CountRegularizedPiece() { ++liveRegularized; }
} // namespace detail

} // namespace kvhost
