// The signing front end: fixture pages calling the signing functions through
// the page commands, and requests to "https://signing/" handled the way the
// route hands them over, with the real signer program and pdfsig.
#include "browser/Page.h"
#include "browser/testing/ScriptedListener.h"
#include "glasview/BrowserHandler.h"
#include "glasview/PageCommands.h"
#include "glasview/PageObject.h"
#include "glasview/SigningQueue.h"

#include "Crypto/CertificateManager.h"
#include "Network/URI.h"
#include "Signing/SigningTestSupport.h"
#include "os/ListDialog.h"
#include "os/UserInterface.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <future>
#include <mutex>
#include <thread>

using namespace kvsigntest;

namespace {

// Percent-encodes with Python's urllib, so the decoding under test is checked against another
// implementation. With the default empty safe set "/" becomes "%2F" as well; characters listed in
// safe stay as they are. The newline that print adds is trimmed.
std::string Quote(const std::string& value, const std::string& safe = "")
{
    return kvtest::TrimNewlines(
        kvtest::Run({Python(), "-c",
                     "import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=sys.argv[2]))", value, safe})
            .out);
}

// What Request got back. For a refused request only status is set, to kRefusedError; the text,
// type, headers and body stay empty.
struct Reply
{
    int status = 0;
    std::string text, mime, body;
    CefRequest::HeaderMap headers;
};

// Plays both processes in one: messages to PID_BROWSER go straight into commands_, and messages to
// the page go to PageObject. The thread running the test stands for the render thread, so an
// answer sent from another thread is parked in late_ until DeliverLate hands it over.
class SigningFrontEnd : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::ui::ResetScript();
        kvos::ui::ResetListDialogScript();
        listener_.SetDefaultText("GetStartUrl", "https://app.korvel.test/start");
        // This address is what korvel.addon_api_config later gives the page.
        listener_.SetDefaultText("GetAddonServer", "http://127.0.0.1:41234");
        // The frame check in SigningQueue::Create compares against this address, so main_ below
        // uses the same host and other.test-style hosts are refused.
        PageObject::SetStartUrl("https://app.korvel.test/start");
        handler_ = new BrowserHandler(listener_);
        commands_ = std::make_unique<PageCommands>(*handler_, listener_);
        // Must be set before the browser exists, because the message lambda compares against it to
        // tell the test's thread from the workers.
        testThread_ = std::this_thread::get_id();
        browser_ = new cefstand::PageBrowser(
            11, [](auto b, auto f, auto c) { PageObject::OnContextCreated(b, f, c); },
            [this](CefRefPtr<CefFrame> frame, CefProcessId target, CefRefPtr<CefProcessMessage> message) {
                if (target == PID_BROWSER) {
                    commands_->OnProcessMessageReceived(browser_.get(), frame, PID_RENDERER, message);
                } else if (std::this_thread::get_id() == testThread_) {
                    PageObject::OnProcessMessageReceived(browser_.get(), frame, PID_BROWSER, message);
                } else {
                    // Answers from other threads wait for the render thread (the test's).
                    std::lock_guard<std::mutex> lock(lateLock_);
                    late_.push_back({frame, message});
                }
            });
        main_ = browser_->AddFrame("https://app.korvel.test/sign.html", "");
        // The parameters need an existing output directory, so the tests that use "out" rely on
        // this one.
        CUtils::CreateDirectories(W(root_ / "out"), false);
    }
    void TearDown() override
    {
        main_ = nullptr;
        // The page's handlers hold the browser: closing lets both go.
        browser_->Close();
        browser_ = nullptr;
        PageCallbackRegistry::Get().DropInvalid();
        // commands_ was built on *handler_, so it goes before the handler's reference is dropped.
        commands_.reset();
        handler_ = nullptr;
        kvos::ui::ResetScript();
        kvos::ui::ResetListDialogScript();
        kvtest::RootedTest::TearDown();
    }
    // Returns a bool instead of skipping by itself, because GTEST_SKIP returns only from the
    // function it stands in; called here it would let the test body run on.
    bool NeedSigner()
    {
        if (!HaveSignerJar() || !HavePython("reportlab"))
            return false;
        return true;
    }
    std::string Run(const std::string& code) { return browser_->Run(main_, code); }
    // Delivers the answers that came from other threads; waits for count of them.
    bool DeliverLate(size_t count, int timeoutMs = 60000)
    {
        // Polls every 10 ms, so the default limit is about 6000 rounds. Running out of time is no
        // special case: whatever has arrived is still delivered below, and the return value tells
        // that it was too little.
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            {
                // The inner scope frees the lock before the sleep; otherwise the workers could
                // hardly add their answers.
                std::lock_guard<std::mutex> lock(lateLock_);
                if (late_.size() >= count)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::pair<CefRefPtr<CefFrame>, CefRefPtr<CefProcessMessage>>> ready;
        {
            // The answers are moved out under the lock and delivered without it, so page callbacks
            // never run while workers are kept waiting. An answer arriving after the swap stays in
            // late_ for the next call.
            std::lock_guard<std::mutex> lock(lateLock_);
            ready.swap(late_);
        }
        for (auto& [frame, message] : ready)
            PageObject::OnProcessMessageReceived(browser_.get(), frame, PID_BROWSER, message);
        return ready.size() >= count;
    }

    CefRefPtr<SigningQueue> Queue() { return handler_->GetSigningQueue(); }

    // One request to "https://signing/<path>" through a handler of the queue.
    Reply Request(const std::string& path, const std::string& method, const std::string& body,
                  const std::vector<std::pair<std::string, std::string>>& headers = {},
                  CefRefPtr<CefFrame> frame = nullptr, std::wstring* folder = nullptr)
    {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        CefRequest::HeaderMap map;
        for (const auto& [name, value] : headers)
            map.emplace(name, value);
        // Stays null for an empty body, so a call with "" sends a request without any upload
        // rather than an upload of zero bytes.
        CefRefPtr<CefPostData> post;
        if (!body.empty()) {
            post = CefPostData::Create();
            CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
            element->SetToBytes(body.size(), body.data());
            post->AddElement(element);
        }
        request->Set("https://signing/" + path, method, post, map);
        Reply reply;
        CefRefPtr<SigningResourceHandler> handler =
            Queue()->Create(browser_.get(), frame ? frame : main_, "signing", request);
        // A null handler is the refusal of the frame. Nothing has been stored or run at this
        // point, so the reply carries the error code alone.
        if (!handler) {
            reply.status = SigningQueue::kRefusedError;
            return reply;
        }
        // Shared because std::function needs a copyable callable and a promise can only be moved.
        // The callback's own reference also keeps the promise alive if a worker is still inside
        // set_value when this function returns.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ready = done->get_future();
        // The callback may run inside this call or later on a worker. Waiting on the future covers
        // both, and the time limit turns a request that never continues into a failed expectation.
        EXPECT_TRUE(handler->ProcessRequest(request, [done] { done->set_value(); }));
        EXPECT_EQ(ready.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        int64_t length = 0;
        handler->GetResponseHeaders(reply.status, reply.text, reply.mime, reply.headers, length);
        // Read in small pieces, as the engine may ask.
        char piece[7];
        int got = 0;
        // If each read fills the piece, a body of 100 bytes takes 14 reads of 7 and one of 2; the
        // next call returns false and ends the loop. The total must then equal the length
        // announced with the headers.
        while (handler->ReadResponse(piece, sizeof piece, got))
            reply.body.append(piece, static_cast<size_t>(got));
        EXPECT_EQ(static_cast<int64_t>(reply.body.size()), length);
        // Taken while the handler still exists. The caller gets only the path's text, since the
        // folder itself goes with the handler.
        if (folder)
            *folder = handler->RequestFolder();
        return reply;
    }
    static std::pair<std::string, std::string> Named(const std::string& name)
    {
        return {"Content-Disposition", "attachment; filename=\"" + name + "\""};
    }
    // Makes the PDF under root_ and returns its bytes for use as an upload. A different text gives
    // different content, which the tests of repeated analyses depend on.
    std::string CodedPdf(const std::string& name, const std::string& text = "sign-here")
    {
        const std::string path = root_ / name;
        MakeQrPdf(path, 1, {{1, text, 100, 300, 80, 0}});
        return kvtest::ReadFile(path);
    }
    // The request folders left; a handler released by a worker after its
    // answer removes its folder a moment later, so this waits a little.
    std::vector<std::string> RequestFolders()
    {
        std::vector<std::string> found;
        // Looks up to 100 times, 50 ms apart, so about 5 seconds, and stops at the first look that
        // finds none. Folders that stay are returned from the last look, so a failing test shows
        // their names.
        for (int i = 0; i < 100; ++i) {
            found.clear();
            for (const std::string& name : kvtest::FolderEntries(U8(CUtils::GetTempPathKV())))
                if (name.rfind("sgn_", 0) == 0)
                    found.push_back(name);
            if (found.empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return found;
    }
    // Reads the signatures with an outside tool, so the result does not rest on the signer's own
    // report.
    std::string PdfSig(const std::string& pdf) { return kvtest::Run({"pdfsig", pdf}).out; }

    cefstand::ScriptedListener listener_;
    CefRefPtr<BrowserHandler> handler_;
    std::unique_ptr<PageCommands> commands_;
    CefRefPtr<cefstand::PageBrowser> browser_;
    CefRefPtr<CefFrame> main_;
    std::thread::id testThread_;
    std::mutex lateLock_;
    // Guarded by lateLock_, as other threads append to it. Each entry keeps its frame, because the
    // answer has to be delivered to the frame that asked.
    std::vector<std::pair<CefRefPtr<CefFrame>, CefRefPtr<CefProcessMessage>>> late_;
};

// Moves on by one character after each hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// Walks through the whole route as a page would: parameters first, then the files, then the
// signing. The order matters, because setting parameters empties the queue.
TEST_F(SigningFrontEnd, AFixturePageSignsTwoPdfsThroughHttpsSigning)
{
    if (!NeedSigner())
        GTEST_SKIP() << "kvsigner.jar or reportlab missing";
    const std::string thumbprint =
        AddStoreCertificate("Page Signer", {"-addext", "keyUsage=critical,digitalSignature,nonRepudiation"});
    ASSERT_EQ(kvtest::Run({"convert", "-size", "60x30", "xc:blue", "PNG24:" + (root_ / "stamp.png")}).exitCode, 0);
    // The space and the two-byte UTF-8 letter make the header value end in "%20%C5%81", so the
    // folder is found only if the escapes are decoded as UTF-8.
    const std::string output = root_ / "out dir \xC5\x81";
    CUtils::CreateDirectories(W(output), false);
    Reply r = Request("parameters", "POST", kvtest::ReadFile(root_ / "stamp.png"),
                      {Named("stamp.png"),
                       {"KV-Signing-OutputDir", Quote(output)},
                       {"KV-Signing-DisplaySignature", "1"},
                       {"KV-Signing-Certificate", thumbprint}});
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.text, "OK");
    EXPECT_EQ(r.body, "");
    // An answer without a body carries just the one "Access-Control-Allow-Origin" header and no
    // "Content-Length".
    EXPECT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers.begin()->second.ToString(), "*");
    // The stamp is kept in the signing folder under its upload name. It has to outlive the request
    // that brought it, whose own folder is removed. The comparison also shows that SigningFolder
    // ends with a separator.
    EXPECT_EQ(U8(Queue()->Current().stampImage), U8(Queue()->SigningFolder()) + "stamp.png");
    for (const char* name : {"a.pdf", "b.pdf"}) {
        // The PDF is made as "src-a.pdf" but uploaded as "a.pdf"; the signed file is looked up
        // under the second name, so the name in the header decides.
        r = Request("batchfile", "POST", CodedPdf(std::string("src-") + name, name), {Named(name)});
        ASSERT_EQ(r.status, 200) << r.text;
    }
    EXPECT_EQ(Queue()->Files().size(), 2u);
    // The slash at the end makes no difference to the route; other tests ask for plain "sign".
    r = Request("sign/", "GET", "");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.text, "OK");
    for (const char* name : {"a.pdf", "b.pdf"}) {
        const std::string sig = PdfSig(output + "/" + name);
        // Exactly one, so a file signed twice in the run would fail here although its signatures
        // were valid.
        EXPECT_EQ(Count(sig, "Signature #"), 1u) << sig;
        EXPECT_NE(sig.find("Signature Validation: Signature is Valid."), std::string::npos) << sig;
    }
    // Nothing is left behind: queue, signing folder, request folders.
    EXPECT_TRUE(Queue()->Files().empty());
    EXPECT_TRUE(kvtest::FolderEntries(U8(Queue()->SigningFolder())).empty());
    EXPECT_TRUE(RequestFolders().empty());
}

