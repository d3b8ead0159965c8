#include "Network/NetworkUseGuard.h"

#include <atomic>

namespace Network {
namespace {
std::atomic<int> g_guards{0};
}

NetworkUseGuard::NetworkUseGuard() { ++g_guards; }
NetworkUseGuard::~NetworkUseGuard() { --g_guards; }
int NetworkUseGuard::ActiveCount() { return g_guards.load(); }

} // namespace Network
