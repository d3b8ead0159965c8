#include "os/ListDialog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <deque>
#include <iostream>
#include <mutex>

namespace kvos::ui {
namespace {

struct Script
{
    std::mutex mutex;
    std::deque<std::vector<ListDialogAction>> dialogs;
    std::vector<ListDialogRecord> records;
};

Script& TheScript()
{
    static Script* script = new Script; // outlives every static destructor
    return *script;
}

// Characters, not bytes, of UTF-8 text.
size_t Characters(const std::string& text)
{
    size_t count = 0;
    for (const unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

std::vector<int> FittedWidths(const ListDialogSpec& spec)
{
    // About four dialog units per character, plus the margins.
    std::vector<int> widths;
    for (size_t col = 0; col < spec.columns.size(); ++col) {
        const ListColumn& column = spec.columns[col];
        if (!column.fitContents) {
            widths.push_back(column.width);
            continue;
        }
        size_t widest = Characters(column.title);
        for (const auto& row : spec.rows)
            if (col < row.size())
                widest = std::max(widest, Characters(row[col]));
        widths.push_back(static_cast<int>(widest) * 4 + 12);
    }
    return widths;
}

std::optional<std::string> ReadLine(const std::string& prompt)
{
    const char* ci = std::getenv("CI");
    if (!isatty(STDIN_FILENO) || (ci && *ci)) {
        std::fprintf(stderr, "%s(no terminal: cancelled)\n", prompt.c_str());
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

int RunScripted(const ListDialogSpec& spec, ListDialogEvents& events)
{
    std::vector<ListDialogAction> actions;
    {
        Script& s = TheScript();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.dialogs.empty()) {
            actions = std::move(s.dialogs.front());
            s.dialogs.pop_front();
        }
    }
    ListDialogRecord record;
    record.spec = spec;
    record.columnWidths = FittedWidths(spec);
    record.handle = &record;
    for (const ListDialogAction& action : actions) {
        if (!action.ok)
            break;
        const int row = action.row >= 0 && action.row < static_cast<int>(spec.rows.size()) ? action.row : -1;
        if (events.OnOk(record.handle, row)) {
            record.result = kDialogOk;
            record.endedOnRow = row;
            break;
        }
    }
    const int result = record.result;
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.records.push_back(std::move(record));
    return result;
}

int RunTerminal(const ListDialogSpec& spec, ListDialogEvents& events)
{
    std::string table = spec.caption + "\n" + spec.prompt + "\n";
    for (size_t i = 0; i < spec.rows.size(); ++i) {
        table += "  [" + std::to_string(i + 1) + "]";
        for (const std::string& cell : spec.rows[i])
            table += "  " + cell;
        table += "\n";
    }
    std::fprintf(stderr, "%s", table.c_str());
    int handle = 0;
    for (;;) {
        const std::optional<std::string> line = ReadLine("Row number for OK, empty line for Cancel: ");
        if (!line || line->empty())
            return kDialogCancel;
        char* end = nullptr;
        const long number = std::strtol(line->c_str(), &end, 10);
        const int row = end && *end == '\0' && number >= 1 && number <= static_cast<long>(spec.rows.size())
                            ? static_cast<int>(number - 1)
                            : -1;
        if (events.OnOk(&handle, row))
            return kDialogOk;
    }
}

} // namespace

int RunListDialog(const ListDialogSpec& spec, ListDialogEvents& events)
{
    if (CurrentBackend() == BackendKind::Scripted)
        return RunScripted(spec, events);
    return RunTerminal(spec, events);
}

void QueueListDialog(std::vector<ListDialogAction> actions)
{
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dialogs.push_back(std::move(actions));
}

std::vector<ListDialogRecord> ListDialogRecords()
{
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.records;
}

void ResetListDialogScript()
{
    Script& s = TheScript();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.dialogs.clear();
    s.records.clear();
}

} // namespace kvos::ui
