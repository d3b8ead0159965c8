#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vanteo {

// What the partner's commands act through.
struct PartnerCommandHooks
{
    std::function<void()> findShortcut;                // Ctrl+F to the host
    std::function<int(int)> runCommand;                // a page of the web application
    std::function<int(int)> runCommandFromThread;      // the same from another thread (no host calls)
    std::function<bool(const std::wstring&)> openPage; // the default browser
};

// The partner's support pages (settings of the Pellura edition).
std::wstring PelluraRemoteSupportPage();
std::wstring PelluraSupportLoginPage();

// The partner's menus (32581, 32585, 32586, 32587); false for any other id.
bool RunPartnerMenuCommand(int16_t menuId, const PartnerCommandHooks& hooks);
// The partner's palette commands (841546, 841547, 841548); false for any other code.
// 841547 runs its page on a thread of its own, 100 ms after the shortcut.
bool RunPartnerPaletteCommand(int32_t command, const PartnerCommandHooks& hooks);
// Waits for such a delayed page (before the add-on goes).
void WaitForPartnerCommands();

} // namespace vanteo
