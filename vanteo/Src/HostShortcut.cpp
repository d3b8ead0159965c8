#include "HostShortcut.h"

#include "Foundation/CKVLogger.h"
#include "host/api/HostApi.h"
#include "os/KeyInput.h"
#include "os/Windows.h"

namespace vanteo {

bool SendShortcutToHost(int virtualKey)
{
    constexpr int kControl = 17;
    void* main = nullptr;
    kvhost::GetMainWindow(main);
    if (!main || !kvos::win::SetForeground(main) || kvos::win::Foreground() != main) {
        CKVLogger::Log(true, "HostShortcut.cpp", __LINE__, "SendShortcutToHost",
                       TFormatPackage("The host window cannot be brought to the foreground"));
        return false;
    }
    const kvos::keys::KeyEvent events[] = {
        {kControl, true}, {virtualKey, true}, {virtualKey, false}, {kControl, false}};
    for (const kvos::keys::KeyEvent& e : events)
        kvos::keys::SendKeyInput({e});
    return true;
}

} // namespace vanteo
