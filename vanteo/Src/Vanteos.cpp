// The main add-on's module: its load-time set-up, the four entry points the
// host calls, the menu, palette and project-event handlers.
#include "Vanteos.h"
#include "Addon.h"
#include "Addon/CKorvelUpdater.h"
#include "AddonPalette.h"
#include "Companion.h"
#include "Editions.h"
#include "FileProcessor.h"
#include "Foundation/Allocator.h"
#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LogScope.h"
#include "Foundation/LogSite.h"
#include "Foundation/Version.h"
#include "Handlers/StatusHandler.h"
#include "PartnerCommands.h"
#include "PartnerIfc.h"
#include "ProjectSettingsAC.h"
#include "SurveyPoint.h"
#include "TempHandler.h"
#include "ThermalExport.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"
#include "os/KeyInput.h"
#include "os/UserInterface.h"
#include "os/Windows.h"

#include <dlfcn.h>
#include <type_traits>

#include <cstdio>
#include <memory>
#include <string>

using namespace kvhost;

namespace vanteo {
namespace {

constexpr const char* kSite = "Vanteos.cpp";
constexpr LogSite kLog(kSite);
// A starting value until SetImportedFuncAddrs or CheckEnvironment stores the host's own. The menu
// rows are chosen by it, so it has to be right before RegisterInterface and Initialize run.
int gHostVersion = 28;

std::wstring W(const std::u16string& text) { return CUtils::StringUTF8ToWstring(ToUtf8(text)); }
std::u16string H(const std::wstring& text) { return ToHostString(CUtils::WstringToStringUTF8(text)); }

// The one add-on object, built at load and destroyed at unload.
struct ModuleState
{
    ModuleState()
    {
        // The allocator hook comes first, then the configuration; on Linux the
        // search folder steps are not needed (the library is found by $ORIGIN).
        try {
            // The host's own functions: the framework library may outlive
            // this module when another user keeps it loaded.
            static_assert(std::is_same_v<uint64_t, size_t>, "the host's allocator takes the hook's size type");
            SetAllocator(kvhost::MemAllocate, kvhost::MemFree);
        } catch (const std::exception&) {
            // the library has already handed out blocks of its own heap
        }
        Config_Default::Initialize(L"");
        addon = std::make_unique<Addon>();
    }
    std::unique_ptr<Addon> addon;
    // Declared after the add-on and so destroyed before it, should FreeData not have released it
    // already. Stays null until the end of Initialize, hence the null checks in the handlers.
    std::unique_ptr<AddonPalette> palette;
};

ModuleState& State()
{
    // Built on the first call, which GetExportedFuncAddrs makes before it hands out the entry
    // points, so they find the add-on ready.
    static ModuleState state;
    return state;
}

void SetModulePathFromHost()
{
    std::u16string location;
    // When the host cannot name the location, the module path set earlier stays in force.
    if (GetOwnLocation(location) == NoError)
        CUtils::SetModuleFilePath(W(location));
}

int32_t SelectionChangedHandler(const SelectionInfo* selection)
{
    // The host lends the selection as const while SelectionChanged takes a plain pointer; the cast
    // bridges the types and gives no right to write.
    State().addon->SelectionChanged(const_cast<SelectionInfo*>(selection));
    return 0;
}

// Answers the seven notifications that Initialize registers: six in its loop and one after it.
int32_t NothingToDo(int32_t, int32_t, int32_t) { return 0; }

int RunCommand(int command) { return State().addon->ExecuteAddonCommand(command); }

// The hooks hold no add-on pointer; the commands look it up through State() when they run.
PartnerCommandHooks PartnerHooks()
{
    PartnerCommandHooks hooks;
    hooks.findShortcut = SendFindShortcut;
    hooks.runCommand = RunCommand;
    // The core takes the command over to the main thread, where the host may be asked.
    hooks.runCommandFromThread = [](int command) {
        // The command number is captured by value, so the inner call does not depend on this
        // frame, and the main thread's result is handed back to the calling thread.
        return State().addon->RunInMainThread([command] { return RunCommand(command); });
    };
    hooks.openPage = CUtils::OpenWebPage;
    return hooks;
}

// What a menu or palette command does with the menu id.
void MenuCommand(int16_t menuId, int32_t itemIndex)
{
    // Partner commands are tried first; one that is taken must not run a second time through the
    // switch.
    if (RunPartnerMenuCommand(menuId, PartnerHooks()))
        return;
    switch (menuId) {
    case kMenuPaletteToggle:
        // A palette button that routes here (item 0) does nothing.
        if (AddonPalette* palette = State().palette.get(); palette && itemIndex == 1)
            palette->Toggle(!palette->IsVisible(), true);
        break;
    case kMenuThermalExport: ThermalExport(*State().addon); break;
    case kMenuSurveyPoint: Do_SetSurveyPoint(*State().addon); break;
    case kMenuPartnerIfcUpload: {
        // The route keeps a reference to the add-on, which lives until the module's unload. The
        // pages object is a local, so the pointer to it holds for this case alone.
        Addon& addon = *State().addon;
        PartnerPages pages;
        pages.command = RunCommand;
        pages.route = [&addon](const std::string& route) { return addon.ExecuteAddonCustomCommand(route); };
        RunPartnerIfcUpload(addon, &pages);
        break;
    }
    case kMenuAnchorage: RunCompanionAnchorage(); break;
    case kMenuSigning: RunCommand(7845648); break;
    // Ids without a case of their own are translated to a command number by the menu table.
    default: RunCommand(GetMenuCommand(menuId)); break;
    }
}

// Runs ahead of each menu and palette command, so a moved module or a changed configuration is
// picked up without a restart. A std::exception from the configuration ends here and the command
// still runs.
void PrepareCommand()
{
    SetModulePathFromHost();
    try {
        Config config;
        config().Reset();
    } catch (const std::exception&) {
        // a configuration that cannot be read leaves the old one
    }
}

// Exceptions stop at the command's boundary with the crash box, where crash
// handling is supported.
template <typename F>
void Guarded(F&& f)
{
    CUtils::CrashHandlerAddVideo();
    // Without crash handling the command runs bare, and an exception goes on to the caller of
    // Guarded.
    if (!CUtils::SupportCrashHandling()) {
        f();
        return;
    }
    const char* const box = "Fatal Exception: Please save your work and restart CAD program.";
    // KVException is caught ahead of std::exception so that its own ToString, not just what(),
    // reaches the log. After the box the function returns normally, and the host still gets 0 from
    // the handler.
    try {
        f();
    } catch (const KVException& e) {
        kLog.Error(__LINE__, "MenuCommandHandler", TFormatPackage("Unhandled exception {0}", e.ToString(0, false)));
        kvos::ui::MessageBox(nullptr, "Error", box, 0);
    } catch (const std::exception& e) {
        kLog.Error(__LINE__, "MenuCommandHandler", TFormatPackage("Unhandled exception {0}", std::string(e.what())));
        kvos::ui::MessageBox(nullptr, "Error", box, 0);
    } catch (...) {
        kLog.Error(__LINE__, "MenuCommandHandler", TFormatPackage("Unhandled exception (...)"));
        kvos::ui::MessageBox(nullptr, "Error", box, 0);
    }
}

} // namespace

namespace {

// The palette's buttons reach the same listener as the host's palette calls.
class ButtonListener : public PaletteCommandListener
{
public:
    // The menu id becomes the listener's value, which counts when the command is 0; the last
    // argument is dropped.
    void PaletteCommand(int32_t command, int16_t menuId, intptr_t) override { PaletteListener(command, menuId); }
};

PaletteCommandListener& ThePaletteListener()
{
    // Static because Initialize gives its address to the palette, which needs it for its whole
    // life.
    static ButtonListener listener;
    return listener;
}

} // namespace

// The module keeps ownership; callers borrow the pointer and must not delete it.
Addon* TheAddon() { return State().addon.get(); }
int HostVersion() { return gHostVersion; }

// Texts are looked up anew on each call, so StatusHandler, which is given this function, can call
// it again to refresh the menus.
void UpdateMenuTexts()
{
    // A non-empty brand replaces just the texts coded STR_MENU_KORVEL; other rows keep their
    // localised text.
    const std::wstring brand = CUtils::StringUTF8ToWstring(kBrandName);
    for (const MenuRow& row : MenuRows(gHostVersion)) {
        std::wstring item = LocalizationManager::GetW(row.itemText);
        std::wstring prompt = LocalizationManager::GetW(row.promptText);
        if (!brand.empty() && row.itemText == LocalizedStringCode::STR_MENU_KORVEL)
            item = brand;
        if (!brand.empty() && row.promptText == LocalizedStringCode::STR_MENU_KORVEL)
            prompt = brand;
        SetMenuItemText(row.menuId, 1, H(item));
        SetMenuItemText(row.promptId, 1, H(prompt));
    }
}

int32_t MenuCommandHandler(const MenuParams* params)
{
    // Checked before Guarded, since the command reads both of its numbers from the parameters.
    if (!params)
        return 0;
    Guarded([&] {
        PrepareCommand();
        MenuCommand(params->menuResId, params->itemIndex);
    });
    return 0;
}

int32_t PaletteListener(int32_t command, int32_t value)
{
    Guarded([&] {
        // Command 0 means that the value is a menu id: (0, kMenuSurveyPoint) ends in
        // Do_SetSurveyPoint. With another command the value is ignored, so (17, 5) is offered to
        // the partner commands and, if not taken, runs as command 17.
        if (command == 0) {
            PrepareCommand();
            MenuCommand(static_cast<int16_t>(value), 0);
            return;
        }
        PrepareCommand();
        if (!RunPartnerPaletteCommand(command, PartnerHooks()))
            RunCommand(command);
    });
    return 0;
}

int32_t ProjectEventHandlerProc(uint32_t event, int32_t)
{
    LogScope scope(kSite, __LINE__, "ProjectEventHandlerProc", TFormatPackage("__ACENV_CALL  ProjectEventHandlerProc"));
    Addon& addon = *State().addon;
    // The whole value is compared, not single bits, so an event that combines two of these numbers
    // would reach the default.
    switch (event) {
    case 1:
    case 2:
    case 4:
        // The handler is installed before the palette is made, so an event in between finds none.
        if (State().palette)
            State().palette->Show();
        addon.ProjectOpened();
        break;
    case 32: addon.ProjectClosed(); break;
    case 128:
    case 0x800000: addon.ProjectSettingsChanged(true); break;
    default: break;
    }
    return 0;
}

std::wstring GetModuleFolder()
{
    // The address of this very function lies in this module, so dladdr names this library's file
    // and not the host program's.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&GetModuleFolder), &info) || !info.dli_fname) {
        std::fprintf(stderr, "GetModuleHandle returned %d\n", 0);
        return std::wstring();
    }
    std::wstring path = CUtils::StringUTF8ToWstring(info.dli_fname);
    // Cuts the file name: "/opt/kv/addon.so" gives "/opt/kv". A path without either separator is
    // returned whole.
    size_t at = path.find_last_of(L'/');
    if (at != std::wstring::npos)
        path = path.substr(0, at);
    at = path.find_last_of(L'\\');
    if (at != std::wstring::npos)
        path = path.substr(0, at);
    return path;
}

