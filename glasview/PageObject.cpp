#include "glasview/PageObject.h"

#include "glasview/EncryptedStorage.h"
#include "glasview/PageText.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/LogScope.h"

#include <cstring>
#include <mutex>

namespace {

const char* const kSource = "glasview/browser_app";

const char* const kFunctions[] = {
    "disableCors",
    "showAddon",
    "closeWindow",
    "resizeWindow",
    "always_on_top",
    "credentials",
    "storage",
    "proxy",
    "config",
    "addon_api_config",
    "showDirectoryPicker",
    "listCertificates",
    "signFiles",
    "isJavaInstalled",
    "analyzeFileForSignature",
    "onDragStart",
    "asset",
};

std::mutex g_startLock;
std::string g_startUrl;

class FreeCopy : public CefV8ArrayBufferReleaseCallback
{
public:
    void ReleaseBuffer(void* buffer) override { delete[] static_cast<char*>(buffer); }
    IMPLEMENT_REFCOUNTING(FreeCopy);
};

CefRefPtr<CefV8Value> BinaryToV8(const std::string& bytes)
{
    char* copy = new char[bytes.empty() ? 1 : bytes.size()];
    bytes.copy(copy, bytes.size());
    return CefV8Value::CreateArrayBuffer(copy, bytes.size(), new FreeCopy());
}

struct SiteAddress
{
    std::string scheme;
    std::string host; // without port
};

SiteAddress Split(const std::string& url)
{
    SiteAddress address;
    size_t p = url.find("://");
    if (p == std::string::npos)
        return address;
    address.scheme = url.substr(0, p);
    size_t start = p + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = host.rfind('@');
    if (at != std::string::npos)
        host = host.substr(at + 1);
    size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']') == std::string::npos)
        host = host.substr(0, colon);
    for (auto& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : address.scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    address.host = host;
    return address;
}

bool EndsWithLabel(const std::string& host, const std::string& domain)
{
    return host.size() > domain.size() + 1 && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
           host[host.size() - domain.size() - 1] == '.';
}

std::string SourceOrigin(const std::string& url)
{
    size_t p = url.find("://");
    size_t slash = p == std::string::npos ? url.find('/') : url.find('/', p + 3);
    return slash == std::string::npos ? url : url.substr(0, slash);
}

bool IsFunctionAt(const CefV8ValueList& arguments, size_t i)
{
    return arguments.size() > i && arguments[i]->IsFunction();
}

CefString TextAt(const CefV8ValueList& arguments, size_t i)
{
    return arguments.size() > i ? arguments[i]->GetStringValue() : CefString();
}

const char* const kNeedCallback = "First argument must be a callback function";
const char* const kCallbackParameter = "Callback parameter must be an function";

} // namespace

// ---- registry ----

PageCallbackRegistry& PageCallbackRegistry::Get()
{
    // Never destroyed: its contexts must not be torn down during process exit.
    static auto* registry = new PageCallbackRegistry();
    return *registry;
}

int32_t PageCallbackRegistry::Add(PageCallbackEntry entry)
{
    DropInvalid();
    int32_t id = next_++;
    entries_[id] = std::move(entry);
    return id;
}

bool PageCallbackRegistry::Find(int32_t id, PageCallbackEntry& entry) const
{
    auto it = entries_.find(id);
    if (it == entries_.end())
        return false;
    entry = it->second;
    return true;
}

void PageCallbackRegistry::Remove(int32_t id) { entries_.erase(id); }

void PageCallbackRegistry::DropInvalid()
{
    // Answers for them are ignored anyway; their heaps go with them.
    std::vector<PageCallbackEntry> gone;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.context || !it->second.context->IsValid()) {
            gone.push_back(std::move(it->second));
            it = entries_.erase(it);
        } else
            ++it;
    }
}

