/*
 * Reads command lines from a descriptor and carries them out on the running host, with answers
 * going line by line through a callback. Run waits in one poll for input and for work queued on
 * the host's side, so both are handled on the same thread. Complete lines go through ExecuteSafely
 * to Execute, which splits them into words and looks up the first in a table of handlers; a word
 * missing there is offered to the companion. The handlers keep no state of their own: they read
 * and change the project, windows and dialogs through the control and kvos functions. Quit, the
 * end of input or an unusable descriptor ends Run.
 */
#include "Console.h"
#include "ConsoleCompanion.h"    // --- ostrel ---
#include "host/api/Dialogs.h"    // --- dialogs ---
#include "host/api/Worksheets.h" // --- import ---

#include "host/api/HostControl.h"
#include "os/KeyInput.h"
#include "os/Windows.h"

#include <json/writer.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <sstream>
#include <vector>

namespace kvhost::console {
namespace {

// The process the console's stand-ins for other programs' windows belong to.
constexpr uint32_t kOtherProgram = 0x7fff0001;

using Out = std::function<void(const std::string&)>;

// Splits at runs of white space, so a blank line gives no words and none of the words is empty.
// There is no quoting; commands that take free text go back to the whole line.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// The code is cast to unsigned because %X expects that; a negative code prints as its two's
// complement, -1 as 0xFFFFFFFF. The longest text is 10 characters, well within the buffer.
std::string CodeText(int32_t rc)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<uint32_t>(rc));
    return std::string(text) + " " + ErrorName(rc) + ": " + ErrorText(rc);
}

// Accepts a decimal number only if it takes up the whole text. On failure value may already have
// been overwritten ("12x" leaves 12 in it), so callers must look at the result first.
bool Number(const std::string& text, long& value)
{
    // Without this test an empty text would pass as 0, since strtol then stops right at the
    // terminator.
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would make a
    // good number look bad.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return !*end && errno == 0;
}

// This text is separate from the table in Commands: a new command needs an entry in both.
void Help(const Out& out)
{
    out("commands:");
    out("  help                   this list");
    out("  menu                   the menus the add-ons registered");
    out("  menu <id> [item]       picks a menu item (item 1 when not given)");
    out("  list                   how many elements and attributes of each kind");
    out("  list <type>            the elements of a type (wall, slab, ...) or the attributes of a kind (layer, fill, "
        "...)");
    out("  show <guid>            one element");
    out("  select <guid>...       selects elements; \"select none\" clears, \"select\" shows the selection");
    out("  undo, redo             the last step, the last undone step");
    out("  steps                  the undo steps");
    out("  event <name>           fires a project event: one of the names below");
    out("  answer <text>          what the next alert (a button number) or dialog receives");
    out("  browser                what the add-on last handed to the browser host program");
    out("  front <caption>        another program's window with that caption comes to the front");
    out("  front lock|unlock      whether korvel-host's windows may come to the front");
    out("  keys                   the key events sent, each with the window it reached");
    out("  modules                the loaded add-on modules");
    out("  report                 the lines of the report window");
    out("  save [path]            saves the project (to its own file without a path)");
    out("  quit                   ends korvel-host");
    // --- dialogs ---
    out("  palettes               the add-ons' palettes with their buttons");
    out("  palette <id> click <item>|close|size <w> <h>|tip <item>   what a person does to a palette");
    CompanionHelp(out); // --- ostrel ---
    // --- import ---
    out("  worksheets             the worksheets and the trace references");
    // The names come from control, the same source CommandEvent uses, so the list follows the
    // events that can really be fired.
    std::string names;
    for (const std::string& n : control::ProjectEventNames())
        names += " " + n;
    out("events:" + names);
}

std::string ElementLine(const Json::Value& e)
{
    std::string line = e["guid"].asString() + " " + e["type"].asString() + " story " +
                       std::to_string(e["story"].asInt()) + " layer " + std::to_string(e["layer"].asInt());
    // The element is const, so asking JsonCpp for a missing key gives a null value and adds
    // nothing. The name is appended only when the element has one and it is a string.
    if (e["fields"].isMember("name") && e["fields"]["name"].isString())
        line += " \"" + e["fields"]["name"].asString() + "\"";
    return line;
}

