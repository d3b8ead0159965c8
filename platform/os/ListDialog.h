#pragma once

#include "os/Backend.h"

#include <optional>
#include <string>
#include <vector>

// A modal dialog with a prompt, a report-style list (one row selectable) and
// OK / Cancel: the certificate selection and the like. All texts are UTF-8.
//
// Terminal back-end: prints the list to standard error and, when a person is
// at a terminal, reads a row number (empty line: Cancel); otherwise it is
// cancelled at once. Scripted back-end: the presses come from a queue of
// actions (an empty queue cancels), and every dialog is recorded.
namespace kvos::ui {

enum : int
{
    kDialogOk = 1,
    kDialogCancel = 2
};

struct ListColumn
{
    std::string title;
    int width = 100;          // dialog units
    bool fitContents = false; // widened to its widest cell or title
};

struct ListDialogSpec
{
    int resourceId = 0;
    std::string caption;
    std::string prompt;
    std::string font;
    int fontPoints = 9;
    int width = 400, height = 300;
    bool fullRowSelect = false;
    bool gridLines = false;
    std::vector<ListColumn> columns;
    std::vector<std::vector<std::string>> rows;
};

// What the dialog's owner does on OK. The dialog handle is its owner for
// message boxes shown meanwhile.
class ListDialogEvents
{
public:
    // selectedRow is -1 when no row is selected. True ends the dialog with OK.
    virtual bool OnOk(void* dialog, int selectedRow) = 0;

protected:
    virtual ~ListDialogEvents() = default;
};

// kDialogOk or kDialogCancel.
KVOS_API int RunListDialog(const ListDialogSpec& spec, ListDialogEvents& events);

// --- The scripted back-end ---

// One press: OK with a row selected (or -1 for none), or Cancel.
struct ListDialogAction
{
    bool ok = false;
    int row = -1;
};

// Queues the presses of the next dialog, played in order until one ends it.
KVOS_API void QueueListDialog(std::vector<ListDialogAction> actions);

struct ListDialogRecord
{
    ListDialogSpec spec;
    std::vector<int> columnWidths; // after fitting
    void* handle = nullptr;
    int result = kDialogCancel;
    int endedOnRow = -1;
};

KVOS_API std::vector<ListDialogRecord> ListDialogRecords();
KVOS_API void ResetListDialogScript();

} // namespace kvos::ui
