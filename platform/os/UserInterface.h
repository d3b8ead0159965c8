#pragma once

#include "os/Backend.h"

#include <optional>
#include <string>
#include <vector>

// The modal boxes and dialogs the framework shows: message boxes, the Yes/No
// question, the save-file dialog and the folder picker. All texts are UTF-8.
//
// Two back-ends, chosen by kvos::CurrentBackend():
// - Terminal: prints the box to standard error; a question reads its answer
//   from standard input only when that is a terminal, and otherwise takes the
//   default (No, cancel) at once, so nothing ever waits in CI.
// - Scripted: answers come from a queue (the default when it is empty), and
//   every box is recorded with its owner, caption, text and style.
namespace kvos::ui {

// Icon bits of a message box's style code; the box always has one OK button.
enum : int
{
    kStyleInformation = 2,
    kStyleWarning = 8
};

enum class Icon
{
    None,
    Information,
    Warning,
    Question
};

// The icon a style code selects: warning wins over information.
KVOS_API Icon IconOfStyle(int style);

enum class BoxKind
{
    Message,
    YesNo,
    SaveFile,
    FolderPicker
};

enum : int
{
    kAnswerYes = 1,
    kAnswerNo = 2
};

struct FileFilter
{
    std::string label;   // e.g. "Pdf Document (*.pdf)"
    std::string pattern; // e.g. "*.pdf"
};

struct SaveFileRequest
{
    std::string fileName; // what the file name box starts with
    std::vector<FileFilter> filters;
    int selectedFilter = 0;       // index into filters
    std::string defaultExtension; // without the full stop
    bool fileSystemOnly = true;
};

// Receives the events of a save-file dialog while it is shown. The dialog
// holds a reference from Advise until Unadvise.
class FileDialogEvents
{
public:
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;
    virtual long OnFileOk() = 0;
    virtual long OnFolderChange() = 0;
    virtual long OnSelectionChange() = 0;

protected:
    virtual ~FileDialogEvents() = default;
};

// One shown box, as the scripted back-end records it.
struct BoxRecord
{
    BoxKind kind = BoxKind::Message;
    void* owner = nullptr;
    std::string caption; // the title of a dialog
    std::string text;    // message text; the preselected folder of a picker
    int style = 0;       // message boxes only
    Icon icon = Icon::None;
    SaveFileRequest saveFile;          // save-file dialogs only
    bool hadEvents = false;            // a save-file dialog was given an event sink
    std::optional<std::string> answer; // the chosen path / "yes" / "no"; empty on cancel
};

// --- The operations ---

KVOS_API void MessageBox(void* owner, const std::string& caption, const std::string& text, int style);

// kAnswerYes or kAnswerNo (any other way of closing the box counts as No).
KVOS_API int AskYesNo(void* owner, const std::string& caption, const std::string& text);

// The chosen path, or nothing when the user cancels. events may be null.
KVOS_API std::optional<std::string> SaveFile(const SaveFileRequest& request, FileDialogEvents* events);

// The chosen folder (no trailing separator), or nothing on cancel.
KVOS_API std::optional<std::string> PickFolder(void* owner, const std::string& title, const std::string& preselected);

// --- The scripted back-end ---

// Queues the answer of the next question or dialog: "yes"/"no" for AskYesNo,
// a path for SaveFile and PickFolder; nothing cancels. Message boxes take no
// answer from the queue.
KVOS_API void QueueAnswer(std::optional<std::string> answer);
KVOS_API std::vector<BoxRecord> Records();
// Forgets the records and the queued answers.
KVOS_API void ResetScript();

} // namespace kvos::ui