// Without a further word it counts by type and kind; with one it lists the matching entries. The
// word is tried as an element type first and as an attribute kind second, and both lookups answer
// 0 for a name they do not know.
void List(const std::vector<std::string>& w, const Out& out)
{
    Json::Value project = control::ProjectAsJson();
    if (w.size() == 1) {
        // The map sorts its keys, so the attribute lines come before the element lines, although
        // the elements are counted first.
        std::map<std::string, int> counts;
        for (const Json::Value& e : project["elements"])
            ++counts["element " + e["type"].asString()];
        for (const Json::Value& a : project["attributes"])
            ++counts["attribute " + a["kind"].asString()];
        if (counts.empty())
            out("the project is empty");
        for (const auto& [what, n] : counts)
            out(what + ": " + std::to_string(n));
        return;
    }
    const std::string& kind = w[1];
    if (ElementTypeFromName(kind) != 0) {
        int n = 0;
        for (const Json::Value& e : project["elements"])
            if (e["type"].asString() == kind) {
                out(ElementLine(e));
                ++n;
            }
        // Adds the plural s except for one: "0 walls", "1 wall", "2 walls".
        out(std::to_string(n) + " " + kind + (n == 1 ? "" : "s"));
        return;
    }
    if (AttributeKindFromName(kind) != 0) {
        int n = 0;
        for (const Json::Value& a : project["attributes"])
            if (a["kind"].asString() == kind) {
                out(std::to_string(a["index"].asInt()) + " \"" + a["name"].asString() + "\" " + a["guid"].asString());
                ++n;
            }
        out(std::to_string(n) + " of kind " + kind);
        return;
    }
    out("list: \"" + kind +
        "\" is neither an element type nor an attribute kind; try wall, slab, roof, window, door, "
        "zone, layer, fill, composite, building_material");
}

void Show(const std::vector<std::string>& w, const Out& out)
{
    Guid g;
    // The null guid is refused like a malformed one, as it names no element.
    if (w.size() != 2 || !Guid::FromText(w[1], g) || g.IsNull()) {
        out("usage: show <guid>   (36 hexadecimal digits with hyphens)");
        return;
    }
    Json::Value project = control::ProjectAsJson();
    for (const Json::Value& e : project["elements"])
        if (e["guid"].asString() == g.ToText()) {
            // Compares with the text made from the parsed guid, not with the word typed, so the
            // spelling of the input does not matter once FromText has taken it.
            Json::StreamWriterBuilder writer;
            writer["indentation"] = "  ";
            // The writer returns one string with line breaks; it is cut up because the output
            // callback takes one line at a time.
            std::istringstream lines(Json::writeString(writer, e));
            std::string line;
            while (std::getline(lines, line))
                out(line);
            return;
        }
    out("show: no element " + g.ToText());
}

// Shows the selection when given no word and replaces it otherwise. The guids are all parsed
// before SetSelection is called, so a typing error in the last one leaves the selection as it was.
void Select(const std::vector<std::string>& w, const Out& out)
{
    if (w.size() == 1) {
        std::vector<Guid> sel;
        GetSelection(sel);
        if (sel.empty())
            out("nothing is selected");
        for (const Guid& g : sel)
            out("selected " + g.ToText());
        return;
    }
    std::vector<Guid> guids;
    // For "none" the list stays empty, and setting an empty selection clears the old one; the
    // answer is then "0 selected". The word counts as this only when it stands alone.
    if (!(w.size() == 2 && w[1] == "none")) {
        for (size_t i = 1; i < w.size(); ++i) {
            Guid g;
            if (!Guid::FromText(w[i], g) || g.IsNull()) {
                out("select: \"" + w[i] + "\" is not a guid; usage: select <guid>... or select none");
                return;
            }
            guids.push_back(g);
        }
    }
    int32_t rc = SetSelection(guids);
    if (rc)
        out("select: " + CodeText(rc) + " (is every guid an element of the project?)");
    else
        out(std::to_string(guids.size()) + " selected");
}

// A console line as its command sees it.
struct CommandLine
{
    // These refer to Execute's local words and its arguments, so a handler must not keep them
    // beyond its return.
    const std::vector<std::string>& words; // the command and its words
    const std::string& line;               // the whole line, for free text
    const Out& out;
};

