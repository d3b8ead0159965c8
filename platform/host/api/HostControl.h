#pragma once

// The host's own side: what the host program (korvel-host) and tests use to
// run the host — load modules, drive the main loop, do what a person would do
// (pick a menu, undo, select, fire an event), open and save the project, and
// look at what the add-ons did. Add-on modules use HostApi.h, not this.
#include "host/api/HostApi.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvhost::control {

struct Settings
{
    int32_t hostVersion = 28; // 21 to 28
    int32_t applicationKind = ApplicationKind_Host;
    int32_t hostBuild = 5000;
    std::u16string language = u"ENG";
    bool strictUndo = true;         // element and project changes need an undoable command
    bool attributesNeedUndo = true; // the same for attributes (relax for add-ons that create them outside one)
    int32_t undoDepth = 20;         // undo steps kept, the oldest dropped first (0 keeps every step)
};

KVHOST_API Settings GetSettings();
// Refuses a host version outside 21..28 or a negative undo depth (false, nothing changed).
KVHOST_API bool SetSettings(const Settings& settings);

// The calling thread becomes the host's main thread.
KVHOST_API void BindMainThread();
KVHOST_API bool IsMainThread();

// Host calls made from another thread (the name of each call, in order).
KVHOST_API std::vector<std::string> Violations();
KVHOST_API void ClearViolations();

// What the host tells a person: menus registered, dialogs shown, report lines,
// undo steps, module loading. Kept in memory and handed to the sink, if any.
KVHOST_API void SetTranscriptSink(std::function<void(const std::string& line)> sink);
KVHOST_API std::vector<std::string> TranscriptLines();
KVHOST_API void ClearTranscript();
// Writes one line as the host.
KVHOST_API void Say(const std::string& line);

// Unloads every module and forgets all registrations, the project, the undo
// history, the transcript, the violations and queued answers. Settings stay.
KVHOST_API void Reset();

// --- Modules ---
struct ModuleReport
{
    std::string path;
    bool loaded = false;
    int32_t addonType = AddonType_DontRegister;
    std::string message; // why it was not loaded, or the result of its initialisation
};

struct ModuleInfo
{
    std::string path;
    std::string name; // the file's name without its extension
    ModuleId id;
    std::u16string addonName;
    std::u16string addonDescription;
    int32_t addonType = AddonType_DontRegister;
    bool initialized = false;
    int32_t initResult = 0;
    bool keptInMemory = false;
    std::vector<std::string> services; // "KVC0 v2", "+" after it when a handler is installed
};

// The add-on modules of a folder: every "<name>.so" with its resource file
// "<name>.kvres" beside it, sorted by name.
KVHOST_API std::vector<std::string> FindAddonModules(const std::string& folder);
// Loads the modules in the host's order: each is opened and bound, its
// environment checked and its interface registered; then each registered
// module is initialised. A module that lacks an entry point, has no valid
// resource file or declines is reported and not loaded.
KVHOST_API std::vector<ModuleReport> LoadModules(const std::vector<std::string>& paths);
// Calls each module's release entry (last loaded first) and closes it.
KVHOST_API void UnloadModules();
KVHOST_API std::vector<ModuleInfo> Modules();
// The entry points called so far, as "<module>:<entry>" in call order.
KVHOST_API std::vector<std::string> EntryCalls();

// --- Menus, palettes, dialogs ---
struct MenuItemInfo
{
    std::u16string text;
    int32_t flags = 0;
};

struct MenuInfo
{
    std::string module;
    int16_t menuResId = 0;
    int16_t promptResId = 0;
    int32_t position = 0;
    std::u16string title;
    std::vector<MenuItemInfo> items; // item 1 first
    std::vector<std::u16string> prompts;
    bool hasHandler = false;
};
KVHOST_API std::vector<MenuInfo> Menus();
// What a person picking the menu item does: runs its handler on the main thread.
KVHOST_API int32_t SelectMenu(int16_t menuResId, int32_t itemIndex);

