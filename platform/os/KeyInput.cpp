#include "os/KeyInput.h"

#include "os/Windows.h"

#include <mutex>

namespace kvos::keys {
namespace {

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::vector<KeyEvent>& Sent()
{
    static std::vector<KeyEvent> sent;
    return sent;
}

} // namespace

int SendKeyInput(const std::vector<KeyEvent>& events)
{
    int count = 0;
    for (KeyEvent e : events) {
        e.window = win::Foreground();
        std::lock_guard<std::mutex> hold(Lock());
        Sent().push_back(e);
        ++count;
    }
    return count;
}

std::vector<KeyEvent> SentKeyInput()
{
    std::lock_guard<std::mutex> hold(Lock());
    return Sent();
}

void ResetKeyInput()
{
    std::lock_guard<std::mutex> hold(Lock());
    Sent().clear();
}

} // namespace kvos::keys
