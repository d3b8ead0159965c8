// The page's own loads in the running engine: XMLHttpRequest and Image go
// through the handler's routing to real python3 peers on loopback, and a
// cross-origin answer is read only as a browser lets it be read, so pages
// show what the CORS proxy is for.
#include "BrowserTestSupport.h"
#include "StaticServer.h"

#include "browser/CefOrigin.h"
#include "browser/Xhr.h"
#include "glasview/BrowserHandler.h"
#include "glasview/SigningQueue.h"

#include "Foundation/Config.h"
#include "Network/Base64.h"
#include "Network/CookiesManager.h"
#include "Signing/SigningTestSupport.h"
#include "Utils/CUtils.h"
#include "os/Windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

using cefstand::PageEvent;
using cefstand::ScriptedListener;
using kvtest::CorsPeer;
using kvtest::Event;

namespace {

// Script helpers every fixture page starts with.
const char* const kHelpers = "function report(t) { __engineTest.report(String(t)); }"
                             "function get(url, done) {"
                             "  var x = new XMLHttpRequest(); x.open('GET', url);"
                             "  x.onload = function () { done('load', x); };"
                             "  x.onerror = function () { done('error', x); };"
                             "  x.send(); }"
                             "function image(url, cross, done) {"
                             "  var i = new Image(); if (cross) i.crossOrigin = cross;"
                             "  i.onload = function () { done('load'); }; i.onerror = function () { done('error'); };"
                             "  i.src = url; }";

// Pages here are given as script only, and the helpers are put before it. Tests judge a load from
// three sides: the page's report, the log's "blocked" events, and what the peer says it heard.
class PageLoads : public kvtest::ServedPagesTest
{
protected:
    PageLoads() : ServedPagesTest("tok-9") {}

    void Page(const std::string& name, const std::string& script)
    {
        // The script runs in the head before the body exists, so it may start loads but has no
        // body element to work on yet.
        kvtest::WriteFile(pages_ / name, "<html><head><script>" + std::string(kHelpers) + script +
                                             "</script></head><body></body></html>");
    }

    // Goes to another page in the same browser and leaves the event log alone. A test that counts
    // blocked loads of the new page has to clear the log first.
    void Navigate(const std::string& page)
    {
        listener_.Control()->Navigate(CefString(server_->Url("/" + page)).ToString16(), std::string(),
                                      std::u16string());
    }

    // The first report of the page; every event on a time-out.
    std::string Report(const std::string& page, int timeoutMs = 20000)
    {
        return ReportAt(server_->Url("/" + page), timeoutMs);
    }
    std::string ReportAt(const std::string& url, int timeoutMs = 20000)
    {
        // As in the other fixture, the wait only tells that a match exists, and the log is then
        // searched from its start for the first one.
        auto test = Event("report", url);
        if (!cefstand::WaitForPageEvent(test, timeoutMs)) {
            for (auto& e : cefstand::PageEvents())
                ADD_FAILURE() << e.kind << " " << e.url.substr(0, 60) << " " << e.text;
            // A text that no page reports, so the comparison in the test fails visibly rather than
            // matching an empty report.
            return "<no report>";
        }
        for (auto& e : cefstand::PageEvents())
            if (test(e))
                return e.text;
        return "<no report>";
    }

    // The refused addresses in the order of the log, counted from its last clearing. A load that
    // failed for another reason, such as a closed port, is not among them.
    std::vector<std::string> Blocked() const
    {
        std::vector<std::string> urls;
        for (auto& e : cefstand::PageEvents())
            if (e.kind == "blocked")
                urls.push_back(e.url);
        return urls;
    }

    // The server's address without a path or a closing slash, which is the form an Origin header
    // and an access-control value have.
    std::string Origin() const { return server_->Url(""); }

    // A folder apart from pages_, for a second server. That server has another port and is
    // therefore another origin for the page.
    kvtest::TempDir data_;
};

} // namespace

