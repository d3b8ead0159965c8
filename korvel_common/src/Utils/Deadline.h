#pragma once

// Time-outs of the framework's own waits. Internal: not exported.
#include <cstdint>

// out = CUtils::GetCurrentTimeMicro() + milliseconds * 1000.
void MakeDeadlineMicro(int64_t& out, uint64_t milliseconds);
