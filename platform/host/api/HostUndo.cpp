// Undo steps: a command's changes recorded as one step, undone and redone whole.
#include "host/api/HostState.h"

namespace kvhost {

using namespace detail;

// ---------------------------------------------------------------------------
// Undo

int32_t CallUndoableCommand(const std::u16string& name, const std::function<int32_t()>& body)
{
    KVH_MAIN_ONLY("CallUndoableCommand");
    State& s = HostState();
    if (s.inCommand)
        return APIERR_NESTING;
    if (!body)
        return APIERR_BADPARS;
    // The step notes each record before its first change, and the project's
    // other parts whole.
    auto change = std::make_shared<ProjectChange>();
    change->rest = RestOf(s.project);
    const std::shared_ptr<ProjectChange> outer = s.recording;
    s.recording = change;
    std::vector<Guid> selectionBefore = s.selection;
    s.inCommand = true;
    s.pendingEvents.clear();
    int32_t result = APIERR_COMMANDFAILED;
    try {
        result = body();
    } catch (const std::exception& e) {
        control::Say("undo step \"" + Utf8(name) + "\" threw: " + e.what());
        result = APIERR_COMMANDFAILED;
    } catch (...) {
        control::Say("undo step \"" + Utf8(name) + "\" threw an exception");
        result = APIERR_COMMANDFAILED;
    }
    s.inCommand = false;
    s.recording.reset();
    std::vector<ElementEventInfo> events;
    events.swap(s.pendingEvents);
    if (result != NoError) {
        // Nothing of a failed command stays, and nobody hears of its changes.
        change->SwapWith(s.project);
        s.selection = selectionBefore;
        s.recording = outer;
        control::Say("undo step \"" + Utf8(name) + "\" failed (" + std::to_string(result) + "), its changes dropped");
        return result;
    }
    const bool made = change->Differs(s.project);
    if (made) {
        s.undo.push_back({name, change});
        s.redo.clear();
        const size_t depth = static_cast<size_t>(s.settings.undoDepth);
        if (depth > 0 && s.undo.size() > depth)
            s.undo.erase(s.undo.begin(), s.undo.end() - static_cast<std::ptrdiff_t>(depth));
        control::Say("undo step: " + Utf8(name));
        s.recording = change; // what handlers change while they hear of the step joins it
    }
    DeliverElementEvents(std::move(events));
    s.recording = outer;
    if (made && change->rest && SameRest(*change->rest, s.project))
        change->rest.reset(); // the step left them as they were: nothing to keep
    return NoError;
}

namespace control {

namespace {

int32_t Step(std::vector<UndoStep>& from, std::vector<UndoStep>& to, int32_t event, const char* verb)
{
    State& s = HostState();
    if (s.inCommand)
        return APIERR_NESTING;
    if (from.empty())
        return APIERR_UNDOEMPTY;
    UndoStep step = std::move(from.back());
    from.pop_back();
    std::vector<ElementEventInfo> events = UndoRedoEvents(s.project, *step.change, event == ElementEvent_Redone);
    // The step now holds what the project had: the way back.
    step.change->SwapWith(s.project);
    to.push_back({step.name, step.change});
    // Selected elements that are gone leave the selection.
    std::vector<Guid> kept;
    for (const Guid& g : s.selection)
        if (s.project.elements.count(g))
            kept.push_back(g);
    s.selection = kept;
    Say(std::string(verb) + ": " + Utf8(step.name));
    const std::shared_ptr<ProjectChange> outer = s.recording;
    s.recording = step.change;
    DeliverElementEvents(std::move(events));
    s.recording = outer;
    return NoError;
}

} // namespace

int32_t Undo()
{
    KVH_MAIN_ONLY("Undo");
    return Step(HostState().undo, HostState().redo, ElementEvent_Undone, "undone");
}

int32_t Redo()
{
    KVH_MAIN_ONLY("Redo");
    return Step(HostState().redo, HostState().undo, ElementEvent_Redone, "redone");
}

std::vector<std::u16string> UndoSteps()
{
    std::vector<std::u16string> out;
    for (const UndoStep& step : HostState().undo)
        out.push_back(step.name);
    return out;
}

std::vector<std::u16string> RedoSteps()
{
    std::vector<std::u16string> out;
    for (const UndoStep& step : HostState().redo)
        out.push_back(step.name);
    return out;
}

} // namespace control

} // namespace kvhost
