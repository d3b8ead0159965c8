#pragma once

#include "Foundation/KorvelExport.h"

class HTTPRequest;

// A handler of local web requests: registered with the server under a path
// pattern, it answers each request once through the request's response
// operations.
class KORVEL_API MHTTPRequestHandler
{
public:
    // Releases nothing: handlers free their own members.
    virtual ~MHTTPRequestHandler();
    virtual void HandleRequest(HTTPRequest& request) = 0;
};