int32_t RegisterPageCallback(CefRefPtr<CefV8Value> callback, CefRefPtr<CefBrowser> browser,
                             CefRefPtr<CefV8Value> keepAlive)
{
    if (!callback)
        return -1;
    PageCallbackEntry entry;
    CefRefPtr<CefFrame> frame = browser ? browser->GetFocusedFrame() : nullptr;
    entry.context = frame ? frame->GetV8Context() : nullptr;
    if (!entry.context)
        entry.context = CefV8Context::GetCurrentContext(); // no focused frame: the caller's own
    entry.function = callback;
    entry.keepAlive = keepAlive;
    return PageCallbackRegistry::Get().Add(std::move(entry));
}

// ---- the page object ----

void PageObject::SetStartUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(g_startLock);
    g_startUrl = url;
}

bool PageObject::IsOwnSite(const std::string& frameUrl)
{
    std::string start;
    {
        std::lock_guard<std::mutex> lock(g_startLock);
        start = g_startUrl;
    }
    return IsSameSite(start, frameUrl);
}

bool PageObject::IsSameSite(const std::string& start, const std::string& frameUrl)
{
    SiteAddress frame = Split(frameUrl);
    if (frame.scheme == "client")
        return true;
    SiteAddress own = Split(start);
    if (own.host.empty() || frame.host.empty())
        return false;
    if (frame.host == own.host || EndsWithLabel(frame.host, own.host))
        return true;
    std::string parent = glasview::ParentDomain(own.host);
    return !parent.empty() && (frame.host == parent || EndsWithLabel(frame.host, parent));
}

void PageObject::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context)
{
    LogScope scope(kSource, __LINE__, "BrowserApp::OnContextCreated", TFormatPackage("BrowserApp::OnContextCreated"));
    if (!context || !context->Enter())
        return;
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    if (!global) {
        context->Exit();
        return;
    }
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject();
    CefRefPtr<MyV8Handler> handler = new MyV8Handler(browser, frame ? frame->GetURL().ToString() : std::string());
    for (const char* name : kFunctions)
        object->SetValue(name, CefV8Value::CreateFunction(name, handler.get()), V8_PROPERTY_ATTRIBUTE_NONE);
    object->SetValue("isCef", CefV8Value::CreateBool(true), V8_PROPERTY_ATTRIBUTE_READONLY);
    global->SetValue("korvel", object, V8_PROPERTY_ATTRIBUTE_READONLY);
    context->Exit();
}

CefRefPtr<CefV8Value> PageObject::ListEntryToV8(CefRefPtr<CefListValue> list, size_t index,
                                                CefRefPtr<CefBrowser> browser)
{
    switch (list->GetType(index)) {
    case VTYPE_BOOL: return CefV8Value::CreateBool(list->GetBool(index));
    case VTYPE_STRING: return CefV8Value::CreateString(list->GetString(index));
    case VTYPE_BINARY: return BinaryToV8(list->GetBinary(index));
    case VTYPE_DICTIONARY: {
        auto dictionary = list->GetDictionary(index);
        return dictionary ? DictionaryToV8(dictionary, browser) : CefV8Value::CreateNull();
    }
    case VTYPE_LIST: {
        auto inner = list->GetList(index);
        if (!inner)
            return CefV8Value::CreateNull();
        auto array = CefV8Value::CreateArray(static_cast<int>(inner->GetSize()));
        for (size_t i = 0; i < inner->GetSize(); ++i)
            array->SetValue(static_cast<int>(i), ListEntryToV8(inner, i, browser));
        return array;
    }
    // No answer carries these at this level; they pass as the nearest script values.
    case VTYPE_INT: return CefV8Value::CreateInt(list->GetInt(index));
    case VTYPE_DOUBLE: return CefV8Value::CreateDouble(list->GetDouble(index));
    case VTYPE_NULL: return CefV8Value::CreateNull();
    default: return CefV8Value::CreateUndefined();
    }
}

