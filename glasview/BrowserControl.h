#pragma once

#include <string>

// How the browser host program drives the browser; valid until the bridge
// reports state 2. Callable from any thread.
class BrowserControl
{
public:
    virtual void Navigate(const std::u16string& url, const std::string& postData,
                          const std::u16string& contentType) = 0;
    virtual void Notify() = 0;
    virtual void Close() = 0;

protected:
    ~BrowserControl() = default;
};
