// Events the modules hear: element events in series, project events,
// notifications, the selection.
#include "host/api/HostState.h"

#include <algorithm>
#include <cstdio>

namespace kvhost {
namespace detail {

void EmitElementEvent(int32_t event, const Guid& guid, int32_t type)
{
    State& s = HostState();
    ElementEventInfo info{event, guid, type};
    if (s.deliveringEvents > 0)
        return; // what a handler changes while it hears of a step joins that step, unheard
    if (s.inCommand)
        s.pendingEvents.push_back(info);
    else
        DeliverElementEvents({info});
}

void DeliverElementEvents(std::vector<ElementEventInfo> events)
{
    // Each module hears its events of one delivery as a series: -1 first,
    // -2 last. Receivers are chosen before any handler runs, since a
    // handler may install or remove others.
    std::vector<std::pair<Module*, std::vector<std::pair<ElementEventHandler, ElementEventInfo>>>> series;
    auto slot = [&](Module * m) -> auto&
    {
        for (auto& entry : series)
            if (entry.first == m)
                return entry.second;
        series.push_back({m, {}});
        return series.back().second;
    };
    for (const ElementEventInfo& info : events) {
        for (auto& m : HostState().modules) {
            if (info.event == ElementEvent_New || info.event == ElementEvent_Copied) {
                if (m->newElementHandler && (m->newElementType == 0 || m->newElementType == info.type))
                    slot(m.get()).push_back({m->newElementHandler, info});
            } else if (m->observer && m->observed.count(info.guid)) {
                slot(m.get()).push_back({m->observer, info});
            }
        }
    }
    State& s = HostState();
    ++s.deliveringEvents;
    for (auto& [module, list] : series) {
        bool stillThere =
            std::any_of(s.modules.begin(), s.modules.end(), [&](const auto& m) { return m.get() == module; });
        if (!stillThere || list.empty())
            continue;
        ElementEventHandler opener = list.front().first;
        ElementEventInfo start{ElementEvent_SeriesStart, Guid{}, 0};
        Guarded(module, "element event handler", [&] { return opener(&start); });
        for (auto& [handler, info] : list)
            Guarded(module, "element event handler", [&, h = handler] { return h(&info); });
        ElementEventInfo end{ElementEvent_SeriesEnd, Guid{}, 0};
        ElementEventHandler closer = module->observer ? module->observer : opener;
        Guarded(module, "element event handler", [&] { return closer(&end); });
    }
    --s.deliveringEvents;
}

} // namespace detail

using namespace detail;

// ---------------------------------------------------------------------------
// Events

int32_t InstallProjectEventHandler(uint32_t mask, ProjectEventHandler handler)
{
    KVH_MAIN_ONLY("InstallProjectEventHandler");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    m->projectMask = handler ? mask : 0;
    m->projectHandler = handler;
    return NoError;
}

int32_t InstallSelectionHandler(SelectionHandler handler)
{
    KVH_MAIN_ONLY("InstallSelectionHandler");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    m->selectionHandler = handler;
    return NoError;
}

int32_t GetSelection(std::vector<Guid>& guids)
{
    KVH_MAIN_ONLY("GetSelection");
    guids = HostState().selection;
    return NoError;
}

int32_t SetSelection(const std::vector<Guid>& guids)
{
    KVH_MAIN_ONLY("SetSelection");
    State& s = HostState();
    std::vector<Guid> chosen;
    for (const Guid& g : guids) {
        if (!s.project.elements.count(g))
            return APIERR_BADID;
        if (std::find(chosen.begin(), chosen.end(), g) == chosen.end())
            chosen.push_back(g);
    }
    s.selection = chosen;
    if (s.firingSelection)
        return NoError; // a handler changing the selection does not start another round
    s.firingSelection = true;
    SelectionInfo info{chosen};
    std::vector<std::pair<Module*, SelectionHandler>> receivers;
    for (auto& m : s.modules)
        if (m->selectionHandler)
            receivers.emplace_back(m.get(), m->selectionHandler);
    for (auto& [module, handler] : receivers)
        Guarded(module, "selection handler", [&] { return handler(&info); });
    s.firingSelection = false;
    return NoError;
}

int32_t RegisterNotification(int32_t kind, int32_t a, int32_t b, NotificationHandler handler)
{
    KVH_MAIN_ONLY("RegisterNotification");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    if (!handler)
        return APIERR_BADPARS;
    m->notifications.push_back({kind, a, b, handler});
    return NoError;
}

int32_t CatchNewElements(int32_t type, ElementEventHandler handler)
{
    KVH_MAIN_ONLY("CatchNewElements");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    if (type != 0 && ElementTypeName(type).empty())
        return APIERR_BADELEMENTTYPE;
    m->newElementHandler = handler;
    m->newElementType = type;
    return NoError;
}

int32_t InstallElementObserver(ElementEventHandler handler)
{
    KVH_MAIN_ONLY("InstallElementObserver");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    m->observer = handler;
    return NoError;
}

int32_t AttachObserver(const Guid& element)
{
    KVH_MAIN_ONLY("AttachObserver");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    if (!HostState().project.elements.count(element))
        return APIERR_BADID;
    if (!m->observed.insert(element).second)
        return APIERR_LINKEXIST;
    return NoError;
}

int32_t DetachObserver(const Guid& element)
{
    KVH_MAIN_ONLY("DetachObserver");
    Module* m = CurrentModule();
    if (!m)
        return APIERR_NOTINIT;
    return m->observed.erase(element) ? NoError : APIERR_LINKNOTEXIST;
}

namespace control {

int32_t FireProjectEvent(uint32_t event, int32_t param)
{
    KVH_MAIN_ONLY("FireProjectEvent");
    Say("project event: " + ProjectEventName(event));
    std::vector<std::pair<Module*, ProjectEventHandler>> receivers;
    for (auto& m : HostState().modules)
        if (m->projectHandler && (m->projectMask & event))
            receivers.emplace_back(m.get(), m->projectHandler);
    for (auto& [module, handler] : receivers)
        Guarded(module, "project event handler", [&] { return handler(event, param); });
    return NoError;
}

int32_t FireNotification(int32_t kind, int32_t a, int32_t b)
{
    KVH_MAIN_ONLY("FireNotification");
    std::vector<std::pair<Module*, NotificationHandler>> receivers;
    for (auto& m : HostState().modules)
        for (const Notification& n : m->notifications)
            if (n.kind == kind && n.a == a && n.b == b)
                receivers.emplace_back(m.get(), n.handler);
    for (auto& [module, handler] : receivers)
        Guarded(module, "notification handler", [&] { return handler(kind, a, b); });
    return NoError;
}

namespace {

struct EventName
{
    uint32_t event;
    const char* name;
};
constexpr EventName kEventNames[] = {
    {ProjectEvent_New, "new"},          {ProjectEvent_NewAndReset, "new-reset"},
    {ProjectEvent_Open, "open"},        {ProjectEvent_PreSave, "presave"},
    {ProjectEvent_Save, "save"},        {ProjectEvent_Close, "close"},
    {ProjectEvent_Quit, "quit"},        {ProjectEvent_SettingsChanged, "settings"},
    {ProjectEvent_InfoChanged, "info"},
};

} // namespace

std::string ProjectEventName(uint32_t event)
{
    for (const auto& e : kEventNames)
        if (e.event == event)
            return e.name;
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", event);
    return text;
}

uint32_t ProjectEventFromName(const std::string& name)
{
    for (const auto& e : kEventNames)
        if (name == e.name)
            return e.event;
    return 0;
}

std::vector<std::string> ProjectEventNames()
{
    std::vector<std::string> out;
    for (const auto& e : kEventNames)
        out.push_back(e.name);
    return out;
}

} // namespace control

} // namespace kvhost
