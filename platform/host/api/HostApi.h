#pragma once

// The host programming interface as add-on modules see it. Every call answers
// a host result code (HostErrors.h): 0 for success. Calls are made on the
// host's main thread only; a call from another thread answers APIERR_GENERAL
// and is recorded as a violation. Calls that belong to a module (resources,
// menus, handlers, module data, services) act for the module the host is
// currently running: the one whose entry point or handler is on the stack.
#include "host/api/HostErrors.h"
#include "host/api/HostExport.h"
#include "host/api/HostTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kvhost {

// ---------------------------------------------------------------------------
// The module's binding. Each add-on module exports, with C linkage:
//   int32_t GetExportedFuncAddrs(kvhost::AddonEntries* entries);
//   int32_t SetImportedFuncAddrs(const kvhost::HostImports* imports);
// The host fills nothing in entries; the module sets its four entry points.
struct AddonEntries
{
    int32_t (*checkEnvironment)(EnvironmentRecord* environment) = nullptr; // answers an AddonType
    int32_t (*registerInterface)() = nullptr;
    int32_t (*initialize)() = nullptr;
    int32_t (*freeData)() = nullptr;
};

constexpr int32_t kHostInterfaceVersion = 1;

struct HostImports
{
    int32_t interfaceVersion = kHostInterfaceVersion;
    int32_t hostVersion = 28;
};

using GetExportedFuncAddrsProc = int32_t (*)(AddonEntries*);
using SetImportedFuncAddrsProc = int32_t (*)(const HostImports*);

// ---------------------------------------------------------------------------
// Modules and resources

// The full path of the calling module's file.
KVHOST_API int32_t GetOwnLocation(std::u16string& path);
KVHOST_API int32_t GetOwnModuleId(ModuleId& id);
// Item `index` (from 1) of the string list `listId` of the module's resources.
KVHOST_API int32_t GetResourceString(int32_t listId, int32_t index, std::u16string& text);
// The bytes of an embedded file or an icon of the module's resources.
KVHOST_API int32_t GetResourceFile(int32_t fileId, std::string& bytes);
KVHOST_API int32_t GetResourceIcon(int32_t iconId, std::string& bytes);
// Asks the host to keep the module loaded (or lets it go).
KVHOST_API int32_t KeepInMemory(bool keep);

// ---------------------------------------------------------------------------
// Memory blocks that the host hands out and takes back. These may be used on
// any thread; the host counts what is live, so a leak shows.
KVHOST_API char* MemAllocPtr(size_t size, bool clear = false);
KVHOST_API void MemFreePtr(char* ptr);
// The capacity of a block of MemAllocPtr; 0 for anything else.
KVHOST_API size_t MemPtrSize(const char* ptr);
KVHOST_API char** MemAllocHandle(size_t size, bool clear = false);
KVHOST_API void MemFreeHandle(char** handle);
KVHOST_API size_t MemHandleSize(char** handle);
// Grows or shrinks a handle's block, keeping its content; false on failure.
KVHOST_API bool MemReallocHandle(char** handle, size_t size);
// The host's general memory manager (for an add-on's allocator hook).
KVHOST_API void* MemAllocate(size_t size);
KVHOST_API void MemFree(void* ptr);

// ---------------------------------------------------------------------------
// Menus

struct MenuParams
{
    int16_t menuResId = 0;
    int32_t itemIndex = 0; // from 1
};
using MenuHandler = int32_t (*)(const MenuParams* params);

// Registers the menu whose texts are string list `menuResId` of the module's
// resources (first string: the menu's title; then one string per item).
KVHOST_API int32_t RegisterMenu(int16_t menuResId, int16_t promptResId, int32_t position, int32_t flags);
KVHOST_API int32_t InstallMenuHandler(int16_t menuResId, MenuHandler handler);
KVHOST_API int32_t SetMenuItemText(int16_t menuResId, int32_t itemIndex, const std::u16string& text);
KVHOST_API int32_t GetMenuItemText(int16_t menuResId, int32_t itemIndex, std::u16string& text);

enum MenuItemFlag : int32_t
{
    MenuItem_Disabled = 1,
    MenuItem_Checked = 2
};
KVHOST_API int32_t SetMenuItemFlags(int16_t menuResId, int32_t itemIndex, int32_t flags);
KVHOST_API int32_t GetMenuItemFlags(int16_t menuResId, int32_t itemIndex, int32_t& flags);

