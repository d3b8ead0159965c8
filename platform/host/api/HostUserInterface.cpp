// What a person sees and answers: the report window, alerts, dialogs,
// palettes and menus. Answers queued by the test or the console come first.
#include "host/api/HostState.h"

#include "os/UserInterface.h"

#include <algorithm>
#include <sstream>

namespace kvhost {

using namespace detail;

// ---------------------------------------------------------------------------
// Report window, beep, alerts, dialogs, palettes

int32_t WriteReport(const std::u16string& text, bool withAlert)
{
    KVH_MAIN_ONLY("WriteReport");
    HostState().reportLines.push_back(text);
    control::Say("report: " + Utf8(text));
    if (withAlert) {
        // The alert takes the next queued answer like any other, so a script has to allow one for
        // it. Which button was pressed is not passed on.
        int32_t pressed = 0;
        ShowAlert(Alert_Information, u"Report", text, u"", u"", u"", pressed);
    }
    return NoError;
}

int32_t Beep()
{
    KVH_MAIN_ONLY("Beep");
    control::Say("beep");
    return NoError;
}

namespace {

// Removes the oldest queued answer. No answer and an empty answer are different results here, and
// the callers treat the empty one each in their own way.
std::optional<std::string> TakeAnswer()
{
    auto& answers = HostState().answers;
    if (answers.empty())
        return std::nullopt;
    std::string a = answers.front();
    answers.pop_front();
    return a;
}

} // namespace

// Logs the alert, then settles it from the queue if an answer waits there; only otherwise does a
// real message box open and wait for a person.
int32_t ShowAlert(AlertKind kind, const std::u16string& caption, const std::u16string& text,
                  const std::u16string& button1, const std::u16string& button2, const std::u16string& button3,
                  int32_t& pressed)
{
    KVH_MAIN_ONLY("ShowAlert");
    std::vector<std::u16string> buttons;
    // Empty labels are dropped and the rest close up, so pressed counts the buttons that remain:
    // with button1 empty and button2 "No", "No" is number 1.
    for (const auto* b : {&button1, &button2, &button3})
        if (!b->empty())
            buttons.push_back(*b);
    if (buttons.empty())
        buttons.push_back(u"OK");
    std::string line = "alert [" + Utf8(caption) + "] " + Utf8(text) + " (";
    for (size_t i = 0; i < buttons.size(); ++i)
        line += (i ? ", " : "") + std::to_string(i + 1) + "=" + Utf8(buttons[i]);
    line += ")";
    control::Say(line);

    pressed = 1;
    if (auto answer = TakeAnswer()) {
        // Text that is no number, or a number out of range, counts as the first button: with two
        // buttons "2" gives 2, while "7" and "yes" give 1.
        int n = std::atoi(answer->c_str());
        pressed = n >= 1 && n <= static_cast<int>(buttons.size()) ? n : 1;
    } else if (buttons.size() >= 2) {
        // The box offers only yes and no, so Yes becomes 1 and any other reply 2; a third button
        // can be reached only through a queued answer.
        pressed = kvos::ui::AskYesNo(nullptr, Utf8(caption), Utf8(text)) == kvos::ui::kAnswerYes ? 1 : 2;
    } else {
        // With a single button there is nothing to choose, and pressed keeps the 1 set above.
        int style = kind == Alert_Information ? kvos::ui::kStyleInformation : kvos::ui::kStyleWarning;
        kvos::ui::MessageBox(nullptr, Utf8(caption), Utf8(text), style);
    }
    control::Say("alert answered " + std::to_string(pressed));
    return NoError;
}

// Opens no window: the dialog is written to the log and answered from the queue alone.
int32_t RunModalDialog(const DialogDesc& dialog, DialogResult& result)
{
    KVH_MAIN_ONLY("RunModalDialog");
    result = DialogResult{};
    // The result starts with the dialog's own items, so those the answer does not mention keep
    // their original text.
    result.items = dialog.items;
    std::string line = "dialog [" + Utf8(dialog.title) + "]";
    for (const DialogItem& item : dialog.items) {
        // Indexed by the numeric value of DialogItemKind, so the order here must follow that enum,
        // and a new kind needs a name here.
        static const char* kinds[] = {"text", "edit", "password", "check", "button", "user", "icon"};
        line += " " + std::to_string(item.id) + ":" + kinds[static_cast<int>(item.kind)];
        // The content of a password field is kept out of the log.
        if (item.kind != DialogItemKind::PasswordEdit && !item.text.empty())
            line += "=\"" + Utf8(item.text) + "\"";
    }
    control::Say(line);
    auto answer = TakeAnswer();
    // Cancelling is not an error: the caller gets NoError and must look at result.pressed, which
    // still has its default.
    if (!answer) {
        control::Say("dialog cancelled (no answer)");
        return NoError;
    }
    // "<button>[;<item>=<value>...]"
    std::stringstream parts(*answer);
    std::string part;
    bool first = true;
    // For "1;5=Hall;6=a=b" the first part presses button 1, item 5 becomes "Hall" and item 6
    // becomes "a=b", since only the first '=' splits. A value cannot contain ';', which always
    // ends the part.
    while (std::getline(parts, part, ';')) {
        if (first) {
            result.pressed = std::atoi(part.c_str());
            first = false;
            continue;
        }
        auto eq = part.find('=');
        if (eq == std::string::npos)
            continue;
        int id = std::atoi(part.substr(0, eq).c_str());
        for (DialogItem& item : result.items)
            if (item.id == id)
                item.text = ToHostString(part.substr(eq + 1));
    }
    control::Say("dialog closed with " + std::to_string(result.pressed));
    return NoError;
}

int32_t RunFileDialog(const FileDialogDesc& dialog, std::u16string& path, bool& chosen)
{
    KVH_MAIN_ONLY("RunFileDialog");
    // Both outputs are reset before anything else, so a cancelled dialog never leaves an earlier
    // path behind.
    chosen = false;
    path.clear();
    std::string line = std::string("file dialog ") + (dialog.kind == FileDialog_Save ? "save" : "open") + " [" +
                       Utf8(dialog.title) + "]";
    for (const FileType& t : dialog.types)
        line +=
            " " + Utf8(t.extension) + " (" + Utf8(t.manager) + "/" + Utf8(t.group) + ": " + Utf8(t.description) + ")";
    control::Say(line);
    auto answer = TakeAnswer();
    // An empty answer cancels, just as a missing one does. The return value is NoError either way,
    // so callers must test chosen.
    if (!answer || answer->empty()) {
        control::Say("file dialog cancelled");
        return NoError;
    }
    std::string chosenPath = *answer;
    // Only saving completes the name, and only with the first type's extension. The dot is sought
    // after the last slash, so with the type "txt" the answer "/v1.2/plan" becomes
    // "/v1.2/plan.txt", while "/v1.2/plan.old" stays as it is.
    if (dialog.kind == FileDialog_Save && !dialog.types.empty() && !dialog.types.front().extension.empty()) {
        const size_t slash = chosenPath.find_last_of('/');
        const std::string name = slash == std::string::npos ? chosenPath : chosenPath.substr(slash + 1);
        if (name.find('.') == std::string::npos)
            chosenPath += "." + Utf8(dialog.types.front().extension);
    }
    path = ToHostString(chosenPath);
    chosen = true;
    control::Say("file dialog chose " + chosenPath);
    return NoError;
}

namespace {

// The pointer leads into the host's own list; use it before anything adds or removes a palette.
Palette* FindPalette(int32_t id)
{
    for (Palette& p : HostState().palettes)
        if (p.id == id)
            return &p;
    return nullptr;
}

} // namespace

int32_t RegisterPalette(int32_t paletteId, const std::u16string& title, PaletteCallback callback)
{
    KVH_MAIN_ONLY("RegisterPalette");
    if (!callback)
        return APIERR_BADPARS;
    // The search ignores the owner, so palette ids must be unique across all add-ons.
    if (FindPalette(paletteId))
        return APIERR_WINDEXIST;
    // The module current at this moment becomes the owner on whose behalf the callback is later
    // run. A palette starts hidden.
    HostState().palettes.push_back({CurrentModule(), paletteId, title, callback, false});
    control::Say("palette registered: " + std::to_string(paletteId) + " \"" + Utf8(title) + "\"");
    return NoError;
}

int32_t ShowPalette(int32_t paletteId, bool visible)
{
    KVH_MAIN_ONLY("ShowPalette");
    Palette* p = FindPalette(paletteId);
    if (!p)
        return APIERR_WINDNOTEXIST;
    // Only a real change is logged. The palette's callback is not told of it.
    if (p->visible != visible)
        control::Say(std::string("palette ") + (visible ? "shown: " : "hidden: ") + Utf8(p->title));
    p->visible = visible;
    return NoError;
}

int32_t IsPaletteVisible(int32_t paletteId, bool& visible)
{
    KVH_MAIN_ONLY("IsPaletteVisible");
    Palette* p = FindPalette(paletteId);
    if (!p)
        return APIERR_WINDNOTEXIST;
    visible = p->visible;
    return NoError;
}

int32_t UnregisterPalette(int32_t paletteId)
{
    KVH_MAIN_ONLY("UnregisterPalette");
    auto& list = HostState().palettes;
    auto it = std::find_if(list.begin(), list.end(), [&](const Palette& p) { return p.id == paletteId; });
    if (it == list.end())
        return APIERR_WINDNOTEXIST;
    list.erase(it);
    return NoError;
}

namespace control {

std::vector<MenuInfo> Menus()
{
    std::vector<MenuInfo> out;
    // A snapshot: later changes to the menus do not show in it. A menu without an owner gets an
    // empty owner name.
    for (const Menu& m : HostState().menus)
        out.push_back({m.owner ? m.owner->name : std::string(), m.menuResId, m.promptResId, m.position, m.title,
                       m.items, m.prompts, m.handler != nullptr});
    return out;
}

int32_t SelectMenu(int16_t menuResId, int32_t itemIndex)
{
    KVH_MAIN_ONLY("SelectMenu");
    for (const Menu& m : HostState().menus) {
        if (m.menuResId != menuResId)
            continue;
        // Items count from 1. A menu without items is treated as having one, so index 1 selects
        // the menu itself.
        if (itemIndex < 1 || itemIndex > static_cast<int32_t>(std::max<size_t>(m.items.size(), 1)))
            return APIERR_BADINDEX;
        if (!m.handler)
            return APIERR_NOTINIT;
        MenuParams params{menuResId, itemIndex};
        // Handler and owner are copied out because the handler may add or remove menus while it
        // runs, which could invalidate m.
        MenuHandler handler = m.handler;
        Module* owner = m.owner;
        Say("menu selected: " + std::to_string(menuResId) + " item " + std::to_string(itemIndex));
        return Guarded(owner, "menu handler", [&] { return handler(&params); });
    }
    return APIERR_BADID;
}

std::vector<PaletteInfo> Palettes()
{
    std::vector<PaletteInfo> out;
    for (const Palette& p : HostState().palettes)
        out.push_back({p.owner ? p.owner->name : std::string(), p.id, p.title, p.visible});
    return out;
}

int32_t SendPaletteMessage(int32_t paletteId, int32_t message, int32_t param)
{
    KVH_MAIN_ONLY("SendPaletteMessage");
    for (const Palette& p : HostState().palettes) {
        if (p.id != paletteId)
            continue;
        // Copied because the callback may unregister its own palette, and with it the stored
        // function that is running.
        PaletteCallback cb = p.callback;
        return Guarded(p.owner, "palette callback", [&] { return cb(paletteId, message, param); });
    }
    return APIERR_WINDNOTEXIST;
}

// Alerts, dialogs and file dialogs share this one queue, so answers must be queued in the order in
// which the questions will come up.
void QueueAnswer(const std::string& answer) { HostState().answers.push_back(answer); }

size_t PendingAnswers() { return HostState().answers.size(); }

std::vector<std::u16string> ReportLines() { return HostState().reportLines; }

} // namespace control

} // namespace kvhost