TEST_F(SigningFrontEnd, SignFilesReportsEachFileThenTheResult)
{
    if (!NeedSigner())
        GTEST_SKIP() << "kvsigner.jar or reportlab missing";
    const std::string thumbprint =
        AddStoreCertificate("Progress Signer", {"-addext", "keyUsage=critical,digitalSignature"});
    // Has to come before the files are queued, since it drops what is waiting. The thumbprint
    // given here spares the selection dialog.
    Queue()->SetParameters(W(root_ / "out"), false, L"", "", "", "", thumbprint);
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        kvtest::WriteFile(root_ / name, CodedPdf(std::string("q-") + name, name));
        ASSERT_TRUE(Queue()->Enqueue(W(root_ / name)));
    }
    Run("var got = []; korvel.signFiles(function (v) { got.push(JSON.stringify(v)); });");
    // The same callback is called once for each file, in queue order, and once more with the
    // overall result, which has no "file" member. Read without DeliverLate, so these answers must
    // arrive on the test's thread.
    EXPECT_EQ(Run("got.join('\\n')"), "{\"file\":\"a.pdf\",\"message\":\"Signed and validated\",\"result\":0}\n"
                                      "{\"file\":\"b.pdf\",\"message\":\"Signed and validated\",\"result\":0}\n"
                                      "{\"file\":\"c.pdf\",\"message\":\"Signed and validated\",\"result\":0}\n"
                                      "{\"message\":\"\",\"result\":0}");
    EXPECT_TRUE(Queue()->Files().empty());
    // Again with nothing queued.
    Run("korvel.signFiles(function (v) { got.push(JSON.stringify(v)); });");
    // The first run left four entries, 0 to 3, so index 4 is the first answer of the second run:
    // with an empty queue the final result comes at once, with no file before it.
    EXPECT_EQ(Run("got[4]"), "{\"message\":\"No files enqueued for signing\",\"result\":1}");
}