int32_t CheckEnvironment(EnvironmentRecord* environment)
{
    LogScope scope(kSite, __LINE__, "CheckEnvironment",
                   TFormatPackage("API_AddonType\t__ACENV_CALL\tCheckEnvironment"));
    Config_Default::Initialize(L"");
    SetModulePathFromHost();
    const KVVersion v = Version::GetVersion();
    std::wstring name = LocalizationManager::GetW(LocalizedStringCode::STR_ADDON_NAME);
    // Tests the first character, so an empty brand keeps the localised name. The version follows
    // in both cases: major 1 and minor 2 append " 1.2".
    if (*kBrandName)
        name = CUtils::StringUTF8ToWstring(kBrandName);
    name += L" " + std::to_wstring(v.major) + L"." + std::to_wstring(v.minor);
    std::wstring description = LocalizationManager::GetW(LocalizedStringCode::STR_ADDON_DESCRIPTION);
    // The name carries two version numbers, the description three: major 1, minor 2 and build 3
    // turn {0} into "1.2.3".
    CUtils::ReplaceAllSubstrings(description, L"{0}",
                                 std::to_wstring(v.major) + L"." + std::to_wstring(v.minor) + L"." +
                                     std::to_wstring(v.build));
    CUtils::ReplaceAllSubstrings(description, L"{1}", CUtils::StringUTF8ToWstring(v.assembly_date));
    // The compiler sets this time when it compiles this source, so a build that leaves this file
    // alone keeps the old time.
    CUtils::ReplaceAllSubstrings(description, L"{2}", CUtils::StringUTF8ToWstring(__TIME__));
    if (environment) {
        environment->addonName = H(name);
        environment->addonDescription = H(description);
        // Only the host application itself gets the add-on preloaded. Another kind, or a null
        // record, is answered with AddonType_DontRegister, even though the texts were filled in
        // for a given record.
        if (environment->applicationKind == ApplicationKind_Host) {
            gHostVersion = environment->hostVersion;
            return AddonType_Preload;
        }
    }
    return AddonType_DontRegister;
}

