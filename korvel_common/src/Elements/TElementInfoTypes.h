#pragma once

// The records of every element type that has routes.
#include "Elements/TColumnInfo.h"
#include "Elements/TDoorInfo.h"
#include "Elements/TElementInfo.h"
#include "Elements/TObjectInfo.h"
#include "Elements/TSlabInfo.h"
#include "Elements/TWallInfo.h"
#include "Elements/TZoneInfo.h"
