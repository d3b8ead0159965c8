// The offline archives, file data and the resource routing of the handler:
// archives made by zip, 7z and python3, members compared with unzip's bytes.
#include "browser/Page.h"
#include "browser/Testing.h"
#include "browser/testing/ScriptedListener.h"
#include "glasview/BrowserHandler.h"
#include "glasview/PageObject.h"
#include "glasview/SchemeFactory.h"
#include "support/TestSupport.h"

#include "Crypto/KVCrypt.h"
#include "Utils/CUtils.h"
#include "os/Shell.h"
#include "os/UserInterface.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

struct Served
{
    int error = 0;
    int status = 0;
    std::string mime;
    CefResponse::HeaderMap headers;
    std::string body;

    std::string Header(const std::string& name) const
    {
        for (const auto& [key, value] : headers)
            if (key.ToString() == name)
                return value.ToString();
        return "<none>";
    }
};

// Runs a handler the way the engine does.
Served Serve(CefRefPtr<CefResourceHandler> handler, const std::string& url)
{
    Served s;
    if (!handler) {
        s.error = 1;
        return s;
    }
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    bool handle = false;
    EXPECT_TRUE(handler->Open(request, handle, nullptr));
    EXPECT_TRUE(handle);
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64_t length = 0;
    CefString redirect;
    handler->GetResponseHeaders(response, length, redirect);
    s.error = response->GetError();
    s.status = response->GetStatus();
    s.mime = response->GetMimeType().ToString();
    response->GetHeaderMap(s.headers);
    if (s.error)
        return s;
    char buffer[4096];
    int got = 0;
    while (handler->Read(buffer, sizeof buffer, got, nullptr) && got > 0)
        s.body.append(buffer, static_cast<size_t>(got));
    return s;
}

CefRefPtr<CefRequest> Request(const std::string& url)
{
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(url);
    return request;
}

std::string Password(const std::string& archive)
{
    return SchemeFactory::MemberPassword(CUtils::StringUTF8ToWstring(archive));
}

class Archives : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        cefstand::SetMinLogLevel(2);
        kvtest::WriteFile(src_ / "help.cs.html", "<p>N\xC3\xA1pov\xC4\x9b"
                                                 "da</p>");
        kvtest::WriteFile(src_ / "help.html", "<p>Help</p>");
        kvtest::WriteFile(src_ / "both.htm", "htm");
        kvtest::WriteFile(src_ / "both.html", "html");
        kvtest::WriteFile(src_ / "Page.html", "page");
        CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(src_ / "img/x"), true);
        std::string png = "\x89PNG\r\n\x1a\n";
        for (int i = 0; i < 70000; ++i)
            png += static_cast<char>(i * 7);
        kvtest::WriteFile(src_ / "img/logo.png", png);
        kvtest::WriteFile(src_ / "plain.txt", "stored without a password");
    }

    void Zip(const std::string& archive, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec \"$@\"", src_.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        const kvtest::ProcessResult r = kvtest::Run(argv);
        ASSERT_EQ(r.exitCode, 0) << archive << r.err << r.out;
    }

    std::string Unzip(const std::string& archive, const std::string& member)
    {
        return kvtest::Run({"unzip", "-p", "-P", Password("portal"), lib_ / archive, member}).out;
    }

    CefRefPtr<SchemeFactory> Factory(const std::string& locale)
    {
        return new SchemeFactory(CUtils::StringUTF8ToWstring(lib_.path()), locale);
    }

    Served Get(CefRefPtr<SchemeFactory> factory, const std::string& url, const char* scheme = "client")
    {
        return Serve(factory->Create(nullptr, nullptr, scheme, Request(url)), url);
    }

    kvtest::TempDir src_, lib_;
};

} // namespace

