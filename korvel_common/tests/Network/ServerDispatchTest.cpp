// Path patterns, dispatch and the root listing, through curl.
#include "ServerTestSupport.h"
#include "support/Json.h"

#include "Foundation/KVException.h"
#include "Network/HTTPConnector.h"
#include "Network/MultipartBody.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"

#include <json/value.h>

#include <gtest/gtest.h>

#include <memory>

using servertest::Curl;
using servertest::FunctionHandler;
using servertest::TestServer;
using servertest::Url;

namespace {

// Answers with its name, the local part and the query parameters.
class ReportingHandler : public MHTTPRequestHandler
{
public:
    explicit ReportingHandler(std::string name) : name_(std::move(name)) {}
    void HandleRequest(HTTPRequest& request) override
    {
        ++calls;
        std::string text = name_ + " " + CUtils::WstringToStringUTF8(request.GetURI().GetLocalPart());
        for (const auto& [key, value] : request.GetURI().GetParameters())
            text += " " + CUtils::WstringToStringUTF8(key) + "=" + CUtils::WstringToStringUTF8(value);
        request.RespondHttp(text, 200, "text/plain", "");
    }
    int calls = 0;

private:
    std::string name_;
};

class ServerDispatch : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        server_ = std::make_unique<TestServer>();
        server_->RegisterRequestHandler(wall_, L"element/wall/(id)", 1);
        server_->RegisterRequestHandler(temp_, L"temp/(path*)", 0);
        server_->RegisterRequestHandler(new ReportingHandler("plugin"), L"plugin/(PluginName)[a, b]", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest&) { throw KVException("handler failed"); }),
                                        L"fails", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest&) {}), L"silent", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                            MultipartBody form;
                                            Json::Value answer(Json::objectValue);
                                            answer["form"] = r.GetMultipartBody(form);
                                            for (const auto& [name, part] : form.GetParts())
                                                answer["parts"][CUtils::WstringToStringUTF8(name)] = part.data;
                                            r.RespondJson(answer, 200, "");
                                        }),
                                        L"form", 0);
        server_->RegisterRequestHandler(new FunctionHandler([](HTTPRequest& r) {
                                            MultipartBody body;
                                            body.AddPart(L"b", std::wstring(1, wchar_t(0xE9)));
                                            body.AddPart(L"a", std::wstring(L"1 2"));
                                            r.RespondMultipart(body, 200, "");
                                        }),
                                        L"multipart", 0);
        server_->RegisterRequestHandler(
            new FunctionHandler([](HTTPRequest& r) { r.RespondJsonException(KVException(5, "broken"), 500, ""); }),
            L"jsonerror", 0);
        port_ = servertest::StartLocal(*server_);
        ASSERT_GT(port_, 0);
    }

    void TearDown() override
    {
        server_.reset();
        kvtest::RootedTest::TearDown();
    }

    std::string Get(const std::string& path) { return Curl({Url(port_, path)}).out; }
    std::string StatusLine(const std::string& path)
    {
        std::string out = Curl({"-i", Url(port_, path)}).out;
        return out.substr(0, out.find("\r\n"));
    }

    ReportingHandler wall_{"wall"};
    ReportingHandler temp_{"temp"};
    std::unique_ptr<TestServer> server_;
    int port_ = -1;
};

TEST_F(ServerDispatch, PathParametersAreCaptured)
{
    EXPECT_EQ(Get("/element/wall/7"), "wall element/wall id=7");
    EXPECT_EQ(Get("/element/wall/7?id=3&x=y"), "wall element/wall id=7 x=y");
    EXPECT_EQ(Get("/element/wall"), "wall element/wall");
    EXPECT_EQ(Get("/element/wall/"), "wall element/wall");
    EXPECT_EQ(Get("/temp/a/b/c.txt"), "temp temp path=a/b/c.txt");
    EXPECT_EQ(Get("/temp/one"), "temp temp path=one");
    EXPECT_EQ(Get("/plugin/Sun%20Path"), "plugin plugin PluginName=Sun Path");
    // Flag bit 0 asks the filter first.
    EXPECT_EQ(server_->filterCalls, 4);
}