TEST_F(SigningFrontEnd, AnalysesRunOnThePoolOncePerContentAndTheirFoldersGo)
{
    if (!NeedSigner())
        GTEST_SKIP() << "kvsigner.jar or reportlab missing";
    const std::string coded = CodedPdf("coded.pdf", "place");
    const std::string plain = CodedPdf("other.pdf", "other-place");
    // Characters 0-255 carry the bytes, as the page sends them.
    Run("var answers = []; function latin(hex) { var s = ''; for (var i = 0; i < hex.length; i += 2) "
        "s += String.fromCharCode(parseInt(hex.substr(i, 2), 16)); return s; }");
    // The PDF's raw bytes could not stand inside a script literal. They travel as hex and latin
    // turns each pair back into one character: "%" becomes "25" and then character 37.
    auto hex = [](const std::string& bytes) {
        static const char* d = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes)
            out += std::string{d[c >> 4], d[c & 15]};
        return out;
    };
    Run("var one = latin('" + hex(coded) + "'); var two = latin('" + hex(plain) + "');");
    // All four calls stand in one script, so none is answered before the last is asked. Two share
    // each content under differing names; one name has folder parts and one call has no name at
    // all.
    Run("korvel.analyzeFileForSignature(function (v) { answers.push('a ' + JSON.stringify(v)); }, one, 'dir/../x.pdf');"
        "korvel.analyzeFileForSignature(function (v) { answers.push('b ' + JSON.stringify(v)); }, one);"
        "korvel.analyzeFileForSignature(function (v) { answers.push('c ' + JSON.stringify(v)); }, two, 'y.pdf');"
        "korvel.analyzeFileForSignature(function (v) { answers.push('d ' + JSON.stringify(v)); }, two, 'z.pdf');");
    // Other requests of the page are answered meanwhile.
    Run("var server; korvel.addon_api_config(function (v) { server = v.server; });");
    // Answered without DeliverLate, so this call does not wait for the pool. Analyses that finish
    // meanwhile are parked in late_ and cannot reach the page yet.
    EXPECT_EQ(Run("server"), "http://127.0.0.1:41234");
    ASSERT_TRUE(DeliverLate(4));
    EXPECT_EQ(Run("answers.length"), "4");
    for (const char* who : {"a", "b", "c", "d"})
        EXPECT_EQ(Run("answers.filter(function (a) { return a[0] == '" + std::string(who) +
                      "'; }).map(function (a) "
                      "{ var v = JSON.parse(a.substr(2)); return v.okToSign + ' ' + v.code; }).join()"),
                  "true 1")
            << who;
    EXPECT_TRUE(RequestFolders().empty());
}