// ---------------------------------------------------------------------------
// Report window, beep, alerts, dialogs, palettes

KVHOST_API int32_t WriteReport(const std::u16string& text, bool withAlert);
KVHOST_API int32_t Beep();

enum AlertKind : int32_t
{
    Alert_Information = 0,
    Alert_Warning = 1,
    Alert_Error = 2,
    Alert_Question = 3
};
// Shows a box with up to three buttons (empty texts leave a button out; no
// button text at all gives one "OK"); `pressed` is the button's number from 1.
KVHOST_API int32_t ShowAlert(AlertKind kind, const std::u16string& caption, const std::u16string& text,
                             const std::u16string& button1, const std::u16string& button2,
                             const std::u16string& button3, int32_t& pressed);

enum class DialogItemKind : int32_t
{
    Text,
    Edit,
    PasswordEdit,
    CheckBox,
    Button,
    UserItem,
    Icon
};

struct DialogItem
{
    int32_t id = 0;
    DialogItemKind kind = DialogItemKind::Text;
    std::u16string text; // label; the starting value of an edit; "1" for a checked box
};

struct DialogDesc
{
    std::u16string title;
    std::vector<DialogItem> items;
};

struct DialogResult
{
    int32_t pressed = 0;           // id of the button that closed it; 0 for cancel
    std::vector<DialogItem> items; // the items with their values when it closed
};

// A modal dialog. A person (the console's answer queue, or a test's) decides
// what is entered and which button closes it; with no answer it is cancelled.
KVHOST_API int32_t RunModalDialog(const DialogDesc& dialog, DialogResult& result);

// A file type of a file dialog: kept by a file-type manager in a group.
struct FileType
{
    std::u16string manager;
    std::u16string group;
    std::u16string description;
    std::u16string extension; // without the full stop
    uint32_t typeCode = 0;
    uint32_t creatorCode = 0;
};

enum FileDialogKind : int32_t
{
    FileDialog_Open = 1,
    FileDialog_Save = 4
};

struct FileDialogDesc
{
    int32_t kind = FileDialog_Save;
    std::u16string title;
    std::u16string fileName; // what the name box starts with
    std::vector<FileType> types;
};

// A file dialog. The answer queue holds the chosen path; no answer or an
// empty one cancels (chosen false, NoError). Saving adds the first type's
// extension to a path that has none.
KVHOST_API int32_t RunFileDialog(const FileDialogDesc& dialog, std::u16string& path, bool& chosen);

using PaletteCallback = int32_t (*)(int32_t paletteId, int32_t message, int32_t param);
KVHOST_API int32_t RegisterPalette(int32_t paletteId, const std::u16string& title, PaletteCallback callback);
KVHOST_API int32_t ShowPalette(int32_t paletteId, bool visible);
KVHOST_API int32_t IsPaletteVisible(int32_t paletteId, bool& visible);
KVHOST_API int32_t UnregisterPalette(int32_t paletteId);

// ---------------------------------------------------------------------------
// Events

enum ProjectEvent : uint32_t
{
    ProjectEvent_New = 0x1,
    ProjectEvent_NewAndReset = 0x2,
    ProjectEvent_Open = 0x4,
    ProjectEvent_PreSave = 0x8,
    ProjectEvent_Save = 0x10,
    ProjectEvent_Close = 0x20,
    ProjectEvent_Quit = 0x40,
    ProjectEvent_SettingsChanged = 0x80,
    ProjectEvent_InfoChanged = 0x800000,
};
using ProjectEventHandler = int32_t (*)(uint32_t event, int32_t param);
// One handler per module; it receives the events in `mask`.
KVHOST_API int32_t InstallProjectEventHandler(uint32_t mask, ProjectEventHandler handler);

struct SelectionInfo
{
    std::vector<Guid> guids;
};
using SelectionHandler = int32_t (*)(const SelectionInfo* selection);
KVHOST_API int32_t InstallSelectionHandler(SelectionHandler handler);
KVHOST_API int32_t GetSelection(std::vector<Guid>& guids);
KVHOST_API int32_t SetSelection(const std::vector<Guid>& guids);

using NotificationHandler = int32_t (*)(int32_t kind, int32_t a, int32_t b);
KVHOST_API int32_t RegisterNotification(int32_t kind, int32_t a, int32_t b, NotificationHandler handler);

