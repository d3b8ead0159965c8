// Sub-resource loads of pages (XMLHttpRequest, images).
#include "browser/BrowserInternal.h"

#include <algorithm>

namespace cefstand::detail {

// Loads one sub-resource by its scheme: data addresses are decoded locally, http and https go to
// the network with the request's method, body and headers, and the rest fail without a fetch. Each
// outcome becomes a Subresource, either an error with its text or the answer built by AnswerOf.
// Relative references are to be resolved first, as FetchSubresource takes the request's address as
// it stands.
std::string ResolveAddress(const std::string& base, const std::string& ref) { return Resolve(base, ref); }

Subresource FetchSubresource(CefRefPtr<CefRequestHandler> requests, CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefRequest> request, int timeoutMs)
{
    const std::string url = request->GetURL().ToString();
    const size_t colon = url.find(':');
    // The colon stays in the scheme, so "HTTP:" becomes "http:". Without a colon it is empty,
    // which selects the invalid address error.
    const std::string scheme = colon == std::string::npos ? std::string() : LowerAscii(url.substr(0, colon + 1));
    std::string body;
    if (CefRefPtr<CefPostData> post = request->GetPostData()) {
        CefPostData::ElementVector elements;
        post->GetElements(elements);
        for (auto& element : elements)
            body += element->Bytes();
    }
    CefRequest::HeaderMap headers;
    request->GetHeaderMap(headers);
    // The network sees the referrer as a header; handlers read it from the request.
    const CefString referrer = request->GetReferrerURL();
    // A Referer header already set on the request wins over its referrer field.
    if (!referrer.empty() && request->GetHeaderByName("Referer").empty())
        headers.emplace("Referer", referrer);
    // The network timeout is capped at 30000 ms, which also replaces values of 0 or less: 5000
    // stays, 60000 becomes 30000.
    Fetched f;
    if (scheme == "data:")
        f = DecodeDataUrl(url);
    else if (scheme == "http:" || scheme == "https:")
        f = FetchWithAuth(requests, browser, url, request->GetMethod().ToString(), body, headers,
                          timeoutMs > 0 ? std::min(timeoutMs, 30000) : 30000);
    else
        f = Failure(scheme.empty() ? ERR_INVALID_URL : ERR_UNKNOWN_URL_SCHEME);
    if (f.error != 0) {
        Subresource failed;
        failed.error = f.error;
        failed.errorText = f.errorText;
        failed.url = url;
        return failed;
    }
    return AnswerOf(f.response, f.status, std::move(f.body), url);
}

} // namespace cefstand::detail
