/*
 * Holds the one ModuleState, built on the first State() call and shared by reference.
 */
#include "OstrelState.h"

namespace ostrel {

ModuleState& State()
{
    static ModuleState state;
    return state;
}

} // namespace ostrel