TEST_F(Archives, LocaleVariantsFromAPasswordArchiveEqualUnzipsBytes)
{
    Zip("portal", {"zip", "-q", "-r", "-P", Password("portal"), lib_ / "portal.zip", "help.cs.html", "help.html",
                   "both.htm", "both.html", "Page.html", "img"});
    // A plain member added to the password archive.
    Zip("portal", {"zip", "-q", lib_ / "portal.zip", "plain.txt"});
    struct Row
    {
        std::string locale, url, member, mime;
    };
    const std::vector<Row> rows = {
        {"cs-CZ", "client://portal/help", "help.cs.html", "text/html"},
        {"cs", "client://portal/help.html", "help.cs.html", "text/html"},
        {"", "client://portal/help", "help.html", "text/html"},
        {"de-DE", "client://portal/help.htm", "help.html", "text/html"},
        {"en", "client://portal/both", "both.htm", "text/html"},
        {"cs", "client://portal/page", "Page.html", "text/html"},
        {"cs", "client://portal//img/logo.png?v=2#x", "img/logo.png", "image/png"},
        {"cs", "client://portal/plain.txt", "plain.txt", "text/plain"},
    };
    for (const Row& row : rows) {
        CefRefPtr<SchemeFactory> factory = Factory(row.locale);
        const Served s = Get(factory, row.url);
        ASSERT_EQ(s.error, 0) << row.url;
        EXPECT_EQ(s.status, 200);
        EXPECT_EQ(s.mime, row.mime) << row.url;
        EXPECT_TRUE(s.body == Unzip("portal.zip", row.member)) << row.url << " " << row.locale << " " << s.body.size();
        EXPECT_FALSE(s.body.empty());
        EXPECT_EQ(s.Header("Origin"), "client://portal");
        EXPECT_EQ(s.Header("Access-Control-Allow-Origin"), "null");
    }
    CefRefPtr<SchemeFactory> factory = Factory("cs");
    for (const char* url : {"client://portal/missing.html", "client://unknown/help.html",
                            "client://portal/../portal/help.html", "client://portal/img\\logo.png"})
        EXPECT_EQ(Get(factory, url).error, ERR_FILE_NOT_FOUND) << url;
    EXPECT_EQ(Get(factory, "https://portal/help.html", "other").error, ERR_FILE_NOT_FOUND);
}

TEST_F(Archives, SevenZipAesAndPythonArchivesAreServed)
{
    Zip("7z", {"7zz", "a", "-tzip", "-mem=AES256", "-p" + Password("aes"), "-bd", "-y", lib_ / "aes.zip", "help.html"});
    Zip("py", {"python3", "-c",
               "import zipfile,sys\n"
               "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    z.write('help.cs.html'); z.write('img/logo.png')\n",
               lib_ / "py.zip"});
    CefRefPtr<SchemeFactory> factory = Factory("cs-CZ");
    EXPECT_EQ(Get(factory, "client://aes/help").body, "<p>Help</p>");
    EXPECT_EQ(Get(factory, "client://py/help").body, kvtest::ReadFile(src_ / "help.cs.html"));
    EXPECT_TRUE(Get(factory, "client://py/img/logo.png").body == kvtest::ReadFile(src_ / "img/logo.png"));
}

TEST_F(Archives, AMemberOfMegabytesEqualsUnzipsBytesAndADamagedOneGivesUnexpected)
{
    // Stored blocks (random bytes) and long matches (text), with and without
    // a password; copies with one byte changed in each kind of block.
    Zip("big", {"python3", "-c",
                "import os,sys\n"
                "open(sys.argv[1],'wb').write(os.urandom(600000) + b'korvel tools ' * 80000 + os.urandom(3000))\n",
                "big.html"});
    Zip("big", {"zip", "-q", lib_ / "plain.zip", "big.html"});
    Zip("big", {"zip", "-q", "-P", Password("locked"), lib_ / "locked.zip", "big.html"});
    // A byte of the stored blocks, and one of the text's compressed blocks
    // (about 600,640 to 603,000 bytes into the data, as zip -6 packs it).
    const char* damage = "import sys,zipfile,struct\n"
                         "data=bytearray(open(sys.argv[1],'rb').read())\n"
                         "info=zipfile.ZipFile(sys.argv[1]).getinfo('big.html')\n"
                         "n,e=struct.unpack('<HH',data[info.header_offset+26:info.header_offset+30])\n"
                         "start=info.header_offset+30+n+e\n"
                         "data[start+int(sys.argv[3])]^=0x55\n"
                         "open(sys.argv[2],'wb').write(data)\n";
    for (const auto& [name, at] : {std::pair<std::string, std::string>{"stored", "300000"}, {"packed", "601500"}}) {
        Zip("big", {"python3", "-c", damage, lib_ / "plain.zip", lib_ / (name + ".zip"), at});
        // The peer sees the damage too.
        EXPECT_NE(kvtest::Run({"unzip", "-tqq", lib_ / (name + ".zip")}).exitCode, 0) << name;
    }
    CefRefPtr<SchemeFactory> factory = Factory("cs");
    const std::string expected = kvtest::ReadFile(src_ / "big.html");
    for (const char* url : {"client://plain/big", "client://locked/big.html"}) {
        const Served s = Get(factory, url);
        ASSERT_EQ(s.error, 0) << url;
        EXPECT_EQ(s.body.size(), expected.size()) << url;
        EXPECT_TRUE(s.body == expected) << url;
    }
    EXPECT_TRUE(kvtest::Run({"unzip", "-p", lib_ / "plain.zip", "big.html"}).out == expected);
    for (const char* url : {"client://stored/big", "client://packed/big"})
        EXPECT_EQ(Get(factory, url).error, ERR_UNEXPECTED) << url;
    const std::vector<std::string> log = cefstand::LogLines();
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& line) {
                               return line.rfind("ERROR: Storage resource access error big (bad encryption?): -", 0) ==
                                      0;
                           }),
              log.end());
}