TEST_F(SigningFrontEnd, AnalyzeAnswersInTheBodyAndBadPdfsTheirText)
{
    if (!NeedSigner())
        GTEST_SKIP() << "kvsigner.jar or reportlab missing";
    Reply r = Request("analyze/", "POST", CodedPdf("coded.pdf"), {Named("coded.pdf")});
    ASSERT_EQ(r.status, 200) << r.text;
    Json::Value answer;
    Json::Reader().parse(r.body, answer);
    // The message is taken from the parsed answer, so the comparison pins the layout: the order of
    // the members, no spaces, and one newline at the end. FastWriter adds its own newline to the
    // message, which the substr removes.
    EXPECT_EQ(r.body, "{\"code\":1,\"message\":" +
                          Json::FastWriter()
                              .write(answer["message"])
                              .substr(0, Json::FastWriter().write(answer["message"]).size() - 1) +
                          ",\"okToSign\":true}\n");
    EXPECT_EQ(r.mime, "application/octet-stream");
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : r.headers)
        headers[name.ToString()] = value.ToString();
    // Comparing whole maps also proves that there is no third header; the content type is handed
    // over separately as the mime type.
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"Access-Control-Allow-Origin", "*"},
                                                           {"Content-Length", std::to_string(r.body.size())}}));
    // A file that cannot be analysed is still a successful request: the status stays 200 and the
    // failure is told by the code and message in the body.
    r = Request("analyze", "POST", "not a pdf at all", {Named("bad.pdf")});
    ASSERT_EQ(r.status, 200);
    Json::Reader().parse(r.body, answer);
    EXPECT_EQ(answer["code"].asInt(), -30) << r.body;
    EXPECT_FALSE(answer["okToSign"].asBool());
    EXPECT_FALSE(answer["message"].asString().empty());
    EXPECT_TRUE(RequestFolders().empty());
}