// A line no command of the host takes: the companion's, or unknown.
Outcome Unknown(const CommandLine& c)
{
    // The companion returns false for a command it does not take. The first word exists, because
    // Execute drops blank lines before calling a handler.
    if (!ExecuteCompanionCommand(c.words, c.out))
        c.out("unknown command \"" + c.words[0] + "\"; type help for the list");
    return Outcome::Continue;
}

Outcome CommandHelp(const CommandLine& c)
{
    const Out& out = c.out;
    Help(out);
    return Outcome::Continue;
}

// This is the only handler that returns Quit, which makes Run return.
Outcome CommandQuitOrExit(const CommandLine&) { return Outcome::Quit; }

// Lists the menus without an argument, else picks an item. Items are shown counting from 1, which
// fits the default of 1 when no item is given.
Outcome CommandMenu(const CommandLine& c)
{
    const std::vector<std::string>& w = c.words;
    const Out& out = c.out;
    if (w.size() == 1) {
        auto menus = control::Menus();
        if (menus.empty())
            out("no menus registered");
        for (const auto& m : menus) {
            std::string items;
            for (size_t i = 0; i < m.items.size(); ++i)
                items += " [" + std::to_string(i + 1) + "] " + ToUtf8(m.items[i].text);
            out(std::to_string(m.menuResId) + " " + ToUtf8(m.title) + ":" + items + " (" + m.module + ")");
        }
        return Outcome::Continue;
    }
    long id = 0, item = 1;
    // SelectMenu takes a 16-bit id, so a larger number must be refused before the cast: 98036
    // would otherwise turn into 98036 - 65536 = 32500 and pick another menu. The word count is
    // tested before a word is read.
    if (w.size() > 3 || !Number(w[1], id) || id < -32768 || id > 32767 || (w.size() == 3 && !Number(w[2], item))) {
        out("usage: menu <id> [item]   (numbers, e.g. menu 32500 1)");
        return Outcome::Continue;
    }
    int32_t rc = control::SelectMenu(static_cast<int16_t>(id), static_cast<int32_t>(item));
    if (rc)
        out("menu: " + CodeText(rc));
    return Outcome::Continue;
}

// List, Show and Select do the work; this handler and the next two only give them the signature
// the table needs.
Outcome CommandList(const CommandLine& c)
{
    const std::vector<std::string>& w = c.words;
    const Out& out = c.out;
    List(w, out);
    return Outcome::Continue;
}

Outcome CommandShow(const CommandLine& c)
{
    const std::vector<std::string>& w = c.words;
    const Out& out = c.out;
    Show(w, out);
    return Outcome::Continue;
}

Outcome CommandSelect(const CommandLine& c)
{
    const std::vector<std::string>& w = c.words;
    const Out& out = c.out;
    Select(w, out);
    return Outcome::Continue;
}

// Serves both commands and tells them apart by the first word, which the table limits to "undo" or
// "redo". An empty history is reported in plain words, such as "nothing to undo", and other
// failures with their code.
Outcome CommandUndoOrRedo(const CommandLine& c)
{
    const std::vector<std::string>& w = c.words;
    const std::string& cmd = c.words[0];
    const Out& out = c.out;
    if (w.size() != 1) {
        out("usage: " + cmd);
        return Outcome::Continue;
    }
    int32_t rc = cmd == "undo" ? control::Undo() : control::Redo();
    if (rc)
        out(cmd + ": " + (rc == APIERR_UNDOEMPTY ? std::string("nothing to ") + cmd : CodeText(rc)));
    return Outcome::Continue;
}

Outcome CommandSteps(const CommandLine& c)
{
    const Out& out = c.out;
    auto steps = control::UndoSteps();
    if (steps.empty())
        out("no undo steps");
    for (const auto& s : steps)
        out("step: " + ToUtf8(s));
    return Outcome::Continue;
}

Outcome CommandEvent(const CommandLine& c)
{
    const std::vector<std::string>& w = c.words;
    const Out& out = c.out;
    // An event of 0 stands for a wrong number of words as well as for an unknown name, so both
    // lead to the same usage line.
    uint32_t event = w.size() == 2 ? control::ProjectEventFromName(w[1]) : 0;
    if (!event) {
        std::string names;
        for (const std::string& n : control::ProjectEventNames())
            names += " " + n;
        out("usage: event <name>   where name is one of:" + names);
        return Outcome::Continue;
    }
    control::FireProjectEvent(event);
    return Outcome::Continue;
}

