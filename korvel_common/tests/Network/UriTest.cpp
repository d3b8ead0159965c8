#include "Network/URI.h"
#include "Network/Base64.h"
#include "Network/MultipartBody.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Runs body (a python function f(bytes) -> bytes) over every input, one hex
// line each way.
std::vector<std::string> Python(const std::string& body, const std::vector<std::string>& inputs)
{
    const std::string script = "import sys, urllib.parse as up\n" + body +
                               "\nfor line in sys.stdin:\n"
                               "    sys.stdout.write(f(bytes.fromhex(line.strip())).hex() + '\\n')\n";
    std::string input;
    for (const auto& in : inputs)
        input += Hex(in) + "\n";
    const kvtest::ProcessResult result = kvtest::Run({"python3", "-c", script}, input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> out;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        out.push_back(Unhex(line));
    return out;
}

std::wstring W(const std::string& utf8) { return CUtils::StringUTF8ToWstring(utf8); }
std::string N(const std::wstring& wide) { return CUtils::WstringToStringUTF8(wide); }

TEST(UriTest, ParsesSchemeHostPortPathAndQuery)
{
    struct Case
    {
        const char* text;
        const char* protocol;
        const char* server;
        int port;
        const char* local;
        const char* fragment;
        const char* serialized;
    };
    const Case cases[] = {
        {"http://server:8080/a/b/?x=1&y=%20z#frag", "http", "server", 8080, "a/b", "frag",
         "http://server:8080/a/b?x=1&y=%20z#frag"},
        {"http://server", "http", "server", -1, "", "", "http://server/"},
        {"/path?q", "", "", -1, "path", "", "/path?q="},
        {"host:abc/x", "", "host", 0, "x", "", "host/x"},
        {"x?u=http://other/y", "x?u=http", "other", -1, "y", "", "x?u=http://other/y"},
        {"https://h/p?u=http://o/", "https", "h", -1, "p", "", "https://h/p?u=http%3A%2F%2Fo%2F"},
        {"/", "", "", -1, "", "", "/"},
        {"http://[::1]:8080/x", "http", "::1", 8080, "x", "", "http://[::1]:8080/x"},
        {"https://[fe80::1]/", "https", "fe80::1", -1, "", "", "https://[fe80::1]/"},
        {"", "", "", -1, "", "", "/"},
    };
    for (const Case& c : cases) {
        for (const URI& uri : {URI(std::string(c.text)), URI(W(c.text))}) {
            EXPECT_EQ(N(uri.GetProtocol()), c.protocol) << c.text;
            EXPECT_EQ(N(uri.GetServer()), c.server) << c.text;
            EXPECT_EQ(uri.GetPort(), c.port) << c.text;
            EXPECT_EQ(N(uri.GetLocalPart()), c.local) << c.text;
            EXPECT_EQ(N(uri.GetFragment()), c.fragment) << c.text;
            EXPECT_EQ(uri.ToString(), c.serialized) << c.text;
        }
    }
    // The serialised forms where the protocol is a normal one.
    EXPECT_EQ(URI("http://server:8080/a/b/?x=1&y=%20z#frag").ToString(), "http://server:8080/a/b?x=1&y=%20z#frag");
    EXPECT_EQ(URI("http://server").ToString(), "http://server/");
    EXPECT_EQ(URI("/path?q").SerializeAddressPart(), "/path?q=");
    EXPECT_EQ(URI("host:abc/x").SerializeServerPart(), "host");
}

TEST(UriTest, QueryParameters)
{
    const URI repeated("/p?a=1&a=2");
    std::wstring text;
    ASSERT_TRUE(repeated.GetParameter(L"a", text));
    EXPECT_EQ(text, L"2");

    const URI gaps("/p?a=1&&b");
    EXPECT_EQ(gaps.GetParameters().size(), 3u);
    EXPECT_TRUE(gaps.GetParameter(L"", text));
    EXPECT_TRUE(gaps.GetParameter(L"b", text));
    EXPECT_EQ(text, L"");

    const URI numbers("/p?zero=0&word=abc&n=12&d=2.5&big=8589934593");
    int i = -1;
    EXPECT_FALSE(numbers.GetParameter(L"zero", i));
    EXPECT_EQ(i, 0);
    i = -1;
    EXPECT_FALSE(numbers.GetParameter(L"word", i));
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(numbers.GetParameter(L"n", i));
    EXPECT_EQ(i, 12);
    i = 7;
    EXPECT_FALSE(numbers.GetParameter(L"absent", i));
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(numbers.GetParameter(L"big", i)); // low 32 bits: 1
    EXPECT_EQ(i, 1);
    int64_t big = 0;
    EXPECT_TRUE(numbers.GetParameter(L"big", big));
    EXPECT_EQ(big, 8589934593LL);
    double d = 0;
    EXPECT_TRUE(numbers.GetParameter(L"d", d));
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_FALSE(numbers.GetParameter(L"zero", d));

    MultipartBody body;
    body.AddPart(L"old", std::wstring(L"x"));
    numbers.GetParameters(body);
    EXPECT_FALSE(body.HasPart(L"old"));
    EXPECT_EQ(body.GetPart(L"n"), L"12");

    URI changed("/p?a=1&b=2");
    changed.SetParameters({{L"b", L"3"}, {L"c", L"4"}}, false);
    EXPECT_EQ(changed.SerializeAddressPart(), "/p?a=1&b=3&c=4");
    changed.SetParameters({{L"z", L"9"}}, true);
    EXPECT_EQ(changed.SerializeAddressPart(), "/p?z=9");
    changed.SetParameters(changed.GetParameters(), true);
    EXPECT_EQ(changed.SerializeAddressPart(), "/p?z=9");
}

TEST(UriTest, HostEqualsIgnoresQueryAndFragment)
{
    EXPECT_TRUE(URI("http://h:1/a?x=1#f").HostEquals(URI("http://h:1/a/?y=2")));
    EXPECT_FALSE(URI("http://h:1/a").HostEquals(URI("http://H:1/a")));
    EXPECT_FALSE(URI("http://h:1/a").HostEquals(URI("https://h:1/a")));
    EXPECT_FALSE(URI("http://h:1/a").HostEquals(URI("http://h:2/a")));
}

TEST(UriTest, UrlEncodeMatchesPythonQuote)
{
    std::vector<std::string> inputs = {"a b/\xC3\xBC",     "plain-._~text",         "+%:?&=#", "",
                                       "\x01\x7F\x80\xFF", "\xF0\x9F\x98\x80 smile"};
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    inputs.push_back(all);
    const auto expected = Python("def f(b): return up.quote(b, safe='').encode()", inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(URI::UrlEncode(inputs[i], false), expected[i]) << Hex(inputs[i]);
    EXPECT_EQ(URI::UrlEncode("a b/\xC3\xBC", false), "a%20b%2F%C3%BC");
    EXPECT_EQ(URI::UrlEncode("a b/\xC3\xBC", true), "a b%2F%C3%BC");
    EXPECT_EQ(URI::UrlEncode(W("a b/\xC3\xBC")), "a%20b%2F%C3%BC");
}

TEST(UriTest, UrlDecodeMatchesPythonForWellFormedEscapes)
{
    const std::vector<std::string> inputs = {"a%20b", "%C3%A9t%C3%A9", "a+b",  "100%",
                                             "%4",    "%e2%82%ac",     "%00x", "%2F%2f"};
    const auto expected = Python("def f(b): return up.unquote_to_bytes(b)", inputs);
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(URI::UrlDecode8(inputs[i]), expected[i]) << inputs[i];
    // A broken escape loses "%" and its first character.
    EXPECT_EQ(URI::UrlDecode8("%G1x"), "1x");
    EXPECT_EQ(URI::UrlDecode8("%zz"), "z");
}

TEST(UriTest, WideDecode)
{
    EXPECT_EQ(URI::UrlDecode(std::wstring(L"%C3%A9")), std::wstring(1, 0xE9));
    EXPECT_EQ(URI::UrlDecode(std::wstring(L"plain")), L"plain");
    // A character above U+00FF typed as it is: escapes give their byte value.
    const std::wstring mixed = std::wstring(1, 0x10D) + L"%E9";
    EXPECT_EQ(URI::UrlDecode(mixed), std::wstring(1, 0x10D) + std::wstring(1, 0xE9));
    // A Latin-1 character typed as it is survives (it is not a lone UTF-8 byte).
    const std::wstring cafe = std::wstring(L"caf") + std::wstring(1, 0xE9);
    EXPECT_EQ(URI::UrlDecode(cafe), cafe);
    EXPECT_EQ(URI(std::string("/caf\xC3\xA9")).GetLocalPart(), cafe);
    EXPECT_EQ(URI(L"/" + cafe).GetLocalPart(), cafe);
    // Escapes that spell no UTF-8 come back one character per byte.
    EXPECT_EQ(URI::UrlDecode(std::wstring(L"%E9t%E9")), std::wstring(1, 0xE9) + L"t" + std::wstring(1, 0xE9));
    // A non-BMP character (a surrogate pair) from escapes.
    EXPECT_EQ(URI::UrlDecode(std::wstring(L"%F0%9F%98%80")), (std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}));
}

// The path is written escaped, so what python reads back is the path we set.
TEST(UriTest, SerializedPathSurvivesAParser)
{
    const std::vector<std::string> paths = {"a b/c#d?e", "100%/x", "dir/file name.txt",
                                            "\xC3\xA9t\xC3\xA9/+;=@:", "tools/wind-load"};
    std::vector<std::string> serialized;
    for (const auto& path : paths) {
        URI uri("http://127.0.0.1:8080/");
        uri.SetLocalPart(W(path));
        uri.SetParameter(L"q", L"a&b=c d");
        uri.SetParameter(L"e", W("\xC3\xA9"));
        serialized.push_back(uri.ToString());
        // And we read our own form back to the same parts.
        const URI back(uri.ToString());
        EXPECT_EQ(N(back.GetLocalPart()), path);
        EXPECT_EQ(back.GetParameters(), uri.GetParameters());
    }
    const auto parsed =
        Python("def f(b):\n"
               "    s = up.urlsplit(b.decode())\n"
               "    q = up.parse_qsl(s.query, keep_blank_values=True)\n"
               "    return (up.unquote(s.path) + '|' + '|'.join(k + '=' + v for k, v in sorted(q))).encode()",
               serialized);
    ASSERT_EQ(parsed.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(parsed[i], "/" + paths[i] + "|e=\xC3\xA9|q=a&b=c d") << serialized[i];
}

TEST(UriTest, Base64)
{
    struct Case
    {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"\xFF\xFE", "//4="}, {"", ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(Base64::Encode(c.bytes), c.text);
        EXPECT_EQ(Base64::Decode(c.text), c.bytes);
    }
    EXPECT_EQ(Base64::Decode("YW Jj"), "a");
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    const auto peer = kvtest::Run({"base64", "-w0"}, all);
    ASSERT_EQ(peer.exitCode, 0);
    EXPECT_EQ(Base64::Encode(all), peer.out);
    EXPECT_EQ(Base64::Decode(peer.out), all);
}

} // namespace
