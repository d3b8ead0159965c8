#pragma once

// The threading primitives of the framework, used everywhere instead of the
// standard ones.
#include "Foundation/MTUtilsCondVar.h"
#include "Foundation/MTUtilsMutex.h"
#include "Foundation/MTUtilsThread.h"
