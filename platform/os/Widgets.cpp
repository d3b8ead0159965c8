#include "os/Widgets.h"

#include "os/Windows.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace kvos::widgets {
namespace {

const char* const kMessageClass = "kvos.widget";

struct Widget
{
    WidgetRecord record;
    std::wstring text;
    WindowProc procedure = nullptr; // null: a built-in control
    SubclassProc subclass = nullptr;
    uintptr_t subclassId = 0, refData = 0;
    intptr_t userData = 0;
    bool scripted = false;
};

struct State
{
    std::recursive_mutex lock;
    std::map<std::string, WindowProc> classes;
    std::map<uintptr_t, Widget> widgets;
    std::vector<WidgetRecord> gone;
    std::set<uintptr_t> disabled; // windows that are no widgets
    std::map<int, int> metrics;
    std::deque<Action> script;
    Handle focus = nullptr;
};

State& S()
{
    static State* state = new State; // windows may outlive static destruction
    return *state;
}

thread_local bool quitPosted = false;

const std::set<std::string>& BuiltIn()
{
    static const std::set<std::string> names = {"STATIC", "EDIT", "BUTTON", "msctls_progress32"};
    return names;
}

std::string Utf8(const std::wstring& w)
{
    std::string out;
    for (wchar_t wc : w) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring Wide(const std::string& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = c;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more)
            cp = c & (0x3F >> more);
        ++i;
        for (; more > 0 && i < s.size(); --more, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        out += static_cast<wchar_t>(cp);
    }
    return out;
}

Widget* Find(Handle window)
{
    auto it = S().widgets.find(reinterpret_cast<uintptr_t>(window));
    return it == S().widgets.end() ? nullptr : &it->second;
}

intptr_t BuiltInProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard<std::recursive_mutex> hold(S().lock);
        Widget* w = Find(window);
        if (!w)
            return 0;
        WidgetRecord& r = w->record;
        if (r.className == "EDIT" && message == WM_CHAR) {
            const wchar_t c = static_cast<wchar_t>(wParam);
            if (c == 8) {
                if (!w->text.empty())
                    w->text.pop_back();
            } else if (c != 13 && c != 9 && c != 27) {
                w->text += c;
            }
            r.text = Utf8(w->text);
            return 0;
        }
        if (r.className == "msctls_progress32") {
            switch (message) {
            case PBM_SETPOS:
                r.position = static_cast<int>(wParam);
                r.positions.push_back(r.position);
                return 0;
            case PBM_SETRANGE32:
                r.rangeMin = static_cast<int>(wParam);
                r.rangeMax = static_cast<int>(lParam);
                return 0;
            case PBM_SETSTEP: r.step = static_cast<int>(wParam); return 0;
            default: break;
            }
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

intptr_t ClassProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WindowProc procedure = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(S().lock);
        Widget* w = Find(window);
        if (!w)
            return 0;
        procedure = w->procedure;
    }
    return procedure ? procedure(window, message, wParam, lParam) : BuiltInProc(window, message, wParam, lParam);
}

intptr_t Call(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    SubclassProc subclass = nullptr;
    uintptr_t id = 0, ref = 0;
    {
        std::lock_guard<std::recursive_mutex> hold(S().lock);
        Widget* w = Find(window);
        if (!w)
            return 0;
        subclass = w->subclass;
        id = w->subclassId;
        ref = w->refData;
    }
    if (subclass)
        return subclass(window, message, wParam, lParam, id, ref);
    return ClassProc(window, message, wParam, lParam);
}

intptr_t Trampoline(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return Call(window, message, wParam, lParam);
}

Handle ChildWithId(Handle window, int id)
{
    for (const WidgetRecord& r : Children(window))
        if (r.id == id)
            return r.handle;
    return nullptr;
}

// Plays the script into a modal window that has just appeared.
void RunScript(Handle window)
{
    for (;;) {
        Action action;
        {
            std::lock_guard<std::recursive_mutex> hold(S().lock);
            if (S().script.empty()) {
                action.kind = Action::Close;
            } else {
                action = S().script.front();
                S().script.pop_front();
            }
        }
        if (action.kind == Action::Close) {
            PostMessage(window, WM_CLOSE, 0, 0);
            return;
        }
        Handle control = ChildWithId(window, action.controlId);
        if (action.kind == Action::Click) {
            PostMessage(window, WM_COMMAND, static_cast<uintptr_t>(action.controlId),
                        reinterpret_cast<intptr_t>(control));
            return;
        }
        if (control) {
            SetFocus(control);
            for (wchar_t c : action.text) {
                Handle target = GetFocus();
                SendMessage(target ? target : control, WM_CHAR, static_cast<uintptr_t>(c), 0);
                if (!IsWidget(window))
                    return;
            }
        }
    }
}

