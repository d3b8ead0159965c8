#include "os/Windows.h"

#include "os/ForegroundHook.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace kvos::win {
namespace {

struct Window
{
    uint32_t process = 0;
    uintptr_t parent = 0;
    std::vector<uintptr_t> children;
    std::string caption;
    bool visible = false;
    bool topmost = false;
    uint32_t exStyle = 0;
    Placement placement;
    std::function<void(Handle)> onClose;
    uint32_t style = 0;
    bool enabled = true;
    std::string icon;
};

struct Registry
{
    std::mutex mutex;
    std::map<uintptr_t, Window> windows;
    std::vector<uintptr_t> order; // top-level windows, top first
    uintptr_t next = 0x10000;
    uintptr_t foreground = 0, focus = 0, active = 0;
    bool foregroundLocked = false;
    std::vector<Call> journal;
    Screen screen;

    Window* Find(Handle h)
    {
        auto it = windows.find(reinterpret_cast<uintptr_t>(h));
        return it == windows.end() ? nullptr : &it->second;
    }

    void Note(const std::string& op, Handle h) { journal.push_back({op, h}); }

    void Raise(uintptr_t id)
    {
        auto it = std::find(order.begin(), order.end(), id);
        if (it == order.end())
            return;
        order.erase(it);
        // Topmost windows stay above the others.
        auto pos = order.begin();
        if (!windows[id].topmost)
            while (pos != order.end() && windows[*pos].topmost)
                ++pos;
        order.insert(pos, id);
    }

    void Destroy(uintptr_t id)
    {
        auto it = windows.find(id);
        if (it == windows.end())
            return;
        std::vector<uintptr_t> children = it->second.children;
        for (uintptr_t c : children)
            Destroy(c);
        const uintptr_t parent = it->second.parent;
        if (Window* p = Find(reinterpret_cast<Handle>(parent)))
            p->children.erase(std::remove(p->children.begin(), p->children.end(), id), p->children.end());
        order.erase(std::remove(order.begin(), order.end(), id), order.end());
        for (uintptr_t* held : {&foreground, &focus, &active})
            if (*held == id)
                *held = 0;
        windows.erase(id);
    }

    void Collect(uintptr_t id, std::vector<Handle>& out)
    {
        auto it = windows.find(id);
        if (it == windows.end())
            return;
        for (uintptr_t c : it->second.children) {
            out.push_back(reinterpret_cast<Handle>(c));
            Collect(c, out);
        }
    }
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry; // outlives every static destructor
    return *registry;
}

// Runs f on the window under the registry's lock; false when there is none.
template <typename F>
bool WithWindow(Handle h, F f)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Window* w = r.Find(h);
    if (!w)
        return false;
    f(r, *w);
    return true;
}

} // namespace

Handle CreateWindow(const std::string& caption, Handle parent, uint32_t processId)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Window* p = parent ? r.Find(parent) : nullptr;
    if (parent && !p)
        return nullptr;
    const uintptr_t id = r.next;
    r.next += 0x10;
    Window w;
    w.process = processId ? processId : static_cast<uint32_t>(getpid());
    w.parent = reinterpret_cast<uintptr_t>(parent);
    w.caption = caption;
    r.windows.emplace(id, std::move(w));
    if (p)
        r.Find(parent)->children.push_back(id);
    else {
        r.order.insert(r.order.begin(), id);
        r.Raise(id); // below the topmost windows
    }
    return reinterpret_cast<Handle>(id);
}

void DestroyWindow(Handle window)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.Destroy(reinterpret_cast<uintptr_t>(window));
}

bool IsWindow(Handle window)
{
    return WithWindow(window, [](Registry&, Window&) {});
}

uint32_t ProcessOf(Handle window)
{
    uint32_t pid = 0;
    WithWindow(window, [&](Registry&, Window& w) { pid = w.process; });
    return pid;
}

Handle ParentOf(Handle window)
{
    Handle parent = nullptr;
    WithWindow(window, [&](Registry&, Window& w) { parent = reinterpret_cast<Handle>(w.parent); });
    return parent;
}

