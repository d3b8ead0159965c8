#include "os/ListDialog.h"
#include "os/PromptSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kvos::ui {
namespace {

using Script = detail::DialogScript<std::vector<ListDialogAction>, ListDialogRecord>;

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

int RunScripted(const ListDialogSpec& spec, ListDialogEvents& events)
{
    const std::vector<ListDialogAction> actions = TheScript().Next().value_or(std::vector<ListDialogAction>{});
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
    TheScript().Record(std::move(record));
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
        const std::optional<std::string> line =
            detail::ReadTerminalLine("Row number for OK, empty line for Cancel: ", "(no terminal: cancelled)");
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

void QueueListDialog(std::vector<ListDialogAction> actions) { TheScript().Queue(std::move(actions)); }

std::vector<ListDialogRecord> ListDialogRecords() { return TheScript().Records(); }

void ResetListDialogScript() { TheScript().Reset(); }

} // namespace kvos::ui
