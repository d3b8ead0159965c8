#pragma once

#include "Foundation/KorvelExport.h"

// State a process fixes at its first use and keeps for its life: the
// configuration file, the user folder, the localised texts, the Java runtime
// found. The product never forgets it; a test program whose tests each name
// a fresh product root calls Forget() between them, so that the next use
// fixes the state anew, as the first use in a fresh process would.
namespace KVFirstUse {

using Forgetter = void (*)();

// Adds a holder's forgetter; returns true so that a holder can register
// from a namespace-scope initialiser.
KORVEL_API bool Register(Forgetter forget);

// Runs every registered forgetter.
KORVEL_API void Forget();

} // namespace KVFirstUse
