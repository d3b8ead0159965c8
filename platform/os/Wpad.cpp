#include "os/Wpad.h"

#include <mutex>

namespace kvos::wpad {
namespace {

struct State
{
    std::mutex lock;
    std::optional<DhcpTarget> target;
    CandidateResolver resolver;
};

State& GetState()
{
    static State state;
    return state;
}

} // namespace

DhcpTarget GetDhcpTarget()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.target)
        return *state.target;
    DhcpTarget fallback;
    fallback.enabled = CurrentBackend() != BackendKind::Scripted;
    return fallback;
}

void SetDhcpTarget(const DhcpTarget& target)
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.target = target;
}

void ResetDhcpTarget()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.target.reset();
}

std::optional<std::string> ResolveCandidate(const std::string& host)
{
    CandidateResolver resolver;
    {
        State& state = GetState();
        std::lock_guard<std::mutex> guard(state.lock);
        resolver = state.resolver;
    }
    if (resolver)
        return resolver(host);
    if (CurrentBackend() == BackendKind::Scripted)
        return std::nullopt;
    return std::string();
}

void SetCandidateResolver(CandidateResolver resolver)
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.resolver = std::move(resolver);
}

void ResetCandidateResolver()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.resolver = nullptr;
}

} // namespace kvos::wpad
