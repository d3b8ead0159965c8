#include "AddonTestSupport.h"

#include "Network/ServerTestSupport.h"
#include "Utils/CUtils.h"
#include "support/Json.h"

#include <gtest/gtest.h>

#include <regex>

using namespace addontest;
using servertest::Curl;
using servertest::Url;

namespace {

// An add-on whose requests stay on the server's workers, with a plain
// handler on "hello" and one on the browser route.
class AccessTokens : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::msg::ResetMessageWindows();
        addon = std::make_unique<TestAddon>(false);
        addon->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        addon->RegisterRequestHandler(hello, L"hello", 1);
        addon->RegisterRequestHandler(cef, L"cef", 0);
        addon->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        auto ports = addon->GetPorts();
        ASSERT_FALSE(ports.empty());
        port = ports.front();
    }
    void TearDown() override
    {
        addon->StopConcurrentServices();
        addon.reset();
        kvos::msg::ResetMessageWindows();
        kvtest::RootedTest::TearDown();
    }

    // The status line and body of a GET with the token header (none when empty).
    std::pair<std::string, std::string> Get(const std::string& path, const std::string& token, bool withHeader = true)
    {
        std::vector<std::string> args = {"-i", Url(port, path)};
        if (withHeader)
            args.insert(args.begin(), {"-H", "X-Korvel-Access-Token: " + token});
        kvtest::ProcessResult r = Curl(args);
        const std::string& out = r.out;
        const size_t eol = out.find("\r\n");
        const size_t body = out.find("\r\n\r\n");
        return {out.substr(0, eol), body == std::string::npos ? std::string() : out.substr(body + 4)};
    }

    servertest::FunctionHandler hello{[this](HTTPRequest& r) {
        helloThread = CUtils::GetCurrentThreadId();
        r.RespondHttp("hi", 200, "text/plain", "");
    }};
    servertest::FunctionHandler cef{[](HTTPRequest& r) { r.RespondHttp("browser", 200, "text/plain", ""); }};
    std::atomic<int64_t> helloThread{0};
    std::unique_ptr<TestAddon> addon;
    int port = -1;
};

size_t Learned(const std::vector<AccessTokenRecord>& records)
{
    size_t n = 0;
    for (const auto& r : records)
        n += r.learned ? 1 : 0;
    return n;
}

} // namespace

TEST_F(AccessTokens, IssuedTokensAreFortyEightLettersAndDigitsAndTheNewestRetiresTheOld)
{
    const std::string first = addon->GenerateCEFAccessToken();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-zA-Z]{48}"))) << first;
    const std::string second = addon->GenerateCEFAccessToken();
    EXPECT_NE(first, second);
    const auto records = addon->GetAccessTokenRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].active);
    EXPECT_TRUE(records[1].active);
    EXPECT_EQ(records[1].mode, 1);
    EXPECT_EQ(records[1].learned, 0);
}

