#pragma once

// The progress interface is the add-on core's; network code reaches it here.
#include "Addon/MKVProgressListener.h"