// The rule is called directly here, without a browser: first a table of answers, then the
// whitelist, then the way an origin is written.
TEST(CrossOriginRule, AnswersAreReadableAsABrowserLetsThemBeRead)
{
    using Headers = std::multimap<std::string, std::string>;
    const std::string page = "http://app.test:8080/index.html";
    struct Row
    {
        std::string target;
        Headers headers;
        // Whether the load carries credentials. With them "*" is not enough: the answer must name
        // the origin and also send allow-credentials with the value true.
        bool credentials;
        bool readable;
    };
    const std::vector<Row> rows = {
        {"http://app.test:8080/data.json", {}, true, true},    // same origin
        {"HTTP://APP.test:8080/other", {}, false, true},       // same origin, other spelling
        {"http://app.test:8081/data.json", {}, false, false},  // other port
        {"https://app.test:8080/data.json", {}, false, false}, // other scheme
        {"http://api.test/x", {}, false, false},               // no header
        {"http://api.test/x", {{"Access-Control-Allow-Origin", "*"}}, false, true},
        {"http://api.test/x", {{"access-control-allow-origin", "*"}}, true, false},
        {"http://api.test/x", {{"ACCESS-CONTROL-ALLOW-ORIGIN", " http://app.test:8080 "}}, false, true},
        {"http://api.test/x", {{"Access-Control-Allow-Origin", "http://app.test:8080/"}}, false, false},
        {"http://api.test/x", {{"Access-Control-Allow-Origin", "http://app.test"}}, false, false},
        {"http://api.test/x", {{"Access-Control-Allow-Origin", "http://app.test:8080"}}, true, false},
        {"http://api.test/x",
         {{"Access-Control-Allow-Origin", "http://app.test:8080"}, {"Access-Control-Allow-Credentials", "false"}},
         true,
         false},
        {"http://api.test/x",
         {{"Access-Control-Allow-Origin", "http://app.test:8080"}, {"access-control-allow-credentials", "true"}},
         true,
         true},
        // The server's value and another one: a browser reads neither.
        {"http://api.test/x",
         {{"Access-Control-Allow-Origin", "*"}, {"access-control-allow-origin", "http://app.test:8080"}},
         false,
         false},
        {"http://api.test/x", {{"Access-Control-Allow-Origin", "http://app.test:8080, *"}}, false, false},
        {"data:text/plain,hello", {}, true, true},
    };
    for (const Row& row : rows) {
        // An empty result means that the page may read the answer; otherwise it is the reason for
        // the refusal, which is printed when a row fails.
        const std::string refusal = cefstand::CrossOriginRefusal(page, row.target, row.headers, row.credentials);
        EXPECT_EQ(refusal.empty(), row.readable) << row.target << " " << row.credentials << " " << refusal;
    }
    // The whitelist opens a target to the source origin only.
    ASSERT_TRUE(CefAddCrossOriginWhitelistEntry("http://app.test:8080", "http", "api.test", false));
    // The entry lets the page read an answer without any access-control header, even with
    // credentials. It does not hold for a page on port 9, nor for sub.api.test, as the last
    // argument false leaves subdomains out.
    EXPECT_EQ(cefstand::CrossOriginRefusal(page, "http://api.test/x", {}, true), "");
    EXPECT_NE(cefstand::CrossOriginRefusal("http://app.test:9/", "http://api.test/x", {}, false), "");
    EXPECT_NE(cefstand::CrossOriginRefusal(page, "http://sub.api.test/x", {}, false), "");
    // The whitelist belongs to the whole process, so the entry is taken out again before other
    // tests run. The next line shows that the refusal is back.
    EXPECT_TRUE(CefRemoveCrossOriginWhitelistEntry("http://app.test:8080", "http", "api.test", false));
    EXPECT_NE(cefstand::CrossOriginRefusal(page, "http://api.test/x", {}, false), "");

    // Scheme and host go to lower case, and the user name, path and query are dropped. Port 80 is
    // the default of http and goes too, while 8443 and 81 below stay. A data address has no origin
    // of its own and gives "null".
    EXPECT_EQ(cefstand::SerializedOrigin("HTTP://User@Example.TEST:80/a?b"), "http://example.test");
    EXPECT_EQ(cefstand::SerializedOrigin("https://a:443/"), "https://a");
    EXPECT_EQ(cefstand::SerializedOrigin("https://a:8443#x"), "https://a:8443");
    EXPECT_EQ(cefstand::SerializedOrigin("http://[::1]:81/"), "http://[::1]:81");
    EXPECT_EQ(cefstand::SerializedOrigin("client://setting/offline"), "client://setting");
    EXPECT_EQ(cefstand::SerializedOrigin("data:text/html,x"), "null");
}