TEST_F(Archives, BadArchivesAreLoggedAndSkippedAndAWrongPasswordGivesUnexpected)
{
    Zip("wrong", {"zip", "-q", "-P", "not-the-password", lib_ / "wrong.zip", "help.html"});
    Zip("Portal", {"zip", "-q", lib_ / "Portal.zip", "help.html"});
    kvtest::WriteFile(lib_ / "junk.zip", "this is no archive");
    kvtest::WriteFile(lib_ / "cut.zip", kvtest::ReadFile(lib_ / "Portal.zip").substr(0, 40));
    kvtest::WriteFile(lib_ / "notes.txt", "PK but no archive ending");
    CefRefPtr<SchemeFactory> factory = Factory("cs");
    const std::vector<std::wstring> names = factory->ArchiveNames();
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Portal", L"cut", L"wrong"}));
    const std::vector<std::string> log = cefstand::LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "ERROR: File " + (lib_ / "junk.zip") + " is not a vaild zip archive."),
              log.end());
    // Names are compared exactly; a cut archive is no crash.
    EXPECT_EQ(Get(factory, "client://portal/help").error, ERR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(factory, "client://Portal/help").body, "<p>Help</p>");
    EXPECT_EQ(Get(factory, "client://cut/help").error, ERR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(factory, "client://wrong/help").error, ERR_UNEXPECTED);
    const std::vector<std::string> after = cefstand::LogLines();
    EXPECT_NE(std::find(after.begin(), after.end(), "ERROR: Storage resource access error help (bad encryption?): -2"),
              after.end());
}

TEST_F(Archives, AnEncryptedArchiveBesideAZipOfOneNameIsReadFirstAndTheZipWins)
{
    Zip("a", {"zip", "-q", lib_ / "a.zip", "help.html"});
    Zip("b", {"zip", "-q", src_ / "b.zip", "help.cs.html"});
    const std::string other = kvtest::ReadFile(src_ / "b.zip");
    KVCrypt::WriteEncryptedFile(CUtils::StringUTF8ToWstring(lib_ / "a.brp"), SchemeFactory::ArchiveKey(), other,
                                KVCrypt::kOS, true, std::string());
    KVCrypt::WriteEncryptedFile(CUtils::StringUTF8ToWstring(lib_ / "only.brp"), SchemeFactory::ArchiveKey(), other,
                                KVCrypt::kOS, true, std::string());
    EXPECT_NE(kvtest::ReadFile(lib_ / "only.brp").substr(0, 2), "PK");
    CefRefPtr<SchemeFactory> factory = Factory("cs");
    EXPECT_EQ(Get(factory, "client://a/help").body, "<p>Help</p>");
    EXPECT_EQ(Get(factory, "client://only/help").body, kvtest::ReadFile(src_ / "help.cs.html"));
}