CefRefPtr<CefV8Value> PageObject::DictionaryToV8(CefRefPtr<CefDictionaryValue> dictionary,
                                                 CefRefPtr<CefBrowser> browser)
{
    static const CefString kFunction("function");
    if (dictionary->GetType(kFunction) == VTYPE_STRING && !dictionary->GetString(kFunction).empty())
        return CefV8Value::CreateFunction(dictionary->GetString(kFunction), new CallbackV8Handler(browser, dictionary));
    CefRefPtr<CefV8Value> object = CefV8Value::CreateObject();
    CefDictionaryValue::KeyList keys;
    dictionary->GetKeys(keys);
    static const CefString kDateModified("date:modified"), kModified("modified");
    CefString shortened;
    for (const auto& key : keys) {
        CefRefPtr<CefV8Value> value;
        const CefString* name = &key; // the key itself, shortened for dates below
        switch (dictionary->GetType(key)) {
        case VTYPE_STRING: value = CefV8Value::CreateString(dictionary->GetString(key)); break;
        case VTYPE_BOOL: value = CefV8Value::CreateBool(dictionary->GetBool(key)); break;
        case VTYPE_INT: value = CefV8Value::CreateInt(dictionary->GetInt(key)); break;
        case VTYPE_DOUBLE:
            if (key.ToString16().rfind(u"date:", 0) == 0) {
                cef_time_t time;
                cef_time_from_doublet(dictionary->GetDouble(key), &time);
                value = CefV8Value::CreateDate(time);
                // Every listed entry has this one: its short name is made once.
                if (key == kDateModified) {
                    name = &kModified;
                } else {
                    shortened = CefString(key.ToString16().substr(5));
                    name = &shortened;
                }
            } else {
                value = CefV8Value::CreateDouble(dictionary->GetDouble(key));
            }
            break;
        case VTYPE_BINARY: value = BinaryToV8(dictionary->GetBinary(key)); break;
        case VTYPE_LIST: {
            auto holder = CefListValue::Create();
            holder->SetList(0, dictionary->GetList(key));
            value = ListEntryToV8(holder, 0, browser);
            break;
        }
        case VTYPE_DICTIONARY: {
            auto inner = dictionary->GetDictionary(key);
            value = inner ? DictionaryToV8(inner, browser) : nullptr;
            break;
        }
        default: break; // null: the key is left out
        }
        if (value)
            object->SetValue(*name, value, V8_PROPERTY_ATTRIBUTE_NONE);
    }
    return object;
}

bool PageObject::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefProcessId,
                                          CefRefPtr<CefProcessMessage> message)
{
    LogScope scope(kSource, __LINE__, "BrowserApp::OnProcessMessageReceived",
                   TFormatPackage("BrowserApp::OnProcessMessageReceived"));
    if (!message)
        return false;
    static const CefString kFinal("js_callback"), kIteration("js_callback_iteration");
    const CefString& name = message->GetName();
    const bool final = name == kFinal;
    if (!final && !(name == kIteration))
        return false;
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    if (!arguments || arguments->GetType(0) != VTYPE_INT)
        return false;
    const int32_t id = arguments->GetInt(0);
    PageCallbackEntry entry;
    auto& registry = PageCallbackRegistry::Get();
    if (!registry.Find(id, entry))
        return true;
    if (final)
        registry.Remove(id);
    // A context gone with its frame is neither entered nor called.
    if (!entry.context || !entry.context->IsValid() || !entry.context->Enter())
        return true;
    CefRefPtr<CefV8Value> value = ListEntryToV8(arguments, 1, browser);
    entry.context->Exit();
    if (entry.function && entry.function->IsFunction()) {
        // Its return value is dropped; what it throws stays in the page.
        entry.function->ExecuteFunctionWithContext(entry.context, nullptr, {value});
        if (entry.function->HasException()) {
            CKVLogger::Log(
                true, kSource, __LINE__, "BrowserApp::OnProcessMessageReceived",
                TFormatPackage("Page callback threw: {0}", entry.function->GetException()->GetMessage().ToString()));
            entry.function->ClearException();
        }
    }
    return true;
}

