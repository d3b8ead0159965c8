// Followers tied to a parent element: kept in a table of the open project and
// moved, turned, resized or deleted with their parent.
#include "ElementSync.h"

#include "CommandParams.h"
#include "Geometry.h"
#include "Texture.h"

#include "Foundation/KVException.h"
#include "UserData/KorvelUserData.h"

#include <set>
#include <vector>

using namespace kvhost;

namespace ostrel {

namespace {

constexpr int32_t kLastType = 72;
constexpr int32_t kFloorPlan = 1;
constexpr int32_t k3DModel = 4;

// The parents a synchronisation run is working on: a parent that follows its
// own follower must not start the run again.
std::set<Guid>& Running()
{
    static std::set<Guid> running;
    return running;
}

Guid GuidOf(const TStringId& id)
{
    Guid g;
    Guid::FromText(id.c_str(), g);
    return g;
}

// The element's own record, when its user data has one. False when it has
// none or its ids cannot be held (too long).
bool ReadOwnRecord(const Guid& element, ElementSynchronisationInfo& record, bool& hasSection)
{
    hasSection = false;
    KorvelUserData data;
    if (ReadElementUserData(element, data) != NoError || !data.HasElementSynchronisation())
        return false;
    hasSection = true;
    try {
        record = data.GetElementSynchronisation(element.ToText().c_str());
    } catch (const KVException&) {
        return false; // an id of 40 characters or more
    }
    // An empty target stands for the element itself. It is filled in here so that a search of the
    // table by target finds the entry.
    if (record.target.IsEmpty())
        record.target = element.ToText().c_str();
    return true;
}

// Element access goes to the host's current database; the ties live in the
// floor plan's. Switches there for the scope and back when it switched.
class SwitchDatabase
{
public:
    explicit SwitchDatabase(int32_t kind)
    {
        DatabaseInfo current;
        // Nothing is switched when the wanted database is already current or the current one
        // cannot be read. saved_ is set only after a switch succeeded, so the destructor goes back
        // only to a database that was current before.
        if (GetCurrentDatabase(current) != NoError || current.kind == kind)
            return;
        DatabaseInfo wanted;
        wanted.kind = kind;
        if (ChangeCurrentDatabase(wanted) == NoError) {
            saved_ = current;
            switched_ = true;
        }
    }
    ~SwitchDatabase()
    {
        if (switched_)
            ChangeCurrentDatabase(saved_);
    }
    SwitchDatabase(const SwitchDatabase&) = delete;
    SwitchDatabase& operator=(const SwitchDatabase&) = delete;

private:
    DatabaseInfo saved_;
    bool switched_ = false;
};

void RebuildViews()
{
    CompanionRebuildView(kFloorPlan);
    CompanionRebuildView(k3DModel);
}

bool IsOpening(int32_t type)
{
    return type == ElementType_Window || type == ElementType_Door || type == ElementType_Skylight ||
           type == ElementType_Opening;
}

// The element an opening sits in.
bool ReadOwner(const Element& opening, Element& owner)
{
    std::string text;
    if (opening.fields["wall"].isString())
        text = opening.fields["wall"].asString();
    else if (opening.fields["parent"].isString())
        text = opening.fields["parent"].asString();
    else if (opening.fields["attributes"]["parent"].isString())
        text = opening.fields["attributes"]["parent"].asString();
    Guid g;
    return Guid::FromText(text, g) && !g.IsNull() && GetElement(g, owner) == NoError;
}

std::vector<Guid> ConnectedOpenings(const Guid& element, int32_t type)
{
    std::vector<Guid> all, out;
    if (GetElementList(type, all) != NoError)
        return out;
    const std::string text = element.ToText();
    for (const Guid& g : all) {
        Element e;
        if (GetElement(g, e) != NoError)
            continue;
        if ((e.fields["wall"].isString() && e.fields["wall"].asString() == text) ||
            (e.fields["attributes"]["parent"].isString() && e.fields["attributes"]["parent"].asString() == text))
            out.push_back(g);
    }
    return out;
}

// Every element of the types the host knows, type by type.
template <class Visit>
void EachElement(Visit visit)
{
    for (int32_t type = 1; type <= kLastType; ++type) {
        std::vector<Guid> guids;
        if (GetElementList(type, guids) != NoError)
            continue;
        for (const Guid& g : guids)
            visit(g);
    }
}

// Brings x in line with its parent first, then x's followers with x, then on request the openings
// of x. With A the parent of B and B the parent of C, a run for C climbs to A, which adjusts B; B
// then adjusts C, and only after that do C's own followers take their values. Downwards it visits
// direct followers only, not the followers of those.
int32_t SynchroniseFrom(const Guid& x, bool withOpenings, bool fromUndo)
{
    ElementSynchronisationTable& table = SynchronisationTable();
    const std::string ownId = x.ToText();
    // 2. The element's own tie.
    ElementSynchronisationInfo own;
    bool hasSection = false;
    if (ReadOwnRecord(x, own, hasSection)) {
        const bool enabled = own.IsEnabled();
        auto found = table.end();
        // The table is keyed by parent, so the entry of a follower can be found only by walking
        // the table and comparing targets.
        for (auto it = table.begin(); it != table.end(); ++it)
            if (it->second.target == ownId.c_str()) {
                found = it;
                break;
            }
        if (found != table.end()) {
            if (enabled)
                found->second = own;
            else
                table.erase(found);
        } else if (enabled) {
            table.emplace(GuidOf(own.parent), own);
        }
        // An element tied to itself does not climb, nor does one whose parent is already in
        // Running. With A and B following each other, a run for A goes to B, finds A in the set
        // and climbs no further, which ends the recursion.
        if (enabled && own.target != own.parent) {
            const Guid parent = GuidOf(own.parent);
            if (!parent.IsNull() && !Running().count(parent)) {
                Running().insert(parent);
                SynchroniseFrom(parent, false, false);
                Running().erase(parent);
                CompanionRebuildView(kFloorPlan);
            }
        }
    }
    // 3. and 4.
    std::vector<ElementSynchronisationInfo> followers;
    for (auto [it, end] = table.equal_range(x); it != end; ++it)
        followers.push_back(it->second);
    // Without followers the run goes on only for the openings, which may have followers of their
    // own.
    if (followers.empty() && !withOpenings)
        return kNobodysParent;
    if (fromUndo && !followers.empty() && !followers.front().sync_top_texture)
        return kSkippedInUndo;
    // 5. The parent.
    Element parent;
    if (int32_t rc = GetElement(x, parent))
        return rc;
    Element ownerRecord;
    // The pointer refers to the local record declared above it, so both must live equally long. It
    // is null for an element that is no opening or whose owner cannot be read.
    const Element* owner = IsOpening(parent.header.type) && ReadOwner(parent, ownerRecord) ? &ownerRecord : nullptr;
    double heading = GetElementHeading(parent, owner);
    const double inclination = GetElementInclination(parent);
    double length = GetElementLength(parent);
    double height = GetElementHeight(parent);
    int32_t result = NoError;
    // 6. Each follower.
    for (const ElementSynchronisationInfo& r : followers) {
        Vec3 p =
            GetReferencePosition(parent, owner, r.position_origin, true, r.position_reference, r.position_origin_z);
        // For a mesh parent the frame of its outline replaces position, heading, length and
        // height. It is worked out again for each follower because it depends on that follower's
        // heading_offset. The story level is added to the frame's z.
        if (parent.header.type == ElementType_Mesh) {
            const MeshFrame frame = GetMeshFrame(MeshOutline(parent), r.heading_offset);
            p = frame.centre;
            p.z += GetStoryLevel(parent.header.story);
            heading = frame.heading;
            length = frame.along;
            height = frame.vertical;
        }
        const Guid fg = GuidOf(r.target);
        Element f;
        if (int32_t rc = GetElement(fg, f)) {
            // A follower that cannot be read is passed over and its code kept, while a failed
            // ChangeElement ends the loop. The last failure is the answer.
            result = rc;
            continue;
        }
        Element fOwnerRecord;
        const Element* fOwner = IsOpening(f.header.type) && ReadOwner(f, fOwnerRecord) ? &fOwnerRecord : nullptr;
        bool changed = false, resized = false;
        // An undo run sets none of these values, but the texture alignment and the in-place resize
        // further down still take place.
        if (!fromUndo) {
            if (r.preserve_type)
                ApplyPreservedType(f, r.preserved_type.c_str()); // a switch changes the follower itself
            if (r.sync_heading)
                changed |= SetElementHeading(f, heading + r.heading_offset);
            if (r.sync_inclination)
                changed |= SetElementInclination(f, inclination + r.inclination_offset);
            if (r.sync_floor && parent.header.story != f.header.story) {
                f.header.story = parent.header.story;
                changed = true;
            }
            if (r.sync_length && SetElementLength(f, length))
                changed = resized = true;
            if (r.sync_height && SetElementHeight(f, height))
                changed = resized = true;
            // Cartesian mode adds the offset as it stands: p (10, 5, 0) with offset (1, 2, 0)
            // gives (11, 7, 0). Plane mode first turns the offset by the parent's inclination and
            // heading, so the follower keeps its place beside a parent that turns. Any other value
            // leaves the position alone.
            if (r.sync_position == ElementSynchronisationInfo::kSyncCartesian) {
                p.x += r.position_offset.x;
                p.y += r.position_offset.y;
                p.z += r.position_offset.z;
                changed |= SetElementPosition(f, fOwner, p);
            } else if (r.sync_position == ElementSynchronisationInfo::kSyncPlane) {
                const Vec3 offset{r.position_offset.x, r.position_offset.y, r.position_offset.z};
                const Vec3 o = RowTimes(offset, ComposeRotation(inclination, 0, heading));
                p.x += o.x;
                p.y += o.y;
                p.z += o.z;
                changed |= SetElementPosition(f, fOwner, p);
            }
        }
        if (r.sync_top_texture && f.header.type == ElementType_Mesh)
            AlignTopTexture(f, heading, p);
        // sync_length leads in here even when nothing changed, because an object is then still
        // resized in place. ChangeElement comes first, so that the resize follows the written
        // change.
        if (changed || r.sync_length) {
            if (changed) {
                if (int32_t rc = ChangeElement(f)) {
                    result = rc;
                    break;
                }
            }
            if (r.sync_length && f.header.type == ElementType_Object)
                ResizeObjectInPlace(f);
            if (resized)
                RebuildViews();
        }
    }
    // 7. The openings of a wall, roof or shell, and their followers.
    if (withOpenings)
        for (int32_t type : {ElementType_Window, ElementType_Door, ElementType_Skylight})
            for (const Guid& g : ConnectedOpenings(x, type))
                SynchroniseFrom(g, true, fromUndo);
    // Codes from the runs for the openings are not merged in; the result speaks for x's own
    // followers.
    return result;
}

} // namespace

// Keyed by the parent's id with one entry for each tie: two followers of one parent are two
// entries under the same key, and target names the follower in each. It outlives a single project,
// so it has to be cleared or loaded again when the project changes.
ElementSynchronisationTable& SynchronisationTable()
{
    static ElementSynchronisationTable table;
    return table;
}

int32_t ReadElementUserData(const Guid& element, KorvelUserData& data)
{
    UserData stored;
    if (int32_t rc = GetElementUserData(element, stored))
        return rc;
    return ReadStoredRecord(stored, data);
}

int32_t SynchroniseElement(const Guid& element, bool withOpenings, bool fromUndo)
{
    SwitchDatabase floorPlan(Database_FloorPlan);
    // Only the outermost call empties Running; an inner one takes out its own element and leaves
    // the entries of the runs around it. An exception skips the erase of the parents climbed to in
    // SynchroniseFrom, so the outermost call clears them all.
    const bool outermost = Running().empty();
    Running().insert(element);
    int32_t rc = kvhost::APIERR_GENERAL;
    try {
        rc = SynchroniseFrom(element, withOpenings, fromUndo);
    } catch (...) {
        if (outermost)
            Running().clear();
        throw;
    }
    if (outermost)
        Running().clear();
    else
        Running().erase(element);
    return rc;
}

// Ends the ties the element is part of, as parent or as follower. A parent with three followers,
// one of them with sync_existence, loses three entries, and one element is deleted; the other two
// stay in the project. The entries go before DeleteElements is called, so these ties are already
// gone from the table if the deletion leads back here.
int32_t RemoveSynchronisedElement(const Guid& element)
{
    ElementSynchronisationTable& table = SynchronisationTable();
    const std::string id = element.ToText();
    std::vector<Guid> doomed;
    for (auto it = table.begin(); it != table.end();) {
        if (it->first == element) {
            if (it->second.sync_existence)
                doomed.push_back(GuidOf(it->second.target));
            it = table.erase(it);
        } else if (it->second.target == id.c_str()) {
            it = table.erase(it);
        } else {
            ++it;
        }
    }
    return doomed.empty() ? NoError : DeleteElements(doomed);
}

void LoadSynchronisationTable()
{
    // Emptied first, since loading again would otherwise add a second entry for each tie.
    ClearSynchronisationTable();
    EachElement([](const Guid& g) {
        AttachObserver(g); // an existing attachment is no error
        ElementSynchronisationInfo record;
        bool hasSection = false;
        if (!ReadOwnRecord(g, record, hasSection))
            return;
        if (record.IsEnabled())
            SynchronisationTable().emplace(GuidOf(record.parent), record);
        if (record.enabled)
            RebuildViews();
    });
}

void ClearSynchronisationTable() { SynchronisationTable().clear(); }

void SynchroniseMeshFollowers()
{
    // The meshes are collected first and run afterwards, so that no element is changed while the
    // host's lists are being walked. Each run starts at the following mesh and climbs to its
    // parent, which then adjusts the mesh.
    std::vector<Guid> meshes;
    EachElement([&](const Guid& g) {
        ElementSynchronisationInfo record;
        bool hasSection = false;
        if (!ReadOwnRecord(g, record, hasSection) || !record.enabled)
            return;
        Element e;
        if (GetElement(g, e) == NoError && e.header.type == ElementType_Mesh)
            meshes.push_back(g);
    });
    for (const Guid& g : meshes)
        SynchroniseElement(g, false, false);
}

} // namespace ostrel