TEST_F(Archives, FileDataServesRegisteredFilesWithSafeHeaders)
{
    CefRefPtr<SchemeFactory> factory = Factory("cs");
    const std::string odd = src_ / "a \"b\"\r\nSet-Cookie: x.txt";
    kvtest::WriteFile(odd, "12345");
    factory->RegisterFile(1, CUtils::StringUTF8ToWstring(odd));
    factory->RegisterFile(0, CUtils::StringUTF8ToWstring(src_ / "plain.txt"));
    factory->RegisterFile(-1, CUtils::StringUTF8ToWstring(src_ / "help.html"));
    factory->RegisterFile(1215752191, CUtils::StringUTF8ToWstring(src_ / "both.htm")); // 99999999999 cut to 32 bits
    factory->RegisterFile(7, CUtils::StringUTF8ToWstring(src_ / "gone.txt"));
    const Served s = Get(factory, "https://filedata/1", "filedata");
    ASSERT_EQ(s.error, 0);
    EXPECT_EQ(s.body, "12345");
    EXPECT_EQ(s.mime, "application/octet-stream");
    EXPECT_EQ(s.Header("Content-Disposition"), "attachment; filename=\"a _b___Set-Cookie: x.txt\";");
    EXPECT_EQ(s.Header("Content-Length"), "5");
    EXPECT_EQ(s.Header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(Get(factory, "https://filedata/abc", "filedata").body, "stored without a password");
    EXPECT_EQ(Get(factory, "https://filedata/-1", "filedata").body, "<p>Help</p>");
    EXPECT_EQ(Get(factory, "https://filedata/99999999999", "filedata").body, "htm");
    EXPECT_EQ(Get(factory, "https://filedata/7", "filedata").error, ERR_FILE_NOT_FOUND);
    EXPECT_EQ(Get(factory, "https://filedata/8", "filedata").error, ERR_FILE_NOT_FOUND);
    factory->ClearFiles();
    EXPECT_EQ(Get(factory, "https://filedata/1", "filedata").error, ERR_FILE_NOT_FOUND);
}

namespace {

class Routing : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        kvos::shell::ClearRecordedCalls();
        listener_.SetDefaultText("GetStartUrl", "https://app.korvel.test/start");
        handler_ = new BrowserHandler(listener_);
        page_ = new cefstand::PageBrowser(3, nullptr, nullptr);
        main_ = page_->AddFrame("https://app.korvel.test/index.html", "");
        sub_ = page_->AddFrame("https://other.test/frame.html", "");
        own_ = page_->AddFrame("https://cdn.korvel.test/frame.html", "");
    }
    void TearDown() override
    {
        main_ = sub_ = own_ = nullptr;
        page_->Close();
        page_ = nullptr;
        handler_ = nullptr;
        RootedTest::TearDown();
    }
    CefRefPtr<CefResourceHandler> Route(CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request)
    {
        return handler_->GetResourceHandler(page_.get(), frame, request);
    }
    int ErrorOf(CefRefPtr<CefResourceHandler> handler)
    {
        auto* error = dynamic_cast<ErrorResourceHandler*>(handler.get());
        return error ? error->GetErrorCode() : 0;
    }
    std::vector<std::string> Opened()
    {
        std::vector<std::string> out;
        for (const auto& call : kvos::shell::RecordedCalls())
            out.push_back(call.target);
        return out;
    }

    cefstand::ScriptedListener listener_;
    CefRefPtr<BrowserHandler> handler_;
    CefRefPtr<cefstand::PageBrowser> page_;
    CefRefPtr<CefFrame> main_, sub_, own_;
};

} // namespace