TEST_F(ServerDispatch, UnmatchedPathsAreNotFound)
{
    for (const char* path : {"/element/wall/7/8", "/elementX", "/element", "/element/wallX/7", "/nothing"})
        EXPECT_EQ(StatusLine(path), "HTTP/1.1 404 Not Found") << path;
    EXPECT_EQ(wall_.calls, 0);
}

TEST_F(ServerDispatch, LaterRegistrationHidesEarlier)
{
    ReportingHandler first("first");
    ReportingHandler second("second");
    server_->RegisterRequestHandler(first, L"dup", 0);
    server_->RegisterRequestHandler(second, L"/dup/", 0);
    EXPECT_EQ(Get("/dup"), "second dup");
    server_->UnregisterRequestHandler(&second, L"dup");
    EXPECT_EQ(Get("/dup"), "first dup");
    server_->UnregisterRequestHandler(&first, L"");
    EXPECT_EQ(StatusLine("/dup"), "HTTP/1.1 404 Not Found");
}

TEST_F(ServerDispatch, FilterMayAnswerItself)
{
    server_->filterAnswers = true;
    EXPECT_EQ(Get("/element/wall/1"), "filtered");
    EXPECT_EQ(wall_.calls, 0);
}

TEST_F(ServerDispatch, LiteralAfterParameterIsRefused)
{
    // A refused registration changes nothing: the handler stays the caller's.
    auto never = std::make_unique<ReportingHandler>("never");
    try {
        server_->RegisterRequestHandler(never.get(), L"a/(id)/b", 0);
        never.release();
        FAIL() << "registered";
    } catch (const KVException& e) {
        EXPECT_STREQ(e.what(), "Custom parameters can be mapped only at the end of the address not in the middle");
    }
    EXPECT_EQ(StatusLine("/a/1/b"), "HTTP/1.1 404 Not Found");
}

TEST_F(ServerDispatch, HandlerFailuresAreAnswered500AndClosed)
{
    for (const char* path : {"/fails", "/silent"}) {
        std::string out = Curl({"-i", Url(port_, path)}).out;
        EXPECT_EQ(out.substr(0, out.find("\r\n")), "HTTP/1.1 500 Internal Server Error") << path;
        bool closes = out.find("Connection: close\r\n") != std::string::npos;
        // Only the exception closes the connection.
        EXPECT_EQ(closes, std::string(path) == "/fails") << out;
    }
}

TEST_F(ServerDispatch, RootListing)
{
    kvtest::ProcessResult result = Curl({"-i", Url(port_, "/?format=json")});
    auto [head, body] = servertest::SplitHead(result.out);
    EXPECT_NE(head.find("Content-Type: application/json\r\n"), std::string::npos);
    Json::Value listing = kvtest::ParseJson(Curl({Url(port_, "/?format=json")}).out);
    EXPECT_EQ(listing["title"].asString(), "Korvel HTTPServer");
    EXPECT_EQ(listing["server_name"].asString(), "test server");
    Json::Value expected(Json::arrayValue);
    for (const char* row : {"", "element/wall/(id)", "temp/(path*)", "plugin/(PluginName)[a,b]", "fails", "silent",
                            "form", "multipart", "jsonerror"})
        expected.append(row);
    EXPECT_EQ(listing["handlers"], expected);

    server_->SetServerName("renamed");
    std::string html = Curl({"-i", Url(port_, "/?format=JSON")}).out;
    EXPECT_NE(html.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(html.find("Korvel HTTPServer<br/>renamed<br/><br/> List of supported requests:<br/>/<br/>"
                        "/element/wall/(id)<br/>/temp/(path*)<br/>"),
              std::string::npos)
        << html;
}

// Fails the test on an answer that is not JSON (an error page, say).
using kvtest::ParseJson;

TEST_F(ServerDispatch, FormBodies)
{
    Json::Value answer = ParseJson(Curl({"--data", "a=1&b=%C3%A9&c=x+y", Url(port_, "/form")}).out);
    EXPECT_TRUE(answer["form"].asBool());
    EXPECT_EQ(answer["parts"]["a"].asString(), "1");
    EXPECT_EQ(answer["parts"]["b"].asString(), "\xC3\xA9");
    EXPECT_EQ(answer["parts"]["c"].asString(), "x y");

    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "file.txt", "raw %41 bytes\r\nline two");
    answer = ParseJson(Curl({"-F", "note=hello", "-F", "file=@" + (dir / "file.txt"), Url(port_, "/form")}).out);
    EXPECT_TRUE(answer["form"].asBool());
    EXPECT_EQ(answer["parts"]["note"].asString(), "hello");
    EXPECT_EQ(answer["parts"]["file"].asString(), "raw %41 bytes\r\nline two");

    answer = ParseJson(Curl({"-H", "Content-Type: text/plain", "--data", "a=1", Url(port_, "/form")}).out);
    EXPECT_FALSE(answer["form"].asBool());
}