void PageObject::HandleStorage(CefRefPtr<CefV8Context> context, const CefV8ValueList& arguments,
                               CefRefPtr<CefV8Value>& retval, CefString& exception)
{
    LogScope scope(kSource, __LINE__, "HandleStorage", TFormatPackage("BrowserApp::HandleStorage"));
    if (arguments.size() != 1 && arguments.size() != 2) {
        exception = CefString("Invalid arguments count");
        return;
    }
    if (!context || !context->IsValid()) {
        retval = CefV8Value::CreateBool(false);
        return;
    }
    context->Enter();
    CefRefPtr<CefV8Value> json = context->GetGlobal()->GetValue("JSON");
    CefRefPtr<CefV8Value> step =
        json && json->IsObject() ? json->GetValue(arguments.size() == 1 ? "parse" : "stringify") : nullptr;
    context->Exit();
    EncryptedStorage storage;
    const std::string name = arguments[0]->GetStringValue().ToString();
    if (arguments.size() == 1) {
        std::string text;
        const int result = storage.Get(name, text);
        retval = CefV8Value::CreateBool(false);
        if (result == 0) {
            if (!step || !step->IsFunction()) {
                exception = CefString("JSON.parse is not a function");
                return;
            }
            CefRefPtr<CefV8Value> parsed =
                step->ExecuteFunctionWithContext(context, json, {CefV8Value::CreateString(CefString(text))});
            if (parsed)
                retval = parsed;
            else if (step->HasException())
                exception = step->GetException()->GetMessage();
        } else if (result == -2) {
            exception = CefString("Value decryption failed");
        } else if (result != -1) {
            exception = CefString("Storage error" + std::to_string(result));
        }
        return;
    }
    if (!step || !step->IsFunction()) {
        exception = CefString("JSON.stringify is not a function");
        return;
    }
    CefRefPtr<CefV8Value> text = step->ExecuteFunctionWithContext(context, json, {arguments[1]});
    if (!text) {
        exception = step->GetException() ? step->GetException()->GetMessage() : CefString("JSON.stringify failed");
        return;
    }
    const int result = storage.Set(name, text->GetStringValue().ToString());
    retval = CefV8Value::CreateBool(result == 0);
    if (result == -2)
        exception = CefString("Value encryption failed");
    else if (result != 0)
        exception = CefString("Storage error" + std::to_string(result));
}

// ---- the functions ----

MyV8Handler::MyV8Handler(CefRefPtr<CefBrowser> browser, std::string frameUrl)
    : browser_(browser), frameUrl_(std::move(frameUrl))
{}

void MyV8Handler::Send(CefRefPtr<CefProcessMessage> message)
{
    CefRefPtr<CefFrame> frame = browser_ ? browser_->GetFocusedFrame() : nullptr;
    if (frame)
        frame->SendProcessMessage(PID_BROWSER, message);
}

const std::map<std::string, MyV8Handler::Function>& MyV8Handler::Functions()
{
    // The functions of "korvel", by name.
    static const std::map<std::string, Function> functions = {
        {"disableCors", &MyV8Handler::OnDisableCors},
        {"showAddon", &MyV8Handler::OnShowAddonOrClose},
        {"closeWindow", &MyV8Handler::OnShowAddonOrClose},
        {"resizeWindow", &MyV8Handler::OnResizeWindow},
        {"always_on_top", &MyV8Handler::OnAlwaysOnTop},
        {"credentials", &MyV8Handler::OnCredentials},
        {"storage", &MyV8Handler::OnStorage},
        {"proxy", &MyV8Handler::OnProxyOrConfig},
        {"config", &MyV8Handler::OnProxyOrConfig},
        {"addon_api_config", &MyV8Handler::OnAddonApiConfig},
        {"showDirectoryPicker", &MyV8Handler::OnCallbackOnly},
        {"signFiles", &MyV8Handler::OnCallbackOnly},
        {"isJavaInstalled", &MyV8Handler::OnCallbackOnly},
        {"listCertificates", &MyV8Handler::OnListCertificates},
        {"analyzeFileForSignature", &MyV8Handler::OnAnalyzeFileForSignature},
        {"onDragStart", &MyV8Handler::OnDragStart},
        {"asset", &MyV8Handler::OnAsset},
    };
    return functions;
}