TEST_F(SigningFrontEnd, RequestsWithBadInputGetTheirErrorTextsAndFileNamesStayInTheFolder)
{
    std::wstring folder;
    // A body without a file name cannot be stored.
    Reply r = Request("batchfile", "POST", "%PDF-1.4");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.text, "Failed to write data to temp");
    // Folder parts of a name are dropped; the file stays in the request folder.
    for (const std::string& name :
         {std::string("../../escape.pdf"), std::string("a\\\\b\\\\c.pdf"), std::string("x/y.pdf")}) {
        // The path "nothing" stands for no action, so the request only stores its upload, which
        // lets the storing be checked on its own.
        r = Request("nothing", "POST", "%PDF-1.4", {Named(name)}, nullptr, &folder);
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_EQ(r.text, "OK");
        const std::string stored = U8(folder);
        EXPECT_EQ(stored.rfind(U8(CUtils::GetTempPathKV()) + "sgn_", 0), 0u) << stored;
        // The eight characters are "sgn_" and the four that make the folder's name unique; the
        // path has no separator at its end.
        EXPECT_EQ(stored.size(), U8(CUtils::GetTempPathKV()).size() + 8);
    }
    EXPECT_TRUE(RequestFolders().empty());
    EXPECT_FALSE(kvtest::FileExists(U8(CUtils::GetTempPathKV()) + "../escape.pdf"));

    // Queue a file, then parameters that fail change nothing.
    kvtest::WriteFile(root_ / "q.pdf", "%PDF");
    ASSERT_TRUE(Queue()->Enqueue(W(root_ / "q.pdf")));
    // Three ways to fail: no directory header at all, a path that does not exist, and a path that
    // is a file. All get the same status and text.
    for (const std::string& output : {std::string(), root_ / "missing", root_ / "q.pdf"}) {
        std::vector<std::pair<std::string, std::string>> headers = {{"KV-Signing-Certificate", "ab"}};
        if (!output.empty())
            headers.push_back({"KV-Signing-OutputDir", Quote(output)});
        r = Request("parameters", "POST", "", headers);
        EXPECT_EQ(r.status, 400) << output;
        EXPECT_EQ(r.text, "Output directory is not a valid existing directory");
    }
    // The directory is checked before anything is changed: the queued file is still there and the
    // thumbprint "ab" from the failed requests was not taken over.
    EXPECT_EQ(Queue()->Files().size(), 1u);
    EXPECT_EQ(Queue()->Current().thumbprint, "");

    // Header values: percent escapes decoded as UTF-8, "+" kept; only "1" displays.
    const std::string tsa = "http://tsa.example/a b+c", user = "J\xC3\xBCrgen N+1", password = "p w+\xC5\x81%";
    // Here "+" is left unescaped, so a decoder that reads it as a space would fail. The password
    // goes out as "p%20w+%C5%81%25"; its last escape must become a plain "%" and not be decoded
    // again.
    r = Request("parameters", "POST", "",
                {{"KV-Signing-OutputDir", Quote(root_ / "out")},
                 {"KV-Signing-DisplaySignature", "true"},
                 {"KV-Signing-Certificate", "C0FFEE"},
                 {"KV-Signing-Tsa", Quote(tsa, "+:/")},
                 {"KV-Signing-Tsa-Username", Quote(user, "+")},
                 {"KV-Signing-Tsa-Password", Quote(password, "+")}});
    ASSERT_EQ(r.status, 200) << r.text;
    const SigningQueue::Parameters p = Queue()->Current();
    EXPECT_FALSE(p.displaySignature);
    EXPECT_EQ(p.tsa, tsa);
    EXPECT_EQ(p.tsaUser, user);
    EXPECT_EQ(p.tsaPassword, password);
    EXPECT_EQ(p.thumbprint, "C0FFEE");
    EXPECT_EQ(U8(p.outputFolder), root_ / "out");
    // No upload came with this request, so there is no stamp.
    EXPECT_TRUE(p.stampImage.empty());
    // The parameters dropped the queued file.
    EXPECT_TRUE(Queue()->Files().empty());
    r = Request("parameters", "POST", "",
                {{"KV-Signing-OutputDir", Quote(root_ / "out")}, {"KV-Signing-DisplaySignature", "1"}});
    EXPECT_TRUE(Queue()->Current().displaySignature);

    // Two uploads of one name: one file, the later content, listed twice.
    Request("batchfile", "POST", "first", {Named("same.pdf")});
    Request("batchfile", "POST", "second", {Named("same.pdf")});
    const std::vector<std::wstring> files = Queue()->Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], files[1]);
    EXPECT_EQ(kvtest::ReadFile(U8(files[0])), "second");
    // The list has two entries but the folder one file, as the second upload replaced the first
    // under the same name.
    EXPECT_EQ(kvtest::FolderEntries(U8(Queue()->SigningFolder())), std::vector<std::string>{"same.pdf"});
    const kvtest::ProcessResult mode = kvtest::Run({"stat", "-c", "%a", U8(Queue()->SigningFolder())});
    EXPECT_EQ(kvtest::TrimNewlines(mode.out), "700");

    // A batchfile without an upload queues nothing; a sign of an empty queue says so.
    r = Request("batchfile", "GET", "");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.text, "Failed to enqueue file");
    // An unknown path does nothing.
    r = Request("whatever", "GET", "");
    EXPECT_EQ(r.status, 200);
    // Still the two entries of "same.pdf": neither the failed batchfile nor the unknown path
    // touched the queue.
    EXPECT_EQ(Queue()->Files().size(), 2u);

    // Frames of other sites are refused; client:// is served.
    CefRefPtr<CefFrame> other = browser_->AddFrame("https://evil.test/x.html", "");
    // Refused when the handler is asked for, so the route's "sign" is never reached and the queued
    // files are not signed.
    EXPECT_EQ(Request("sign", "GET", "", {}, other).status, SigningQueue::kRefusedError);
    CefRefPtr<CefFrame> local = browser_->AddFrame("client://setting/offline", "");
    EXPECT_EQ(Request("whatever", "GET", "", {}, local).status, 200);
}