TEST_F(PageLoads, SameOriginLoadsAreReadWithTheirStatusHeadersAndStates)
{
    kvtest::WriteFile(pages_ / "data.json", "{\"name\": \"P\\u0159\\u00edli\\u0161\"}");
    // The first state is pushed before the handler is set and before open, which gives 0; open
    // then gives 1 and the answer 2, 3 and 4. The three loads are nested, so their order is fixed
    // and one report can hold them all.
    Page("same.html",
         "var states = [], x = new XMLHttpRequest(); states.push(x.readyState);"
         "x.onreadystatechange = function () { states.push(x.readyState); };"
         "x.open('GET', 'data.json?q=1');"
         "x.setRequestHeader('X-Test', 'a'); x.setRequestHeader('x-test', 'b');"
         "x.setRequestHeader('Referer', 'http://elsewhere.test/');"
         "x.onload = function () {"
         "  var first = [states.join(','), x.status, x.statusText, x.getResponseHeader('CONTENT-TYPE'),"
         "               x.responseURL, JSON.parse(x.responseText).name, String(x.getResponseHeader('X-None')),"
         "               /content-type: application\\/json\\r\\n/.test(x.getAllResponseHeaders())].join('|');"
         "  get('missing.json', function (how, y) {"
         "    get('http://127.0.0.1:9/closed', function (how2, z) {"
         "      report(first + '#' + how + ' ' + y.status + '#' + how2 + ' ' + z.status + ' ' + z.readyState +"
         "             ' [' + z.getAllResponseHeaders() + ']');"
         "    });"
         "  });"
         "};"
         "x.send();");
    Start("same.html");
    // The marks # part the three loads. A 404 is still an answer and ends in load with its status;
    // a closed port gives error, status 0, state 4 and no headers.
    EXPECT_EQ(Report("same.html"), "0,1,2,3,4|200|OK|application/json|" + server_->Url("/data.json?q=1") +
                                       "|P\xC5\x99\xC3\xADli\xC5\xA1|null|true#load 404#error 0 4 []");
    // Same-origin and unanswered loads are never refused by the cross-origin rule.
    EXPECT_TRUE(Blocked().empty());
    // The server's own record shows what was sent. X-Test and x-test were set one after the other
    // and arrive as one header with both values, "a, b".
    const auto seen = server_->RequestsTo("/data.json");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"].asString(), "GET");
    EXPECT_EQ(seen[0]["headers"]["x-test"].asString(), "a, b");
    // The engine's referrer, not the page's.
    EXPECT_EQ(seen[0]["headers"]["referer"].asString(), server_->Url("/same.html"));
}