// Works on the whole line instead of the words, so that several spaces inside an answer survive:
// "answer 1;5=a  b" queues "1;5=a  b".
Outcome CommandAnswer(const CommandLine& c)
{
    const std::string& line = c.line;
    const Out& out = c.out;
    // The first match is the command itself, since nothing but white space can stand before it; 6
    // is its length.
    auto space = line.find("answer");
    std::string text = line.substr(space + 6);
    size_t first = text.find_first_not_of(" \t");
    // With nothing but blanks after the command there is no first character, and substr would
    // throw on npos.
    text = first == std::string::npos ? std::string() : text.substr(first);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // An empty answer is not queued, so a later alert or dialog never receives one from here.
    if (text.empty()) {
        out("usage: answer <text>   (a button number for an alert, \"<button>;<item>=<value>\" for a dialog)");
        return Outcome::Continue;
    }
    control::QueueAnswer(text);
    out("queued: " + text);
    return Outcome::Continue;
}

// Plays another program on the desktop: it either holds or frees the foreground, or brings a
// window with the given caption to the front. Without an argument the line is treated like one the
// table does not know.
Outcome CommandFront(const CommandLine& c)
{
    const std::vector<std::string>& w = c.words;
    const std::string& line = c.line;
    const Out& out = c.out;
    if (w.size() < 2)
        return Unknown(c);
    // Standing alone, these two words are switches and cannot be used as captions.
    if (w.size() == 2 && (w[1] == "lock" || w[1] == "unlock")) {
        kvos::win::LockSetForeground(w[1] == "lock");
        out(w[1] == "lock" ? "the foreground is held by another program" : "the foreground is free");
    } else {
        const std::string caption = line.substr(line.find(w[1]));
        void* window = nullptr;
        // Looks for a window made by an earlier call. The process is compared too, so a window of
        // the host with the same caption is not taken for it; of several matches the last one
        // counts.
        for (void* top : kvos::win::TopLevelWindows())
            if (kvos::win::Caption(top) == caption && kvos::win::ProcessOf(top) == kOtherProgram)
                window = top;
        // Created on first use and found again later, so repeating the command does not pile up
        // windows.
        if (!window) {
            window = kvos::win::CreateWindow(caption, nullptr, kOtherProgram);
            kvos::win::Show(window, kvos::win::kShowNormal);
        }
        // The request can be turned down, so the result decides which of the two lines is printed.
        out(kvos::win::SetForeground(window) ? "in front: " + caption : "refused: " + caption);
    }
    return Outcome::Continue;
}

Outcome CommandKeys(const CommandLine& c)
{
    const Out& out = c.out;
    const auto sent = kvos::keys::SentKeyInput();
    if (sent.empty())
        out("no keys sent");
    // A key that reached no window has a null one; its caption is not asked for then.
    for (const auto& k : sent)
        out("key " + std::to_string(k.virtualKey) + (k.down ? " down" : " up") + " -> " +
            (k.window ? kvos::win::Caption(k.window) : std::string("no window")));
    return Outcome::Continue;
}

Outcome CommandBrowser(const CommandLine& c)
{
    const Out& out = c.out;
    auto last = LastHandOff();
    out(last ? *last : "the add-ons have handed nothing to the browser host program yet");
    return Outcome::Continue;
}

// Prints a line such as: name "add-on" initialised, services: a b. The services part is left out
// for a module that has none.
Outcome CommandModules(const CommandLine& c)
{
    const Out& out = c.out;
    auto modules = control::Modules();
    if (modules.empty())
        out("no add-on modules loaded");
    for (const auto& m : modules) {
        std::string services;
        for (const auto& s : m.services)
            services += " " + s;
        out(m.name + " \"" + ToUtf8(m.addonName) + "\"" + (m.initialized ? " initialised" : " registered") +
            (services.empty() ? "" : ", services:" + services));
    }
    return Outcome::Continue;
}

Outcome CommandReport(const CommandLine& c)
{
    const Out& out = c.out;
    for (const auto& l : control::ReportLines())
        out(ToUtf8(l));
    return Outcome::Continue;
}