// A modal window the script has not met yet; with again, also one it has
// met that is still open while nothing else happens.
Handle ModalForScript(bool again)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    for (auto& [key, w] : S().widgets)
        if (!(w.record.style & WS_CHILD) && w.record.visible && (again || !w.scripted) &&
            (w.record.style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW) {
            w.scripted = true;
            return w.record.handle;
        }
    return nullptr;
}

} // namespace

bool RegisterClass(const std::string& name, WindowProc procedure)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    if (BuiltIn().count(name) || S().classes.count(name))
        return false;
    S().classes[name] = procedure;
    return true;
}

bool UnregisterClass(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    return S().classes.erase(name) > 0;
}

Handle CreateWindowEx(uint32_t exStyle, const std::string& className, const std::string& text, uint32_t style, int x,
                      int y, int width, int height, Handle parent, int id, void* createParam)
{
    WindowProc procedure = nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(S().lock);
        if (!BuiltIn().count(className)) {
            auto found = S().classes.find(className);
            if (found == S().classes.end())
                return nullptr;
            procedure = found->second;
        }
        if ((style & WS_CHILD) && !Find(parent))
            return nullptr;
    }
    msg::RegisterWindowClass(kMessageClass, &Trampoline);
    Handle handle = msg::CreateMessageWindow(kMessageClass, text);
    if (!handle)
        return nullptr;
    {
        std::lock_guard<std::recursive_mutex> hold(S().lock);
        Widget w;
        w.procedure = procedure;
        w.text = Wide(text);
        WidgetRecord& r = w.record;
        r.handle = handle;
        r.className = className;
        r.text = text;
        r.rect = Rect{x, y, x + width, y + height};
        r.id = id;
        r.style = style;
        r.exStyle = exStyle;
        r.parent = parent;
        r.visible = (style & WS_VISIBLE) != 0;
        S().widgets[reinterpret_cast<uintptr_t>(handle)] = w;
    }
    if (procedure)
        procedure(handle, WM_CREATE, 0, reinterpret_cast<intptr_t>(createParam));
    return handle;
}

bool DestroyWindow(Handle window)
{
    if (!IsWidget(window))
        return false;
    for (const WidgetRecord& child : Children(window))
        DestroyWindow(child.handle);
    Call(window, WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::recursive_mutex> hold(S().lock);
        Widget* w = Find(window);
        if (!w)
            return true;
        S().gone.push_back(w->record);
        S().widgets.erase(reinterpret_cast<uintptr_t>(window));
        if (S().focus == window)
            S().focus = nullptr;
    }
    msg::DestroyMessageWindow(window);
    return true;
}

bool IsWidget(Handle window)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    return Find(window) != nullptr;
}

intptr_t SendMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return Call(window, message, wParam, lParam);
}

bool PostMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return IsWidget(window) && msg::PostMessage(window, message, wParam, lParam);
}

intptr_t DefWindowProc(Handle window, uint32_t message, uintptr_t, intptr_t)
{
    if (message == WM_CLOSE)
        DestroyWindow(window);
    return 0;
}

std::string GetText(Handle window)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    Widget* w = Find(window);
    return w ? w->record.text : std::string();
}

std::wstring GetWindowTextW(Handle window, size_t maxChars)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    Widget* w = Find(window);
    if (!w || maxChars == 0)
        return std::wstring();
    return w->text.substr(0, maxChars - 1);
}

bool SetText(Handle window, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    Widget* w = Find(window);
    if (!w)
        return false;
    w->record.text = text;
    w->text = Wide(text);
    return true;
}

bool ShowWindow(Handle window, int command)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    Widget* w = Find(window);
    if (!w)
        return false;
    w->record.visible = command != 0;
    return true;
}

bool EnableWindow(Handle window, bool enable)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    if (Widget* w = Find(window)) {
        w->record.enabled = enable;
        return true;
    }
    if (!window)
        return false;
    if (enable)
        S().disabled.erase(reinterpret_cast<uintptr_t>(window));
    else
        S().disabled.insert(reinterpret_cast<uintptr_t>(window));
    return true;
}

bool IsWindowEnabled(Handle window)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    if (Widget* w = Find(window))
        return w->record.enabled;
    return !S().disabled.count(reinterpret_cast<uintptr_t>(window));
}

