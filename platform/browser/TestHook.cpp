// The engine's own test hook in every page.
#include "browser/BrowserInternal.h"

namespace cefstand::detail {
namespace {

// The engine's own test hook: __engineTest.report(text) becomes a "report"
// page event of the frame.
class ReportHook : public CefV8Handler
{
public:
    ReportHook(int browser, bool mainFrame, std::string url)
        : browser_(browser), mainFrame_(mainFrame), url_(std::move(url))
    {}
    bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString&) override
    {
        PageEvent e;
        e.kind = "report";
        e.browser = browser_;
        e.mainFrame = mainFrame_;
        e.url = url_;
        if (!arguments.empty() && arguments[0]->IsString())
            e.text = arguments[0]->GetStringValue().ToString();
        RecordEvent(e);
        retval = CefV8Value::CreateUndefined();
        return true;
    }

private:
    int browser_;
    bool mainFrame_;
    std::string url_;
    IMPLEMENT_REFCOUNTING(ReportHook);
};

} // namespace

void InstallTestHook(CefRefPtr<CefV8Value> global, int browser, bool mainFrame, const std::string& url)
{
    CefRefPtr<CefV8Value> hook = CefV8Value::CreateObject();
    hook->SetValue("report", CefV8Value::CreateFunction("report", new ReportHook(browser, mainFrame, url)),
                   V8_PROPERTY_ATTRIBUTE_NONE);
    global->SetValue("__engineTest", hook, V8_PROPERTY_ATTRIBUTE_READONLY);
}

} // namespace cefstand::detail
