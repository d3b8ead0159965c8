// The host's error codes with their symbolic names and English texts, and
// the report line that names a code.
#include "ApiErrorNames.h"
#include "ApiErrorTexts.h"

#include "HostVersion.h"
#include "host/api/HostApi.h"

namespace {

// Ties a code to both its name and its text, so the two lookups draw on the same row: for
// 0x81060002, GetApiErrorName gives "APIERR_MEMFULL" and GetText gives "Insufficient memory.".
// Name and text have the same type, so swapping them in a row would still compile and exchange the
// two answers.
struct Row
{
    // Kept unsigned so that the hexadecimal literals fit without narrowing. Each comparison with a
    // caller's code, and each map key, therefore needs a cast to int32_t.
    uint32_t code;
    // GetApiErrorName returns this pointer itself, so it has to point to a literal, which lives as
    // long as the module and is not to be freed by callers. For two codes, hosts 21 to 23 get
    // another name instead of the one stored here.
    const char* name;
    // Copied into the map by the ApiErrorTexts constructor; the name functions do not read it.
    const char* text;
};

// In ascending order of code, which is also the order of insertion.
const Row kRows[] = {
    {0x81060001, "APIERR_GENERAL", "General error code."},
    {0x81060002, "APIERR_MEMFULL", "Insufficient memory."},
    {0x81060003, "APIERR_CANCEL", "The operation has been canceled by the user[in case of a long process."},
    {0x81060065, "APIERR_BADID",
     "The passed identifier is not a valid one[or valid[but not proper for the given operation."},
    {0x81060066, "APIERR_BADINDEX", "The passed index is out of range."},
    {0x81060067, "APIERR_BADNAME", "The passed name is not proper or not found in the existing list."},
    {0x81060068, "APIERR_BADPARS", "The passed parameters are inconsistent."},
    {0x81060069, "APIERR_BADPOLY", "The passed polygon cannot be interpreted."},
    {0x8106006A, "APIERR_BADDATABASE", "The command cannot be executed on the current database."},
    {0x8106006B, "APIERR_BADWINDOW", "The command cannot be executed while the current window is active."},
    {0x8106006C, "APIERR_BADKEYCODE", "The key code cannot be found in the listing database."},
    {0x8106006D, "APIERR_BADPLATFORMSIGN", "The passed platform sign is not valid. See ACAPI_ModulData_Store."},
    {0x8106006E, "APIERR_BADPLANE", "The plane equation is incorrect."},
    {0x8106006F, "APIERR_BADUSERID", "The passed user ID (TeamWork client) is not valid."},
    {0x81060070, "APIERR_BADVALUE", "The passed value is out of the allowed range."},
    {0x81060071, "APIERR_BADELEMENTTYPE", "The function cannot be applied to the passed element type."},
    {0x81060072, "APIERR_IRREGULARPOLY",
     "The passed polygon or polyline is irregular. See ACAPI_Polygon_CheckPolygon."},
    {0x810600C9, "APIERR_NO3D", "The 3D model of the element is not available."},
    {0x810600CA, "APIERR_NOMORE", "No more database items can be returned."},
    {0x810600CB, "APIERR_NOPLAN",
     "There is no open project. The operation cannot be executed without an open project."},
    {0x810600CC, "APIERR_NOLIB", "No open library. The operation cannot be executed without a loaded library."},
    {0x810600CD, "APIERR_NOLIBSECT", "The requested library section is not found."},
    {0x810600CE, "APIERR_NOSEL", "No selection. The operation cannot be executed without any element selected."},
    {0x810600CF, "APIERR_NOTEDITABLE", "The referenced element is not editable."},
    {0x810600D0, "APIERR_NOTSUBTYPEOF",
     "The specified library part unique ID does not refer to a subtype of the other unique ID."},
    {0x810600D1, "APIERR_NOTEQUALMAIN", "The main GUID parts of the specified library part unique IDs are not equal."},
    {0x810600D2, "APIERR_NOTEQUALREVISION",
     "The main GUID parts of the specified library part unique IDs are equal but their revision IDs differ."},
    {0x810600D3, "APIERR_NOTEAMWORKPROJECT", "There is no open project[or not in Teamwork mode."},
    {0x810600DC, "APIERR_NOUSERDATA", "Attempt to get user data assigned to an element[but there isn't any."},
    {0x810600DD, "APIERR_MOREUSER",
     "The user data cannot be assigned to the element[since there is no free storage block avaliable."},
    {0x810600DE, "APIERR_LINKEXIST", "The link already exists."},
    {0x810600DF, "APIERR_LINKNOTEXIST", "The link does not exist."},
    {0x810600E0, "APIERR_WINDEXIST", "The window to be opened already exists."},
    {0x810600E1, "APIERR_WINDNOTEXIST", "The referenced window does not exist."},
    {0x810600E2, "APIERR_UNDOEMPTY", "No undoable entry has got into the undo queue."},
    {0x810600E3, "APIERR_REFERENCEEXIST", "The reference already exists."},
    {0x810600E4, "APIERR_NAMEALREADYUSED",
     "The resource must have a unique name but the specified one is already taken."},
    {0x8106012D, "APIERR_ATTREXIST", "The attribute already exists."},
    {0x8106012E, "APIERR_DELETED", "Reference to a deleted[purged or non-existent database item."},
    {0x8106012F, "APIERR_LOCKEDLAY", "The referenced layer is locked."},
    {0x81060130, "APIERR_HIDDENLAY", "The referenced layer is hidden."},
    {0x81060131, "APIERR_INVALFLOOR", "The passed floor index is out of range."},
    {0x81060132, "APIERR_NOTMINE", "The database item is not in the user's workspace."},
    {0x81060133, "APIERR_NOACCESSRIGHT", "Can't access / create / modify / delete an item in a teamwork server."},
    {0x81060134, "APIERR_BADPROPERTY", "The property for the passed element or attribute is not available."},
    {0x81060135, "APIERR_BADCLASSIFICATION",
     "The classification for the passed element or attribute is not available."},
    {0x81060191, "APIERR_MODULNOTINSTALLED",
     "The referenced add-on is not installed. For more details see the Communication Manager."},
    {0x81060192, "APIERR_MODULCMDMINE",
     "The target add-on is the caller add-on. For more details see the Communication Manager."},
    {0x81060193, "APIERR_MODULCMDNOTSUPPORTED",
     "The referenced command is not supported by the target add-on. For more details see the Communication Manager."},
    {0x81060194, "APIERR_MODULCMDVERSNOTSUPPORTED",
     "The requested command version is newer than the version of the command that the target add-on can support. For "
     "more details see the Communication Manager."},
    {0x81060195, "APIERR_NOMODULEDATA",
     "No custom data section is saved into the project file identified by the add-on's unique ID.See "
     "ACAPI_ModulData_Get and ACAPI_ModulData_GetInfo."},
    {0x810601F5, "APIERR_PAROVERLAP", "Overlapping paragraphs in the text. See ACAPI_Element_Create."},
    {0x810601F6, "APIERR_PARMISSING", "A paragraph is missing from the text. See ACAPI_Element_Create."},
    {0x810601F7, "APIERR_PAROVERFLOW", "A paragraph runs past the end of the text. See ACAPI_Element_Create."},
    {0x810601F8, "APIERR_PARIMPLICIT", "A paragraph is given implicitly in the text. See ACAPI_Element_Create."},
    {0x810601FE, "APIERR_RUNOVERLAP", "Overlapping runs in a paragraph. See ACAPI_Element_Create."},
    {0x810601FF, "APIERR_RUNMISSING", "A run is missing from a paragraph. See ACAPI_Element_Create."},
    {0x81060200, "APIERR_RUNOVERFLOW", "A run goes past the end of its paragraph. See ACAPI_Element_Create."},
    {0x81060201, "APIERR_RUNIMPLICIT", "A run is given implicitly in a paragraph. See ACAPI_Element_Create."},
    {0x81060202, "APIERR_RUNPROTECTED",
     "A run tries to overwrite a protected part of the text. See ACAPI_Element_Create."},
    {0x81060208, "APIERR_EOLOVERLAP", "Overlapping end-of-line marks in a paragraph. See ACAPI_Element_Create."},
    {0x81060212, "APIERR_TABOVERLAP", "Overlapping tabulators in a paragraph. See ACAPI_Element_Create."},
    {0x81060385, "APIERR_NOTINIT", "The API function has not been initialized yet."},
    {0x81060386, "APIERR_NESTING", "The API function is not reentrant. Nesting occurred."},
    {0x81060387, "APIERR_NOTSUPPORTED",
     "The command is not supported by the server application. It is not environment dependent. The server application "
     "cannot execute the command generally."},
    {0x81060388, "APIERR_REFUSEDCMD",
     "The passed identifier is not subject to the operation. The command was refused."},
    {0x81060389, "APIERR_REFUSEDPAR", "The command cannot be executed with the passed parameters."},
    {0x8106038A, "APIERR_READONLY", "The specified location is read-only. Can be returned by ACAPI_LibPart_Create."},
    {0x8106038B, "APIERR_SERVICEFAILED", "The invoked Teamwork service has failed."},
    {0x8106038C, "APIERR_COMMANDFAILED",
     "The invoked undoable command threw an exception. Can be returned by ACAPI_CallUndoableCommand."},
    {0x8106038D, "APIERR_NEEDSUNDOSCOPE",
     "The called command should be encapsulated in a ACAPI_CallUndoableCommand scope."},
    {0x810603E9, "APIERR_MISSINGCODE",
     "The requested library part is missing. It is not loaded or not found in the library."},
    {0x810603EA, "APIERR_MISSINGDEF",
     "The originating library part file is missing. The document name is still filled."},
};

} // namespace

