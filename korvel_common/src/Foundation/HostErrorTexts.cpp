#include "Foundation/HostErrorTexts.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace KVHostErrors {
namespace {

struct Entry
{
    uint32_t code;
    const char* text;
};

// Sorted by code.
constexpr Entry kTable[] = {
    {0x81060001, "General error code."},
    {0x81060002, "Insufficient memory."},
    {0x81060003, "The operation has been canceled by the user, in case of a long process."},
    {0x81060065, "The passed identifier is not a valid one, or valid, but not proper for the given operation."},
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
    {0x81060070, "The passed autotext value is not valid. See APIAny_SetAnAutoTextID."},
    {0x81060071, "The function cannot be applied to the passed element type. See ACAPI_Element_Trim_Elements."},
    {0x81060072, "The passed polygon or polyline is irregular. See API_RegularizedPoly."},
    {0x810600C9, "There is no 3D information assigned to the passed element."},
    {0x810600CA, "No more database items can be returned."},
    {0x810600CB, "There is no open project. The operation cannot be executed without an open project."},
    {0x810600CC, "No library was loaded. The operation cannot be executed without a loaded library. Can be returned by "
                 "ACAPI_LibPart_Create."},
    {0x810600CD, "The requested LibPart section is not found."},
    {0x810600CE, "No selection. The operation cannot be executed without any element selected."},
    {0x810600CF, "The referenced element is not editable."},
    {0x810600D0, "The specified first library part unique ID does not refer to a subtype of the second unique ID. See "
                 "APIAny_CheckLibPartSubtypeOfID."},
    {0x810600D1, "The main GUID parts of the specified two library part unique IDs are not equal. See "
                 "APIAny_CompareLibPartUnIdsID."},
    {0x810600D2, "The main GUID parts of the specified two library part unique IDs are equal but their revision IDs "
                 "differ. See APIAny_CompareLibPartUnIdsID."},
    {0x810600D3, "There is no open project, or not in Teamwork mode."},
    {0x810600DC, "Attempt to get user data assigned to an element, but there isn't any."},
    {0x810600DD, "The user data cannot be assigned to the element, since there is no free storage block avaliable."},
    {0x810600DE, "The link already exists."},
    {0x810600DF, "The link doesn't exist."},
    {0x810600E0, "The window to be opened already exists."},
    {0x810600E1, "The referenced window does not exist."},
    {0x810600E2, "No undoable entry has got into the opened undo operation."},
    {0x8106012D, "The attribute already exists."},
    {0x8106012E, "Reference to a deleted, purged or non-existent database item."},
    {0x8106012F, "The referenced layer is locked."},
    {0x81060130, "The referenced layer is hidden."},
    {0x81060131, "The passed floor index is out of range."},
    {0x81060132, "The database item is not in the user's workspace."},
    {0x81060191, "The referenced add-on is not installed. For more details see the Communication Manager."},
    {0x81060192, "The target add-on is the caller add-on. For more details see the Communication Manager."},
    {0x81060193,
     "The referenced command is not supported by the target add-on. For more details see the Communication Manager."},
    {0x81060194, "The requested command version is newer than the version of the command that the target add-on can "
                 "support. For more details see the Communication Manager."},
    {0x81060195, "No custom data section is saved into the project file identified by the add-on's unique ID. See "
                 "ACAPI_ModulData_Get and ACAPI_ModulData_GetInfo."},
    {0x810601F5, "Two or more paragraphs are overlapped. The end offset of one is greater than the beginner offset of "
                 "the next one."},
    {0x810601F6, "Number of paragraphs - the size of paragraphs handle - is zero."},
    {0x810601F7, "Paragraph end offset is run over the content length."},
    {0x810601F8,
     "The content string contains line end character (CR) at invalid position (inside the paragraph range)."},
    {0x810601FE,
     "Two or more runs are overlapped. The end offset of one is greater than the beginner offset of the next one."},
    {0x810601FF, "Number of runs - the size of run pointer - is zero."},
    {0x81060200, "Run end offset is run over the content length."},
    {0x81060201, "The beginner offset of one is greater than the end offset of the previous one."},
    {0x81060202, "Attempted to overwrite a protected text run (not used yet)."},
    {0x81060208, "The EOL array is not a monotonous ascendant sequence."},
    {0x81060212, "The tabulator array is not a monotonous ascendant sequence."},
    {0x81060259, "Error during parsing the sql query. Can be returned by APIAny_ExecuteSQLQueryID."},
    {0x8106025A, "Error during executing the sql query. Can be returned by APIAny_ExecuteSQLQueryID."},
    {0x8106025B, "Any error during the sql query execution. Can be returned by APIAny_ExecuteSQLQueryID."},
    {0x81060385, "The command needs initialization by an other API call."},
    {0x81060386, "The API function is not reentrant. Nesting occurred."},
    {0x81060387, "The command is not supported by the server application. It is not environment dependent. The server "
                 "application cannot execute the command generally."},
    {0x81060388, "The passed identifier is not subject to the operation."},
    {0x81060389, "The command cannot be executed with the passed parameters."},
    {0x8106038A, "The specified location is read-only. Can be returned by ACAPI_LibPart_Create."},
    {0x8106038B, "The invoked Teamwork service has failed."},
    {0x8106038C, "The invoked undoable command threw an exception. Can be returned by ACAPI_CallUndoableCommand."},
    {0x810603E9, "The function is not implemented yet."},
    {0x810603EA, "The originating library part file is missing. The document name is still filled."},
};

} // namespace

const char* TextOf(int code)
{
    const uint32_t key = static_cast<uint32_t>(code);
    auto it = std::lower_bound(std::begin(kTable), std::end(kTable), key,
                               [](const Entry& e, uint32_t k) { return e.code < k; });
    return it != std::end(kTable) && it->code == key ? it->text : nullptr;
}

int Count() { return static_cast<int>(std::size(kTable)); }

} // namespace KVHostErrors
