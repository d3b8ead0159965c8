// Requests, their bodies and request contexts with their preferences.
#include "browser/CefBrowser.h"

#include "Network/Base64.h"

#include <algorithm>
#include <mutex>

// Carries request data from callers to the loading code: a request with its headers and body
// elements, and a context with settings, a handler and preferences. Factories return empty objects
// that setters fill. A context's preferences are guarded by a mutex; the request and body methods
// here take no lock.
CefRefPtr<CefRequestContext> CefRequestContext::CreateContext(const CefRequestContextSettings& settings,
                                                              CefRefPtr<CefRequestContextHandler> handler)
{
    CefRefPtr<CefRequestContext> context = new CefRequestContext();
    context->settings_ = settings;
    context->handler_ = handler;
    return context;
}

// An empty name is refused with an error text. A null value is stored like any other, and
// GetPreference then answers null just as for an unknown name.
bool CefRequestContext::SetPreference(const CefString& name, CefRefPtr<CefValue> value, CefString& error)
{
    if (name.empty()) {
        error = "no preference name";
        return false;
    }
    std::lock_guard<std::mutex> lock(preferencesLock_);
    preferences_[name.ToString()] = value;
    return true;
}

CefRefPtr<CefValue> CefRequestContext::GetPreference(const CefString& name)
{
    // The lock covers the map, not the value object, which the caller goes on sharing with the
    // context.
    std::lock_guard<std::mutex> lock(preferencesLock_);
    auto it = preferences_.find(name.ToString());
    return it == preferences_.end() ? nullptr : it->second;
}

CefRefPtr<CefPostDataElement> CefPostDataElement::Create() { return new CefPostDataElement(); }

// Copies the caller's bytes by length, so zero bytes are kept, and drops any file name set before.
void CefPostDataElement::SetToBytes(size_t size, const void* bytes)
{
    bytes_.assign(static_cast<const char*>(bytes), size);
    file_ = CefString();
    type_ = PDE_TYPE_BYTES;
}

// Copies from the start on each call: a 4-byte buffer for 10 stored bytes gets the first 4 every
// time. The result is the number copied.
size_t CefPostDataElement::GetBytes(size_t size, void* bytes) const
{
    const size_t n = std::min(size, bytes_.size());
    std::copy_n(bytes_.data(), n, static_cast<char*>(bytes));
    return n;
}

CefRefPtr<CefPostData> CefPostData::Create() { return new CefPostData(); }

bool CefPostData::AddElement(CefRefPtr<CefPostDataElement> element)
{
    if (!element)
        return false;
    elements_.push_back(element);
    return true;
}

CefRefPtr<CefRequest> CefRequest::Create() { return new CefRequest(); }

void CefRequest::Set(const CefString& url, const CefString& method, CefRefPtr<CefPostData> postData,
                     const HeaderMap& headers)
{
    url_ = url;
    method_ = method;
    postData_ = postData;
    headers_ = headers;
}

// Both names are folded to lower case in ASCII. A missing header and one with an empty value both
// give an empty string.
CefString CefRequest::GetHeaderByName(const CefString& name) const
{
    const std::string wanted = [&] {
        std::string n = name.ToString();
        for (char& c : n)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return n;
    }();
    for (const auto& [key, value] : headers_) {
        std::string k = key.ToString();
        for (char& c : k)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        if (k == wanted)
            return value;
    }
    return CefString();
}

CefString CefBase64Encode(const void* data, size_t size)
{
    return Base64::Encode(std::string(static_cast<const char*>(data), size));
}
