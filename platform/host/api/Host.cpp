// The host's state, the modules' calls into it, its settings, its transcript
// and its reset.
#include "host/api/AttributeDefinitions.h"
#include "host/api/HostState.h"
// --- hatch ---
#include "host/api/ProgressWindow.h"
// --- elements ---
#include "host/api/ElementsApi.h"

#include <algorithm>
#include <cstdio>

// --- import ---
namespace kvhost::detail {
// Defined in other source files and declared here only so that Reset can call them.
void ResetWorksheets();
void ResetAnnotations(); // --- texts ---
}

namespace kvhost {
namespace detail {

// The state is made on first use, so it is ready even for a call during static initialisation, and
// C++ makes that first call thread-safe.
State& HostState()
{
    static State* state = new State; // never destroyed: modules may call in while the process ends
    return *state;
}

// The innermost running module is at the back of the stack; null means that the host itself is
// acting.
Module* CurrentModule()
{
    auto& stack = HostState().moduleStack;
    return stack.empty() ? nullptr : stack.back();
}

// Keeps exceptions of the call from reaching the caller: they become a transcript line and
// APIERR_GENERAL. The scope object stands outside the try, so it still exists while the handlers
// write that line. A null module is reported as "host".
int32_t Guarded(Module* module, const char* what, const std::function<int32_t()>& call)
{
    ModuleScope scope(module);
    try {
        return call();
    } catch (const std::exception& e) {
        control::Say(std::string(what) + " of " + (module ? module->name : std::string("host")) +
                     " threw: " + e.what());
    } catch (...) {
        control::Say(std::string(what) + " of " + (module ? module->name : std::string("host")) +
                     " threw an exception");
    }
    return APIERR_GENERAL;
}

std::string Utf8(const std::u16string& text) { return ToUtf8(text); }

// Refuses only outside a command and outside event delivery, with strictUndo on. With strictUndo
// on and attributesNeedUndo off, an attribute change passes while an element change answers
// APIERR_NEEDSUNDOSCOPE.
int32_t ChangeAllowed(bool attribute)
{
    State& s = HostState();
    if (s.inCommand || s.deliveringEvents > 0 || !s.settings.strictUndo ||
        (attribute && !s.settings.attributesNeedUndo))
        return NoError;
    return APIERR_NEEDSUNDOSCOPE;
}

// Owners are matched by address alone; the remaining menus and palettes keep their order.
void ForgetModule(Module* module)
{
    State& s = HostState();
    s.menus.erase(std::remove_if(s.menus.begin(), s.menus.end(), [&](const Menu& m) { return m.owner == module; }),
                  s.menus.end());
    s.palettes.erase(
        std::remove_if(s.palettes.begin(), s.palettes.end(), [&](const Palette& p) { return p.owner == module; }),
        s.palettes.end());
}

std::string ModuleIdText(const ModuleId& id)
{
    char text[32];
    std::snprintf(text, sizeof(text), "0x%08X/0x%08X", id.developer, id.local);
    return text;
}

} // namespace detail

using namespace detail;

namespace control {

Settings GetSettings()
{
    std::lock_guard<std::mutex> hold(HostState().lock);
    return HostState().settings;
}

// Replaces the whole record, so to change one field start from what GetSettings answers.
bool SetSettings(const Settings& settings)
{
    if (settings.hostVersion < 21 || settings.hostVersion > 28 || settings.undoDepth < 0)
        return false;
    std::lock_guard<std::mutex> hold(HostState().lock);
    HostState().settings = settings;
    return true;
}

// An empty function ends the delivery; lines are then only kept in the transcript.
void SetTranscriptSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> hold(HostState().lock);
    HostState().sink = std::move(sink);
}

std::vector<std::string> TranscriptLines()
{
    std::lock_guard<std::mutex> hold(HostState().lock);
    return HostState().transcript;
}

void ClearTranscript()
{
    std::lock_guard<std::mutex> hold(HostState().lock);
    HostState().transcript.clear();
}

void Say(const std::string& line)
{
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard<std::mutex> hold(HostState().lock);
        HostState().transcript.push_back(line);
        // The sink is copied and then called after the lock is released, so it may itself call Say
        // or TranscriptLines without deadlocking.
        sink = HostState().sink;
    }
    if (sink)
        sink(line);
}

void Reset()
{
    // Comes first because the modules' release entries run here and may still use the state
    // cleared below.
    UnloadModules();
    State& s = HostState();
    s.entryCalls.clear();
    s.registrationCalls.clear();
    s.refusedServices.clear();
    s.pendingAttributes = PendingAttributes{};
    s.menus.clear();
    s.palettes.clear();
    s.project = ProjectData{};
    s.location.clear();
    s.projectOpen = false;
    s.undo.clear();
    s.redo.clear();
    s.recording.reset();
    s.inCommand = false;
    s.pendingEvents.clear();
    s.deliveringEvents = 0;
    s.selection.clear();
    s.answers.clear();
    s.reportLines.clear();
    // --- dialogs ---
    ::kvhost::detail::ResetDialogs();
    ::kvhost::detail::ResetEnvironment();
    ::kvhost::detail::ResetAttributeDefinitions();
    {
        // Held for this block only: Say takes the same non-recursive lock, so a reset function
        // that writes a line would deadlock under it. Lines said while unloading are dropped from
        // the transcript here; the sink stays set.
        std::lock_guard<std::mutex> hold(s.lock);
        s.violations.clear();
        s.transcript.clear();
        s.posted.clear();
    }
    // --- elements ---
    ResetView();
    // --- import ---
    ::kvhost::detail::ResetWorksheets();
    // --- hatch ---
    ::kvhost::detail::ResetProcessWindow();
    // --- texts ---
    ::kvhost::detail::ResetAnnotations();
}

} // namespace control

} // namespace kvhost
