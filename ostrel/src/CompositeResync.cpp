// IFC properties of the elements of changed composites, brought in line with
// the composites' new definitions.
#include "CompositeResync.h"

#include "CommandParams.h"
#include "IFCSync.h"
#include "OstrelState.h"
#include "UndoableSession.h"

#include "UserData/KorvelUserData.h"
#include "host/api/PendingAttributes.h"

#include <set>
#include <vector>

using namespace kvhost;

namespace ostrel {

namespace {

constexpr const char* kSite = "ostrel/src/CompositeResync";
constexpr const char* kFunction = "ResynchroniseComposites";
constexpr const char16_t* kSession = u"Sync Elements IFC parameters";

} // namespace

int32_t ResynchroniseComposites()
{
    PendingAttributes record;
    if (int32_t rc = GetPendingAttributes(record))
        return rc;
    ClearPendingAttributes(); // a record is used once, whatever it held
    if (record.kind != AttributeKind_Composite || record.indices.empty())
        return NoError;
    // A stamp that no longer matches: the composites changed again since.
    KorvelUserData first;
    if (ReadCompositeUserData(first, record.indices.front()) != NoError ||
        first.GetProperties().GetUniquePropertyValue("LastModified", std::string()) != ToUtf8(record.lastModified))
        return NoError;
    const std::set<int32_t> pending(record.indices.begin(), record.indices.end());

    return RunUndoableSession(kSite, kFunction, kSession, [&]() -> int32_t {
        std::vector<Guid> targets;
        for (int32_t type : {ElementType_Wall, ElementType_Slab, ElementType_Roof, ElementType_Shell}) {
            std::vector<Guid> guids;
            if (GetElementList(type, guids) != NoError)
                continue;
            for (const Guid& g : guids) {
                Element e;
                if (GetElement(g, e) == NoError && pending.count(CompositeOf(e)))
                    targets.push_back(g);
            }
        }
        ModuleState& state = State();
        for (const Guid& g : targets) {
            // Each element decides afresh; nobody is asked whether to keep it synchronised.
            state.ifcSyncMode = -2;
            SyncElementIFCProperties(state.ifcSyncMode, g, false, false);
        }
        state.ifcSyncMode = -2;
        return NoError;
    });
}

} // namespace ostrel
