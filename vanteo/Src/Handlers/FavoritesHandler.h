#pragma once

#include "Network/MHTTPRequestHandler.h"

class AddonBase;

namespace vanteo {

class ElementHandler;

// "favorite/(id)": the host's favourites by folder, and one favourite's element.
class FavoritesHandler : public MHTTPRequestHandler
{
public:
    FavoritesHandler(AddonBase& addon, ElementHandler& elements);
    ~FavoritesHandler() override;

    void HandleRequest(HTTPRequest& request) override;

private:
    AddonBase& addon_;
    ElementHandler& elements_;
};

} // namespace vanteo