std::vector<Handle> TopLevelWindows()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<Handle> out;
    for (uintptr_t id : r.order)
        out.push_back(reinterpret_cast<Handle>(id));
    return out;
}

std::vector<Handle> ChildWindows(Handle window)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<Handle> out;
    r.Collect(reinterpret_cast<uintptr_t>(window), out);
    return out;
}

std::string Caption(Handle window)
{
    std::string caption;
    WithWindow(window, [&](Registry&, Window& w) { caption = w.caption; });
    return caption;
}

bool SetCaption(Handle window, const std::string& caption)
{
    return WithWindow(window, [&](Registry&, Window& w) { w.caption = caption; });
}

bool IsVisible(Handle window)
{
    bool visible = false;
    WithWindow(window, [&](Registry&, Window& w) { visible = w.visible; });
    return visible;
}

bool Show(Handle window, int command)
{
    return WithWindow(window, [&](Registry& r, Window& w) {
        r.Note("show:" + std::to_string(command), window);
        switch (command) {
        case kHide: w.visible = false; break;
        case kShowMinimized:
        case kMinimize:
            w.visible = true;
            w.placement.showCommand = kShowMinimized;
            break;
        case kShowMaximized:
            w.visible = true;
            w.placement.showCommand = kShowMaximized;
            break;
        case kShowNormal:
        case kRestore:
            w.visible = true;
            w.placement.showCommand = kShowNormal;
            break;
        default: w.visible = true; break;
        }
    });
}

uint32_t ExStyle(Handle window)
{
    uint32_t style = 0;
    WithWindow(window, [&](Registry&, Window& w) { style = w.exStyle; });
    return style;
}

bool SetExStyle(Handle window, uint32_t style)
{
    return WithWindow(window, [&](Registry& r, Window& w) {
        r.Note("exstyle", window);
        w.exStyle = style;
    });
}

bool GetPlacement(Handle window, Placement& placement)
{
    return WithWindow(window, [&](Registry&, Window& w) { placement = w.placement; });
}

bool SetPlacement(Handle window, const Placement& placement)
{
    return WithWindow(window, [&](Registry& r, Window& w) {
        r.Note("placement", window);
        w.placement = placement;
    });
}

bool SetTopmost(Handle window, bool topmost)
{
    return WithWindow(window, [&](Registry& r, Window& w) {
        r.Note(topmost ? "topmost" : "notopmost", window);
        w.topmost = topmost;
        r.Raise(reinterpret_cast<uintptr_t>(window));
    });
}

bool IsTopmost(Handle window)
{
    bool topmost = false;
    WithWindow(window, [&](Registry&, Window& w) { topmost = w.topmost; });
    return topmost;
}

bool BringToTop(Handle window)
{
    return WithWindow(window, [&](Registry& r, Window&) {
        r.Note("top", window);
        r.Raise(reinterpret_cast<uintptr_t>(window));
    });
}

bool SetForeground(Handle window)
{
    bool changed = false;
    bool refused = false;
    const bool done = WithWindow(window, [&](Registry& r, Window&) {
        if (r.foregroundLocked) {
            r.Note("foreground-refused", window);
            refused = true;
            return;
        }
        r.Note("foreground", window);
        changed = r.foreground != reinterpret_cast<uintptr_t>(window);
        r.foreground = reinterpret_cast<uintptr_t>(window);
        r.Raise(r.foreground);
    });
    if (done && changed)
        hooks::NotifyForegroundChanged(window, ProcessOf(window));
    return done && !refused;
}

void LockSetForeground(bool locked)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.foregroundLocked = locked;
}

Handle Foreground()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return reinterpret_cast<Handle>(r.foreground);
}

bool SetFocus(Handle window)
{
    return WithWindow(window, [&](Registry& r, Window&) {
        r.Note("focus", window);
        r.focus = reinterpret_cast<uintptr_t>(window);
    });
}

Handle Focus()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return reinterpret_cast<Handle>(r.focus);
}

bool SetActive(Handle window)
{
    return WithWindow(window, [&](Registry& r, Window&) {
        r.Note("active", window);
        r.active = reinterpret_cast<uintptr_t>(window);
    });
}

