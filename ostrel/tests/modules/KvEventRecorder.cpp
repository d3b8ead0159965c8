// Says every element event it hears to the host, so tests see the series
// and the undo and redo numbers; it observes every element it hears of.
#include "host/api/HostApi.h"
#include "host/api/HostControl.h"
#include "host/tests/support/TestModuleEntries.h"

#include <string>

using namespace kvhost;

namespace {

int32_t Heard(const ElementEventInfo* info)
{
    control::Say("recorder: " + std::to_string(info->event) + (info->guid.IsNull() ? "" : " " + info->guid.ToText()));
    if (info->event == ElementEvent_New || info->event == ElementEvent_Copied) {
        const int32_t first = AttachObserver(info->guid);
        const int32_t second = AttachObserver(info->guid);
        control::Say("recorder: attach " + std::to_string(first) + " then " + std::to_string(second));
        // A change made while hearing joins the step that caused it.
        UserData data{1, 0x5757, 12, "<heard/>"};
        control::Say("recorder: write " + std::to_string(SetElementUserData(info->guid, data)));
    }
    return NoError;
}

int32_t CheckEnvironment(EnvironmentRecord*) { return AddonType_Preload; }
int32_t RegisterInterface() { return NoError; }
int32_t Initialize()
{
    CatchNewElements(0, Heard);
    return InstallElementObserver(Heard);
}
int32_t FreeData() { return NoError; }

} // namespace

KVHOST_TEST_MODULE_ENTRIES(CheckEnvironment, RegisterInterface, Initialize, FreeData)