enum ElementEvent : int32_t
{
    ElementEvent_New = 1,
    ElementEvent_Copied = 2,
    ElementEvent_Changed = 3,
    ElementEvent_Edited = 4,
    ElementEvent_Deleted = 5,
    ElementEvent_Undone = 6,
    ElementEvent_Redone = 7,
};
struct ElementEventInfo
{
    int32_t event = 0;
    Guid guid;
    int32_t type = 0;
};
using ElementEventHandler = int32_t (*)(const ElementEventInfo* info);
// New elements of `type` (0: of every type) are reported to the handler.
KVHOST_API int32_t CatchNewElements(int32_t type, ElementEventHandler handler);
// The observer receives the events of the elements the module attached to.
KVHOST_API int32_t InstallElementObserver(ElementEventHandler handler);
KVHOST_API int32_t AttachObserver(const Guid& element);
KVHOST_API int32_t DetachObserver(const Guid& element);

// ---------------------------------------------------------------------------
// Undo: every change to the project runs inside one named command. A command
// that answers non-zero or throws leaves the project as it was.
KVHOST_API int32_t CallUndoableCommand(const std::u16string& name, const std::function<int32_t()>& body);

// ---------------------------------------------------------------------------
// Elements (changes need an undoable command)
KVHOST_API int32_t GetElementList(int32_t type, std::vector<Guid>& guids); // type 0: all
KVHOST_API int32_t GetElement(const Guid& guid, Element& element);
KVHOST_API int32_t GetElementDefaults(int32_t type, Element& element);
// Creates the element; a null guid gets a fresh one, written back.
KVHOST_API int32_t CreateElement(Element& element);
// Replaces the element of the same guid (its type cannot change).
KVHOST_API int32_t ChangeElement(const Element& element);
KVHOST_API int32_t DeleteElements(const std::vector<Guid>& guids);
KVHOST_API int32_t GetElementUserData(const Guid& guid, UserData& data);
KVHOST_API int32_t SetElementUserData(const Guid& guid, const UserData& data);

// ---------------------------------------------------------------------------
// Attributes (changes need an undoable command unless the host is relaxed)
KVHOST_API int32_t GetAttributeCount(int32_t kind, int32_t& count);
KVHOST_API int32_t GetAttributeIndices(int32_t kind, std::vector<int32_t>& indices);
KVHOST_API int32_t GetAttribute(int32_t kind, int32_t index, Attribute& attribute);
KVHOST_API int32_t SearchAttribute(int32_t kind, const std::u16string& name, int32_t& index);
// A name already taken answers APIERR_ATTREXIST with the existing index written back.
KVHOST_API int32_t CreateAttribute(Attribute& attribute);
KVHOST_API int32_t ModifyAttribute(const Attribute& attribute);
KVHOST_API int32_t DeleteAttribute(int32_t kind, int32_t index);
KVHOST_API int32_t GetAttributeUserData(int32_t kind, int32_t index, UserData& data);
KVHOST_API int32_t SetAttributeUserData(int32_t kind, int32_t index, const UserData& data);

// ---------------------------------------------------------------------------
// Project and environment
KVHOST_API int32_t GetProjectInfo(ProjectInfo& info);
// Project-information entries by key (e.g. u"projectName", u"clientName").
KVHOST_API int32_t GetProjectInfoEntry(const std::u16string& key, std::u16string& value);
KVHOST_API int32_t SetProjectInfoEntry(const std::u16string& key, const std::u16string& value);
KVHOST_API int32_t GetStories(std::vector<Story>& stories);
KVHOST_API int32_t GetApplicationInfo(ApplicationInfo& info);

// A host time (milliseconds since 1970, UTC) as a calendar record.
struct TimeRecord
{
    int32_t year = 0, month = 0, day = 0, weekday = 0; // month and day from 1; weekday 0 Sunday
    int32_t hour = 0, minute = 0, second = 0, millisecond = 0;
};
enum TimeConversion : int32_t
{
    Time_Utc = 0,
    Time_Local = 1
};
// APIERR_BADPARS for another conversion or a time the calendar cannot hold.
KVHOST_API int32_t GetTimeRecord(int64_t hostTime, int32_t conversion, TimeRecord& record);
// The current host time.
KVHOST_API int64_t HostTimeNow();
KVHOST_API int32_t GetSpecialFolder(SpecialFolder folder, std::u16string& path);