Handle Active()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return reinterpret_cast<Handle>(r.active);
}

bool Invalidate(Handle window)
{
    return WithWindow(window, [&](Registry& r, Window&) { r.Note("invalidate", window); });
}

void SwitchTo(Handle window, bool altTab)
{
    WithWindow(window, [&](Registry& r, Window& w) {
        r.Note(altTab ? "switch:alttab" : "switch", window);
        if (w.placement.showCommand == kShowMinimized)
            w.placement.showCommand = kShowNormal;
        w.visible = true;
        r.foreground = reinterpret_cast<uintptr_t>(window);
        r.Raise(r.foreground);
    });
}

void Close(Handle window)
{
    std::function<void(Handle)> handler;
    const bool exists = WithWindow(window, [&](Registry& r, Window& w) {
        r.Note("close", window);
        handler = w.onClose;
    });
    if (!exists)
        return;
    // The handler runs without the lock: it may act on windows itself.
    if (handler)
        handler(window);
    else
        DestroyWindow(window);
}

void SetCloseHandler(Handle window, std::function<void(Handle)> handler)
{
    WithWindow(window, [&](Registry&, Window& w) { w.onClose = std::move(handler); });
}

std::vector<Call> Journal()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.journal;
}

void ClearJournal()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.journal.clear();
}

void ResetWindows()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.windows.clear();
    r.order.clear();
    r.journal.clear();
    r.foreground = r.focus = r.active = 0;
    r.foregroundLocked = false;
    r.screen = Screen();
}

// --- Styles, enabled state, position, icons and the screen ---

uint32_t Style(Handle window)
{
    uint32_t style = 0;
    WithWindow(window, [&](Registry&, Window& w) {
        style = w.style | (w.visible ? static_cast<uint32_t>(kStyleVisible) : 0u);
    });
    return style;
}

bool SetStyle(Handle window, uint32_t style)
{
    return WithWindow(window, [&](Registry& r, Window& w) {
        w.style = style & ~kStyleVisible;
        w.visible = (style & kStyleVisible) != 0;
        r.Note("style", window);
    });
}

bool IsEnabled(Handle window)
{
    bool enabled = false;
    WithWindow(window, [&](Registry&, Window& w) { enabled = w.enabled; });
    return enabled;
}

bool Enable(Handle window, bool enable)
{
    bool was = false;
    if (!WithWindow(window, [&](Registry& r, Window& w) {
            was = !w.enabled;
            w.enabled = enable;
            r.Note(enable ? "enable" : "disable", window);
        }))
        return false;
    return was;
}

bool GetRect(Handle window, Rect& rect)
{
    return WithWindow(window, [&](Registry&, Window& w) {
        rect = {w.placement.left, w.placement.top, w.placement.right, w.placement.bottom};
    });
}

bool SetPos(Handle window, Handle insertAfter, int x, int y, int width, int height, uint32_t flags)
{
    return WithWindow(window, [&](Registry& r, Window& w) {
        Placement& p = w.placement;
        const int oldWidth = p.right - p.left, oldHeight = p.bottom - p.top;
        if (!(flags & kPosNoMove)) {
            p.left = x;
            p.top = y;
        }
        const int newWidth = (flags & kPosNoSize) ? oldWidth : width;
        const int newHeight = (flags & kPosNoSize) ? oldHeight : height;
        p.right = p.left + newWidth;
        p.bottom = p.top + newHeight;
        if (insertAfter == kTopmost)
            w.topmost = true;
        else if (insertAfter == kNoTopmost)
            w.topmost = false;
        r.Note("pos", window);
    });
}

bool SetIcon(Handle window, const std::string& iconFile)
{
    return WithWindow(window, [&](Registry& r, Window& w) {
        w.icon = iconFile;
        r.Note("icon", window);
    });
}

std::string Icon(Handle window)
{
    std::string icon;
    WithWindow(window, [&](Registry&, Window& w) { icon = w.icon; });
    return icon;
}

Screen GetScreen()
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.screen;
}

void SetScreen(const Screen& screen)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.screen = screen;
}

} // namespace kvos::win