// Only code and text go into the map. Names are looked up in the table directly, so
// GetApiErrorName works without an ApiErrorTexts object.
ApiErrorTexts::ApiErrorTexts()
{
    // The row count comes from the array's size, so the reservation follows the table when rows
    // are added or removed.
    texts_.reserve(sizeof(kRows) / sizeof(kRows[0]));
    // The order of the rows has no effect on lookups, since the map is unordered; it only helps a
    // reader find a code and notice a repeated one.
    for (const Row& row : kRows)
        texts_.emplace(static_cast<int32_t>(row.code), row.text);
}

// Takes no host version, unlike GetApiErrorName: the text of a code is the same for all hosts,
// even for the two codes whose names differ.
std::string ApiErrorTexts::GetText(int32_t code) const
{
    // The key is the signed value. A caller holding an unsigned code such as 0x810600CB has to
    // convert it to int32_t, which yields the same bit pattern and so the same key.
    auto it = texts_.find(code);
    // The fallback differs from the "Unknown Error" of GetApiErrorName, so code that tests for an
    // unknown value must compare with the string of the function it called.
    return it == texts_.end() ? std::string("Unknown error code.") : it->second;
}

// Counts rows, hence codes. The two other names used for hosts 21 to 23 replace table names and do
// not add to the count.
size_t ApiErrorNameCount() { return sizeof(kRows) / sizeof(kRows[0]); }