// Module data of the calling module, by name (the empty name is its unnamed data).
struct ModuleDataInfo
{
    int32_t version = 0;
    int32_t platformSign = 0;
    size_t size = 0;
};
KVHOST_API int32_t ModuleDataStore(const std::u16string& name, const UserData& data);
KVHOST_API int32_t ModuleDataGetInfo(const std::u16string& name, ModuleDataInfo& info);
KVHOST_API int32_t ModuleDataGet(const std::u16string& name, UserData& data);
KVHOST_API int32_t ModuleDataDelete(const std::u16string& name);
KVHOST_API int32_t ModuleDataNames(std::vector<std::u16string>& names);

// The calling module's preferences, kept by the host between sessions.
KVHOST_API int32_t SetPreferences(int32_t version, const std::string& bytes);
KVHOST_API int32_t GetPreferences(int32_t& version, std::string& bytes);

// The host's main window (an os window handle, the owner of an add-on's
// boxes); APIERR_BADWINDOW when the host runs without one.
KVHOST_API int32_t GetMainWindow(void*& window);

// ---------------------------------------------------------------------------
// The add-on command channel

enum ParamKind : int32_t
{
    Param_Text = 1,
    Param_Integer = 2,
    Param_Real = 3,
    Param_Bytes = 4
};

struct CommandParam
{
    int32_t kind = Param_Text;
    std::string name; // at most 63 characters
    std::string text; // Param_Text (no zero byte), Param_Bytes (any bytes)
    int32_t integer = 0;
    double real = 0.0;
};

struct ParamList; // a list of named parameters owned by whoever made it
constexpr size_t kMaxParamNameLength = 63;

KVHOST_API int32_t ParamListCreate(ParamList** list);
KVHOST_API int32_t ParamListFree(ParamList* list);
KVHOST_API int32_t ParamListAdd(ParamList* list, const CommandParam& param);
KVHOST_API int32_t ParamListCount(const ParamList* list, int32_t& count);
// APIERR_BADNAME when no parameter has the name.
KVHOST_API int32_t ParamListGetByName(const ParamList* list, const std::string& name, CommandParam& param);
// Positions count from 1; APIERR_BADINDEX outside the list.
KVHOST_API int32_t ParamListGetByIndex(const ParamList* list, int32_t position, CommandParam& param);

// A service handler; `result` is a MemAllocPtr block or null, its capacity MemPtrSize(result).
using CommandHandler = int32_t (*)(ParamList* params, char* result, bool silent);

// During interface registration: the module offers the command.
KVHOST_API int32_t RegisterCommandService(uint32_t code, int32_t version);
KVHOST_API int32_t InstallCommandHandler(uint32_t code, int32_t version, CommandHandler handler);
// Calls the target module's service and answers what its handler answers.
// A target that is not loaded answers APIERR_MODULNOTINSTALLED.
KVHOST_API int32_t CallCommand(const ModuleId& target, uint32_t code, int32_t version, ParamList* params, char* result,
                               bool silent);

// The 32-bit value of a four-character code: "KVC0" -> 'K' in the top byte.
constexpr uint32_t FourCC(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

// --- ostrel: element event series, GOFS, registration details ---

// Element events beside those above. A module hears the events of one
// delivery as a series: SeriesStart first, SeriesEnd last. Undo and redo
// report what they did to each element with the numbers 11 to 16.
enum ElementEventMore : int32_t
{
    ElementEvent_SeriesStart = -1,
    ElementEvent_SeriesEnd = -2,
    ElementEvent_UndoCreation = 11,
    ElementEvent_UndoChange = 12,
    ElementEvent_UndoDeletion = 13,
    ElementEvent_RedoCreation = 14,
    ElementEvent_RedoChange = 15,
    ElementEvent_RedoDeletion = 16,
};

// An environment query by four-character code. 'GOFS' answers 16 bytes that
// stay the same for a project file: the x and y of its offset as two
// little-endian doubles. Any other code answers APIERR_BADPARS.
KVHOST_API int32_t GetEnvironmentBytes(uint32_t code, std::string& bytes);

// The call an add-on's interface registration starts with; the host only
// records it (control::RegistrationCalls).
KVHOST_API int32_t RegistrationBegins(const void* details);

// The view rebuilds the companion asks for (database 1 the floor plan, 4
// the 3D model); the host records them. A seam of the companion's until the
// host's own database calls are there.
KVHOST_API int32_t CompanionRebuildView(int32_t database);

} // namespace kvhost

// --- elements ---
#include "host/api/AttributeDefinitions.h"
#include "host/api/ElementsApi.h"
#include "host/api/ResourcesApi.h"