TEST_F(Routing, BranchesInTheirOrder)
{
    EXPECT_TRUE(Route(sub_, Request("client://setting/offline")));
    EXPECT_EQ(ErrorOf(Route(main_, Request("mailto:someone@korvel.test?subject=Hi"))), ERR_ABORTED);
    EXPECT_EQ(Opened(), (std::vector<std::string>{"mailto:someone@korvel.test?subject=Hi"}));
    // The signing front end's requests, for frames of the start site only.
    EXPECT_TRUE(Route(main_, Request("https://signing/analyze")));
    EXPECT_EQ(ErrorOf(Route(main_, Request("https://signing/analyze"))), 0);
    EXPECT_EQ(ErrorOf(Route(sub_, Request("https://signing/analyze"))), ERR_BLOCKED_BY_CLIENT);
    // File data for frames of the start address's site only.
    handler_->GetSchemeFactory()->RegisterFile(1, L"/etc/hostname");
    EXPECT_EQ(ErrorOf(Route(main_, Request("https://filedata/1"))), 0);
    EXPECT_TRUE(Route(own_, Request("https://filedata/1")));
    EXPECT_EQ(ErrorOf(Route(own_, Request("https://filedata/1"))), 0);
    EXPECT_EQ(ErrorOf(Route(sub_, Request("https://filedata/1"))), ERR_BLOCKED_BY_CLIENT);
    EXPECT_EQ(ErrorOf(Route(sub_, Request("https://filedata/2"))), ERR_BLOCKED_BY_CLIENT);
    // Only at the start of the address.
    EXPECT_FALSE(Route(main_, Request("https://app.korvel.test/x?u=https://filedata/1")));
    // Without client downloads "/download/" is loaded by the browser.
    listener_.SetDefaultBool("IsClientDownloadEnabled", false);
    EXPECT_FALSE(Route(main_, Request("https://app.korvel.test/download/a.zip")));
    EXPECT_EQ(listener_.Count("RequestDownload"), 0u);
    // Nothing but the CORS route is left, and it answers none yet.
    EXPECT_FALSE(Route(main_, Request("https://api.korvel.test/data.json")));
}

TEST_F(Routing, AClientDownloadSendsTheBytesElementsAndDisablesTheWindowMeanwhile)
{
    listener_.SetDefaultBool("IsClientDownloadEnabled", true);
    CefRefPtr<CefRequest> request = Request("https://app.korvel.test/download/report?id=3");
    request->SetMethod("POST");
    CefRefPtr<CefPostData> post = CefPostData::Create();
    CefRefPtr<CefPostDataElement> file = CefPostDataElement::Create();
    file->SetToFile("/etc/hostname");
    CefRefPtr<CefPostDataElement> bytes = CefPostDataElement::Create();
    bytes->SetToBytes(7, "a=1&b=2");
    post->AddElement(file);
    post->AddElement(bytes);
    request->SetPostData(post);
    CefRequest::HeaderMap headers;
    headers.emplace("Content-Type", "application/x-www-form-urlencoded");
    request->SetHeaderMap(headers);
    EXPECT_EQ(ErrorOf(Route(main_, request)), ERR_ABORTED);
    ASSERT_EQ(listener_.Count("RequestDownload"), 1u);
    const auto call = listener_.CallsOf("RequestDownload")[0];
    ASSERT_GE(call.args.size(), 4u);
    EXPECT_EQ(call.args[0], "https://app.korvel.test/download/report?id=3");
    EXPECT_EQ(call.args[1], "POST");
    EXPECT_EQ(call.args[2], "application/x-www-form-urlencoded");
    EXPECT_EQ(call.args[3], "a=1&b=2");
    // A sub-frame's request is not a client download.
    EXPECT_FALSE(Route(sub_, Request("https://app.korvel.test/download/x")));
    EXPECT_EQ(listener_.Count("RequestDownload"), 1u);
}

TEST_F(Routing, CookiesAreReportedOnceAndPopupsOpenOnlyWebAddresses)
{
    CefRefPtr<CefResponse> response = CefResponse::Create();
    CefResponse::HeaderMap headers;
    headers.emplace("Set-Cookie", "a=1; Path=/");
    headers.emplace("Content-Type", "text/html");
    headers.emplace("Set-Cookie", "b=2");
    headers.emplace("set-cookie", "c=3");
    response->SetHeaderMap(headers);
    EXPECT_FALSE(handler_->OnResourceResponse(page_.get(), main_, Request("https://app.korvel.test/"), response));
    ASSERT_EQ(listener_.Count("OnResponseCookies"), 1u);
    EXPECT_EQ(listener_.CallsOf("OnResponseCookies")[0].args[1], "a=1; Path=/\nb=2");
    response->SetHeaderMap({{"Content-Type", "text/html"}});
    handler_->OnResourceResponse(page_.get(), main_, Request("https://app.korvel.test/"), response);
    EXPECT_EQ(listener_.Count("OnResponseCookies"), 1u);

    EXPECT_TRUE(handler_->OnBeforePopup(page_.get(), sub_, "https://x.test/a.pdf", "", WOD_NEW_FOREGROUND_TAB, true));
    EXPECT_TRUE(handler_->OnBeforePopup(page_.get(), main_, "https://x.test/a.pdf", "", WOD_NEW_POPUP, true));
    EXPECT_TRUE(handler_->OnBeforePopup(page_.get(), main_, "https://x.test/tab", "", WOD_NEW_FOREGROUND_TAB, true));
    EXPECT_TRUE(handler_->OnBeforePopup(page_.get(), main_, "javascript:alert('.pdf')", "", WOD_NEW_POPUP, true));
    EXPECT_TRUE(handler_->OnBeforePopup(page_.get(), main_, "file:///etc/passwd.pdf", "", WOD_NEW_POPUP, true));
    EXPECT_FALSE(handler_->OnBeforePopup(page_.get(), main_, "https://x.test/popup", "", WOD_NEW_POPUP, true));
    EXPECT_EQ(Opened(), (std::vector<std::string>{"https://x.test/a.pdf", "https://x.test/tab"}));
}