int32_t RegisterInterface()
{
    LogScope scope(kSite, __LINE__, "RegisterInterface", TFormatPackage("__ACENV_CALL\tRegisterInterface"));
    SetModulePathFromHost();
    // Initialize and UpdateMenuTexts walk the same rows for the same host version, so each menu
    // registered here later gets its handler and texts.
    for (const MenuRow& row : MenuRows(gHostVersion))
        RegisterMenu(row.menuId, row.promptId, row.position, 0);
    return 0;
}

int32_t Initialize()
{
    LogScope scope(kSite, __LINE__, "Initialize", TFormatPackage("__ACENV_CALL Initialize"));
    // The installer left by a finished update goes.
    CKorvelUpdater::DeleteUpdateFiles();
    for (const MenuRow& row : MenuRows(gHostVersion))
        InstallMenuHandler(row.menuId, MenuCommandHandler);
    UpdateMenuTexts();
    // --- elements ---
    StatusHandler::SetMenuTextsUpdater(UpdateMenuTexts);
    // All 32 bits are set to subscribe to every event; ProjectEventHandlerProc sorts out the ones
    // it needs.
    InstallProjectEventHandler(0xFFFFFFFFu, ProjectEventHandlerProc);
    InstallSelectionHandler(SelectionChangedHandler);
    for (int k = 0; k < 6; ++k)
        RegisterNotification(1, 255, k, NothingToDo);
    // This registration's code is what Initialize returns when nothing below throws; the results
    // of the loop above are not kept.
    int32_t result = RegisterNotification(2, 0, 0, NothingToDo);

    Addon& addon = *State().addon;
    try {
        void* window = nullptr;
        GetMainWindow(window);
        addon.InitAddon(window, "archicad", kBrandIdentifier, nullptr, false);
        int first = 24000;
        // The variable moves the first port, for instance to keep several instances apart; atoi
        // turns text that is no number into 0.
        if (const char* port = std::getenv("KV_VANTEOS_FIRST_PORT"))
            first = std::atoi(port);
        addon.InitServer(first, 100, nullptr, 0, nullptr, 0);
        addon.SetTempHandler(std::make_unique<TempHandler>(addon));
        addon.SetFileProcessor(std::make_unique<FileProcessor>(addon));
        AnnounceToCompanion(addon);
    } catch (const KVException& e) {
        kLog.Error(__LINE__, "Initialize", TFormatPackage("Initialize Exception"));
        e.Print();
        // An exception may carry code 0, which the host would take for success, so it becomes -1;
        // a code such as 77 is passed on as it is.
        result = e.GetErrorCode() == 0 ? -1 : e.GetErrorCode();
        kLog.Error(__LINE__, "Initialize", TFormatPackage("Initialize Exception {0}", std::to_string(result)));
        kLog.Error(__LINE__, "Initialize", TFormatPackage("Initialize Exception {0}", e.ToString(0, false)));
    } catch (...) {
        result = -1;
    }
    // Outside the try block, so the factory and the palette are set up even when the server failed
    // to start.
    ProjectSettingsImpl::RegisterFactory(ProjectSettingsAC::Create);
    State().palette = std::make_unique<AddonPalette>(&ThePaletteListener(), "addon_palette", kPaletteVersion);
    kLog.Info(__LINE__, "Initialize", TFormatPackage("Initialize FINISH"));
    return result;
}