bool SetFocus(Handle window)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    if (!Find(window))
        return false;
    S().focus = window;
    return true;
}

Handle GetFocus()
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    return S().focus;
}

void SetUserData(Handle window, intptr_t data)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    if (Widget* w = Find(window))
        w->userData = data;
}

intptr_t GetUserData(Handle window)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    Widget* w = Find(window);
    return w ? w->userData : 0;
}

bool SetFont(Handle window, const std::string& face, int height)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    Widget* w = Find(window);
    if (!w)
        return false;
    w->record.font = face + " " + std::to_string(height);
    return true;
}

bool GetWindowRect(Handle window, Rect& rect)
{
    {
        std::lock_guard<std::recursive_mutex> hold(S().lock);
        if (Widget* w = Find(window)) {
            rect = w->record.rect;
            return true;
        }
    }
    win::Placement p;
    if (!win::GetPlacement(window, p))
        return false;
    rect = Rect{p.left, p.top, p.right, p.bottom};
    return true;
}

void AdjustWindowRect(Rect& rect, uint32_t style, bool menu)
{
    if ((style & 0x00C00000) == 0x00C00000) { // a caption and a sizing frame
        rect.left -= 8;
        rect.right += 8;
        rect.top -= 31;
        rect.bottom += 8;
    } else if (style & WS_BORDER) {
        rect.left -= 1;
        rect.right += 1;
        rect.top -= 1;
        rect.bottom += 1;
    }
    if (menu)
        rect.top -= 20;
}

int GetSystemMetrics(int index)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    auto found = S().metrics.find(index);
    if (found != S().metrics.end())
        return found->second;
    switch (index) {
    case SM_CXSCREEN: return 1920;
    case SM_CYSCREEN: return 1080;
    case SM_CYVSCROLL: return 17;
    default: return 0;
    }
}

void SetSystemMetrics(int index, int value)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    S().metrics[index] = value;
}

bool SetWindowSubclass(Handle window, SubclassProc procedure, uintptr_t subclassId, uintptr_t refData)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    Widget* w = Find(window);
    if (!w)
        return false;
    w->subclass = procedure;
    w->subclassId = subclassId;
    w->refData = refData;
    return true;
}

intptr_t DefSubclassProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return ClassProc(window, message, wParam, lParam);
}

void PostQuitMessage(int) { quitPosted = true; }

bool GetMessage(msg::Message& message)
{
    for (;;) {
        if (quitPosted) {
            quitPosted = false;
            return false;
        }
        if (Handle modal = ModalForScript(false))
            RunScript(modal);
        if (msg::GetMessage(message, 20))
            return true;
        if (quitPosted)
            continue;
        if (Handle idle = ModalForScript(true))
            RunScript(idle);
    }
}

bool Record(Handle window, WidgetRecord& record)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    Widget* w = Find(window);
    if (!w)
        return false;
    record = w->record;
    return true;
}

std::vector<WidgetRecord> Children(Handle window)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    std::vector<WidgetRecord> out;
    for (const auto& [key, w] : S().widgets)
        if (w.record.parent == window && (w.record.style & WS_CHILD))
            out.push_back(w.record);
    std::sort(out.begin(), out.end(), [](const WidgetRecord& a, const WidgetRecord& b) { return a.handle < b.handle; });
    return out;
}

std::vector<WidgetRecord> WindowsOfClass(const std::string& className, bool everMade)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    std::vector<WidgetRecord> out;
    if (everMade)
        for (const WidgetRecord& r : S().gone)
            if (r.className == className)
                out.push_back(r);
    for (const auto& [key, w] : S().widgets)
        if (w.record.className == className)
            out.push_back(w.record);
    return out;
}

void QueueActions(const std::vector<Action>& actions)
{
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    S().script.insert(S().script.end(), actions.begin(), actions.end());
}

void ResetWidgets()
{
    std::vector<Handle> all;
    {
        std::lock_guard<std::recursive_mutex> hold(S().lock);
        for (const auto& [key, w] : S().widgets)
            if (!(w.record.style & WS_CHILD))
                all.push_back(w.record.handle);
    }
    for (Handle h : all)
        DestroyWindow(h);
    std::lock_guard<std::recursive_mutex> hold(S().lock);
    S().widgets.clear();
    S().classes.clear();
    S().gone.clear();
    S().disabled.clear();
    S().metrics.clear();
    S().script.clear();
    S().focus = nullptr;
    quitPosted = false;
}

} // namespace kvos::widgets
