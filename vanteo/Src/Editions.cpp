/*
 * Keeps the menu table and answers questions from it: which rows a host version gets and which
 * command belongs to a menu id. The table is built on first use and shared by reference; MenuRows
 * hands out a filtered copy, while GetMenuCommand searches the whole table. SendFindShortcut
 * stands apart and sends the host a shortcut unless a window with a certain caption is open.
 */
#include "Editions.h"

#include "Addon/AddonCommand.h"
#include "HostShortcut.h"
#include "Vanteos.h"
#include "os/Windows.h"

namespace vanteo {

const std::vector<MenuRow>& AllMenuRows()
{
    using L = LocalizedStringCode;
    // In these rows the prompt id is the menu id plus 100. The four rows with command 0 are ones
    // this module handles itself.
    static const std::vector<MenuRow> rows = {
        {32500, 32600, 0, 2932489, L::STR_MENU_BUILDING_MATERIAL, L::STR_MENU_BUILDING_MATERIAL},
        {32501, 32601, 0, 984373, L::STR_MENU_COLOR_PALETTE, L::STR_MENU_COLOR_PALETTE},
        {32502, 32602, 0, 7163747, L::STR_MENU_SANDWICH, L::STR_MENU_SANDWICH},
        {32503, 32603, 0, 23290093, L::STR_MENU_OBJECT, L::STR_MENU_OBJECT},
        {32504, 32604, 0, 8129215, L::STR_MENU_CADASTRAL, L::STR_MENU_CADASTRAL},
        {32515, 32615, 0, 0, L::STR_SURVEY_POINT, L::STR_MENU_SELECT_GROUP},
        {32505, 32605, 0, 475612, L::STR_MENU_CAD_DETAILS, L::STR_MENU_CAD_DETAILS},
        {32507, 32607, 0, 7456784, L::STR_MENU_SETTINGS, L::STR_MENU_SETTINGS},
        {32510, 32610, 0, 0, L::STR_MENU_EXPORT_TMRIEAL, L::STR_MENU_EXPORT_TMRIEAL},
        {32512, 32612, 0, 45849363, L::STR_MENU_WIND_LOAD, L::STR_MENU_WIND_LOAD},
        {32514, 32614, 0, 841540, L::STR_MENU_REPORTS, L::STR_MENU_REPORTS},
        {32527, 32627, 0, 0, L::STR_MENU_SIGNING, L::STR_MENU_SIGNING_TOOLTIP},
        {32590, 32690, 12, 0, L::STR_MENU_KORVEL, L::STR_MENU_KORVEL},
    };
    return rows;
}

// Keeps the table's order. Versions 20 and 25 get all 13 rows, 21 and 24 get 12.
std::vector<MenuRow> MenuRows(int hostVersion)
{
    std::vector<MenuRow> rows;
    for (const MenuRow& row : AllMenuRows())
        if (!(row.menuId == kMenuSurveyPoint && hostVersion >= 21 && hostVersion <= 24))
            rows.push_back(row);
    return rows;
}

// Ignores the host version. A result of 0 can also mean a row whose command is 0, such as
// kMenuSigning.
int GetMenuCommand(int16_t menuId)
{
    for (const MenuRow& row : AllMenuRows())
        if (row.menuId == menuId)
            return row.command;
    return 0;
}

void SendFindShortcut()
{
    for (void* window : kvos::win::TopLevelWindows())
        if (kvos::win::Caption(window) == "CriteriaList TabPage")
            return;
    SendShortcutToHost(70);
}

} // namespace vanteo
