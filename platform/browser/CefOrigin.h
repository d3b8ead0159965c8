#pragma once

#include "browser/CefBase.h"

#include <string>
#include <vector>

// Cross-origin access the engine grants beyond the page's own origin: a
// source origin may reach the target protocol and domain (and, when asked,
// its subdomains). Entries last for the life of the process.
KVCEF_API bool CefAddCrossOriginWhitelistEntry(const CefString& sourceOrigin, const CefString& targetProtocol,
                                               const CefString& targetDomain, bool allowTargetSubdomains);
KVCEF_API bool CefRemoveCrossOriginWhitelistEntry(const CefString& sourceOrigin, const CefString& targetProtocol,
                                                  const CefString& targetDomain, bool allowTargetSubdomains);
KVCEF_API bool CefClearCrossOriginWhitelist();

namespace cefstand {

struct WhitelistEntry
{
    std::string sourceOrigin;
    std::string targetProtocol;
    std::string targetDomain;
    bool allowTargetSubdomains = false;
    bool operator==(const WhitelistEntry&) const = default;
};

// The entries in the order they were added (duplicates kept once).
KVCEF_API std::vector<WhitelistEntry> CrossOriginWhitelist();
// Whether a page of the source origin may read the target address: the
// same origin, or an entry for its scheme and host (a port in the entry's
// domain must match the address's).
KVCEF_API bool IsCrossOriginAllowed(const std::string& sourceOrigin, const std::string& targetUrl);

} // namespace cefstand