TEST_F(SigningFrontEnd, WithoutAThumbprintTheDialogPicksOrCancels)
{
    if (!NeedSigner())
        GTEST_SKIP() << "kvsigner.jar or reportlab missing";
    const std::string thumbprint =
        AddStoreCertificate("Picked Signer", {"-addext", "keyUsage=critical,digitalSignature"});
    // The empty thumbprint is what makes signing ask for a certificate. The parameters come before
    // Enqueue here as well, since they clear the queue.
    auto fill = [&] {
        Queue()->SetParameters(W(root_ / "out"), false, L"", "", "", "", "");
        kvtest::WriteFile(root_ / "p.pdf", CodedPdf("p-src.pdf"));
        ASSERT_TRUE(Queue()->Enqueue(W(root_ / "p.pdf")));
    };
    fill();
    kvos::ui::QueueListDialog({{false, -1}});
    Reply r = Request("sign", "POST", "");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.text, "No valid certificate available for signign or no certificate selected");
    // A cancelled choice keeps the file queued, so the second request below signs it without
    // filling the queue again.
    EXPECT_EQ(Queue()->Files().size(), 1u);
    ASSERT_EQ(kvos::ui::ListDialogRecords().size(), 1u);
    EXPECT_EQ(kvos::ui::ListDialogRecords()[0].spec.caption, "Select a certificate for signing");

    // The picked certificate signs and names the contact.
    kvtest::ScopedEnv copy("KVSIGNER_TASK_COPY", root_ / "task.json");
    kvos::ui::QueueListDialog({{true, 0}});
    r = Request("sign", "POST", "");
    ASSERT_EQ(r.status, 200) << r.text;
    Json::Value task;
    ASSERT_TRUE(Json::Reader().parse(kvtest::ReadFile(root_ / "task.json"), task));
    const std::string text = kvtest::ReadFile(root_ / "task.json");
    EXPECT_NE(text.find(thumbprint), std::string::npos) << text;
    CertificateManager* manager = CertificateManager::Create();
    const std::string name = U8(manager->GetCertificateName(thumbprint));
    // Create hands over ownership, so the manager is deleted here; name is a string of its own and
    // stays usable.
    delete manager;
    ASSERT_FALSE(name.empty());
    // Searches the raw text, so the spaces around the colon belong to the expected layout of the
    // task file.
    EXPECT_NE(text.find("\"contact\" : \"" + name + "\""), std::string::npos) << text;
    EXPECT_TRUE(Queue()->Files().empty());
}

