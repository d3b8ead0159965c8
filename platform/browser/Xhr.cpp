// The page's own loads: XMLHttpRequest and Image. The script side lives in
// the page's context (below, as script); a load leaves it through the
// browser side (UI thread, in order with the page's messages), is routed and
// fetched on the IO thread, and its answer comes back to the context on the
// render thread. Script values never leave the render thread: the other
// threads carry a ticket number only.
#include "browser/Xhr.h"

#include "browser/CefOrigin.h"
#include "browser/Internal.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using cefstand::PageEvent;
using cefstand::detail::RecordEvent;

// A load that never reached a handler or the network.
cefstand::detail::Subresource NotSent()
{
    cefstand::detail::Subresource answer;
    answer.error = ERR_FAILED;
    answer.errorText = "net::ERR_FAILED";
    return answer;
}

// start numbers a request, parks its finish function in pending and calls native.send;
// LoadHook::Deliver later calls native.done with that number, which removes the entry before
// running it, so a request is answered once. Giving a load up happens in the object: open and
// abort set _id to 0 and a new send or src takes a fresh number, so the finish of load 3 finds _id
// 4 and drops its answer. An empty error means success; for XMLHttpRequest 'timeout' fires
// ontimeout and other text fires onerror.
const char* const kPrelude = R"JS(
(function (native, global) {
  var pending = {};
  var nextId = 1;
  var FORBIDDEN = ['accept-charset', 'accept-encoding', 'access-control-request-headers',
                   'access-control-request-method', 'connection', 'content-length', 'cookie', 'cookie2', 'date',
                   'dnt', 'expect', 'host', 'keep-alive', 'origin', 'referer', 'te', 'trailer',
                   'transfer-encoding', 'upgrade', 'via'];
  function forbidden(name) {
    var n = name.toLowerCase();
    return FORBIDDEN.indexOf(n) >= 0 || n.indexOf('proxy-') === 0 || n.indexOf('sec-') === 0;
  }
  function call(target, fn, event) {
    if (typeof fn !== 'function')
      return;
    try { fn.call(target, event); } catch (e) { native.report('error: ' + e); }
  }
  function fire(target, type) {
    var event = {type: type, target: target, currentTarget: target, lengthComputable: false, loaded: 0, total: 0};
    call(target, target['on' + type], event);
    var list = (target._listeners[type] || []).slice();
    for (var i = 0; i < list.length; ++i)
      call(target, list[i], event);
  }
  function listeners(proto) {
    proto.addEventListener = function (type, fn) {
      var list = this._listeners[type] || (this._listeners[type] = []);
      if (list.indexOf(fn) < 0)
        list.push(fn);
    };
    proto.removeEventListener = function (type, fn) {
      var list = this._listeners[type], at = list ? list.indexOf(fn) : -1;
      if (at >= 0)
        list.splice(at, 1);
    };
  }
  // The answer goes to finish unless the load was given up meanwhile.
  function start(request, finish) {
    request.id = nextId++;
    pending[request.id] = finish;
    native.send(request);
    return request.id;
  }
  native.done = function (id, answer) {
    var finish = pending[id];
    delete pending[id];
    if (finish)
      finish(answer);
  };

  function XMLHttpRequest() {
    this.readyState = 0;
    this.status = 0;
    this.statusText = '';
    this.responseText = '';
    this.response = '';
    this.responseURL = '';
    this.responseType = '';
    this.withCredentials = false;
    this.timeout = 0;
    this.onreadystatechange = this.onloadstart = this.onload = this.onerror = this.onabort = this.onloadend = null;
    this.ontimeout = null;
    this._listeners = {};
    this._request = null;
    this._answerHeaders = null;
    this._id = 0;
  }
  var P = XMLHttpRequest.prototype;
  ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE'].forEach(function (name, value) {
    XMLHttpRequest[name] = P[name] = value;
  });
  listeners(P);
  function state(xhr, value) {
    xhr.readyState = value;
    fire(xhr, 'readystatechange');
  }
  function clear(xhr) {
    xhr.status = 0;
    xhr.statusText = '';
    xhr.responseText = '';
    xhr.response = xhr.responseType === '' || xhr.responseType === 'text' ? '' : null;
    xhr.responseURL = '';
    xhr._answerHeaders = null;
  }
  P.open = function (method, url, async) {
    if (arguments.length < 2)
      throw new TypeError('open needs a method and an address');
    if (async === false)
      throw new Error('InvalidAccessError: synchronous requests are not supported');
    var m = String(method), upper = m.toUpperCase();
    if (['CONNECT', 'TRACE', 'TRACK'].indexOf(upper) >= 0)
      throw new Error('SecurityError: ' + m + ' is not allowed');
    if (['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT'].indexOf(upper) >= 0)
      m = upper;
    this._id = 0;
    this._request = {method: m, url: String(url), headers: [], sent: false};
    clear(this);
    state(this, 1);
  };
  P.setRequestHeader = function (name, value) {
    if (this.readyState !== 1 || this._request.sent)
      throw new Error('InvalidStateError: the request is not open');
    name = String(name);
    value = String(value);
    if (forbidden(name))
      return;
    var h = this._request.headers;
    for (var i = 0; i < h.length; i += 2)
      if (h[i].toLowerCase() === name.toLowerCase()) {
        h[i + 1] += ', ' + value;
        return;
      }
    h.push(name, value);
  };
  P.send = function (body) {
    if (this.readyState !== 1 || this._request.sent)
      throw new Error('InvalidStateError: the request is not open');
    var r = this._request, xhr = this;
    if (r.method === 'GET' || r.method === 'HEAD' || body === undefined || body === null)
      body = undefined;
    else if (body instanceof ArrayBuffer) {
    } else if (ArrayBuffer.isView && ArrayBuffer.isView(body))
      body = body.buffer.slice(body.byteOffset, body.byteOffset + body.byteLength);
    else {
      body = String(body);
      var typed = false;
      for (var i = 0; i < r.headers.length; i += 2)
        typed = typed || r.headers[i].toLowerCase() === 'content-type';
      if (!typed)
        r.headers.push('Content-Type', 'text/plain;charset=UTF-8');
    }
    r.sent = true;
    var request = {type: 'xhr', method: r.method, url: r.url, headers: r.headers.slice(), body: body,
                   cors: true, credentials: !!this.withCredentials, responseType: String(this.responseType),
                   timeout: Math.max(0, Math.floor(Number(this.timeout) || 0))};
    this._id = start(request, function (answer) {
      if (xhr._id === request.id)
        answered(xhr, answer);
    });
    fire(this, 'loadstart');
  };
  function answered(xhr, a) {
    xhr._id = 0;
    if (a.error) {
      clear(xhr);
      state(xhr, 4);
      fire(xhr, a.error === 'timeout' ? 'timeout' : 'error');
      fire(xhr, 'loadend');
      return;
    }
    xhr.status = a.status;
    xhr.statusText = a.statusText;
    xhr.responseURL = a.url;
    // A page never reads the cookies an answer sets.
    xhr._answerHeaders = [];
    for (var i = 0; i < a.headers.length; i += 2)
      if (!/^set-cookie2?$/i.test(a.headers[i]))
        xhr._answerHeaders.push(a.headers[i], a.headers[i + 1]);
    state(xhr, 2);
    if (xhr.responseType === 'arraybuffer')
      xhr.response = a.buffer;
    else if (xhr.responseType === 'json') {
      try { xhr.response = JSON.parse(a.text); } catch (e) { xhr.response = null; }
    } else {
      xhr.responseText = a.text;
      xhr.response = a.text;
    }
    state(xhr, 3);
    state(xhr, 4);
    fire(xhr, 'load');
    fire(xhr, 'loadend');
  }
  P.abort = function () {
    if (this._id) {
      this._id = 0;
      clear(this);
      state(this, 4);
      fire(this, 'abort');
      fire(this, 'loadend');
    }
    this.readyState = 0;
  };
  P.getResponseHeader = function (name) {
    var h = this._answerHeaders, found = null;
    if (!h)
      return null;
    name = String(name).toLowerCase();
    for (var i = 0; i < h.length; i += 2)
      if (h[i].toLowerCase() === name)
        found = found === null ? h[i + 1] : found + ', ' + h[i + 1];
    return found;
  };
  P.getAllResponseHeaders = function () {
    var h = this._answerHeaders, names = [], values = {};
    if (!h)
      return '';
    for (var i = 0; i < h.length; i += 2) {
      var n = h[i].toLowerCase();
      if (values.hasOwnProperty(n))
        values[n] += ', ' + h[i + 1];
      else {
        names.push(n);
        values[n] = h[i + 1];
      }
    }
    names.sort();
    return names.map(function (n) { return n + ': ' + values[n] + '\r\n'; }).join('');
  };
  P.overrideMimeType = function () {};

  // An image loads when its src is set; crossOrigin makes it a checked
  // cross-origin load (as for a canvas), else any answer may be shown.
  function Image(width, height) {
    this.onload = this.onerror = null;
    this.crossOrigin = null;
    this.complete = true;
    this.width = width || 0;
    this.height = height || 0;
    this._src = '';
    this._id = 0;
    this._listeners = {};
  }
  listeners(Image.prototype);
  Object.defineProperty(Image.prototype, 'src', {
    configurable: true, enumerable: true,
    get: function () { return this._src; },
    set: function (value) {
      var image = this, checked = this.crossOrigin !== null && this.crossOrigin !== undefined;
      this._src = String(value);
      this.complete = false;
      var request = {type: 'image', method: 'GET', url: this._src, headers: [], cors: checked,
                     credentials: checked && String(this.crossOrigin) === 'use-credentials', responseType: ''};
      this._id = start(request, function (a) {
        if (image._id !== request.id)
          return;
        image._id = 0;
        image.complete = true;
        fire(image, !a.error && a.status >= 200 && a.status < 300 ? 'load' : 'error');
      });
    }
  });

  global.XMLHttpRequest = XMLHttpRequest;
  global.Image = Image;
})(__engineLoads, Function('return this')());
)JS";