bool MyV8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                          CefRefPtr<CefV8Value>& retval, CefString& exception)
{
    LogScope scope(kSource, __LINE__, "BrowserApp::MyV8Handler::Execute",
                   TFormatPackage("BrowserApp::MyV8Handler::Execute"));
    const std::string function = name.ToString();
    const auto found = Functions().find(function);
    if (found == Functions().end())
        exception = CefString("Unknown API function: " + function);
    else
        (this->*found->second)({function, arguments, retval, exception});
    return true;
}

void MyV8Handler::OnDisableCors(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefRefPtr<CefV8Value>& retval = call.retval;
    CefString& exception = call.exception;
    if (count != 2) {
        exception = CefString("Invalid argument count, require first source url and second a list of target urls");
        return;
    }
    auto m = CefProcessMessage::Create("enable_cors");
    auto list = m->GetArgumentList();
    list->SetString(0, CefString(SourceOrigin(TextAt(arguments, 0).ToString())));
    if (arguments[1]->IsArray()) {
        const int length = arguments[1]->GetArrayLength();
        for (int i = 0; i < length; ++i) {
            auto element = arguments[1]->GetValue(i);
            list->SetString(static_cast<size_t>(i) + 1, element ? element->GetStringValue() : CefString());
        }
    } else {
        list->SetString(1, TextAt(arguments, 1));
    }
    Send(m);
    retval = CefV8Value::CreateBool(true);
}

void MyV8Handler::OnShowAddonOrClose(const Call& call)
{
    const std::string& function = call.function;
    CefRefPtr<CefV8Value>& retval = call.retval;
    Send(CefProcessMessage::Create(function == "showAddon" ? "show_addon" : "close_window"));
    retval = CefV8Value::CreateBool(true);
}

void MyV8Handler::OnResizeWindow(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefRefPtr<CefV8Value>& retval = call.retval;
    CefString& exception = call.exception;
    if (count != 2) {
        exception = CefString("Invalid argument count, require width and height values");
        return;
    }
    auto m = CefProcessMessage::Create("resize_window");
    m->GetArgumentList()->SetInt(0, arguments[0]->GetIntValue());
    m->GetArgumentList()->SetInt(1, arguments[1]->GetIntValue());
    Send(m);
    retval = CefV8Value::CreateBool(true);
}

void MyV8Handler::OnAlwaysOnTop(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefRefPtr<CefV8Value>& retval = call.retval;
    auto m = CefProcessMessage::Create("always_on_top");
    if (count >= 1) {
        alwaysOnTop_ = arguments[0]->GetBoolValue();
        m->GetArgumentList()->SetBool(0, alwaysOnTop_);
        retval = CefV8Value::CreateBool(true);
    } else {
        retval = CefV8Value::CreateBool(alwaysOnTop_);
    }
    Send(m);
}

void MyV8Handler::OnCredentials(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    CefRefPtr<CefV8Value>& retval = call.retval;
    // Other sites never reach the user's credentials.
    if (!PageObject::IsOwnSite(frameUrl_)) {
        CKVLogger::Log(true, kSource, __LINE__, "BrowserApp::MyV8Handler::Execute",
                       TFormatPackage("credentials refused for {0}", frameUrl_));
        retval = CefV8Value::CreateBool(false);
        return;
    }
    PageObject::HandleCredentials(arguments, retval);
}