TEST_F(SigningFrontEnd, WithoutJavaTheBoxShowsAndTheQueueStays)
{
    // Points the Java lookup at a folder that does not exist, so the test gives the same result on
    // machines with and without Java. It needs neither the signer nor reportlab and therefore
    // never skips.
    kvtest::ScopedEnv jvm("KORVEL_JVM_FOLDER", root_ / "nothing");
    kvtest::WriteFile(root_ / "q.pdf", "%PDF");
    ASSERT_TRUE(Queue()->Enqueue(W(root_ / "q.pdf")));
    Reply r = Request("sign", "GET", "");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.text, "Java is not installed");
    // The missing Java ends the run before the queue is used up, so the user can sign the same
    // file after installing it.
    EXPECT_EQ(Queue()->Files().size(), 1u);
    const std::vector<kvos::ui::BoxRecord> boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Java is not installed");
    // rfind with position 0 tests for a prefix only; what follows "from " in the box is not
    // compared.
    EXPECT_EQ(boxes[0].text.rfind("Java JRE not found, Please download and install the Java Runtime Environment (JRE) "
                                  "from ",
                                  0),
              0u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    Run("var java; korvel.isJavaInstalled(function (v) { java = v; });");
    EXPECT_EQ(Run("java"), "false");
}

TEST_F(SigningFrontEnd, CertificatesAreListedInTheManagersOrderWithTheirDates)
{
    if (!HavePython("cryptography"))
        GTEST_SKIP() << "python3-cryptography missing";
    const char* root = std::getenv("KORVEL_ROOT");
    const std::string store = std::string(root) + "/certstores/MY";
    CUtils::CreateDirectories(W(store), false);
    // Certificates with chosen dates: 1970 to 2040, and a plain one.
    const std::string program =
        "import sys, datetime\n"
        "from cryptography import x509\n"
        "from cryptography.x509.oid import NameOID\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import rsa\n"
        "def make(name, start, end, sign):\n"
        "    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)\n"
        "    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])\n"
        "    b = x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(key.public_key())\n"
        "    b = b.serial_number(x509.random_serial_number()).not_valid_before(start).not_valid_after(end)\n"
        "    if sign:\n"
        "        b = b.add_extension(x509.KeyUsage(True, True, False, False, False, False, False, False, False), "
        "True)\n"
        "    c = b.sign(key, hashes.SHA256())\n"
        "    open(sys.argv[1] + '/' + name + '.pem', 'wb').write(c.public_bytes(serialization.Encoding.PEM))\n"
        "    open(sys.argv[1] + '/' + name + '.key', 'wb').write(key.private_bytes(serialization.Encoding.PEM, "
        "serialization.PrivateFormat.TraditionalOpenSSL, serialization.NoEncryption()))\n"
        "make('Long', datetime.datetime(1970, 1, 1), datetime.datetime(2040, 1, 1), True)\n"
        "make('Short', datetime.datetime(2020, 1, 1), datetime.datetime(2030, 1, 1), True)\n"
        "make('Plain', datetime.datetime(2020, 1, 1), datetime.datetime(2035, 1, 1), False)\n";
    // Leaves a .pem and a .key for each name in the store, every certificate issued by itself.
    // Long and Short get a key usage with digital signature and content commitment, while Plain
    // has none. This must finish before the page asks for the list.
    ASSERT_EQ(kvtest::Run({Python(), "-c", program, store}).exitCode, 0);
    Run("var certs; korvel.listCertificates(function (v) { certs = v; });");
    CertificateManager* manager = CertificateManager::Create();
    const std::vector<CertificateInfo> expected = manager->ListCertificates();
    delete manager;
    ASSERT_EQ(expected.size(), 3u);
    ASSERT_EQ(Run("certs.length"), "3");
    // The manager's own list is the expectation, compared index by index, so a different order
    // fails as well as a different value.
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string at = "certs[" + std::to_string(i) + "]";
        EXPECT_EQ(Run(at + ".thumbprint"), expected[i].thumbprint);
        EXPECT_EQ(Run(at + ".subjectName"), U8(expected[i].subjectName));
        EXPECT_EQ(Run(at + ".issuer"), U8(expected[i].issuer));
        EXPECT_EQ(Run(at + ".canSignDocuments"), expected[i].canSignDocuments ? "true" : "false");
    }
    // 1970 is 0; 2040 lies past the 32-bit range and comes as its whole number.
    auto date = [&](const char* name, const char* which) {
        // Picks the certificate by name because its place in the list is the manager's choice.
        // String() gives the number's full digits for the comparison.
        return Run(std::string("String(certs.filter(function (c) { return c.subjectName == '") + name + "'; })[0]." +
                   which + ")");
    };
    EXPECT_EQ(date("Long", "notBefore"), "0");
    // Seconds since 1970 in UTC: 25567 days of 86400 seconds. The largest signed 32-bit value is
    // 2147483647, so a narrower type could not hold it.
    EXPECT_EQ(date("Long", "notAfter"), "2208988800");
    EXPECT_EQ(date("Short", "notAfter"), "1893456000");
    EXPECT_EQ(date("Plain", "notBefore"), "1577836800");
    // date turns its value into text, so it could not tell a number from a string; this line does.
    EXPECT_EQ(Run("typeof certs[0].notAfter"), "number");
}