int32_t FreeData()
{
    // The palette goes first, while the add-on its commands use still exists. The add-on object
    // itself stays until the module's static state is destroyed.
    State().palette.reset();
    // The factory lives in this module; the framework must not call it after the unload.
    ProjectSettingsImpl::RegisterFactory(CreateDefaultProjectSettings);
    Addon& addon = *State().addon;
    addon.StopConcurrentServices();
    // A delayed partner page waiting for the main thread is answered by the stop.
    WaitForPartnerCommands();
    addon.StopServer();
    // Starts the updater only when an update was downloaded, and not again
    // when the browser's end started it already.
    addon.HandOverUpdate(L"ArchiCAD");
    return 0;
}

} // namespace vanteo

extern "C" __attribute__((visibility("default"))) int32_t GetExportedFuncAddrs(AddonEntries* entries)
{
    // Called for its effect alone: it builds the module's state now, with the allocator hook ahead
    // of other work.
    vanteo::State();
    return ExportAddonEntries(
        entries, {vanteo::CheckEnvironment, vanteo::RegisterInterface, vanteo::Initialize, vanteo::FreeData});
}

extern "C" __attribute__((visibility("default"))) int32_t SetImportedFuncAddrs(const HostImports* imports)
{
    // The interface version must match exactly before another field is read, since a different
    // version may lay the record out differently. On refusal gHostVersion is left alone.
    if (!imports || imports->interfaceVersion != kHostInterfaceVersion)
        return APIERR_NOTSUPPORTED;
    vanteo::gHostVersion = imports->hostVersion;
    return NoError;
}
