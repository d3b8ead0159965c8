#pragma once

#include "Utils/Point3DKV.h"

// The project's origin offset that drawings are placed against. Until the
// library holds the project settings store this answers what the store's
// do-nothing form answers: 0, 0, 0.
Point3DKV GetDrawingProjectOffset();
