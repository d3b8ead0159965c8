#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// A unit of change to the host project: run on the host's main thread inside
// one undo step named by GetName.
class KORVEL_API UndoableOperation
{
public:
    virtual void Execute() = 0;
    virtual std::wstring GetName() = 0;
    virtual ~UndoableOperation();
};