void MyV8Handler::OnStorage(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    CefRefPtr<CefV8Value>& retval = call.retval;
    CefString& exception = call.exception;
    if (!PageObject::IsOwnSite(frameUrl_)) {
        CKVLogger::Log(true, kSource, __LINE__, "BrowserApp::MyV8Handler::Execute",
                       TFormatPackage("storage refused for {0}", frameUrl_));
        retval = CefV8Value::CreateBool(false);
        return;
    }
    CefRefPtr<CefFrame> frame = browser_ ? browser_->GetFocusedFrame() : nullptr;
    CefRefPtr<CefV8Context> context = frame ? frame->GetV8Context() : nullptr;
    PageObject::HandleStorage(context ? context : CefV8Context::GetCurrentContext(), arguments, retval, exception);
}

void MyV8Handler::OnProxyOrConfig(const Call& call)
{
    const std::string& function = call.function;
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefString& exception = call.exception;
    const bool proxy = function == "proxy";
    if (count >= 2 && !arguments[1]->IsFunction()) {
        exception = CefString(kCallbackParameter);
        return;
    }
    const std::string action = count >= 1 ? TextAt(arguments, 0).ToString() : std::string("get");
    const bool known =
        proxy ? (action == "get" || action == "reload") : (action == "reload" || action == "get" || action == "set");
    if (!known) {
        exception = CefString(std::string(proxy ? "Invalid proxy action: " : "Invalid config action: ") + action);
        return;
    }
    auto m = CefProcessMessage::Create(proxy ? "proxy" : "config");
    auto list = m->GetArgumentList();
    list->SetString(0, CefString(action));
    if (proxy) {
        list->SetString(1, TextAt(arguments, 2));
    } else if (count >= 3 && arguments[2]->IsBool()) {
        list->SetBool(1, arguments[2]->GetBoolValue());
    } else if (count >= 3 && arguments[2]->IsObject()) {
        auto settings = CefDictionaryValue::Create();
        std::vector<CefString> keys;
        arguments[2]->GetKeys(keys);
        for (const auto& key : keys) {
            auto value = arguments[2]->GetValue(key);
            settings->SetString(key, value ? value->GetStringValue() : CefString());
        }
        list->SetDictionary(1, settings);
    } else {
        list->SetBool(1, false);
    }
    list->SetInt(2, RegisterPageCallback(count >= 2 ? arguments[1] : nullptr, browser_));
    Send(m);
}

void MyV8Handler::OnAddonApiConfig(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefString& exception = call.exception;
    if (count >= 1 && !arguments[0]->IsFunction()) {
        exception = CefString(kCallbackParameter);
        return;
    }
    auto m = CefProcessMessage::Create("addon_api_config");
    m->GetArgumentList()->SetInt(2, RegisterPageCallback(count >= 1 ? arguments[0] : nullptr, browser_));
    Send(m);
}

void MyV8Handler::OnCallbackOnly(const Call& call)
{
    const std::string& function = call.function;
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefString& exception = call.exception;
    if (!IsFunctionAt(arguments, 0)) {
        exception = CefString(kNeedCallback);
        return;
    }
    auto m = CefProcessMessage::Create(function.c_str());
    if (function == "showDirectoryPicker" && count >= 2)
        m->GetArgumentList()->SetString(0, TextAt(arguments, 1));
    m->GetArgumentList()->SetInt(2, RegisterPageCallback(arguments[0], browser_));
    Send(m);
}

void MyV8Handler::OnListCertificates(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefString& exception = call.exception;
    if (count < 1) {
        exception = CefString(kNeedCallback);
        return;
    }
    auto m = CefProcessMessage::Create("listCertificates");
    m->GetArgumentList()->SetInt(2, RegisterPageCallback(arguments[0], browser_));
    Send(m);
}

