#pragma once

#include "glasview/CEFListener.h"
#include "glasview/GlasviewExport.h"

namespace Korvan {

class GLASVIEW_API CEFBridge
{
public:
    // The main routine of every process of the browser host program.
    static int StartGlasview(CEFListener& listener, CefMainArgs& args);
};

} // namespace Korvan
