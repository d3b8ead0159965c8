#include "os/UserInterface.h"
#include "os/PromptSupport.h"

#include <cstdio>

namespace kvos::ui {
namespace {

using Script = detail::DialogScript<std::optional<std::string>, BoxRecord>;

Script& TheScript()
{
    static Script* script = new Script; // outlives every static destructor
    return *script;
}

// The next queued answer; an empty queue answers nothing.
std::optional<std::string> NextAnswer() { return TheScript().Next().value_or(std::nullopt); }

void Record(BoxRecord record) { TheScript().Record(std::move(record)); }

bool Scripted() { return CurrentBackend() == BackendKind::Scripted; }

const char* IconName(Icon icon)
{
    switch (icon) {
    case Icon::Information: return "[i] ";
    case Icon::Warning: return "[!] ";
    case Icon::Question: return "[?] ";
    case Icon::None: break;
    }
    return "";
}

std::optional<std::string> AskTerminal(const std::string& prompt)
{
    return detail::ReadTerminalLine(prompt, "(no terminal: default answer)");
}

} // namespace

Icon IconOfStyle(int style)
{
    if (style & kStyleWarning)
        return Icon::Warning;
    if (style & kStyleInformation)
        return Icon::Information;
    return Icon::None;
}

void MessageBox(void* owner, const std::string& caption, const std::string& text, int style)
{
    if (Scripted()) {
        BoxRecord r;
        r.kind = BoxKind::Message;
        r.owner = owner;
        r.caption = caption;
        r.text = text;
        r.style = style;
        r.icon = IconOfStyle(style);
        Record(std::move(r));
        return;
    }
    // A box with only an OK button asks nothing: print it and go on.
    std::fprintf(stderr, "%s%s\n%s\n", IconName(IconOfStyle(style)), caption.c_str(), text.c_str());
}

int AskYesNo(void* owner, const std::string& caption, const std::string& text)
{
    std::optional<std::string> answer;
    if (Scripted()) {
        answer = NextAnswer();
        BoxRecord r;
        r.kind = BoxKind::YesNo;
        r.owner = owner;
        r.caption = caption;
        r.text = text;
        r.icon = Icon::Question;
        r.answer = answer;
        Record(std::move(r));
    } else {
        answer = AskTerminal(std::string(IconName(Icon::Question)) + caption + "\n" + text + "\n[y/N] ");
    }
    if (answer && (*answer == "yes" || *answer == "y" || *answer == "Y" || *answer == "Yes"))
        return kAnswerYes;
    return kAnswerNo;
}

std::optional<std::string> SaveFile(const SaveFileRequest& request, FileDialogEvents* events)
{
    if (events)
        events->AddRef();
    std::optional<std::string> answer;
    if (Scripted()) {
        answer = NextAnswer();
        BoxRecord r;
        r.kind = BoxKind::SaveFile;
        r.caption = "Save As";
        r.text = request.fileName;
        r.saveFile = request;
        r.hadEvents = events != nullptr;
        r.answer = answer;
        Record(std::move(r));
    } else {
        std::string prompt = "Save as (";
        for (size_t i = 0; i < request.filters.size(); ++i)
            prompt += (i ? ", " : "") + request.filters[i].label;
        prompt += ") [" + request.fileName + "], empty line cancels: ";
        answer = AskTerminal(prompt);
        if (answer && answer->empty())
            answer.reset();
    }
    if (events) {
        if (answer)
            events->OnFileOk();
        events->Release();
    }
    return answer;
}

std::optional<std::string> PickFolder(void* owner, const std::string& title, const std::string& preselected)
{
    std::optional<std::string> answer;
    if (Scripted()) {
        answer = NextAnswer();
        BoxRecord r;
        r.kind = BoxKind::FolderPicker;
        r.owner = owner;
        r.caption = title;
        r.text = preselected;
        r.answer = answer;
        Record(std::move(r));
    } else {
        answer = AskTerminal(title + " [" + preselected + "], empty line cancels: ");
        if (answer && answer->empty())
            answer.reset();
    }
    // A chosen folder never carries a trailing separator.
    if (answer)
        while (answer->size() > 1 && (answer->back() == '/' || answer->back() == '\\'))
            answer->pop_back();
    return answer;
}

void QueueAnswer(std::optional<std::string> answer) { TheScript().Queue(std::move(answer)); }

std::vector<BoxRecord> Records() { return TheScript().Records(); }

void ResetScript() { TheScript().Reset(); }

} // namespace kvos::ui