void MyV8Handler::OnAnalyzeFileForSignature(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefString& exception = call.exception;
    if (!IsFunctionAt(arguments, 0)) {
        exception = CefString(kNeedCallback);
        return;
    }
    if (count < 2 || !arguments[1]->IsString()) {
        exception = CefString("Second argument must be an array");
        return;
    }
    auto m = CefProcessMessage::Create("analyzeFileForSignature");
    m->GetArgumentList()->SetString(0, TextAt(arguments, 1));
    if (count >= 3 && arguments[2]->IsString())
        m->GetArgumentList()->SetString(1, TextAt(arguments, 2));
    m->GetArgumentList()->SetInt(2, RegisterPageCallback(arguments[0], browser_));
    Send(m);
}

void MyV8Handler::OnDragStart(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefString& exception = call.exception;
    if (count < 1 || !arguments[0]->IsString()) {
        exception = CefString("First argument must be a URL");
        return;
    }
    auto m = CefProcessMessage::Create("dragStart");
    m->GetArgumentList()->SetString(0, TextAt(arguments, 0));
    Send(m);
}

void MyV8Handler::OnAsset(const Call& call)
{
    const CefV8ValueList& arguments = call.arguments;
    const size_t count = call.arguments.size();
    CefString& exception = call.exception;
    if (!IsFunctionAt(arguments, 0)) {
        exception = CefString(kNeedCallback);
        return;
    }
    const bool hasName = count >= 2 && !arguments[1]->IsUndefined();
    if (hasName) {
        if (!arguments[1]->IsString()) {
            exception = CefString("Second argument must be either undefined or string");
            return;
        }
        const std::u16string assetName = arguments[1]->GetStringValue().ToString16();
        // "." and ".." would name the folder itself or its parent.
        if (!glasview::IsPlainFileName(assetName)) {
            exception = CefString("Asset name contains illegal character \\ or /");
            return;
        }
    }
    const bool hasData = count >= 3 && !arguments[2]->IsUndefined();
    if (hasData && !arguments[2]->IsString()) {
        exception = CefString("third argument must be either undefined or string");
        return;
    }
    auto m = CefProcessMessage::Create("asset");
    if (hasName)
        m->GetArgumentList()->SetString(0, TextAt(arguments, 1));
    if (hasData)
        m->GetArgumentList()->SetString(1, TextAt(arguments, 2));
    m->GetArgumentList()->SetInt(2, RegisterPageCallback(arguments[0], browser_));
    Send(m);
}

bool CallbackV8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                                CefRefPtr<CefV8Value>& retval, CefString& exception)
{
    LogScope scope(kSource, __LINE__, "BrowserApp::CallbackV8Handler::Execute",
                   TFormatPackage("BrowserApp::CallbackV8Handler::Execute"));
    retval = CefV8Value::CreateUndefined();
    const std::string function = name.ToString();
    if (function != "dirAsync" && function != "readFileAsBlob") {
        exception = CefString("Unkwnown callback function " + function);
        return true;
    }
    if (arguments.empty()) {
        exception = CefString("Missing callback parameter");
        return true;
    }
    if (!arguments[0] || !arguments[0]->IsFunction()) {
        exception = CefString("Callback parameter is not a function");
        return true;
    }
    const bool recursive =
        arguments.size() >= 2 && arguments[1] && arguments[1]->IsBool() && arguments[1]->GetBoolValue();
    const int32_t id = RegisterPageCallback(arguments[0], browser_, object);
    auto message = CefProcessMessage::Create(function == "dirAsync" ? "enumerateDir" : "readFileData");
    auto list = message->GetArgumentList();
    list->SetString(0, data_ ? data_->GetString("path") : CefString());
    if (function == "dirAsync")
        list->SetBool(1, recursive);
    list->SetInt(2, id);
    if (CefRefPtr<CefFrame> frame = browser_ ? browser_->GetFocusedFrame() : nullptr)
        frame->SendProcessMessage(PID_BROWSER, message);
    return true;
}