// Plain copy of one request object from the script. LoadHook::Read fills it and the closures carry
// it through the UI and IO threads and back, since Deliver still needs id to name the request, and
// image and arrayBuffer to choose the shape of the answer.
struct Load
{
    int id = 0;
    bool image = false;
    std::string method, url;
    std::vector<std::pair<std::string, std::string>> headers;
    bool hasBody = false;
    std::string body;
    // True for an XMLHttpRequest, and for an Image just when crossOrigin is set. It asks for a
    // check; whether the target needs one is decided in CorsModeOf and CrossOriginRefusal.
    bool cors = false;
    bool credentials = false;
    bool arrayBuffer = false;
    int timeoutMs = 0; // the page's own limit; 0: none
};

// Render thread: the contexts waiting for an answer, by ticket.
struct Tickets
{
    std::mutex mutex;
    uint64_t next = 1;
    // An entry stands for a load not answered yet. Taking it out ends the load, so of the real
    // answer and the time-out, whichever reaches Deliver first wins.
    std::map<uint64_t, CefRefPtr<CefV8Context>> waiting;
};

// Built on first use and not destroyed, so tasks still running while statics are torn down can go
// on using it.
Tickets& Waiting()
{
    static auto* tickets = new Tickets;
    return *tickets;
}

// One lock covers both the number and the entry, so no two loads share a ticket. The map's
// reference keeps the context object alive until Take.
uint64_t Keep(CefRefPtr<CefV8Context> context)
{
    std::lock_guard<std::mutex> lock(Waiting().mutex);
    const uint64_t ticket = Waiting().next++;
    Waiting().waiting[ticket] = context;
    return ticket;
}