// Without a path an empty string is passed, which by the help text means the project's own file. A
// failure is reported with the text SaveProject puts into error; success prints nothing here.
Outcome CommandSave(const CommandLine& c)
{
    const std::vector<std::string>& w = c.words;
    const Out& out = c.out;
    if (w.size() > 2) {
        out("usage: save [path]");
        return Outcome::Continue;
    }
    std::string error;
    int32_t rc = control::SaveProject(w.size() == 2 ? w[1] : std::string(), error);
    if (rc)
        out("save: " + error);
    return Outcome::Continue;
}

Outcome CommandPalettes(const CommandLine& c)
{
    const Out& out = c.out;
    // LiveDialogs also returns dialogs that are not palettes, so an empty list is no sufficient
    // test for "no palettes".
    bool any = false;
    for (const auto& d : control::LiveDialogs())
        if (d.palette) {
            any = true;
            out(std::to_string(d.id) + " " + control::DescribeDialog(d) + (d.visible ? " shown" : " hidden"));
        }
    if (!any)
        out("no palettes");
    return Outcome::Continue;
}

// Acts on a palette the way a person would. Each branch asks for an exact number of words before
// it reads its numbers, and whatever fits no branch gets the usage line.
Outcome CommandPalette(const CommandLine& c)
{
    const std::vector<std::string>& w = c.words;
    const Out& out = c.out;
    long id = 0, a = 0, b = 0;
    const bool ok = w.size() >= 3 && Number(w[1], id);
    int32_t rc = APIERR_BADPARS;
    if (ok && w[2] == "click" && w.size() == 4 && Number(w[3], a)) {
        rc = control::ClickDialogItem(static_cast<int16_t>(id), static_cast<int16_t>(a));
    } else if (ok && w[2] == "close" && w.size() == 3) {
        // Closing is passed on as a click on item -1.
        rc = control::ClickDialogItem(static_cast<int16_t>(id), -1);
    } else if (ok && w[2] == "size" && w.size() == 5 && Number(w[3], a) && Number(w[4], b)) {
        rc = control::ResizeDialog(static_cast<int16_t>(id), static_cast<int16_t>(a), static_cast<int16_t>(b));
    } else if (ok && w[2] == "tip" && w.size() == 4 && Number(w[3], a)) {
        std::u16string tip;
        // RequestToolTip answers 1 when there is a text, which is turned into 0 for success. Both
        // outcomes print their own line and return, so the general report of rc below is not
        // reached.
        rc = control::RequestToolTip(static_cast<int16_t>(id), static_cast<int16_t>(a), tip) == 1 ? 0 : 1;
        out(rc == 0 ? "tooltip: " + ToUtf8(tip) : std::string("no tooltip"));
        return Outcome::Continue;
    } else {
        out("usage: palette <id> click <item>|close|size <w> <h>|tip <item>");
        return Outcome::Continue;
    }
    if (rc)
        out("palette: " + std::to_string(rc));
    return Outcome::Continue;
}

Outcome CommandWorksheets(const CommandLine& c)
{
    const Out& out = c.out;
    std::vector<Guid> sheets;
    GetWorksheetDatabases(sheets);
    for (const Guid& g : sheets) {
        // The guid selects the database; GetDatabaseInfo fills in the rest, of which the name is
        // printed.
        DatabaseInfo info;
        info.guid = g;
        GetDatabaseInfo(info);
        std::u16string reference;
        GetDatabaseReference(g, reference);
        out("worksheet \"" + ToUtf8(info.name) + "\" " + g.ToText() +
            (reference.empty() ? std::string() : " reference \"" + ToUtf8(reference) + "\""));
    }
    // Trace references are printed even if there are no worksheets, so "no worksheets" can follow
    // them.
    for (const TraceReferenceRecord& t : control::TraceReferences())
        out("trace reference of " + t.database.ToText() + " offset " + std::to_string(t.offsetX) + " " +
            std::to_string(t.offsetY) + " scale " + std::to_string(t.scale));
    if (sheets.empty())
        out("no worksheets");
    return Outcome::Continue;
}

using Command = Outcome (*)(const CommandLine&);