TEST_F(AccessTokens, RequestsWithoutAGoodTokenAreForbiddenAndCounted)
{
    const std::string retired = addon->GenerateCEFAccessToken();
    const std::string token = addon->GenerateCEFAccessToken();
    addon->SetTestMode(true); // changes nothing in the check
    struct Case
    {
        std::string path;
        std::string token;
        bool header;
        std::string status;
        std::string body;
    };
    const Case cases[] = {
        {"/hello", "", false, "HTTP/1.1 403 Access forbidden", ""},
        {"/hello", "", true, "HTTP/1.1 403 Access forbidden", ""},
        {"/hello", "never-issued", true, "HTTP/1.1 403 Access forbidden", ""},
        {"/hello", "never-issued", true, "HTTP/1.1 403 Access forbidden", ""},
        {"/hello", retired, true, "HTTP/1.1 403 Access forbidden", ""},
        {"/hello", token.substr(0, 47), true, "HTTP/1.1 403 Access forbidden", ""},
        {"/hello", token, true, "HTTP/1.1 200 OK", "hi"},
        {"/cef", token, true, "HTTP/1.1 200 OK", "browser"},
        {"/cef", "never-issued", true, "HTTP/1.1 403 Access forbidden", ""},
    };
    for (const Case& c : cases) {
        auto [status, body] = Get(c.path, c.token, c.header);
        EXPECT_EQ(status, c.status) << c.path << " " << c.token;
        EXPECT_EQ(body, c.body) << c.path << " " << c.token;
    }
    const auto records = addon->GetAccessTokenRecords();
    // Issued two; learned: no token (twice, one record), never-issued, the retired token, the short one.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].accepted, 2);
    EXPECT_EQ(records[2].mode, 3);
    EXPECT_EQ(records[2].refused, 2);
    EXPECT_EQ(records[3].token, "never-issued");
    EXPECT_EQ(records[3].mode, 2);
    EXPECT_EQ(records[3].refused, 3);
    EXPECT_TRUE(records[3].remoteAddress.IsValid());
    EXPECT_EQ(records[4].token, retired);
    EXPECT_EQ(records[4].learned, 1);
}

TEST_F(AccessTokens, OptionsPassesWithoutTokenAndUnroutedRequestsStayOnTheWorker)
{
    kvtest::ProcessResult r = Curl(
        {"-i", "-X", "OPTIONS", "-H", "Access-Control-Request-Headers: x-korvel-access-token", Url(port, "/hello")});
    EXPECT_EQ(r.out.substr(0, r.out.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_NE(r.out.find("Access-Control-Allow-Headers: x-korvel-access-token"), std::string::npos) << r.out;
    EXPECT_TRUE(addon->GetAccessTokenRecords().empty());

    const std::string token = addon->GenerateCEFAccessToken();
    EXPECT_EQ(Get("/hello", token).second, "hi");
    EXPECT_NE(helloThread.load(), 0);
    EXPECT_NE(helloThread.load(), CUtils::GetCurrentThreadId());
}

TEST_F(AccessTokens, LearnedRecordsAreBoundedAndTheOldestGoFirst)
{
    const std::string token = addon->GenerateCEFAccessToken();
    static const char* const script = R"PY(
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=60)
codes = set()
for i in range(1005):
    c.request("GET", "/hello", headers={"X-Korvel-Access-Token": "learned-%d" % i})
    r = c.getresponse(); r.read(); codes.add(r.status)
c.request("GET", "/hello", headers={"X-Korvel-Access-Token": sys.argv[2]})
r = c.getresponse()
print(sorted(codes), r.status, r.read().decode())
)PY";
    kvtest::ProcessResult r = servertest::Python(script, {std::to_string(port), token});
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "[403] 200 hi") << r.err;
    const auto records = addon->GetAccessTokenRecords();
    EXPECT_EQ(Learned(records), AddonBase::kMaxLearnedTokens);
    EXPECT_EQ(records.front().token, token); // the issued token stays
    EXPECT_EQ(records[1].token, "learned-5");
    EXPECT_EQ(records.back().token, "learned-1004");
}

TEST_F(AccessTokens, AnAddonWithoutHandlerHooksHasTheCoresStatusAndDataRoutes)
{
    const std::string token = addon->GenerateCEFAccessToken();
    const auto [status, body] = Get("/addon", token);
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_EQ(kvtest::ParseJson(body)["NAME"].asString(), "Korvel Tools") << body;
    kvtest::ProcessResult r =
        Curl({"-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "X-Korvel-Access-Token: " + token, "--data-binary",
              "kept", Url(port, "/addon_data?type=file&module=m.txt")});
    EXPECT_EQ(r.out, "200");
    EXPECT_EQ(Get("/addon_data?type=file&module=m.txt", token),
              std::make_pair(std::string("HTTP/1.1 200 OK"), std::string("kept")));
    EXPECT_EQ(Get("/project_data?type=file&module=m.txt", token).first,
              "HTTP/1.1 400 Desired project data type is not supported");
}