struct PaletteInfo
{
    std::string module;
    int32_t id = 0;
    std::u16string title;
    bool visible = false;
};
KVHOST_API std::vector<PaletteInfo> Palettes();
// Sends a message to a palette's callback, as a click would.
KVHOST_API int32_t SendPaletteMessage(int32_t paletteId, int32_t message, int32_t param);

// Queues what the next alert or dialog receives: a button number ("2"), or
// for a dialog "<button id>[;<item id>=<value>...]". Without an answer an
// alert goes to the platform's message box and a dialog is cancelled.
KVHOST_API void QueueAnswer(const std::string& answer);
KVHOST_API size_t PendingAnswers();
KVHOST_API std::vector<std::u16string> ReportLines();

// --- Events a person causes ---
KVHOST_API int32_t FireProjectEvent(uint32_t event, int32_t param = 0);
KVHOST_API int32_t FireNotification(int32_t kind, int32_t a, int32_t b);
// The name of a project event for the console ("open"), and back (0 when unknown).
KVHOST_API std::string ProjectEventName(uint32_t event);
KVHOST_API uint32_t ProjectEventFromName(const std::string& name);
KVHOST_API std::vector<std::string> ProjectEventNames();

// What a person copying elements does: one undo step "Copy" that adds a copy
// of each (a fresh guid, the same header, fields and user data) and reports
// each copy as copied to the modules that catch new elements. All or nothing.
KVHOST_API int32_t CopyElements(const std::vector<Guid>& guids, std::vector<Guid>& copies);

// --- Undo ---
KVHOST_API int32_t Undo();
KVHOST_API int32_t Redo();
KVHOST_API std::vector<std::u16string> UndoSteps(); // oldest first
KVHOST_API std::vector<std::u16string> RedoSteps(); // next to redo last

// --- The project ---
// An empty, untitled project.
KVHOST_API void NewProject();
// Reads a project file. Anything wrong in it (not JSON, an unknown type, a
// bad value) is refused with a message naming the file and the place; the
// open project is then left as it was.
KVHOST_API int32_t OpenProject(const std::string& path, std::string& error);
// Writes the project; an empty path means the project's own file. The old
// file stays as it was when writing fails.
KVHOST_API int32_t SaveProject(const std::string& path, std::string& error);
KVHOST_API std::string ProjectLocation();
// The project as the project file holds it (for the console and tests).
KVHOST_API Json::Value ProjectAsJson();

// --- The main thread ---
// Queues work for the main thread; may be called on any thread.
KVHOST_API void PostToMainThread(std::function<void()> task);
// Runs what was queued, then dispatches what the main thread's os message
// queue holds (platform/os/MessageWindows.h); answers how many tasks and
// messages ran. Main thread only.
KVHOST_API int RunPending();
// Waits at most timeoutMs for queued work or os messages, then runs what
// there is, as RunPending; the pump of a test that plays the main loop.
KVHOST_API int RunPendingFor(int timeoutMs);
// A descriptor that becomes readable when work is queued (for poll).
KVHOST_API int WakeDescriptor();
// The main thread's os message queue (readable while it holds messages).
KVHOST_API int MessageQueueDescriptor();

// --- The main window ---
// The os window that GetMainWindow answers (korvel-host makes one at start;
// a test may set its own). Null: none.
KVHOST_API void SetMainWindow(void* window);
KVHOST_API void* MainWindow();

// --- Others ---
// Blocks of MemAllocPtr and MemAllocHandle that are still live.
KVHOST_API long LiveBlocks();
// The host's preferences file (under the product root).
KVHOST_API std::string PreferencesFile();

// --- ostrel ---
// Each RegistrationBegins so far: "<module>:null" or "<module>:set".
KVHOST_API std::vector<std::string> RegistrationCalls();
// Makes the host refuse every later registration of the service code
// (APIERR_REFUSEDCMD), as a host without room for it would; Reset forgets it.
KVHOST_API void RefuseServiceRegistration(uint32_t code);

} // namespace kvhost::control