// Tries the names special to a host version first and then the table. For code 0x81060134, version
// 22 returns "APIERR_BADPROPERTYFORELEM" from the first block, while version 24 skips that block
// and gets "APIERR_BADPROPERTY" from the row. The result is never null.
const char* GetApiErrorName(int32_t code, int32_t hostVersion)
{
    // Hosts 21 to 23 named these two after the element they concern.
    if (hostVersion >= 21 && hostVersion <= 23) {
        // Has to run before the table scan, which holds a row for this code too and would return
        // its general name. The literal is cast so that both sides of the comparison are signed.
        if (code == static_cast<int32_t>(0x81060134u))
            return "APIERR_BADPROPERTYFORELEM";
        // Codes other than these two fall through to the table for hosts 21 to 23 as well, so only
        // exceptions need a line here.
        if (code == static_cast<int32_t>(0x81060135u))
            return "APIERR_BADCLASSIFICATIONFORELEM";
    }
    // A plain scan from the first row, which does not rely on the ascending order. It costs at
    // most one pass over the table, little for a function called when something has failed.
    for (const Row& row : kRows)
        if (static_cast<int32_t>(row.code) == code)
            return row.name;
    // Reached for 0 as well, as success has no row. Returning a string instead of null lets
    // WriteApiErrorLine append the result without a check.
    return "Unknown Error";
}

// Asks for the version on each call and keeps nothing. If the version cannot be read,
// RunningHostVersion gives 28, which lies outside 21 to 23, so the table's names apply.
const char* GetApiErrorName(int32_t code) { return GetApiErrorName(code, RunningHostVersion()); }

// Adds the symbolic name, not the English sentence: text "Save" with code 0x81060002 gives "Save:
// APIERR_MEMFULL". The code is not tested for success, so callers should call this only after a
// failure; with 0 the line would read "Save: Unknown Error".
void WriteApiErrorLine(const std::string& text, int32_t code)
{
    // The line is put together as a std::string first, because the host's report function takes
    // the host's own string type.
    kvhost::WriteReport(kvhost::ToHostString(text + ": " + GetApiErrorName(code)), true);
}
