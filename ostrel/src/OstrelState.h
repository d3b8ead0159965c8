#pragma once

#include "AddonWrapper.h"

#include <cstdint>

namespace ostrel {

// What the companion keeps for as long as it is loaded.
struct ModuleState
{
    AddonWrapperTable callers;
    int32_t ifcSyncMode = 0; // -2 undecided between event series
    bool undoFlag = false;   // an undo or redo event came in this series
    bool projectFlag = true; // a project was made or opened and not yet looked at
};

ModuleState& State();

} // namespace ostrel
