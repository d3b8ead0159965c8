#pragma once

#include "browser/CefBase.h"

// The documents waiting to be signed; filled by the signing front end.
class SigningQueue : public CefBaseRefCounted
{
    IMPLEMENT_REFCOUNTING(SigningQueue);
};