// Field names with quotes, separators, backslashes and non-ASCII letters
// come back as written: from our client through our server, and in python's
// MIME parser.
TEST_F(ServerDispatch, FormFieldNamesComeBackAsWritten)
{
    const std::vector<std::string> names = {
        "a\"b", "a;x", "a;y", "back\\slash",     "a\\\"b", "k=v", "W\xC3\xA4nd \xE2\x98\x83",
        "\"",   "\\",  ";",   "name=\"x\"; y=z", "end\\",
    };
    MultipartBody body;
    HTTPHeaders text;
    text.AddHeader("Content-Type", "text/plain");
    for (size_t i = 0; i < names.size(); ++i)
        body.AddPart(CUtils::StringUTF8ToWstring(names[i]), text, "v" + std::to_string(i));

    HTTPConnector connector(URI(Url(port_, "/form")), nullptr);
    connector.AddMultipartData(body);
    ASSERT_EQ(connector.GetResponseCode(), 200);
    const Json::Value answer = ParseJson(connector.GetReceivedBody());
    ASSERT_TRUE(answer["form"].asBool());
    EXPECT_EQ(answer["parts"].size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(answer["parts"][names[i]].asString(), "v" + std::to_string(i)) << names[i];

    std::string contentType;
    const std::string wire = body.Serialize(contentType);
    const kvtest::ProcessResult peer =
        kvtest::Run({"python3", "-c",
                     "import sys, json, email.parser, email.policy\n"
                     "msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(\n"
                     "    b'Content-Type: ' + sys.argv[1].encode() + b'\\r\\n\\r\\n' + sys.stdin.buffer.read())\n"
                     "print(json.dumps({p.get_param('name', header='content-disposition'): p.get_content()\n"
                     "                  for p in msg.iter_parts()}))\n",
                     contentType},
                    wire);
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    const Json::Value read = ParseJson(peer.out);
    EXPECT_EQ(read.size(), names.size()) << peer.out;
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(read[names[i]].asString(), "v" + std::to_string(i)) << names[i];
}

TEST_F(ServerDispatch, MultipartAndErrorAnswers)
{
    kvtest::ProcessResult result = Curl({"-i", Url(port_, "/multipart")});
    auto [head, body] = servertest::SplitHead(result.out);
    EXPECT_NE(head.find("Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(head.find("Content-Length: 16\r\n"), std::string::npos) << head;
    EXPECT_EQ(body, "a=1%202&b=%C3%A9");

    result = Curl({"-i", Url(port_, "/jsonerror")});
    std::tie(head, body) = servertest::SplitHead(result.out);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 500 Internal Server Error");
    Json::Value error = ParseJson(body); // curl has undone the chunks
    EXPECT_EQ(error["error"].asInt(), 5);
    EXPECT_EQ(error["message"].asString(), "broken");
    EXPECT_TRUE(error["error_message"].isString());
    EXPECT_NE(error["exception"].asString().find("broken"), std::string::npos);
}

} // namespace
