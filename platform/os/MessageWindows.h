#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <string>

// Message-only windows and the per-thread message queue behind them. A window
// class names a window procedure; a message-only window belongs to the thread
// that made it, and a message posted to it waits in that thread's queue until
// the thread peeks, gets and dispatches it. Any thread may post; only the
// owning thread runs the window procedure. Pumps may nest: a window procedure
// may pump its thread's queue again.
namespace kvos::msg {

using Handle = void*;
using WindowProc = intptr_t (*)(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

constexpr uint32_t kUserMessage = 0x0400; // the first message number free for programs

struct Message
{
    Handle window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// False when a class of that name is registered already (the old one stays).
KVOS_API bool RegisterWindowClass(const std::string& name, WindowProc procedure);
// False when no such class exists. Windows made from it keep their procedure.
KVOS_API bool UnregisterWindowClass(const std::string& name);
KVOS_API bool IsWindowClass(const std::string& name);

// A message-only window of the class for the calling thread; null (and the
// error number set: 1407 no such class) when the class is not registered.
KVOS_API Handle CreateMessageWindow(const std::string& className, const std::string& windowName);
// Messages still queued for it are dropped. False for no window.
KVOS_API bool DestroyMessageWindow(Handle window);
KVOS_API bool IsMessageWindow(Handle window);
// The error number of the last failed call on this thread (0 when none).
KVOS_API uint32_t LastError();

// Appends to the queue of the window's thread; false for no window.
KVOS_API bool PostMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The calling thread's queue. Peek takes the oldest message (removing it when
// asked); Get waits for one at most timeoutMs (negative: without limit).
KVOS_API bool PeekMessage(Message& message, bool remove);
KVOS_API bool GetMessage(Message& message, int timeoutMs);
// Runs the window procedure of the message's window; a window that is gone
// answers 0.
KVOS_API intptr_t DispatchMessage(const Message& message);
// What a window procedure answers for a message it does not handle.
KVOS_API intptr_t DefWindowProc(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Dispatches what the calling thread's queue holds, one message at a time,
// until it is empty; answers how many ran.
KVOS_API int PumpMessages();
// Takes no lock.
KVOS_API size_t PendingMessages();
// A descriptor of the calling thread's queue that is readable while the queue
// holds messages (for poll). It lives as long as the thread's queue.
KVOS_API int WakeDescriptor();

// Destroys every message window and class and empties every queue (tests).
KVOS_API void ResetMessageWindows();

} // namespace kvos::msg
