#pragma once

#include "browser/CefBase.h"

#include <map>
#include <string>

// The page's own loads: XMLHttpRequest and Image in every frame's script
// context. They pass the client's resource routing like the engine's other
// loads, and cross-origin answers are read only as a browser lets a page
// read them.
namespace cefstand {

// The origin a page of the address has, as the engine serializes it:
// scheme, host and a port other than the scheme's own ("null" when the
// address names no host).
KVCEF_API std::string SerializedOrigin(const std::string& url);

// Empty when a page at pageUrl may read the answer of targetUrl with these
// headers; else why it may not. Same-origin and data: answers, and targets
// the cross-origin whitelist opens to the page's origin, are always readable.
KVCEF_API std::string CrossOriginRefusal(const std::string& pageUrl, const std::string& targetUrl,
                                         const std::multimap<std::string, std::string>& headers, bool credentials);

} // namespace cefstand
