// alert, confirm and prompt of a page, answered by the client's dialog handler.
#include "browser/BrowserInternal.h"

#include <mutex>

namespace cefstand::detail {
namespace {

// Carries the client's answer from the thread that calls Continue to the waiting script, hence the
// mutex around all three fields. A second Continue overwrites the first. It is reference-counted,
// so a client may keep it after the dialog call has ended.
class DialogAnswer : public CefJSDialogCallback
{
public:
    void Continue(bool success, const CefString& userInput) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
        ok = success;
        input = userInput;
    }
    std::mutex mutex;
    bool answered = false, ok = false;
    CefString input;
    IMPLEMENT_REFCOUNTING(DialogAnswer);
};

// alert, confirm and prompt of the page: asked of the client on the UI
// thread while the page's script waits.
class DialogHook : public CefV8Handler
{
public:
    DialogHook(CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client, std::string url)
        : browser_(browser), client_(client), url_(std::move(url))
    {}
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString&) override
    {
        const std::string function = name.ToString();
        // One handler serves all three functions and tells them apart by name, so these names must
        // match the ones InstallPageDialogs registers. Any other name is treated as prompt.
        const cef_jsdialog_type_t type = function == "alert"     ? JSDIALOGTYPE_ALERT
                                         : function == "confirm" ? JSDIALOGTYPE_CONFIRM
                                                                 : JSDIALOGTYPE_PROMPT;
        // A missing argument, or one that is not a string, becomes empty text. prompt("Name") thus
        // has an empty fallback.
        auto text = [&](size_t i) {
            return arguments.size() > i && arguments[i] && arguments[i]->IsString() ? arguments[i]->GetStringValue()
                                                                                    : CefString();
        };
        const CefString message = text(0), fallback = text(1);
        CefRefPtr<DialogAnswer> answer = new DialogAnswer();
        bool handled = false;
        CefRefPtr<CefBrowser> browser = browser_;
        CefRefPtr<CefClient> client = client_;
        const std::string url = url_;
        cefstand::RunOnUiAndWait(
            [&] {
                CefRefPtr<CefJSDialogHandler> dialogs = client ? client->GetJSDialogHandler() : nullptr;
                bool suppress = false;
                handled = dialogs && dialogs->OnJSDialog(browser, url, type, message, fallback, answer, suppress);
            },
            60000);
        // These defaults hold when no handler took the dialog: confirm gives true and prompt
        // returns its fallback text.
        bool ok = true;
        CefString input = fallback;
        {
            std::lock_guard<std::mutex> lock(answer->mutex);
            // The answer is read once, right after the wait. A dialog the client took but has not
            // answered by then counts as refused, and a later Continue has no effect on the
            // script.
            if (handled && answer->answered) {
                ok = answer->ok;
                input = answer->input;
            } else if (handled)
                ok = false;
        }
        if (type == JSDIALOGTYPE_ALERT)
            retval = CefV8Value::CreateUndefined();
        else if (type == JSDIALOGTYPE_CONFIRM)
            retval = CefV8Value::CreateBool(ok);
        else
            retval = ok ? CefV8Value::CreateString(input) : CefV8Value::CreateNull();
        return true;
    }

private:
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefClient> client_;
    std::string url_;
    IMPLEMENT_REFCOUNTING(DialogHook);
};

} // namespace

// The three functions share one handler, which keeps the url given here. A new document has a new
// global object and needs its own call with its own address.
void InstallPageDialogs(CefRefPtr<CefV8Value> global, CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client,
                        const std::string& url)
{
    CefRefPtr<DialogHook> dialogs = new DialogHook(browser, client, url);
    for (const char* name : {"alert", "confirm", "prompt"})
        global->SetValue(name, CefV8Value::CreateFunction(name, dialogs.get()), V8_PROPERTY_ATTRIBUTE_NONE);
}

} // namespace cefstand::detail