// The table is built on the first call, and not during program start-up, where the order between
// source files is not fixed. The keys must match the typed word exactly, upper and lower case
// included.
const std::map<std::string, Command>& Commands()
{
    static const std::map<std::string, Command> commands = {
        {"help", CommandHelp},         {"quit", CommandQuitOrExit}, {"exit", CommandQuitOrExit},
        {"menu", CommandMenu},         {"list", CommandList},       {"show", CommandShow},
        {"select", CommandSelect},     {"undo", CommandUndoOrRedo}, {"redo", CommandUndoOrRedo},
        {"steps", CommandSteps},       {"event", CommandEvent},     {"answer", CommandAnswer},
        {"front", CommandFront},       {"keys", CommandKeys},       {"browser", CommandBrowser},
        {"modules", CommandModules},   {"report", CommandReport},   {"save", CommandSave},
        {"palettes", CommandPalettes}, {"palette", CommandPalette}, {"worksheets", CommandWorksheets},
    };
    return commands;
}

} // namespace

// Runs one line and lets exceptions through; Run goes by way of ExecuteSafely instead. Blank lines
// and lines starting with # do nothing, so a script can hold remarks.
Outcome Execute(const std::string& line, const Out& out)
{
    std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == '#')
        return Outcome::Continue;
    // The words, the line and the callback all outlive the handler call, so plain references are
    // enough.
    const CommandLine c{w, line, out};
    const auto found = Commands().find(w[0]);
    return found == Commands().end() ? Unknown(c) : found->second(c);
}

namespace {

// A command that fails inside is reported; the console goes on.
Outcome ExecuteSafely(const std::string& line, const Out& out)
{
    // After an exception the result is Continue, so a failing command cannot end the console. The
    // second catch takes what does not derive from std::exception.
    try {
        return Execute(line, out);
    } catch (const std::exception& e) {
        out(std::string("console: the command failed: ") + e.what());
    } catch (...) {
        out("console: the command failed");
    }
    return Outcome::Continue;
}

} // namespace

// Returns on quit, at the end of input or when waiting becomes impossible. An empty prompt means
// that none is printed.
void Run(int fd, const std::string& prompt, const Out& out)
{
    // Holds the start of a line whose end has not arrived yet: a read may bring "li" and the next
    // one "st".
    std::string pending;
    // Poll also returns for queued work; the flag keeps the prompt from being printed again until
    // a line has been handled.
    bool prompted = false;
    for (;;) {
        if (!prompt.empty() && !prompted) {
            std::fputs(prompt.c_str(), stdout);
            // A prompt has no line end, so without the flush it could stay in the buffer of stdout
            // while the console waits.
            std::fflush(stdout);
            prompted = true;
        }
        // The descriptors are asked for anew in each round. Poll skips an entry with a negative
        // descriptor, so one that does not exist does no harm.
        pollfd fds[3] = {
            {fd, POLLIN, 0}, {control::WakeDescriptor(), POLLIN, 0}, {control::MessageQueueDescriptor(), POLLIN, 0}};
        int n = poll(fds, 3, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            out("console: cannot wait for input; ending");
            return;
        }
        // Queued work goes first, so the input read in this round meets its results.
        if ((fds[1].fd >= 0 && (fds[1].revents & POLLIN)) || (fds[2].fd >= 0 && (fds[2].revents & POLLIN)))
            control::RunPending();
        // An invalid descriptor makes poll return at once in every round, and the loop would spin
        // without end.
        if (fds[0].revents & POLLNVAL) {
            out("console: standard input is closed; ending");
            return;
        }
        // Poll may have returned for queued work alone. Reading now would block on an ordinary
        // descriptor and hold up that work. A hang-up or error does go on to the read, which
        // delivers remaining bytes and then reports the end.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buffer[4096];
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0) {
            // The last line may lack its line end and is still carried out.
            if (!pending.empty())
                ExecuteSafely(pending, out);
            return; // the end of input ends the console like quit
        }
        pending.append(buffer, static_cast<size_t>(got));
        size_t nl;
        // One read can bring several lines; what follows the last line end stays in pending for
        // the next read.
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            // Removes the carriage return of a line that ends in CR LF, so it does not become part
            // of free text.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            prompted = false;
            // Lines that arrived together with quit but stand after it are dropped.
            if (ExecuteSafely(line, out) == Outcome::Quit)
                return;
            // Runs what the command queued before the next line starts. With "menu 32500 1" and
            // "list" arriving in one read, the list would otherwise be made before the queued work
            // of the menu item was done.
            control::RunPending();
        }
    }
}

} // namespace kvhost::console