// Hands the context over and forgets it in one locked step. A second call with the same ticket,
// such as a late answer after a time-out, gets nullptr, and Deliver then does nothing.
CefRefPtr<CefV8Context> Take(uint64_t ticket)
{
    std::lock_guard<std::mutex> lock(Waiting().mutex);
    auto it = Waiting().waiting.find(ticket);
    if (it == Waiting().waiting.end())
        return nullptr;
    CefRefPtr<CefV8Context> context = std::move(it->second);
    Waiting().waiting.erase(it);
    return context;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Strips spaces and tabs from both ends. The early return covers empty and all-blank text; past it
// a non-blank character exists, so find_last_not_of must find one. For " a b " from is 1 and the
// last is 3, which gives a length of 3.
std::string Trim(const std::string& s)
{
    const size_t from = s.find_first_not_of(" \t");
    if (from == std::string::npos)
        return std::string();
    return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

// What the cross-origin rules ask of one load that goes to the network: the
// page's origin (sent as "Origin") and, for a method or header a plain form
// could not send, a preflight first.
struct CorsMode
{
    std::string origin; // empty: same origin, or not a checked load
    bool credentials = false;
    bool preflight = false;
    std::string method;
    std::vector<std::string> unsafeHeaders; // lower-cased, sorted, each once
};

bool SafelistedMethod(const std::string& method) { return method == "GET" || method == "HEAD" || method == "POST"; }

// Bytes that make a header value need a preflight. The first test catches 0 before strchr, which
// would match it to the string's terminator. The parameter is unsigned because a signed char from
// 0x80 up would be negative and count as a control character.
bool UnsafeByte(unsigned char c)
{
    return (c < 0x20 && c != '\t') || c == 0x7F || std::strchr("\"():<>?@[\\]{}", c) != nullptr;
}

// The request headers a cross-origin page may send without asking first.
bool SafelistedHeader(const std::string& name, const std::string& value)
{
    if (value.size() > 128)
        return false;
    if (name == "accept")
        return std::none_of(value.begin(), value.end(),
                            [](char c) { return UnsafeByte(static_cast<unsigned char>(c)); });
    if (name == "accept-language" || name == "content-language")
        return std::all_of(value.begin(), value.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(" *,-.;=", c) != nullptr;
        });
    if (name == "content-type") {
        if (std::any_of(value.begin(), value.end(), [](char c) { return UnsafeByte(static_cast<unsigned char>(c)); }))
            return false;
        // Only the part before the first semicolon names the type, though the check above covered
        // the whole value: "Text/Plain; charset=UTF-8" becomes "text/plain" and passes,
        // "application/json" does not. Without a semicolon substr takes it all.
        const std::string essence = Lower(Trim(value.substr(0, value.find(';'))));
        return essence == "application/x-www-form-urlencoded" || essence == "multipart/form-data" ||
               essence == "text/plain";
    }
    return false;
}

// Decides what the network path must add to a load. A mode with an empty origin means no Origin
// header and no preflight; that is the result for a load without cors, a scheme other than http
// and https, the same origin, or a target that IsCrossOriginAllowed permits.
CorsMode CorsModeOf(const Load& load, const std::string& documentUrl)
{
    CorsMode mode;
    const std::string scheme = Lower(load.url.substr(0, load.url.find(':')));
    if (!load.cors || (scheme != "http" && scheme != "https"))
        return mode;
    const std::string origin = cefstand::SerializedOrigin(documentUrl);
    if (origin == cefstand::SerializedOrigin(load.url) || cefstand::IsCrossOriginAllowed(documentUrl, load.url))
        return mode;
    mode.origin = origin;
    mode.credentials = load.credentials;
    mode.method = load.method.empty() ? std::string("GET") : load.method;
    size_t safelistedBytes = 0;
    std::vector<std::string> unsafe, safelisted;
    for (const auto& [name, value] : load.headers) {
        const std::string key = Lower(name);
        if (SafelistedHeader(key, value)) {
            safelisted.push_back(key);
            safelistedBytes += value.size();
        } else
            unsafe.push_back(key);
    }
    // Safelisted values that together pass 1024 bytes are asked for too.
    if (safelistedBytes > 1024)
        unsafe.insert(unsafe.end(), safelisted.begin(), safelisted.end());
    // unique removes neighbours only, so the sort has to come first. It also fixes the order of
    // names in Access-Control-Request-Headers.
    std::sort(unsafe.begin(), unsafe.end());
    unsafe.erase(std::unique(unsafe.begin(), unsafe.end()), unsafe.end());
    mode.unsafeHeaders = unsafe;
    // A PUT asks first even with no headers, a POST of application/json asks because of its
    // Content-Type, and a POST of text/plain goes straight out.
    mode.preflight = !SafelistedMethod(mode.method) || !unsafe.empty();
    return mode;
}

// Collects the comma-separated entries of each header that matches name, which must be given in
// lower case. Repeated headers add to one list and blank entries are dropped: "PUT, ,DELETE" gives
// PUT and DELETE. Header names are asked for with lower set because they ignore case; methods keep
// theirs.
std::vector<std::string> Tokens(const std::multimap<std::string, std::string>& headers, const std::string& name,
                                bool lower)
{
    std::vector<std::string> tokens;
    for (const auto& [key, value] : headers) {
        if (Lower(key) != name)
            continue;
        size_t from = 0;
        // After a trailing comma from equals the size; substr then gives an empty token, which is
        // skipped, and the missing next comma ends the loop. An empty value takes the same path.
        while (from <= value.size()) {
            const size_t comma = value.find(',', from);
            const std::string token =
                Trim(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (!token.empty())
                tokens.push_back(lower ? Lower(token) : token);
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    return tokens;
}

// Preflight answers the engine keeps, per origin, address and credentials
// mode, for the answer's max age (5 s when it names none, at most 2 h).
struct PreflightEntry
{
    std::chrono::steady_clock::time_point until;
    std::vector<std::string> methods, headers;
};

struct PreflightCache
{
    std::mutex mutex;
    std::map<std::string, PreflightEntry> entries;
};

// Shared by the whole process and, like the ticket table, not destroyed. An entry goes when
// CoveredByCache finds it expired, and is overwritten when Remember stores under the same key.
PreflightCache& Preflights()
{
    static auto* cache = new PreflightCache;
    return *cache;
}

// The newlines keep the parts apart. The method is not in the key: one entry serves both a PUT and
// a DELETE to the same address if its lists cover both.
std::string PreflightKey(const CorsMode& mode, const std::string& url)
{
    return mode.origin + "\n" + url + "\n" + (mode.credentials ? "include" : "omit");
}

bool Has(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Empty when the methods and headers allowed cover the load; else why not.
std::string NotCovered(const CorsMode& mode, const std::vector<std::string>& methods,
                       const std::vector<std::string>& headers)
{
    // The "*" wildcard counts only without credentials, and even then "authorization" has to be
    // named. A load with the headers authorization and x-a is refused on an answer of "*" because
    // of authorization alone.
    const bool any = !mode.credentials;
    if (!SafelistedMethod(mode.method) && !Has(methods, mode.method) && !(any && Has(methods, "*")))
        return "Method " + mode.method + " is not allowed by Access-Control-Allow-Methods in preflight response.";
    for (const std::string& name : mode.unsafeHeaders)
        if (!Has(headers, name) && !(any && Has(headers, "*") && name != "authorization"))
            return "Request header field " + name +
                   " is not allowed by Access-Control-Allow-Headers in preflight response.";
    return std::string();
}

// A hit needs an entry that has not expired and whose lists cover this load's method and headers.
// A live entry that is too narrow stays in place, and the caller sends a new preflight.
bool CoveredByCache(const CorsMode& mode, const std::string& url)
{
    std::lock_guard<std::mutex> lock(Preflights().mutex);
    auto it = Preflights().entries.find(PreflightKey(mode, url));
    if (it == Preflights().entries.end())
        return false;
    if (it->second.until <= std::chrono::steady_clock::now()) {
        Preflights().entries.erase(it);
        return false;
    }
    return NotCovered(mode, it->second.methods, it->second.headers).empty();
}

void Remember(const CorsMode& mode, const std::string& url, const std::multimap<std::string, std::string>& headers,
              std::vector<std::string> methods, std::vector<std::string> allowed)
{
    long long seconds = 5;
    for (const auto& [key, value] : headers)
        if (Lower(key) == "access-control-max-age") {
            const std::string v = Trim(value);
            // At most nine digits are converted, so atoll cannot overflow. "600" gives 600 and
            // "99999999999" is cut to 7200, while "-1" and "abc" contain a non-digit and fall back
            // to 5.
            seconds = !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })
                          ? std::min<long long>(std::atoll(v.substr(0, 9).c_str()), 7200)
                          : 5;
            break;
        }
    // With a max age of 0 the answer serves the load at hand and is not stored.
    if (seconds <= 0)
        return;
    std::lock_guard<std::mutex> lock(Preflights().mutex);
    PreflightEntry& entry = Preflights().entries[PreflightKey(mode, url)];
    entry.until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    entry.methods = std::move(methods);
    entry.headers = std::move(allowed);
}

class Released : public CefV8ArrayBufferReleaseCallback
{
public:
    // Must match the new char[] in LoadHook::Deliver, which gives the bytes away to the script's
    // ArrayBuffer.
    void ReleaseBuffer(void* buffer) override { delete[] static_cast<char*>(buffer); }
    IMPLEMENT_REFCOUNTING(Released);
};

// IO thread: one load through the client's routing. A resource handler is
// driven step by step as its callbacks continue, so the IO thread never
// waits for one (a handler may take its time, as the signing route does).
class Job : public CefCallback, public CefResourceReadCallback
{
public:
    using Done = std::function<void(cefstand::detail::Subresource)>;
    Job(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefClient> client,
        CefRefPtr<CefRequest> request, CorsMode cors, int timeoutMs, Done done)
        : browser_(browser), frame_(frame), client_(client), request_(request), cors_(std::move(cors)),
          timeoutMs_(timeoutMs), done_(std::move(done))
    {}

    // Must run on the IO thread like the steps below, since step_, body_ and the handler
    // references have no lock. Without a client there is no handler to ask, and Route goes to the
    // network.
    void Start()
    {
        requests_ = client_ ? client_->GetRequestHandler() : nullptr;
        bool disable = false;
        resources_ = requests_ ? requests_->GetResourceRequestHandler(browser_, frame_, request_, false, false,
                                                                      CefString(), disable)
                               : nullptr;
        if (resources_ && resources_->OnBeforeResourceLoad(browser_, frame_, request_, nullptr) == RV_CANCEL) {
            Fail(ERR_ABORTED);
            return;
        }
        Route();
    }

    // The handler's callbacks, from any thread: the next step runs on IO.
    void Continue() override { Post(0, true); }
    void Cancel() override { Post(0, false); }
    void Continue(int bytesRead) override { Post(bytesRead, true); }

private:
    // What the job is waiting for, so that Resume acts on a callback only while one is awaited.
    // The two reading steps differ: the callback of Read says how many bytes were put into
    // buffer_, that of ReadResponse only says to ask again.
    enum class Step
    {
        None,
        Opening,
        Reading,
        ReadingResponse,
        Done
    };

    // Posting, even from the IO thread itself, lets the running handler call return first; a
    // direct Resume could enter Read again in the middle of it. self keeps the job alive until the
    // task has run.
    void Post(int bytes, bool ok)
    {
        CefRefPtr<Job> self = this;
        CefPostTask(TID_IO, CefCreateClosureTask([self, bytes, ok] { self->Resume(bytes, ok); }));
    }

    void Resume(int bytes, bool ok)
    {
        const Step step = step_;
        // Cleared before acting, so one wait is used up by one callback; the steps below set a new
        // one if they have to wait again.
        step_ = Step::None;
        if (step == Step::None || step == Step::Done)
            return; // not waiting: a late or second call
        if (!ok) {
            handler_->Cancel();
            Fail(ERR_ABORTED);
        } else if (step == Step::Opening)
            Headers();
        else if (step == Step::Reading) {
            if (bytes <= 0) {
                Complete();
                return;
            }
            // The handler has already written into buffer_; its count is held to the buffer's
            // size, so a claim of 70000 bytes appends 65536.
            body_.append(buffer_.data(), static_cast<size_t>(std::min<int>(bytes, static_cast<int>(buffer_.size()))));
            Read();
        } else
            Read();
    }

    // Picks who answers: the client's resource handler if it has one for this request, else the
    // network. The Origin header and the preflight belong to the network branch. Headers comes
    // back here after a redirect with the new address in request_, so each hop may find a
    // different handler or end on the network.
    void Route()
    {
        handler_ = resources_ ? resources_->GetResourceHandler(browser_, frame_, request_) : nullptr;
        if (!handler_) {
            if (!cors_.origin.empty()) {
                CefRequest::HeaderMap headers;
                request_->GetHeaderMap(headers);
                headers.emplace("Origin", cors_.origin);
                request_->SetHeaderMap(headers);
                const std::string refusal = Preflight();
                if (!refusal.empty()) {
                    cefstand::detail::Subresource failed;
                    failed.error = ERR_FAILED;
                    failed.errorText = "net::ERR_FAILED";
                    failed.url = request_->GetURL().ToString();
                    // The reason travels in blocked, apart from the error: the done callback of
                    // LoadHook::Route records it, and the script sees a plain "network" error.
                    failed.blocked = refusal;
                    Finish(std::move(failed));
                    return;
                }
            }
            // A load the page gives up does not hold the network past its time-out.
            cefstand::detail::Subresource answer =
                cefstand::detail::FetchSubresource(requests_, browser_, request_, timeoutMs_);
            if (resources_ && answer.error == 0 && answer.response)
                resources_->OnResourceResponse(browser_, frame_, request_, answer.response);
            Finish(std::move(answer));
            return;
        }
        bool handle = false;
        step_ = Step::Opening;
        // Four outcomes. True with handle goes on to Headers at once; true without it leaves step_
        // at Opening until Continue or Cancel. False without handle turns to the older
        // ProcessRequest, which waits in the same step if it returns true. False with handle fails
        // the load.
        if (handler_->Open(request_, handle, this)) {
            if (handle) {
                step_ = Step::None;
                Headers();
            }
        } else if (!handle) {
            if (!handler_->ProcessRequest(request_, this)) {
                step_ = Step::None;
                handler_->Cancel();
                Fail(ERR_ABORTED);
            }
        } else {
            step_ = Step::None;
            Fail(ERR_ABORTED);
        }
    }

    // The engine asks the server first (OPTIONS, without credentials) when
    // the load needs it and no earlier answer covers it; empty when the load
    // may go, else why not.
    std::string Preflight()
    {
        std::string url = request_->GetURL().ToString();
        // A fragment is not sent to a server, and with it the cache would hold separate entries
        // for "/a#x" and "/a#y".
        url = url.substr(0, url.find('#'));
        if (!cors_.preflight || CoveredByCache(cors_, url))
            return std::string();
        CefRequest::HeaderMap headers;
        headers.emplace("Accept", "*/*");
        headers.emplace("Access-Control-Request-Method", cors_.method);
        std::string names;
        for (const std::string& name : cors_.unsafeHeaders)
            names += (names.empty() ? "" : ",") + name;
        if (!names.empty())
            headers.emplace("Access-Control-Request-Headers", names);
        headers.emplace("Origin", cors_.origin);
        CefRefPtr<CefRequest> ask = CefRequest::Create();
        ask->Set(url, "OPTIONS", nullptr, headers);
        ask->SetResourceType(request_->GetResourceType());
        ask->SetReferrer(request_->GetReferrerURL(), request_->GetReferrerPolicy());
        // No handler of the client sees it, and no credentials go with it.
        const cefstand::detail::Subresource answer =
            cefstand::detail::FetchSubresource(nullptr, browser_, ask, timeoutMs_);
        const std::string prefix = "Access to " + url + " from origin " + cors_.origin + " refused: ";
        // The checks run from the network error through the status and the origin to the allowed
        // lists, so the text names the first thing that failed.
        if (answer.error != 0)
            return prefix + "the preflight request failed (" + answer.errorText + ")";
        if (answer.status < 200 || answer.status > 299)
            return prefix + "the preflight answer does not have an ok status (" + std::to_string(answer.status) + ")";
        // cors_.origin takes the place of the page's address, which works because SerializedOrigin
        // leaves a serialized origin, or "null", unchanged. The credentials flag is that of the
        // load to come, though this request goes without any.
        const std::string refusal = cefstand::CrossOriginRefusal(cors_.origin, url, answer.headers, cors_.credentials);
        if (!refusal.empty())
            return prefix + "preflight: " + refusal;
        std::vector<std::string> methods = Tokens(answer.headers, "access-control-allow-methods", false);
        std::vector<std::string> allowed = Tokens(answer.headers, "access-control-allow-headers", true);
        const std::string uncovered = NotCovered(cors_, methods, allowed);
        if (!uncovered.empty())
            return prefix + uncovered;
        Remember(cors_, url, answer.headers, std::move(methods), std::move(allowed));
        return std::string();
    }

    void Headers()
    {
        response_ = CefResponse::Create();
        response_->SetURL(request_->GetURL());
        // Stays -1, for an unknown length, unless the handler sets it; Read then goes on until the
        // handler reports the end.
        int64_t length = -1;
        CefString redirect;
        handler_->GetResponseHeaders(response_, length, redirect);
        if (!redirect.empty()) {
            // A handler's redirect passes the routing again.
            if (++hops_ > 20) {
                // One job follows 20 redirects and fails on the next, which ends a handler that
                // keeps redirecting to itself.
                Fail(ERR_FAILED);
                return;
            }
            // Resolved against the current address, so a relative target works. request_ then
            // holds the address that Complete and Fail report.
            request_->SetURL(cefstand::detail::ResolveAddress(request_->GetURL().ToString(), redirect.ToString()));
            Route();
            return;
        }
        if (response_->GetError() != 0) {
            Fail(response_->GetError());
            return;
        }
        length_ = length;
        Read();
    }

    void Read()
    {
        // Goes round while the handler gives data at once, and leaves when it has to wait, when
        // the handler ends or when length_ bytes are there. body_ grows across calls, so a call
        // from Resume carries on where the last one stopped. With a length of 0 nothing is read.
        for (;;) {
            if (length_ >= 0 && static_cast<int64_t>(body_.size()) >= length_)
                break;
            int got = 0;
            bool more;
            if (!legacyRead_) {
                step_ = Step::Reading;
                more = handler_->Read(buffer_.data(), static_cast<int>(buffer_.size()), got, this);
                // False with -2 is the default answer of a CefResourceHandler that does not
                // implement Read. The loop starts over with ReadResponse, and legacyRead_ keeps
                // later calls on it.
                if (!more && got == -2) {
                    step_ = Step::None;
                    legacyRead_ = true; // the handler reads with ReadResponse
                    continue;
                }
            } else {
                step_ = Step::ReadingResponse;
                got = 0;
                more = handler_->ReadResponse(buffer_.data(), static_cast<int>(buffer_.size()), got, this);
            }
            // Nothing yet, but more to come: step_ stays set, so Resume accepts the callback. For
            // Reading it appends the bytes itself before calling here again; for ReadingResponse
            // the data comes with the next ReadResponse.
            if (more && got == 0)
                return; // the callback continues
            step_ = Step::None;
            if (got > 0)
                body_.append(buffer_.data(), static_cast<size_t>(got));
            // Tested after the append, so bytes that come along with a false return are kept.
            if (!more)
                break;
        }
        Complete();
    }

    // Builds the answer from what the handler gave, under the address reached after any redirects.
    // A status of 0 means the handler set none and counts as 200; otherwise an Image would fire
    // its error event, as the script wants 200 to 299.
    void Complete()
    {
        const int status = response_->GetStatus() ? response_->GetStatus() : 200;
        cefstand::detail::Subresource answer =
            cefstand::detail::AnswerOf(response_, status, std::move(body_), request_->GetURL().ToString());
        if (resources_)
            resources_->OnResourceResponse(browser_, frame_, request_, response_);
        Finish(std::move(answer));
    }

    void Fail(int error)
    {
        cefstand::detail::Subresource failed;
        failed.error = error;
        failed.errorText = "net::ERR_FAILED";
        failed.url = request_->GetURL().ToString();
        Finish(std::move(failed));
    }

    void Finish(cefstand::detail::Subresource answer)
    {
        step_ = Step::Done;
        // The callback is moved out first and run last, so done runs at most once and finds the
        // job already closed. With step_ at Done a later Continue or Cancel returns early in
        // Resume, which matters because handler_ is null by then.
        Done done = std::move(done_);
        done_ = nullptr;
        // The handler holds this as its callback: both let go here.
        handler_ = nullptr;
        resources_ = nullptr;
        requests_ = nullptr;
        if (done)
            done(std::move(answer));
    }

    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefFrame> frame_;
    CefRefPtr<CefClient> client_;
    CefRefPtr<CefRequest> request_;
    const CorsMode cors_;
    const int timeoutMs_;
    Done done_;
    CefRefPtr<CefRequestHandler> requests_;
    CefRefPtr<CefResourceRequestHandler> resources_;
    CefRefPtr<CefResourceHandler> handler_;
    CefRefPtr<CefResponse> response_;
    Step step_ = Step::None;
    int hops_ = 0;
    bool legacyRead_ = false;
    int64_t length_ = -1;
    // One buffer for all reads. It must not move or shrink while a read is pending, since the
    // handler may fill it after its Read has returned.
    std::vector<char> buffer_ = std::vector<char>(65536);
    std::string body_;
    IMPLEMENT_REFCOUNTING(Job);
};

// The native side of one context's loads: __engineLoads.send and .report.
class LoadHook : public CefV8Handler
{
public:
    // The browser's number and the main-frame flag are read once here, so events can be recorded
    // later from other threads without asking the frame or browser again.
    LoadHook(CefRefPtr<CefFrame> frame, CefRefPtr<CefBrowser> browser, CefRefPtr<CefClient> client,
             std::string documentUrl)
        : frame_(frame), browser_(browser), client_(client), documentUrl_(std::move(documentUrl)),
          browserId_(browser ? browser->GetIdentifier() : 0), main_(frame && frame->IsMain())
    {}

    // Serves both native functions and tells them apart by name; a name other than report is
    // treated as send. Returning true with exception set makes the script's call throw.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override
    {
        retval = CefV8Value::CreateUndefined();
        if (name.ToString() == "report") {
            Report(!arguments.empty() && arguments[0]->IsString() ? arguments[0]->GetStringValue().ToString()
                                                                  : std::string());
            return true;
        }
        if (arguments.empty() || !arguments[0]->IsObject()) {
            exception = CefString("send needs a request");
            return true;
        }
        Send(Read(arguments[0]));
        return true;
    }

private:
    // Copies the script's request field by field. The helpers check types, so a missing or
    // mistyped property gives "" or false; an Image request, which has no timeout or body,
    // therefore needs no case of its own.
    Load Read(CefRefPtr<CefV8Value> request) const
    {
        auto text = [&](const char* key) {
            CefRefPtr<CefV8Value> v = request->GetValue(key);
            return v && v->IsString() ? v->GetStringValue().ToString() : std::string();
        };
        auto flag = [&](const char* key) {
            CefRefPtr<CefV8Value> v = request->GetValue(key);
            return v && v->IsBool() && v->GetBoolValue();
        };
        Load load;
        CefRefPtr<CefV8Value> id = request->GetValue("id");
        load.id = id ? id->GetIntValue() : 0;
        CefRefPtr<CefV8Value> timeout = request->GetValue("timeout");
        load.timeoutMs = timeout && timeout->IsInt() ? std::max(0, timeout->GetIntValue()) : 0;
        load.image = text("type") == "image";
        load.method = text("method");
        const std::string url = text("url");
        // An XMLHttpRequest to "" asks for the document itself; an image of "" has nothing to load.
        load.url = url.empty() ? (load.image ? std::string() : documentUrl_)
                               : cefstand::detail::ResolveAddress(documentUrl_, url);
        load.cors = flag("cors");
        load.credentials = flag("credentials");
        load.arrayBuffer = text("responseType") == "arraybuffer";
        if (CefRefPtr<CefV8Value> headers = request->GetValue("headers"); headers && headers->IsArray()) {
            const int n = headers->GetArrayLength();
            // Names and values take turns in the array; the test on i + 1 leaves out a last name
            // without a value.
            for (int i = 0; i + 1 < n; i += 2) {
                CefRefPtr<CefV8Value> key = headers->GetValue(i), value = headers->GetValue(i + 1);
                load.headers.emplace_back(key ? key->GetStringValue().ToString() : std::string(),
                                          value ? value->GetStringValue().ToString() : std::string());
            }
        }
        CefRefPtr<CefV8Value> body = request->GetValue("body");
        // hasBody is kept apart from the bytes so that an empty body still becomes post data in
        // Route. The script passes undefined for no body, which matches neither test.
        if (body && body->IsString()) {
            load.hasBody = true;
            load.body = body->GetStringValue().ToString();
        } else if (body && body->IsArrayBuffer()) {
            load.hasBody = true;
            const auto* bytes = static_cast<const char*>(body->GetArrayBufferData());
            const size_t size = body->GetArrayBufferByteLength();
            if (bytes)
                load.body.assign(bytes, size);
        }
        return load;
    }

    // Render thread.
    void Send(Load load)
    {
        // Send runs inside the script's call to native.send, so the current context is the page's.
        // Later tasks have no such context, which is why this one is kept under a ticket.
        CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
        if (!context)
            return;
        const uint64_t ticket = Keep(context);
        CefRefPtr<LoadHook> self = this;
        if (!CefPostTask(TID_UI, CefCreateClosureTask([self, ticket, load] { self->Route(ticket, load); }))) {
            Take(ticket);
            return;
        }
        // The page's limit: the load is given up, and its answer, when one comes, dropped.
        if (load.timeoutMs > 0) {
            // An answer prepared now that competes with the real one for the ticket. With a limit
            // of 500 ms and an answer after 800, this one takes the ticket and the later Deliver
            // finds none; with an answer after 300, this task finds none.
            cefstand::detail::Subresource late;
            late.error = ERR_TIMED_OUT;
            late.errorText = "net::ERR_TIMED_OUT";
            CefPostDelayedTask(TID_RENDERER, CefCreateClosureTask([self, ticket, load, late] {
                                   self->Deliver(ticket, load, late, std::string());
                               }),
                               load.timeoutMs);
        }
    }

    // UI thread: the request as the engine makes it for the frame.
    void Route(uint64_t ticket, const Load& load)
    {
        CefRefPtr<LoadHook> self = this;
        // Such a load is still answered, on the usual path, so the script can fire its error
        // event. The address is empty for an Image whose src is "".
        if (!frame_ || !frame_->IsValid() || load.url.empty()) {
            Answer(ticket, load, NotSent(), std::string());
            return;
        }
        CefRefPtr<CefFrame> main = browser_ ? browser_->GetMainFrame() : nullptr;
        // The first party for cookies is the top document, not the frame that loads; without a
        // main frame the document's own address is used.
        const std::string firstParty = main ? main->GetURL().ToString() : documentUrl_;
        CefRequest::HeaderMap headers;
        for (const auto& [name, value] : load.headers)
            headers.emplace(name, value);
        CefRefPtr<CefPostData> post;
        if (load.hasBody) {
            post = CefPostData::Create();
            CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
            element->SetToBytes(load.body.size(), load.body.data());
            post->AddElement(element);
        }
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->Set(load.url, load.method.empty() ? std::string("GET") : load.method, post, headers);
        request->SetResourceType(load.image ? RT_IMAGE : RT_XHR);
        request->SetReferrer(documentUrl_.substr(0, documentUrl_.find('#')), 0);
        request->SetFirstPartyForCookies(firstParty);
        CorsMode cors = CorsModeOf(load, documentUrl_);
        // The closure keeps the hook and the request alive for the IO thread. In the callback a
        // preflight refusal arrives in blocked with error set, so the header check is skipped and
        // that reason stands. An answer without error is checked against its own address,
        // answer.url, and only if the load asked for cors.
        auto fetch = [self, ticket, load, request, cors] {
            CefRefPtr<Job> job = new Job(self->browser_, self->frame_, self->client_, request, cors, load.timeoutMs,
                                         [self, ticket, load](cefstand::detail::Subresource answer) {
                                             std::string refusal = answer.blocked;
                                             if (answer.error == 0 && load.cors)
                                                 refusal = cefstand::CrossOriginRefusal(
                                                     self->documentUrl_, answer.url, answer.headers, load.credentials);
                                             self->Answer(ticket, load, answer, refusal);
                                         });
            job->Start();
        };
        if (!CefPostTask(TID_IO, CefCreateClosureTask(fetch)))
            Answer(ticket, load, NotSent(), std::string());
    }

    // Runs on the UI thread for a load that was not sent and on the IO thread for one that a Job
    // finished. The reason for a refusal goes into a recorded event; the page itself learns only
    // that the load failed.
    void Answer(uint64_t ticket, const Load& load, const cefstand::detail::Subresource& answer,
                const std::string& refusal)
    {
        if (!refusal.empty()) {
            PageEvent e;
            e.kind = "blocked";
            e.browser = browserId_;
            e.mainFrame = main_;
            e.url = load.url;
            e.text = refusal;
            RecordEvent(e);
        }
        CefRefPtr<LoadHook> self = this;
        CefPostTask(TID_RENDERER, CefCreateClosureTask([self, ticket, load, answer, refusal] {
                        self->Deliver(ticket, load, answer, refusal);
                    }));
    }

    // Render thread: the page's script gets the answer (a refused one as a failure).
    void Deliver(uint64_t ticket, const Load& load, const cefstand::detail::Subresource& answer,
                 const std::string& refusal)
    {
        // The ticket is used up before the context is checked, so a page that has gone leaves no
        // entry behind. Once Enter succeeds, Exit below must be reached, so nothing in between may
        // return.
        CefRefPtr<CefV8Context> context = Take(ticket);
        if (!context || !context->IsValid() || !context->Enter())
            return;
        {
            CefRefPtr<CefV8Value> global = context->GetGlobal();
            CefRefPtr<CefV8Value> loads = global ? global->GetValue("__engineLoads") : nullptr;
            CefRefPtr<CefV8Value> done = loads && loads->IsObject() ? loads->GetValue("done") : nullptr;
            if (done && done->IsFunction()) {
                // The script gets one word: a time-out keeps its own, other errors give "network"
                // and a refused answer "refused", while "" counts as false there and means
                // success. A failed load gets none of the fields below, so a refused answer's
                // status, headers and body do not reach the page.
                const bool failed = answer.error != 0 || !refusal.empty();
                CefRefPtr<CefV8Value> a = CefV8Value::CreateObject();
                a->SetValue("error",
                            CefV8Value::CreateString(answer.error == ERR_TIMED_OUT ? "timeout"
                                                     : answer.error                ? "network"
                                                     : failed                      ? "refused"
                                                                                   : ""),
                            V8_PROPERTY_ATTRIBUTE_NONE);
                if (!failed) {
                    a->SetValue("status", CefV8Value::CreateInt(answer.status), V8_PROPERTY_ATTRIBUTE_NONE);
                    a->SetValue("statusText", CefV8Value::CreateString(answer.statusText), V8_PROPERTY_ATTRIBUTE_NONE);
                    a->SetValue("url", CefV8Value::CreateString(answer.url), V8_PROPERTY_ATTRIBUTE_NONE);
                    // A flat array of names and values in turn, as the script's loops in steps of
                    // two expect. Repeated headers stay separate pairs, and the script joins them
                    // when asked.
                    CefRefPtr<CefV8Value> headers = CefV8Value::CreateArray(0);
                    int i = 0;
                    for (const auto& [name, value] : answer.headers) {
                        headers->SetValue(i++, CefV8Value::CreateString(name));
                        headers->SetValue(i++, CefV8Value::CreateString(value));
                    }
                    a->SetValue("headers", headers, V8_PROPERTY_ATTRIBUTE_NONE);
                    if (load.arrayBuffer) {
                        // At least one byte is allocated, so an empty body still has a buffer to
                        // hand over. Released frees it later.
                        char* bytes = new char[std::max<size_t>(answer.body.size(), 1)];
                        std::memcpy(bytes, answer.body.data(), answer.body.size());
                        a->SetValue("buffer", CefV8Value::CreateArrayBuffer(bytes, answer.body.size(), new Released()),
                                    V8_PROPERTY_ATTRIBUTE_NONE);
                    } else if (!load.image)
                        a->SetValue("text", CefV8Value::CreateString(answer.body), V8_PROPERTY_ATTRIBUTE_NONE);
                }
                // Uses the script's request number, not the ticket. Handlers of the page that
                // throw are caught by call in the script, so an exception left here comes from
                // elsewhere in it; it is recorded and cleared.
                done->ExecuteFunctionWithContext(context, loads, {CefV8Value::CreateInt(load.id), a});
                if (done->HasException()) {
                    Report("error: " + done->GetException()->GetMessage().ToString());
                    done->ClearException();
                }
            }
        }
        context->Exit();
    }

    void Report(const std::string& text) const
    {
        PageEvent e;
        e.kind = "report";
        e.browser = browserId_;
        e.mainFrame = main_;
        e.url = documentUrl_;
        e.text = text;
        RecordEvent(e);
    }

    CefRefPtr<CefFrame> frame_;
    CefRefPtr<CefBrowser> browser_;
    CefRefPtr<CefClient> client_;
    const std::string documentUrl_;
    const int browserId_;
    const bool main_;
    IMPLEMENT_REFCOUNTING(LoadHook);
};

std::string DefaultPort(const std::string& scheme)
{
    return scheme == "https" || scheme == "wss" ? "443" : scheme == "http" || scheme == "ws" ? "80" : "";
}

} // namespace

namespace cefstand {

std::string SerializedOrigin(const std::string& url)
{
    const size_t p = url.find("://");
    if (p == std::string::npos || p == 0)
        return "null";
    const std::string scheme = Lower(url.substr(0, p));
    const size_t end = url.find_first_of("/?#", p + 3);
    std::string authority = url.substr(p + 3, end == std::string::npos ? std::string::npos : end - p - 3);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    std::string port;
    const size_t colon = authority.rfind(':');
    // A colon marks a port only if no ']' follows it. In "[::1]:80" the last colon is at 5 and the
    // port is "80"; in "[::1]" it is at 2, inside the brackets, and the host stays whole.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        port = authority.substr(colon + 1);
        authority.resize(colon);
    }
    if (authority.empty())
        return "null";
    std::string origin = scheme + "://" + Lower(authority);
    if (!port.empty() && port != DefaultPort(scheme))
        origin += ":" + port;
    return origin;
}

// Returns an empty string if the page may read the answer, else the reason as text. Job::Preflight
// applies it to the OPTIONS answer and LoadHook::Route to the answer itself. With credentials "*"
// is not enough: the exact origin is needed, and Access-Control-Allow-Credentials must be "true".
std::string CrossOriginRefusal(const std::string& pageUrl, const std::string& targetUrl,
                               const std::multimap<std::string, std::string>& headers, bool credentials)
{
    // data: answers carry no origin of their own to protect.
    if (IsCrossOriginAllowed(pageUrl, targetUrl) || Lower(targetUrl.substr(0, 5)) == "data:")
        return std::string();
    const std::string origin = SerializedOrigin(pageUrl);
    std::vector<std::string> allowed;
    std::string allowCredentials;
    for (const auto& [name, value] : headers) {
        // Names are folded but values are not, so "True" does not allow credentials. Each
        // Allow-Origin value is collected because more than one is refused; for Allow-Credentials
        // the first non-empty value counts.
        const std::string key = Lower(name);
        if (key == "access-control-allow-origin")
            allowed.push_back(Trim(value));
        else if (key == "access-control-allow-credentials" && allowCredentials.empty())
            allowCredentials = Trim(value);
    }
    const std::string prefix = "Reading " + targetUrl + " from origin " + origin + " refused: ";
    if (allowed.empty())
        return prefix + "the answer has no Access-Control-Allow-Origin header";
    if (allowed.size() > 1 || allowed.front().find(',') != std::string::npos)
        return prefix + "Access-Control-Allow-Origin has more than one value";
    const std::string& value = allowed.front();
    if (value == "*") {
        if (credentials)
            return prefix + "Access-Control-Allow-Origin is '*' and the request carries credentials";
        return std::string();
    }
    // Compared byte for byte with the serialized origin, so a value with a trailing slash or a
    // spelled-out default port does not match.
    if (value != origin)
        return prefix + "Access-Control-Allow-Origin '" + value + "' is not the page's origin";
    if (credentials && allowCredentials != "true")
        return prefix + "Access-Control-Allow-Credentials is not 'true' and the request carries credentials";
    return std::string();
}

namespace detail {

// Turns a CefResponse into the Subresource form that Deliver works with. status comes in
// separately because Job::Complete may have put 200 in place of 0. A null response leaves just
// status, address and body.
Subresource AnswerOf(CefRefPtr<CefResponse> response, int status, std::string body, const std::string& url)
{
    Subresource answer;
    answer.status = status;
    answer.url = url;
    answer.body = std::move(body);
    answer.response = response;
    if (!response)
        return answer;
    answer.statusText = response->GetStatusText().ToString();
    CefResponse::HeaderMap map;
    response->GetHeaderMap(map);
    for (const auto& [name, value] : map)
        answer.headers.emplace(name.ToString(), value.ToString());
    // A handler may name its type without the header.
    const std::string mime = response->GetMimeType().ToString();
    // Added only when the handler set no such header, so there is no second one. Type text/html
    // with charset utf-8 gives "text/html; charset=utf-8"; without a charset the type stands
    // alone.
    if (!mime.empty() && response->GetHeaderByName("Content-Type").empty()) {
        const std::string charset = response->GetCharset().ToString();
        answer.headers.emplace("Content-Type", charset.empty() ? mime : mime + "; charset=" + charset);
    }
    return answer;
}

// Equips one context: the native functions first, then the script that wraps them. The order
// matters because kPrelude ends by reading __engineLoads by name, so the object has to be on the
// global before Eval.
void InstallPageLoads(CefRefPtr<CefV8Context> context, CefRefPtr<CefFrame> frame, CefRefPtr<CefBrowser> browser,
                      CefRefPtr<CefClient> client, const std::string& documentUrl)
{
    if (!context || !context->Enter())
        return;
    CefRefPtr<LoadHook> hook = new LoadHook(frame, browser, client, documentUrl);
    CefRefPtr<CefV8Value> loads = CefV8Value::CreateObject();
    for (const char* name : {"send", "report"})
        loads->SetValue(name, CefV8Value::CreateFunction(name, hook.get()), V8_PROPERTY_ATTRIBUTE_NONE);
    // The attributes stop the name from being reassigned, deleted or listed; Deliver looks it up
    // again for each answer. They apply to the name, so the script can still add done to the
    // object.
    context->GetGlobal()->SetValue("__engineLoads", loads,
                                   static_cast<cef_v8_propertyattribute_t>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                                                           V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                                                           V8_PROPERTY_ATTRIBUTE_DONTDELETE));
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    // The script assigns XMLHttpRequest and Image in its last lines, so if it throws earlier the
    // context gets neither from it. The failure is recorded as an event and not passed to the
    // caller.
    if (!context->Eval(CefString(kPrelude), CefString("engine:loads"), 1, result, exception)) {
        PageEvent e;
        e.kind = "report";
        e.browser = browser ? browser->GetIdentifier() : 0;
        e.mainFrame = frame && frame->IsMain();
        e.url = documentUrl;
        e.text = "error: " + (exception ? exception->GetMessage().ToString() : std::string());
        RecordEvent(e);
    }
    context->Exit();
}

} // namespace detail
} // namespace cefstand