// Checks the sharing of results by counting signer runs. The answers are canned, so no real PDFs
// and no reportlab are needed.
TEST_F(SigningFrontEnd, FourAnalysesAtOnceRunTheSignerOncePerContent)
{
    if (!HaveSignerJar())
        GTEST_SKIP() << "kvsigner.jar missing";
    // The signer's canned answer: one code on page 1.
    kvtest::WriteFile(root_ / "canned", "exit 0\n" + ResultsAnswer({1}));
    kvtest::ScopedEnv script("KVSIGNER_SCRIPT", root_ / "canned");
    kvtest::ScopedEnv task("KVSIGNER_SCRIPT_TASK", "qrdetect");
    Run("var answers = [];");
    // i % 2 gives two contents, "%PDF-0" for f0 and f2 and "%PDF-1" for f1 and f3, while all four
    // names differ. A result shared by name would therefore not be found.
    for (int i = 0; i < 4; ++i)
        Run("korvel.analyzeFileForSignature(function (v) { answers.push(v.okToSign + ' ' + v.code); }, '%PDF-" +
            std::to_string(i % 2) + "', 'f" + std::to_string(i) + ".pdf');");
    ASSERT_TRUE(DeliverLate(4));
    EXPECT_EQ(Run("answers.join()"), "true 1,true 1,true 1,true 1");
    // The count file beside the script tells how often the signer was started: four requests with
    // two contents make 2. Answers alone could not show this, as all four are equal.
    EXPECT_EQ(kvtest::TrimNewlines(kvtest::ReadFile(root_ / "canned.count")), "2");
    EXPECT_TRUE(RequestFolders().empty());
}
