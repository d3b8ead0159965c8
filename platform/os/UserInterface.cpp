#include "os/UserInterface.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>

namespace kvos::ui {
namespace {

struct Script
{
    std::mutex mutex;
    std::deque<std::optional<std::string>> answers;
    std::vector<BoxRecord> records;
};

Script& TheScript()
{
    static Script* script = new Script; // outlives every static destructor
    return *script;
}

std::optional<std::string> NextAnswer()
{
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.answers.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(s.answers.front());
    s.answers.pop_front();
    return answer;
}

void Record(BoxRecord record)
{
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.push_back(std::move(record));
}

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

// One line from standard input, only when a person is there to type it.
std::optional<std::string> AskTerminal(const std::string& prompt)
{
    const char* ci = std::getenv("CI");
    if (!isatty(STDIN_FILENO) || (ci && *ci)) {
        std::fprintf(stderr, "%s(no terminal: default answer)\n", prompt.c_str());
        return std::nullopt;
    }
    std::fprintf(stderr, "%s", prompt.c_str());
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) {
        std::cin.clear();
        return std::nullopt;
    }
    return line;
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

void QueueAnswer(std::optional<std::string> answer)
{
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers.push_back(std::move(answer));
}

std::vector<BoxRecord> Records()
{
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records;
}

void ResetScript()
{
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.answers.clear();
    s.records.clear();
}

} // namespace kvos::ui