TEST_F(PageLoads, HeaderNamesReachTheLibraryAsTheServerSentThem)
{
    kvtest::TempDir raw;
    // This peer sends the prepared bytes as they are, so the test decides the letters of every
    // header name, which an ordinary server would choose itself.
    kvtest::RawPeer peer(raw.path());
    ASSERT_TRUE(peer.running());
    // The page is built first because its size goes into the content-length header below.
    const std::string page = std::string("<html><head><script>") + kHelpers +
                             "get('/moved', function (how, x) {"
                             "  report([how, x.status, x.getResponseHeader('Content-Type'),"
                             "          x.getResponseHeader('X-THING'), JSON.parse(x.responseText).n,"
                             "          x.getResponseHeader('Set-Cookie'),"
                             "          /content-type: application\\/json\\r\\n(.*\\r\\n)*x-thing: "
                             "v\\r\\n/.test(x.getAllResponseHeaders()) &&"
                             "          !/cookie/i.test(x.getAllResponseHeaders())].join('|'));"
                             "});</script></head><body></body></html>";
    // Every name in lower case or in capitals: the client finds each all the same.
    peer.Raw("page", "HTTP/1.1 200 OK\r\ncontent-type: text/html; charset=utf-8\r\nset-cookie: c=3\r\n"
                     "Set-Cookie: a=1\r\nSET-COOKIE: d=4\r\nSet-Cookie: b=2\r\ncontent-length: " +
                         std::to_string(page.size()) + "\r\nconnection: close\r\n\r\n" + page);
    // The redirect also has its header name in lower case. If location were not recognised, the
    // load would end here with 302 and /data would not be asked for.
    peer.Raw("moved", "HTTP/1.1 302 Found\r\nlocation: /data\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
    // The body {"n":1} is 7 bytes long, as the header says. The cookie in this answer is there to
    // show that scripts cannot read it.
    peer.Raw("data", "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\nx-thing: v\r\nset-cookie: e=5\r\n"
                     "CONTENT-LENGTH: 7\r\nconnection: close\r\n\r\n{\"n\":1}");
    // The page comes from the raw peer and not from the fixture's server, so the start address is
    // set on the listener and the browser is started by hand.
    listener_.SetDefaultText("GetStartUrl", peer.Url("/page"));
    run_ = std::make_unique<kvtest::BrowserRun>(listener_);
    // The empty field near the end is the Set-Cookie value: getResponseHeader gives null, and join
    // writes null as nothing. The closing true says that the header list has both other headers
    // and no cookie line.
    EXPECT_EQ(ReportAt(peer.Url("/page")), "load|200|application/json|v|1||true");
    // Only the lines named exactly "Set-Cookie" count, in the order they came.
    ASSERT_EQ(listener_.Count("OnResponseCookies"), 1u);
    EXPECT_EQ(listener_.CallsOf("OnResponseCookies")[0].args[0], peer.Url("/page"));
    // The page's answer has four cookie lines in three spellings. c=3 and d=4 are left out for
    // their letters, and a=1 and b=2 stay in their order.
    EXPECT_EQ(listener_.CallsOf("OnResponseCookies")[0].args[1], "a=1\nb=2");
    EXPECT_EQ(peer.RequestLines(), (std::vector<std::string>{"GET /page", "GET /moved", "GET /data"}));
}

namespace {

// One line per request a peer heard: what the cross-origin rules decide on.
std::vector<std::string> CorsView(const std::vector<Json::Value>& requests)
{
    std::vector<std::string> lines;
    for (const Json::Value& r : requests) {
        // Names are keyed in lower case, so the spelling of a client makes no difference to the
        // comparison. If a header came twice, the later value would stand.
        std::map<std::string, std::string> h;
        for (const Json::Value& line : r["headers"])
            h[CUtils::ToLowerCase(line[0].asString())] = line[1].asString();
        std::string text = r["method"].asString() + " " + r["path"].asString();
        // A missing header is written as "-", which keeps it apart from one that was sent empty.
        // Of the token only its presence is noted, not its value.
        for (const char* name : {"access-control-request-method", "access-control-request-headers", "origin"})
            text += std::string(" ") + name + "=" + (h.count(name) ? h[name] : "-");
        text += h.count("x-korvel-access-token") ? " token" : " no-token";
        lines.push_back(text);
    }
    return lines;
}

// chromium-headless-shell with a fresh profile; the page's report is the
// body text after "REPORT:".
// With virtual time the page's loads end before the page is dumped; a page
// whose timers must run in real time holds its load event itself instead.
std::string ChromiumReport(const std::string& url, const std::string& profile, bool virtualTime = true)
{
    // The timeout program ends a browser that hangs after 60 seconds. Its exit code is then not 0,
    // and the failure text below is returned.
    std::vector<std::string> argv = {"timeout",
                                     "60",
                                     "chromium-headless-shell",
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile,
                                     "--dump-dom",
                                     url};
    // The last two arguments are --dump-dom and the address, so the option goes in just before
    // them and the address stays last.
    if (virtualTime)
        argv.insert(argv.end() - 2, "--virtual-time-budget=10000");
    // Chromium does not start as root with its sandbox on. Position 3 is the first place after
    // "timeout", "60" and the program name.
    if (geteuid() == 0)
        argv.insert(argv.begin() + 3, "--no-sandbox");
    const kvtest::ProcessResult r = kvtest::Run(argv);
    // The dumped page also holds the script, whose source contains the same mark. The body comes
    // later in the document, so the last occurrence is the report.
    const size_t at = r.out.rfind("REPORT:");
    if (r.exitCode != 0 || at == std::string::npos)
        return "<chromium: " + std::to_string(r.exitCode) + " " + r.out.substr(0, 200) + ">";
    // Skips the 7 characters of the mark and reads up to the next tag: "REPORT:200 plain</body>"
    // gives "200 plain". A report must therefore not contain "<" itself.
    return r.out.substr(at + 7, r.out.find('<', at) - at - 7);
}

} // namespace

TEST_F(PageLoads, ACrossOriginCallWithATokenAsksFirstAsChromiumDoes)
{
    if (!kvtest::HaveProgram("chromium-headless-shell"))
        GTEST_SKIP() << "chromium-headless-shell is not installed";
    kvtest::TempDir raw;
    kvtest::RawPeer api(raw.path());
    ASSERT_TRUE(api.running());
    // The add-on's answer to a preflight, and its answers.
    const std::vector<std::string> allow = {
        "Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: POST, GET, OPTIONS",
        "Access-Control-Allow-Headers: x-korvel-access-token", "Access-Control-Max-Age: 86400"};
    api.Answer("OPTIONS.data", "200 OK", allow, "");
    api.Answer("data", "200 OK", {"Access-Control-Allow-Origin: *", "Content-Type: application/json"}, "{\"n\":1}");
    api.Answer("OPTIONS.refused", "403 Forbidden", {}, "");
    // This answer would be readable if the call were sent. An error in the page's report therefore
    // shows that the refused preflight stopped it.
    api.Answer("refused", "200 OK", {"Access-Control-Allow-Origin: *"}, "sent all the same");
    api.Answer("plain", "200 OK", {"Access-Control-Allow-Origin: *"}, "plain");
    const std::string base = api.Url("");
    // The page must run in both engines, so it brings its own report function: it uses
    // __engineTest where that exists and otherwise writes the text into the body for the dump.
    // Calls are made one at a time, which keeps the requests in a fixed order for the comparison.
    kvtest::WriteFile(
        pages_ / "cross.html",
        "<html><head><script>"
        "function report(t) { if (typeof __engineTest !== 'undefined') __engineTest.report(String(t));"
        "  else document.body.textContent = 'REPORT:' + t; }"
        "var calls = [['GET', '/data', 'X-Korvel-Access-Token'], ['GET', '/data', 'X-Korvel-Access-Token'],"
        "             ['GET', '/refused', 'X-Korvel-Access-Token'], ['PUT', '/data', ''],"
        "             ['GET', '/plain', 'Content-Type']], out = [];"
        "function next() {"
        "  if (!calls.length) { report(out.join('|')); return; }"
        "  var c = calls.shift(), x = new XMLHttpRequest(); x.open(c[0], '" +
            base +
            "' + c[1]);"
            "  if (c[2] == 'Content-Type') x.setRequestHeader(c[2], 'text/plain'); else if (c[2]) "
            "x.setRequestHeader(c[2], 'tok');"
            "  x.onload = function () { out.push(x.status + ' ' + x.responseText); next(); };"
            "  x.onerror = function () { out.push('error ' + x.status); next(); };"
            "  x.send(); }"
            "next();"
            "</script></head><body>page</body></html>");
    // One entry for each call: two GETs with the token pass, the refused preflight and the PUT end
    // as errors with status 0, and the GET with text/plain passes. That content type is one a page
    // may send across origins without asking.
    const std::string expected = "200 {\"n\":1}|200 {\"n\":1}|error 0|error 0|200 plain";
    Start("cross.html");
    EXPECT_EQ(Report("cross.html"), expected);
    const std::string origin = "origin=" + server_->Url("");
    // Taken before the peer's log is cleared, as the same list is compared with chromium's
    // requests at the end.
    const std::vector<std::string> ours = CorsView(api.Requests());
    // Asked first, once while the answer holds; a refused or too narrow answer stops the call.
    EXPECT_EQ(
        ours,
        (std::vector<std::string>{
            "OPTIONS /data access-control-request-method=GET "
            "access-control-request-headers=x-korvel-access-token " +
                origin + " no-token",
            "GET /data access-control-request-method=- access-control-request-headers=- " + origin + " token",
            "GET /data access-control-request-method=- access-control-request-headers=- " + origin + " token",
            "OPTIONS /refused access-control-request-method=GET "
            "access-control-request-headers=x-korvel-access-token " +
                origin + " no-token",
            "OPTIONS /data access-control-request-method=PUT access-control-request-headers=- " + origin + " no-token",
            "GET /plain access-control-request-method=- access-control-request-headers=- " + origin + " no-token"}));
    // Only the two calls stopped by their preflight are listed, under the address of the call. The
    // two GETs to /data passed and add nothing.
    EXPECT_EQ(Blocked(), (std::vector<std::string>{base + "/refused", base + "/data"}));

    // The same page in chromium against the same server.
    api.ClearLog();
    // The profile folder is new, so no preflight answer is remembered and chromium has to ask as
    // well.
    EXPECT_EQ(ChromiumReport(server_->Url("/cross.html"), root_ / "chromium"), expected);
    EXPECT_EQ(CorsView(api.Requests()), ours);
}

TEST_F(PageLoads, ALoadPastThePagesTimeOutEndsWithTheTimeoutEventAsInChromium)
{
    if (!kvtest::HaveProgram("chromium-headless-shell"))
        GTEST_SKIP() << "chromium-headless-shell is not installed";
    kvtest::TempDir raw;
    kvtest::RawPeer api(raw.path());
    ASSERT_TRUE(api.running());
    api.Raw("stall", "STALL");
    api.Answer("data", "200 OK", {"Access-Control-Allow-Origin: *"}, "data");
    // Holds the page's load event (and chromium's dump) until the loads have ended.
    api.Raw("hold", "DELAY 3000\nHTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const std::string base = api.Url("");
    // Each handler adds to the list and only loadend hands it on. An error or load event beside
    // the time-out would thus show up, as in "timeout 4 0,error". The second load starts after the
    // first has ended.
    kvtest::WriteFile(
        pages_ / "late.html",
        "<html><head><script>"
        "function report(t) { if (typeof __engineTest !== 'undefined') __engineTest.report(String(t));"
        "  else document.body.textContent = 'REPORT:' + t; }"
        "function get(path, ms, done) { var x = new XMLHttpRequest(), seen = [];"
        "  x.open('GET', '" +
            base +
            "' + path); x.timeout = ms;"
            "  x.ontimeout = function () { seen.push('timeout ' + x.readyState + ' ' + x.status); };"
            "  x.onerror = function () { seen.push('error'); };"
            "  x.onload = function () { seen.push('load ' + x.status + ' ' + x.responseText); };"
            "  x.onloadend = function () { done(seen.join(',')); };"
            "  x.send(); }"
            "get('/stall', 500, function (a) { get('/data', 5000, function (b) { report(a + '|' + b); }); });"
            "</script></head><body>page<img src=\"" +
            base + "/hold\"></body></html>");
    // At the time-out the request is done, state 4, and has no status. The second load has a limit
    // too, 5000 ms, but is answered before it and ends normally.
    const std::string expected = "timeout 4 0|load 200 data";
    Start("late.html");
    EXPECT_EQ(Report("late.html"), expected);
    // Virtual time is off, because the 500 ms must pass in real time while the peer stalls. The
    // image /hold takes 3 seconds and keeps the dump back until both loads are over.
    EXPECT_EQ(ChromiumReport(server_->Url("/late.html"), root_ / "chromium", false), expected);
}

TEST_F(PageLoads, DisableCorsLetsThePageReadJsonTheEngineRefusesWithoutIt)
{
    kvtest::WriteFile(data_ / "data.json", "{\"name\": \"kvdata\", \"n\": 3}");
    kvtest::StaticServer api(data_.path()); // python3 http.server: no access-control headers
    ASSERT_TRUE(api.running());
    const std::string data = api.Url("/data.json");
    // The same callback text goes into both pages, so they differ only in the disableCors call.
    // JSON is parsed only after a load, since parsing the empty text of a refused one would throw
    // and no report would come.
    const std::string show =
        "function (how, x) { report(how + ' ' + x.status + ' ' + x.readyState + ' ' +"
        "  (how == 'load' ? JSON.parse(x.responseText).name + ' ' +"
        "   x.getResponseHeader('Access-Control-Allow-Origin') + ' ' +"
        "   x.getResponseHeader('access-control-allow-credentials') : '[' + x.responseText + ']'));"
        "}";
    Page("without.html", "get('" + data + "', " + show + ");");
    Page("with.html", "korvel.disableCors('" + server_->Url("/with.html") + "', ['" + api.Url("/") +
                          "']);"
                          "get('" +
                          data + "', " + show + ");");
    Start("without.html");
    EXPECT_EQ(Report("without.html"), "error 0 4 []");
    // The error alone could also mean that the server was not reached. The blocked event shows
    // that the cross-origin rule refused the load.
    EXPECT_EQ(Blocked(), std::vector<std::string>{data});

    // Clears the refusal of the first page, so the empty list at the end speaks for the second
    // page alone.
    cefstand::ClearPageEvents();
    Navigate("with.html");
    // Through the proxy: its access-control values for the page's origin.
    EXPECT_EQ(Report("with.html"), "load 200 4 kvdata " + Origin() + " true");
    EXPECT_TRUE(Blocked().empty());
}

TEST_F(PageLoads, AnImageWhoseServerSendsOtherAccessControlValuesGetsOurs)
{
    CorsPeer peer;
    ASSERT_TRUE(peer.running());
    const std::string img = peer.Url("/image");
    // The peer allows "*" and no credentials, in letters of every case.
    Page("image.html", "var out = [];"
                       "image('" +
                           img +
                           "', 'use-credentials', function (a) { out.push(a);"
                           "  image('" +
                           img +
                           "', 'anonymous', function (b) { out.push(b);"
                           "    image('" +
                           img +
                           "', null, function (c) { out.push(c);"
                           "      korvel.disableCors('" +
                           server_->Url("/image.html") + "', ['" + peer.Url("/") +
                           "']);"
                           "      get('" +
                           img +
                           "', function (how, x) {"
                           "        out.push(how + ' ' + x.status + ' ' + x.getResponseHeader('Content-Type'));"
                           "        out.push(x.getAllResponseHeaders().split('\\r\\n').filter(function (l) {"
                           "          return /^(access-control|x-other)/.test(l); }).join(';'));"
                           "        image('" +
                           img +
                           "', 'use-credentials', function (d) { out.push(d); report(out.join('|')); });"
                           "      });"
                           "    });"
                           "  });"
                           "});");
    Start("image.html");
    // Credentials with "*" fail, an anonymous load with "*" passes, and an image without
    // crossOrigin is not checked. Through the proxy each access-control name appears once, so the
    // peer's values were replaced rather than doubled, while x-other comes through unchanged. The
    // last image is the first one again and now loads.
    EXPECT_EQ(Report("image.html"), "error|load|load|load 200 image/png|"
                                    "access-control-allow-credentials: true;access-control-allow-headers: "
                                    "Keep-Alive,User-Agent,X-Requested-With,Cache-Control,Content-Type,Authorization;"
                                    "access-control-allow-methods: GET,PUT,POST,OPTIONS;access-control-allow-origin: " +
                                        Origin() + ";x-other: kept|load");
    // One entry for the four image loads: the first was refused, and the same address passed after
    // disableCors.
    EXPECT_EQ(Blocked(), std::vector<std::string>{img});
}

TEST_F(PageLoads, APostedJsonBodyKeepsMethodHeadersAndReferrerThroughTheProxy)
{
    CorsPeer peer;
    ASSERT_TRUE(peer.running());
    const std::string echo = peer.Url("/echo?k=v");
    // The method is given in small letters on purpose; the engine has to send it as POST, which
    // the peer's echo shows. JSON content and the extra header are both things a page must ask for
    // before it sends them across origins.
    const std::string post = "function post(done) {"
                             "  var x = new XMLHttpRequest(); x.open('post', '" +
                             echo +
                             "');"
                             "  x.setRequestHeader('Content-Type', 'application/json');"
                             "  x.setRequestHeader('X-Korvel-Test', 'kept');"
                             "  x.onload = function () { done('load', x); };"
                             "  x.onerror = function () { done('error', x); };"
                             "  x.send(JSON.stringify({a: 1, text: 'P\\u0159\\u00edli\\u0161'})); }";
    // The same post runs twice, first directly and then through the proxy. The peer echoes the
    // second request as JSON, so the report can compare what was sent with what arrived.
    Page("post.html", post +
                          "post(function (first) {"
                          "  korvel.disableCors('" +
                          server_->Url("/post.html") + "', ['" + peer.Url("/") +
                          "']);"
                          "  post(function (how, x) {"
                          "    var seen = JSON.parse(x.responseText);"
                          "    report([first, how, x.status, seen.method, seen.path, seen.body,"
                          "            seen.headers['content-type'], seen.headers['x-korvel-test'],"
                          "            seen.headers['referer'], x.getResponseHeader('access-control-allow-origin')"
                          "           ].join('|'));"
                          "  });"
                          "});");
    Start("post.html");
    // The first one asked first, and the peer has no answer to OPTIONS: the POST never went.
    EXPECT_EQ(Report("post.html"), "error|load|200|POST|/echo?k=v|{\"a\":1,\"text\":\"P\xC5\x99\xC3\xADli\xC5\xA1\"}|"
                                   "application/json|kept|" +
                                       server_->Url("/post.html") + "|" + Origin());
    // The direct post is the only refused load, listed with its query.
    EXPECT_EQ(Blocked(), std::vector<std::string>{echo});
}

TEST_F(PageLoads, APageAnalysesAPdfThroughHttpsSigningWhileItsClientLoadsAreServed)
{
    if (!kvsigntest::HaveSignerJar())
        GTEST_SKIP() << "kvsigner.jar missing";
    // A signer that takes its time: the java of the product's own runtime folder.
    const std::string java = kvsigntest::InstallFakeJava();
    kvtest::WriteFile(java + "/delay", "2");
    kvtest::WriteFile(java + "/answer", kvsigntest::ResultsAnswer({1}));
    // All 256 byte values stand in the middle, zero included. If a step treated the body as text,
    // some would change. The whole is 9 + 256 + 7 = 272 bytes.
    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; i < 256; ++i)
        pdf += static_cast<char>(i);
    pdf += "\n%%EOF\n";
    kvtest::WriteFile(pages_ / "coded.pdf", pdf);
    Page("sign.html",
         "var out = [], x = new XMLHttpRequest(); x.open('GET', 'coded.pdf'); x.responseType = 'arraybuffer';"
         "x.onload = function () {"
         "  var pdf = x.response, up = new XMLHttpRequest(); up.open('POST', '/upload');"
         "  up.setRequestHeader('Content-Type', 'application/pdf');"
         "  up.onload = function () {"
         "    out.push('upload ' + up.status + ' ' + pdf.byteLength);"
         "    var a = new XMLHttpRequest(); a.open('POST', 'https://signing/analyze');"
         "    a.setRequestHeader('Content-Disposition', 'attachment; filename=\"coded.pdf\"');"
         "    a.onload = function () { var v = JSON.parse(a.responseText);"
         "      out.push('analyze ' + a.status + ' ' + v.okToSign + ' ' + v.code + ' ' +"
         "               a.getResponseHeader('Access-Control-Allow-Origin')); report(out.join('|')); };"
         "    a.onerror = function () { out.push('analyze error'); report(out.join('|')); };"
         "    a.send(pdf);"
         "    image('client://setting/offline', null, function (how) { out.push('client ' + how); });"
         "  };"
         "  up.send(new Uint8Array(pdf));"
         "};"
         "x.send();");
    Start("sign.html");
    // The order is the point: "client load" stands before "analyze", so the client load was
    // answered while the analysis was running. Had it been held up, the report would have gone out
    // without it.
    EXPECT_EQ(Report("sign.html"), "upload 200 " + std::to_string(pdf.size()) + "|client load|analyze 200 true 1 *");
    // The bytes went out as they came in.
    const auto uploads = server_->RequestsTo("/upload");
    ASSERT_EQ(uploads.size(), 1u);
    // The server notes the body in Base64, so decoding it gives the exact bytes for the
    // comparison.
    EXPECT_EQ(Base64::Decode(uploads[0]["body"].asString()), pdf);
    EXPECT_EQ(uploads[0]["headers"]["content-type"].asString(), "application/pdf");
    // One analysis starts the signer once.
    EXPECT_EQ(kvsigntest::FakeRuns(java), 1);
    EXPECT_TRUE(Blocked().empty());
}

TEST_F(PageLoads, AFixturePageSignsTwoPdfsThroughHttpsSigning)
{
    if (!kvsigntest::HaveSignerJar() || !kvsigntest::HavePython("reportlab"))
        GTEST_SKIP() << "kvsigner.jar or reportlab missing";
    // The returned thumbprint goes into the KV-Signing-Certificate header below and tells the
    // signing which certificate of the store to use.
    const std::string thumbprint = kvsigntest::AddStoreCertificate(
        "Page Signer", {"-addext", "keyUsage=critical,digitalSignature,nonRepudiation"});
    ASSERT_EQ(kvtest::Run({"convert", "-size", "60x30", "xc:blue", "PNG24:" + (pages_ / "stamp.png")}).exitCode, 0);
    for (const char* name : {"a.pdf", "b.pdf"})
        kvsigntest::MakeQrPdf(pages_ / name, 1, {{1, name, 100, 300, 80, 0}});
    // A blank and a letter outside ASCII in the folder name test the whole way of the path:
    // through the header, to the signer and onto the disk.
    const std::string output = root_ / "out dir \xC5\x81";
    CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(output), false);
    // A script cannot put U+0141 into a request header, so the path is percent-encoded: the blank
    // becomes %20 and the letter %C5%81. The newline that print adds is cut off, as it is not
    // allowed in a header either.
    const std::string quoted =
        kvtest::TrimNewlines(kvtest::Run({kvsigntest::Python(), "-c",
                                          "import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))", output})
                                 .out);
    // Each file fetched by the page, then handed to the signing front end.
    Page(
        "sign.html",
        "var out = [];"
        "function bytes(name, done) { var x = new XMLHttpRequest(); x.open('GET', name);"
        "  x.responseType = 'arraybuffer'; x.onload = function () { done(x.response); }; x.send(); }"
        "function signing(method, path, headers, body, done) {"
        "  var x = new XMLHttpRequest(); x.open(method, 'https://signing/' + path);"
        "  for (var k in headers) x.setRequestHeader(k, headers[k]);"
        "  x.onload = function () { out.push(path + ' ' + x.status + ' ' + x.statusText); done(); };"
        "  x.onerror = function () { out.push(path + ' error'); report(out.join('|')); };"
        "  x.send(body); }"
        "function named(name) { return 'attachment; filename=\"' + name + '\"'; }"
        "bytes('stamp.png', function (stamp) {"
        "  signing('POST', 'parameters', {'Content-Disposition': named('stamp.png'),"
        "          'KV-Signing-OutputDir': '" +
            quoted +
            "', 'KV-Signing-DisplaySignature': '1',"
            "          'KV-Signing-Certificate': '" +
            thumbprint +
            "'}, stamp, function () {"
            "    bytes('a.pdf', function (a) { signing('POST', 'batchfile', {'Content-Disposition': named('a.pdf')}, a,"
            "      function () { bytes('b.pdf', function (b) {"
            "        signing('POST', 'batchfile', {'Content-Disposition': named('b.pdf')}, b, function () {"
            "          signing('GET', 'sign/', {}, null, function () { report(out.join('|')); });"
            "        }); }); }); });"
            "  });"
            "});");
    Start("sign.html");
    // Signing two files with the real signer takes longer than a page load, hence two minutes.
    // This is an assertion because the checks below read files that exist only after all four
    // steps.
    ASSERT_EQ(Report("sign.html", 120000), "parameters 200 OK|batchfile 200 OK|batchfile 200 OK|sign/ 200 OK");
    // Each file must have a first signature, no second one, and a valid result. A file signed
    // twice in the batch would fail on "Signature #2".
    for (const char* name : {"a.pdf", "b.pdf"}) {
        const std::string sig = kvtest::Run({"pdfsig", output + "/" + name}).out;
        EXPECT_NE(sig.find("Signature #1"), std::string::npos) << sig;
        EXPECT_EQ(sig.find("Signature #2"), std::string::npos) << sig;
        EXPECT_NE(sig.find("Signature Validation: Signature is Valid."), std::string::npos) << sig;
    }
    // The queue and the signing folder are empty afterwards, and no request folder is left.
    bool empty = false;
    std::wstring folder;
    cefstand::RunOnUiAndWait([&] {
        auto browsers = cefstand::OpenBrowsers();
        if (browsers.empty())
            return;
        CefRefPtr<SigningQueue> queue =
            static_cast<BrowserHandler*>(browsers.front()->GetHost()->GetClient().get())->GetSigningQueue();
        empty = queue->Files().empty();
        folder = queue->SigningFolder();
    });
    EXPECT_TRUE(empty);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(kvtest::FolderEntries(CUtils::WstringToStringUTF8(folder)).empty());
    // Request folders begin with "sgn_"; an rfind result of 0 would mean that such a name is still
    // there. Other entries of the temporary folder do not matter.
    for (const std::string& name : kvtest::FolderEntries(CUtils::WstringToStringUTF8(CUtils::GetTempPathKV())))
        EXPECT_NE(name.rfind("sgn_", 0), 0u) << name;
}
