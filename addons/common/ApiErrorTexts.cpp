/*
 * Turns a host error code into an English sentence through a hash map filled once from a constant
 * table. The constructor copies the rows into the map and GetText then only reads it, so an object
 * can answer as soon as it is built and needs no further setup call. Codes arrive as int32_t while
 * the table spells them as unsigned hexadecimal; the constructor's cast joins the two forms. A
 * code without a row is not treated as a failure but gets a fixed fallback sentence.
 */
#include "ApiErrorTexts.h"

namespace {

// One line of the table. The rows hold only constants and pointers to literals, so the table is
// ready before any constructor runs, even that of a global object. A new code needs only a new row
// with a value not yet present, because the constructor derives the count from the array.
struct Row
{
    // Unsigned because the literals have the top bit set: 0x81060001 is 2164654081, above the
    // int32_t maximum of 2147483647, and brace initialisation refuses to narrow such a constant to
    // a signed field.
    uint32_t code;
    // Must not be null, since the constructor builds a std::string from it. A "[" in the text
    // reaches callers unchanged.
    const char* text;
};

// In ascending order of code, which is also the order of insertion.
const Row kRows[] = {
    {0x81060001, "General error code."},
    {0x81060002, "Insufficient memory."},
    {0x81060003, "The operation has been canceled by the user[in case of a long process."},
    {0x81060065, "The passed identifier is not a valid one[or valid[but not proper for the given operation."},
    {0x81060066, "The passed index is out of range."},
    {0x81060067, "The passed name is not proper or not found in the existing list."},
    {0x81060068, "The passed parameters are inconsistent."},
    {0x81060069, "The passed polygon cannot be interpreted."},
    {0x8106006A, "The command cannot be executed on the current database."},
    {0x8106006B, "The command cannot be executed while the current window is active."},
    {0x8106006C, "The key code cannot be found in the listing database."},
    {0x8106006D, "The passed platform sign is not valid. See ACAPI_ModulData_Store."},
    {0x8106006E, "The plane equation is incorrect."},
    {0x8106006F, "The passed user ID (TeamWork client) is not valid."},
    {0x81060070, "The passed value is out of the allowed range."},
    {0x81060071, "The function cannot be applied to the passed element type."},
    {0x81060072, "The passed polygon or polyline is irregular. See ACAPI_Polygon_CheckPolygon."},
    {0x810600C9, "The 3D model of the element is not available."},
    {0x810600CA, "No more database items can be returned."},
    {0x810600CB, "There is no open project. The operation cannot be executed without an open project."},
    {0x810600CC, "No open library. The operation cannot be executed without a loaded library."},
    {0x810600CD, "The requested library section is not found."},
    {0x810600CE, "No selection. The operation cannot be executed without any element selected."},
    {0x810600CF, "The referenced element is not editable."},
    {0x810600D0, "The specified library part unique ID does not refer to a subtype of the other unique ID."},
    {0x810600D1, "The main GUID parts of the specified library part unique IDs are not equal."},
    {0x810600D2, "The main GUID parts of the specified library part unique IDs are equal but their revision IDs differ."},
    {0x810600D3, "There is no open project[or not in Teamwork mode."},
    {0x810600DC, "Attempt to get user data assigned to an element[but there isn't any."},
    {0x810600DD, "The user data cannot be assigned to the element[since there is no free storage block avaliable."},
    {0x810600DE, "The link already exists."},
    {0x810600DF, "The link does not exist."},
    {0x810600E0, "The window to be opened already exists."},
    {0x810600E1, "The referenced window does not exist."},
    {0x810600E2, "No undoable entry has got into the undo queue."},
    {0x810600E3, "The reference already exists."},
    {0x810600E4, "The resource must have a unique name but the specified one is already taken."},
    {0x8106012D, "The attribute already exists."},
    {0x8106012E, "Reference to a deleted[purged or non-existent database item."},
    {0x8106012F, "The referenced layer is locked."},
    {0x81060130, "The referenced layer is hidden."},
    {0x81060131, "The passed floor index is out of range."},
    {0x81060132, "The database item is not in the user's workspace."},
    {0x81060133, "Can't access / create / modify / delete an item in a teamwork server."},
    {0x81060134, "The property for the passed element or attribute is not available."},
    {0x81060135, "The classification for the passed element or attribute is not available."},
    {0x81060191, "The referenced add-on is not installed. For more details see the Communication Manager."},
    {0x81060192, "The target add-on is the caller add-on. For more details see the Communication Manager."},
    {0x81060193, "The referenced command is not supported by the target add-on. For more details see the Communication Manager."},
    {0x81060194, "The requested command version is newer than the version of the command that the target add-on can support. For more details see the Communication Manager."},
    {0x81060195, "No custom data section is saved into the project file identified by the add-on's unique ID.See ACAPI_ModulData_Get and ACAPI_ModulData_GetInfo."},
    {0x810601F5, "Overlapping paragraphs in the text. See ACAPI_Element_Create."},
    {0x810601F6, "A paragraph is missing from the text. See ACAPI_Element_Create."},
    {0x810601F7, "A paragraph runs past the end of the text. See ACAPI_Element_Create."},
    {0x810601F8, "A paragraph is given implicitly in the text. See ACAPI_Element_Create."},
    {0x810601FE, "Overlapping runs in a paragraph. See ACAPI_Element_Create."},
    {0x810601FF, "A run is missing from a paragraph. See ACAPI_Element_Create."},
    {0x81060200, "A run goes past the end of its paragraph. See ACAPI_Element_Create."},
    {0x81060201, "A run is given implicitly in a paragraph. See ACAPI_Element_Create."},
    {0x81060202, "A run tries to overwrite a protected part of the text. See ACAPI_Element_Create."},
    {0x81060208, "Overlapping end-of-line marks in a paragraph. See ACAPI_Element_Create."},
    {0x81060212, "Overlapping tabulators in a paragraph. See ACAPI_Element_Create."},
    {0x81060385, "The API function has not been initialized yet."},
    {0x81060386, "The API function is not reentrant. Nesting occurred."},
    {0x81060387, "The command is not supported by the server application. It is not environment dependent. The server application cannot execute the command generally."},
    {0x81060388, "The passed identifier is not subject to the operation. The command was refused."},
    {0x81060389, "The command cannot be executed with the passed parameters."},
    {0x8106038A, "The specified location is read-only. Can be returned by ACAPI_LibPart_Create."},
    {0x8106038B, "The invoked Teamwork service has failed."},
    {0x8106038C, "The invoked undoable command threw an exception. Can be returned by ACAPI_CallUndoableCommand."},
    {0x8106038D, "The called command should be encapsulated in a ACAPI_CallUndoableCommand scope."},
    {0x810603E9, "The requested library part is missing. It is not loaded or not found in the library."},
    {0x810603EA, "The originating library part file is missing. The document name is still filled."},
};

} // namespace

// Each object fills its own map with its own copies of the texts, so keeping one object for
// several lookups spares the repeated copying.
ApiErrorTexts::ApiErrorTexts()
{
    // Makes room for the whole table up front, so the map does not rehash while it is being
    // filled.
    texts_.reserve(sizeof(kRows) / sizeof(kRows[0]));
    // The cast gives the key the signed form in which GetText receives codes: 0x81060001 becomes
    // -2130313215. emplace keeps the first entry when a key repeats, so a second row with the same
    // code would be ignored silently.
    for (const Row& row : kRows)
        texts_.emplace(static_cast<int32_t>(row.code), row.text);
}

// Expects the complete code, not its low digits: 0x81060002 finds "Insufficient memory.", whereas
// 2 finds nothing. The result is a copy and stays valid after the object is gone.
std::string ApiErrorTexts::GetText(int32_t code) const
{
    // find leaves the map as it is; operator[] would insert an empty text for an unknown code and
    // cannot be called in a const method.
    auto it = texts_.find(code);
    // The end check comes first because the end iterator has no text to read. 0 has no row, so it
    // gets the fallback too, not a wording for success.
    return it == texts_.end() ? std::string("Unknown error code.") : it->second;
}
