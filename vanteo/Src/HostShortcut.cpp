#include "HostShortcut.h"

#include "Foundation/CKVLogger.h"
#include "host/api/HostApi.h"
#include "os/KeyInput.h"
#include "os/Windows.h"

namespace vanteo {

int32_t SendShortcutToHost(int virtualKey)
{
    constexpr int kControl = 17;
    void* main = nullptr;
    int32_t err = kvhost::GetMainWindow(main);
    if (err == kvhost::NoError && (!main || !kvos::win::SetForeground(main) || kvos::win::Foreground() != main))
        err = kvhost::APIERR_BADWINDOW;
    if (err != kvhost::NoError) {
        CKVLogger::Log(true, "HostShortcut.cpp", __LINE__, "SendShortcutToHost",
                       TFormatPackage("The host window cannot be brought to the foreground ({0})", err));
        return err;
    }
    const kvos::keys::KeyEvent events[] = {
        {kControl, true}, {virtualKey, true}, {virtualKey, false}, {kControl, false}};
    for (const kvos::keys::KeyEvent& e : events)
        kvos::keys::SendKeyInput({e});
    return kvhost::NoError;
}

} // namespace vanteo