// --- Through the running engine ---

#include "BrowserTestSupport.h"

#include "Foundation/Config.h"
#include "Network/CookiesManager.h"
#include "os/Windows.h"

#include <sys/stat.h>

namespace {

class EngineRoutes : public kvtest::BrowserTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        Config_Default::Initialize(std::wstring());
        kvos::win::ResetWindows();
        cefstand::ClearPageEvents();
        kvtest::WriteFile(pages_ / "index.html", "<html><head><title>Home</title></head><body>home</body></html>");
        std::string data;
        for (int i = 0; i < 300000; ++i)
            data += static_cast<char>(i * 31 + 7);
        kvtest::WriteFile(pages_ / "data.bin", data);
        kvtest::WriteFile(pages_ / "pkg.zip", "PK plugin bytes");
        CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(pages_ / "download/x"), true);
        kvtest::WriteFile(pages_ / "download/report.txt", "report");
        server_ = std::make_unique<kvtest::PeerServer>(pages_.path());
        folder_ = root_ / "dl/";
        CUtils::CreateDirectories(CUtils::StringUTF8ToWstring(folder_ + "x"), true);
        listener_.SetDefaultText("GetCachePath", CookiesManager::GetCookiesPath());
        listener_.SetDefaultText("GetDownloadFolder", folder_);
        listener_.SetDefaultText("GetStartUrl", server_->Url("/index.html"));
        listener_.SetDefaultBool("IsClientDownloadEnabled", false);
        listener_.SetDefaultBool("IsInteractiveDownload", false);
    }
    void Start() { StartUntil(kvtest::Event("end", server_->Url("/index.html"))); }
    void Go(const std::string& path) { Navigate(server_->Url(path)); }
    bool WaitDownload(const std::string& path, std::string& text)
    {
        auto test = kvtest::Event("download", server_->Url(path));
        if (!cefstand::WaitForPageEvent(test, 15000))
            return false;
        for (auto& e : cefstand::PageEvents())
            if (test(e))
                text = e.text;
        return true;
    }
    std::string Sha(const std::string& path) { return kvtest::Run({"sha256sum", path}).out.substr(0, 64); }

    kvtest::TempDir pages_;
    std::unique_ptr<kvtest::PeerServer> server_;
    std::string folder_;
};

} // namespace

