/*
 * Translates host result codes into their constants' names and into English sentences. Both
 * look-ups go through one binary search over a constant table, so the table's order is what makes
 * them work: a row out of place can make its own code, or others, impossible to find. The table is
 * built from a macro that takes each name from the constant itself. Nothing here changes at run
 * time, so the functions may be called from any thread without a lock.
 */
#include "host/api/HostErrors.h"

#include <algorithm>
#include <iterator>

namespace kvhost {
namespace {

// One row of the table. Both strings are literals, so the pointers handed out stay valid for the
// whole run and must not be freed.
struct ErrorRow
{
    // The search key, stored signed like the result codes but ordered as unsigned by the search.
    int32_t code;
    // The constant's identifier as spelled in the source, for logs and consoles; the text below is
    // the sentence for a person.
    const char* name;
    const char* text;
};

// Writes the constant once and uses it twice: as the value and, through #sym, as its spelling, so
// that code and name cannot drift apart. KVH_ROW(APIERR_CANCEL, "...") gives { APIERR_CANCEL,
// "APIERR_CANCEL", "..." }. The text must be one macro argument: commas inside the quotes are
// harmless, and a long text may be split into adjacent literals, which the compiler joins.
#define KVH_ROW(sym, text)                                                                                             \
    {                                                                                                                  \
        sym, #sym, text                                                                                                \
    }

// Ascending by code, so a look-up is a binary search.
constexpr ErrorRow kRows[] = {
    KVH_ROW(APIERR_GENERAL, "General error code."),
    KVH_ROW(APIERR_MEMFULL, "Insufficient memory."),
    KVH_ROW(APIERR_CANCEL, "The operation has been canceled by the user[in case of a long process."),
    KVH_ROW(APIERR_BADID, "The passed identifier is not a valid one[or valid[but not proper for the given operation."),
    KVH_ROW(APIERR_BADINDEX, "The passed index is out of range."),
    KVH_ROW(APIERR_BADNAME, "The passed name is not valid or is not found."),
    KVH_ROW(APIERR_BADPARS, "The passed parameters are inconsistent."),
    KVH_ROW(APIERR_BADPOLY, "The passed polygon cannot be used."),
    KVH_ROW(APIERR_BADDATABASE, "The command cannot be run in the current database."),
    KVH_ROW(APIERR_BADWINDOW, "The command cannot be run in the current window."),
    KVH_ROW(APIERR_BADKEYCODE, "The passed key code is not known."),
    KVH_ROW(APIERR_BADPLATFORMSIGN, "The passed platform sign is not valid. See ACAPI_ModulData_Store."),
    KVH_ROW(APIERR_BADPLANE, "The passed plane equation is not valid."),
    KVH_ROW(APIERR_BADUSERID, "The passed user identifier is not valid."),
    KVH_ROW(APIERR_BADVALUE, "The passed value is out of its range."),
    KVH_ROW(APIERR_BADELEMENTTYPE, "The element type is not valid for this operation."),
    KVH_ROW(APIERR_IRREGULARPOLY, "The passed polygon is irregular."),
    KVH_ROW(APIERR_NO3D, "The element has no 3D representation."),
    KVH_ROW(APIERR_NOMORE, "There are no more items to give."),
    KVH_ROW(APIERR_NOPLAN, "There is no open project. The operation cannot be executed without an open project."),
    KVH_ROW(APIERR_NOLIB, "There is no active library."),
    KVH_ROW(APIERR_NOLIBSECT, "The library part has no section of the asked kind."),
    KVH_ROW(APIERR_NOSEL, "No selection. The operation cannot be executed without any element selected."),
    KVH_ROW(APIERR_NOTEDITABLE, "The referenced element is not editable."),
    KVH_ROW(APIERR_NOTSUBTYPEOF, "The library part is not a subtype of the asked one."),
    KVH_ROW(APIERR_NOTEQUALMAIN, "The main identifiers do not match."),
    KVH_ROW(APIERR_NOTEQUALREVISION, "The revision identifiers do not match."),
    KVH_ROW(APIERR_NOTEAMWORKPROJECT, "There is no open project[or not in Teamwork mode."),
    KVH_ROW(APIERR_NOUSERDATA, "The item has no user data attached."),
    KVH_ROW(APIERR_MOREUSER,
            "The user data cannot be assigned to the element[since there is no free storage block avaliable."),
    KVH_ROW(APIERR_LINKEXIST, "The link already exists."),
    KVH_ROW(APIERR_LINKNOTEXIST, "The link does not exist."),
    KVH_ROW(APIERR_WINDEXIST, "The window is already open."),
    KVH_ROW(APIERR_WINDNOTEXIST, "The window does not exist."),
    KVH_ROW(APIERR_UNDOEMPTY, "There is nothing to undo."),
    KVH_ROW(APIERR_REFERENCEEXIST, "The reference already exists."),
    KVH_ROW(APIERR_NAMEALREADYUSED, "The resource must have a unique name but the specified one is already taken."),
    KVH_ROW(APIERR_ATTREXIST, "The attribute already exists."),
    KVH_ROW(APIERR_DELETED, "Reference to a deleted[purged or non-existent database item."),
    KVH_ROW(APIERR_LOCKEDLAY, "The referenced layer is locked."),
    KVH_ROW(APIERR_HIDDENLAY, "The referenced layer is hidden."),
    KVH_ROW(APIERR_INVALFLOOR, "The passed story index is not valid."),
    KVH_ROW(APIERR_NOTMINE, "The item belongs to another team member."),
    KVH_ROW(APIERR_NOACCESSRIGHT, "Can't access / create / modify / delete an item in a teamwork server."),
    KVH_ROW(APIERR_BADPROPERTY, "The property is not valid for this item."),
    KVH_ROW(APIERR_BADCLASSIFICATION, "The classification is not valid for this item."),
    KVH_ROW(APIERR_MODULNOTINSTALLED,
            "The referenced add-on is not installed. For more details see the Communication Manager."),
    KVH_ROW(APIERR_MODULCMDMINE, "The command is offered by the calling add-on itself."),
    KVH_ROW(APIERR_MODULCMDNOTSUPPORTED, "The referenced command is not supported by the target add-on. For more "
                                         "details see the Communication Manager."),
    KVH_ROW(APIERR_MODULCMDVERSNOTSUPPORTED, "The target add-on does not offer the asked version of the command."),
    KVH_ROW(APIERR_NOMODULEDATA, "No custom data section is saved into the project file identified by the add-on's "
                                 "unique ID.See ACAPI_ModulData_Get and ACAPI_ModulData_GetInfo."),
    KVH_ROW(APIERR_PAROVERLAP, "Paragraphs overlap."),
    KVH_ROW(APIERR_PARMISSING, "A paragraph is missing."),
    KVH_ROW(APIERR_PAROVERFLOW, "A paragraph runs past the end of the text."),
    KVH_ROW(APIERR_PARIMPLICIT, "A paragraph is given implicitly."),
    KVH_ROW(APIERR_RUNOVERLAP, "Text runs overlap."),
    KVH_ROW(APIERR_RUNMISSING, "A text run is missing."),
    KVH_ROW(APIERR_RUNOVERFLOW, "A text run runs past the end of its paragraph."),
    KVH_ROW(APIERR_RUNIMPLICIT, "A text run is given implicitly."),
    KVH_ROW(APIERR_RUNPROTECTED, "The text run is protected."),
    KVH_ROW(APIERR_EOLOVERLAP, "Line ends overlap."),
    KVH_ROW(APIERR_TABOVERLAP, "Tabulators overlap."),
    KVH_ROW(APIERR_NOTINIT, "The command needs an initialisation that has not been done."),
    KVH_ROW(APIERR_NESTING, "The API function is not reentrant. Nesting occurred."),
    KVH_ROW(APIERR_NOTSUPPORTED, "The command is not supported by the server application. It is not environment "
                                 "dependent. The server application cannot execute the command generally."),
    KVH_ROW(APIERR_REFUSEDCMD, "The command cannot be run in the current state of the host."),
    KVH_ROW(APIERR_REFUSEDPAR,
            "The command cannot be run with the passed parameters in the current state of the host."),
    KVH_ROW(APIERR_READONLY, "The specified location is read-only. Can be returned by ACAPI_LibPart_Create."),
    KVH_ROW(APIERR_SERVICEFAILED, "The service of the host failed."),
    KVH_ROW(APIERR_COMMANDFAILED,
            "The invoked undoable command threw an exception. Can be returned by ACAPI_CallUndoableCommand."),
    KVH_ROW(APIERR_NEEDSUNDOSCOPE, "The called command should be encapsulated in a ACAPI_CallUndoableCommand scope."),
    KVH_ROW(APIERR_MISSINGCODE, "The library part has no code."),
    KVH_ROW(APIERR_MISSINGDEF, "The originating library part file is missing. The document name is still filled."),
};

#undef KVH_ROW

// Answers the row of a code, or null when the table has none. A new constant has to be inserted at
// its sorted place, not appended, or the search may miss it. Should two rows share a code, the
// first one is found.
const ErrorRow* Find(int32_t code)
{
    // lower_bound stops at the first row whose code is not below the one asked for, which need not
    // be an equal one. With codes 10, 20 and 30, asking for 20 stops at 20, asking for 25 stops at
    // 30, and asking for 40 reaches the end.
    auto it = std::lower_bound(std::begin(kRows), std::end(kRows), code, [](const ErrorRow& row, int32_t c) {
        // Both sides are compared as unsigned, so a code with its top bit set, negative as
        // int32_t, sorts after those without it: -1 counts as 4294967295. The rows must ascend in
        // this same sense; a signed comparison would put the negative codes first and break the
        // search if the table held both kinds.
        return static_cast<uint32_t>(row.code) < static_cast<uint32_t>(c);
    });
    // The end is tested first, since there is no row to read there; the equality test then turns a
    // stop at the next higher code into null.
    return it != std::end(kRows) && it->code == code ? it : nullptr;
}

} // namespace

// Never answers null: a code without a row gets a fixed sentence, so the result can be put
// straight into a message.
const char* ErrorText(int32_t code)
{
    const ErrorRow* row = Find(code);
    return row ? row->text : "Unknown error code.";
}

// An unknown code answers an empty string, not null, so a caller can tell it from a known one and
// print the number instead.
const char* ErrorName(int32_t code)
{
    // Success has no row among the errors, so its name is given before the search.
    if (code == 0)
        return "NoError";
    const ErrorRow* row = Find(code);
    return row ? row->name : "";
}

// Counts the table's rows, so it follows every added or removed row by itself; NoError is not
// included.
int ErrorCodeCount() { return static_cast<int>(std::size(kRows)); }

} // namespace kvhost
