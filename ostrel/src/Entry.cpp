// The companion's entry points: what it offers the host and which of its
// handlers the host calls.
#include "Entry.h"

#include "Commands.h"
#include "EventHandlers.h"
#include "Ifc/IFCDefinitionManager.h"
#include "ProjectSettingsAC.h"

#include <exception>

using namespace kvhost;

namespace ostrel {

namespace {

// Answers the host's entry points, from the environment check to the final clean-up. Two tables
// belong together by command code: RegisterInterface announces the codes of kRegistered, and
// Initialize installs the handlers of kHandlers under the same packed codes and the same second
// argument, 2. A new command therefore needs an entry in both. RegisterInterface, Initialize and
// FreeData catch exceptions themselves, so none crosses into the host.
struct Offered
{
    const char code[5];
    CommandHandler handler;
};

// Registration order.
constexpr const char* kRegistered[] = {"KVC0", "KVC5", "KVC1", "KVC2", "KVC4", "KVC3", "KVC6", "KVC7"};

// Installation order.
const Offered kHandlers[] = {
    {"KVC0", RegisterAddonIdentityHandler},
    {"KVC1", ElementUserDataHandler},
    {"KVC2", AttributeUserDataHandler},
    {"KVC4", ModuleDataHandler},
    {"KVC3", KeepInMemoryHandler},
    {"KVC6", ConnectEmbeddedLibraryHandler},
    {"KVC5", KeepAliveHandler},
    {"KVC7", AnchorageCommandHandler},
};

// Packs four characters into one number, the first in the highest byte: "KVC0" gives 0x4B564330.
// The casts to unsigned char keep a character above 0x7F from spreading its sign bit over the
// other bytes.
uint32_t Code(const char* text)
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

} // namespace

int32_t CheckEnvironment(EnvironmentRecord* environment)
{
    // A null record is refused in the same way as a foreign application, before its name fields
    // are touched.
    if (!environment || environment->applicationKind != ApplicationKind_Host)
        return AddonType_DontRegister;
    GetResourceString(32000, 1, environment->addonName);
    GetResourceString(32000, 2, environment->addonDescription);
    return AddonType_Preload;
}

int32_t RegisterInterface()
{
    try {
        RegistrationBegins(nullptr);
        for (const char* code : kRegistered)
            if (int32_t rc = RegisterCommandService(Code(code), 2))
                return rc;
        return NoError;
    } catch (...) {
        return APIERR_GENERAL;
    }
}

int32_t Initialize()
{
    try {
        for (const Offered& h : kHandlers)
            if (InstallCommandHandler(Code(h.code), 2, h.handler) != NoError)
                break;
        CatchNewElements(0, ElementEventHandler);
        InstallElementObserver(ElementEventHandler);
        const int32_t rc = InstallProjectEventHandler(0xFFFFFFFFu, ProjectEventHandler);
        ProjectSettingsImpl::RegisterFactory(CreateProjectSettingsAC);
        return rc;
    } catch (...) {
        return APIERR_GENERAL;
    }
}

int32_t FreeData()
{
    // The definitions manager of the last project lives in the host's memory.
    try {
        IFCDefinitionManager::Deinitialize();
    } catch (...) {}
    return NoError;
}

} // namespace ostrel