TEST_F(EngineRoutes, ASilentDownloadEqualsTheServersFileAndIsHandedOver)
{
    Start();
    Go("/attach/data.bin");
    std::string saved;
    ASSERT_TRUE(WaitDownload("/attach/data.bin", saved));
    EXPECT_EQ(saved, folder_ + "data.bin");
    EXPECT_EQ(Sha(saved), Sha(pages_ / "data.bin"));
    struct stat st
    {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    ASSERT_TRUE(listener_.WaitForCount("OnFileDownloaded", 1, 5000));
    EXPECT_EQ(listener_.CallsOf("OnFileDownloaded")[0].args.back(), saved);
    const auto progress = listener_.CallsOf("OnDownloadProgress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().args, (std::vector<std::string>{"300000", "300000"}));
    // The page stays where it was; the file's own answer is no page.
    EXPECT_EQ(cefstand::PageEvents().back().kind, "download");
}

TEST_F(EngineRoutes, ClientDownloadsGoToTheHostAndPluginsAreInstalled)
{
    listener_.SetDefaultBool("IsClientDownloadEnabled", true);
    listener_.Queue("RequestDownload", cefstand::ScriptedListener::Answer{false, 404, "not there", nullptr, {}});
    Start();
    // Main-frame "/download/" requests are the host program's; the browser aborts them.
    Go("/download/report.txt");
    ASSERT_TRUE(listener_.WaitForCount("RequestDownload", 1, 10000));
    const auto call = listener_.CallsOf("RequestDownload")[0];
    EXPECT_EQ(call.args[0], server_->Url("/download/report.txt"));
    EXPECT_EQ(call.args[1], "GET");
    ASSERT_TRUE(listener_.WaitForCount("ShowMessage", 1, 5000));
    const auto shown = listener_.CallsOf("ShowMessage")[0].args;
    EXPECT_NE(shown[0].find(": 404\nnot there"), std::string::npos) << shown[0];
    EXPECT_TRUE(kvos::win::IsEnabled(listener_.GetMainWindow()));

    // Another attachment is fetched by the host program too; nothing is saved.
    Go("/attach/data.bin");
    std::string text;
    ASSERT_TRUE(WaitDownload("/attach/data.bin", text));
    EXPECT_EQ(text, "canceled");
    ASSERT_TRUE(listener_.WaitForCount("RequestDownload", 2, 5000));
    EXPECT_EQ(listener_.CallsOf("RequestDownload")[1].args[0], server_->Url("/attach/data.bin"));
    EXPECT_FALSE(CUtils::FileExists(CUtils::StringUTF8ToWstring(folder_ + "data.bin")));

    // A plug-in package is saved by the browser and installed.
    Go("/attach/pkg.zip?plugin=7");
    ASSERT_TRUE(WaitDownload("/attach/pkg.zip", text));
    EXPECT_EQ(text, folder_ + "pkg.zip");
    ASSERT_TRUE(listener_.WaitForCount("InstallPluginDownload", 1, 5000));
    EXPECT_EQ(listener_.CallsOf("InstallPluginDownload")[0].args[0], folder_ + "pkg.zip");
    EXPECT_EQ(listener_.Count("OnFileDownloaded"), 0u);
}

TEST_F(EngineRoutes, TwoSetCookieHeadersGiveOneReport)
{
    Start();
    Go("/cookies");
    ASSERT_TRUE(cefstand::WaitForPageEvent(kvtest::Event("end", server_->Url("/cookies")), 10000));
    ASSERT_EQ(listener_.Count("OnResponseCookies"), 1u);
    EXPECT_EQ(listener_.CallsOf("OnResponseCookies")[0].args[0], server_->Url("/cookies"));
    EXPECT_EQ(listener_.CallsOf("OnResponseCookies")[0].args[1], "first=1; Path=/\nsecond=2");
}

TEST_F(EngineRoutes, InteractiveDownloadsAskTheSaveDialogAndReportNothing)
{
    listener_.SetDefaultBool("IsInteractiveDownload", true);
    kvos::ui::ResetScript();
    kvos::ui::QueueAnswer(root_ / "chosen.bin");
    kvos::ui::QueueAnswer(std::nullopt);
    Start();
    Go("/attach/data.bin");
    std::string saved;
    ASSERT_TRUE(WaitDownload("/attach/data.bin", saved));
    EXPECT_EQ(saved, root_ / "chosen.bin");
    EXPECT_EQ(Sha(saved), Sha(pages_ / "data.bin"));
    cefstand::ClearPageEvents();
    Go("/attach/pkg.zip");
    ASSERT_TRUE(WaitDownload("/attach/pkg.zip", saved));
    EXPECT_EQ(saved, "canceled");
    EXPECT_EQ(listener_.Count("OnDownloadProgress"), 0u);
    EXPECT_EQ(listener_.Count("OnFileDownloaded"), 0u);
    kvos::ui::ResetScript();
}

TEST(DownloadNames, SuggestedNamesStayInsideTheDownloadFolder)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"a\\b\\c.txt", "c.txt"},
        {"..", "download"},
        {"", "download"},
        {"dir/", "download"},
        {"x\ny.txt", "x_y.txt"},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(BrowserHandler::PlainFileName(in), out) << in;
}
