#pragma once

#include "Foundation/KorvelExport.h"
#include "Network/NetAddress.h"

#include <string>

// One entry of an add-on's token list: a token it issued, or one learned
// from a request whose token matched nothing.
struct KORVEL_API AccessTokenRecord
{
    enum Mode : int
    {
        kIssued = 1,         // valid from any address
        kLearnedUnknown = 2, // a token that matched no active record
        kLearnedMissing = 3, // a request without token
    };

    std::string token;
    Network::NetAddress remoteAddress; // empty for issued tokens
    int mode = kIssued;
    int learned = 0; // 0 issued, 1 made from a request
    bool active = true;
    int accepted = 0;
    int refused = 0;
};
