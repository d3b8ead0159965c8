// What the companion does when the host reports element and project events.
#include "EventHandlers.h"

#include "CompositeResync.h"
#include "ElementSync.h"
#include "ErrorReport.h"
#include "IFCDefinitionManagerAC.h"
#include "IFCSync.h"
#include "OstrelState.h"

#include <exception>

using namespace kvhost;

namespace ostrel {

namespace {

// Keeps followers, IFC properties and the table of ties in step with what the host reports.
// Element events pass through ElementEventHandler, which turns exceptions into error codes, to
// Dispatch; project events are handled in place and answer NoError whatever happens. Both use the
// state behind State(): undo and redo events raise undoFlag, which the end of the series uses to
// load the table again, and a new or opened project raises projectFlag, which the next ready event
// uses up.
constexpr uint32_t kProjectReady = 0x80000;
constexpr uint32_t kProjectReadyLate = 0x8000000;
constexpr uint32_t kProjectReadyEarlyHosts = 0x20000000; // hosts 21 to 25

bool HasOpenings(int32_t type)
{
    return type == ElementType_Wall || type == ElementType_Roof || type == ElementType_Shell;
}

int32_t Dispatch(const ElementEventInfo& info)
{
    ModuleState& state = State();
    switch (info.event) {
    case ElementEvent_SeriesStart: state.ifcSyncMode = -2; return NoError;
    case ElementEvent_SeriesEnd:
        state.ifcSyncMode = -2;
        if (state.undoFlag)
            LoadSynchronisationTable();
        state.undoFlag = false;
        return NoError;
    case ElementEvent_New:
    case ElementEvent_Copied: {
        int32_t rc = AttachObserver(info.guid);
        // An element that already has its observer is no failure here.
        if (rc == APIERR_LINKEXIST)
            rc = NoError;
        if (IsIfcSynchronisedType(info.type))
            rc = SyncElementIFCProperties(state.ifcSyncMode, info.guid, true, false);
        // The codes are joined bit by bit: the result is 0 just when both are 0, but if both calls
        // fail it may match neither code.
        return rc | SynchroniseElement(info.guid, false, false);
    }
    case ElementEvent_Changed: {
        const int32_t rc =
            IsIfcSynchronisedType(info.type) ? SyncElementIFCProperties(state.ifcSyncMode, info.guid, false, true) : 0;
        return rc | SynchroniseElement(info.guid, false, false);
    }
    case ElementEvent_Edited: return SynchroniseElement(info.guid, HasOpenings(info.type), false);
    case ElementEvent_Deleted: return RemoveSynchronisedElement(info.guid);
    // The element itself isn't synchronised in these two cases; the flag leaves the work to
    // SeriesEnd, which loads the table anew.
    case ElementEvent_UndoCreation:
    case ElementEvent_RedoDeletion: state.undoFlag = true; return NoError;
    case ElementEvent_UndoChange:
    case ElementEvent_UndoDeletion:
    case ElementEvent_RedoCreation:
    case ElementEvent_RedoChange: {
        const int32_t rc = SynchroniseElement(info.guid, HasOpenings(info.type), true);
        state.undoFlag = true;
        return rc;
    }
    default: return NoError;
    }
}

} // namespace

bool IsIfcSynchronisedType(int32_t type)
{
    switch (type) {
    case ElementType_Wall:
    case ElementType_Column:
    case ElementType_Beam:
    case ElementType_Slab:
    case ElementType_Roof:
    case ElementType_Mesh:
    case ElementType_Shell: return true;
    default: return false;
    }
}

int32_t ElementEventHandler(const ElementEventInfo* info)
{
    if (!info)
        return APIERR_BADPARS;
    try {
        return Dispatch(*info);
    } catch (const std::exception&) {
        return APIERR_GENERAL;
    } catch (...) {
        return APIERR_GENERAL;
    }
}

int32_t ProjectEventHandler(uint32_t event, int32_t)
{
    try {
        ModuleState& state = State();
        // Hosts up to 25 use a different late ready event from newer ones; kProjectReady is
        // accepted on both.
        const uint32_t ready = RunningHostVersion() <= 25 ? kProjectReadyEarlyHosts : kProjectReadyLate;
        if (event == ProjectEvent_New || event == ProjectEvent_NewAndReset || event == ProjectEvent_Open) {
            state.projectFlag = true;
            IFCDefinitionManagerAC::RegisterForProject();
            LoadSynchronisationTable();
        } else if (event == ProjectEvent_Close) {
            IFCDefinitionManager::Deinitialize();
            ClearSynchronisationTable();
        } else if (event == ProjectEvent_SettingsChanged) {
            ResynchroniseComposites(); // its result is not the event's
        } else if (event == kProjectReady || event == ready) {
            // The flag limits this to one run per new or opened project: a second ready event
            // finds it cleared.
            if (state.projectFlag)
                SynchroniseMeshFollowers();
            state.projectFlag = false;
        }
    } catch (...) {}
    return NoError;
}

} // namespace ostrel
