// The interpreter against pacparser's pactester on the same scripts, URLs,
// hosts and client address. Scripts that stay inside the subset must give
// pactester's answer; scripts outside it must fail with KVException (the
// caller then falls back), never answer something else.
#include "Foundation/KVException.h"
#include "Network/ProxyAutoConfigEngine.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares PacScriptEngine with the pactester program by giving both the same script, URL, host
// and client address and expecting equal text back. Scripts() pairs script texts with targets; the
// main test writes each script to a temporary file for pactester and passes the same text to the
// engine in memory. MyIp() has to run before that loop, because the address it gets from the
// engine is handed to pactester. The fixture skips its tests when pactester cannot be found.
struct Target
{
    std::string url;
    std::string host;
};

struct Script
{
    const char* name;
    std::string text;
    std::vector<Target> targets;
};

Target T(const std::string& host, const std::string& path = "/") { return {"http://" + host + path, host}; }

// Only literal addresses and names from /etc/hosts reach the resolver.
const std::vector<Target> kNamesOnly = {T("intranet"),        T("www.example.com"),  T("wwwx.example.com"),
                                        T("a.corp.example"),  T("corp.example"),     T("www"),
                                        T("x.y.z.w.example"), T("Mixed.Example.COM")};
const std::vector<Target> kAddresses = {T("10.1.2.3"),  T("10.255.0.1"), T("192.168.4.5"), T("172.16.0.9"),
                                        T("127.0.0.1"), T("localhost"),  T("8.8.4.4")};

// The bodies refer to the parameters as url and host, so these names are fixed here. The line
// break before the closing brace also ends a last statement that has no semicolon, as in
// text_work.
std::string F(const std::string& body) { return "function FindProxyForURL(url, host) {\n" + body + "\n}\n"; }

// The name of each entry becomes its .pac file name and its trace label, so it has to be usable as
// a file name.
std::vector<Script> Scripts()
{
    return {
        {"fixed_list", F("  return \"PROXY p1.example:3128; PROXY p2.example:3128; DIRECT\";"), kNamesOnly},
        // "*" matches the empty text; "?" needs one character.
        {"star_matches_empty_text",
         F("  if (shExpMatch(\"\", \"?*\")) return \"PROXY wrong:1\";\n"
           "  if (shExpMatch(\"\", \"*\")) return \"PROXY star:1\";\n"
           "  return \"DIRECT\";"),
         {T("intranet"), T("www.example.com")}},
        {"wildcards",
         F("  if (shExpMatch(host, \"*.example.com\")) { return \"PROXY web:80\"; }\n"
           "  else if (shExpMatch(host, \"www*\")) { return \"PROXY w:81\"; }\n"
           "  else if (shExpMatch(host, \"?ntranet\")) return \"DIRECT\";\n"
           "  else { return \"PROXY other:82\"; }"),
         kNamesOnly},
        {"domains_or",
         F("  if (isPlainHostName(host) ||\n      dnsDomainIs(host, \".corp.example\") ||\n"
           "      localHostOrDomainIs(host, \"www.example.com\"))\n    return \"DIRECT\";\n"
           "  return \"PROXY gw:8080\";"),
         kNamesOnly},
        {"levels",
         F("  if (dnsDomainLevels(host) == \"0\") return \"DIRECT\";\n"
           "  return \"PROXY lvl\" + dnsDomainLevels(host) + \":1\";"),
         kNamesOnly},
        {"text_work",
         F("  if (host.substring('0', '4') == \"www.\") return \"PROXY \" + host.substring(\"4\") + \":3128\";\n"
           "  return 'PROXY ' + host.substring('2', '0') + \"-\" + url.substring('0', '5') + ':1'"),
         kNamesOnly},
        {"nested_calls",
         F("  if (isInNet(dnsResolve(host), \"10.0.0.0\", \"255.0.0.0\")) return \"PROXY ten:1\";\n"
           "  if (isInNet(host, \"192.168.0.0\", \"255.255.0.0\") || isInNet(host, \"172.16.0.0\", \"255.240.0.0\"))\n"
           "    return \"DIRECT\";\n"
           "  if (isResolvable(host)) return \"PROXY \" + dnsResolve(host) + \":2\";\n"
           "  return \"PROXY none:3\";"),
         kAddresses},
        {"my_address",
         F("  if (isInNet(myIpAddress(), \"127.0.0.0\", \"255.0.0.0\")) return \"DIRECT\";\n"
           "  return \"PROXY \" + myIpAddress() + \":8080\";"),
         {T("a.example")}},
        {"comments_and_braces",
         "/* Proxy script for the office.\n   Plain hosts go direct. */\n"
         "function FindProxyForURL(url, host)\n{\n  // plain names\n  if (isPlainHostName(host)) {\n"
         "    return \"DIRECT\"; /* inline */\n  }\n  {\n    if (dnsDomainIs(host, \".example.com\")) return \"PROXY "
         "e:1\"\n"
         "  }\n  return \"PROXY f:2\";\n}\n// no line end after this comment",
         kNamesOnly},
        {"dangling_else",
         F("  if (dnsDomainIs(host, \".example.com\"))\n    if (host == \"www.example.com\") return \"PROXY www:1\";\n"
           "    else return \"PROXY sub:2\";\n  return \"DIRECT\";"),
         kNamesOnly},
        {"values_and_or",
         F("  return (isPlainHostName(host) == \"1\") + \"|\" + (dnsResolve(\"\") || \"empty\") + \"|\" + "
           "(dnsDomainLevels(host) + dnsDomainLevels(host)) + \"|\" + isPlainHostName(host);"),
         kNamesOnly},
        {"failed_lookup",
         F("  return \"PROXY \" + dnsResolve(\"\") + \":1; \" + (dnsResolve(\"\") == \"\") + \" \" +\n"
           "    (dnsResolve(\"\") == dnsResolve(\"\")) + \" \" + (dnsResolve(\"\") + dnsDomainLevels(host));"),
         {T("a.b.example")}},
        {"url_scheme",
         F("  if (shExpMatch(url, \"https:*\") || shExpMatch(url, \"*/secure/*\")) return \"PROXY s:443\";\n"
           "  return \"DIRECT\";"),
         {T("a.example", "/secure/x"), T("a.example", "/open/x"), {"https://b.example/", "b.example"}}},
    };
}

// Starts one process per call. A non-zero exit code is recorded as a test failure together with
// the program's error output, but the function still returns whatever was printed.
std::string Pactester(const std::string& file, const Target& target, const std::string& myIp)
{
    std::vector<std::string> argv = {"pactester", "-p", file, "-u", target.url, "-h", target.host};
    // Without an address the -c option is left out altogether, and pactester then works with its
    // own idea of the client address.
    if (!myIp.empty()) {
        argv.push_back("-c");
        argv.push_back(myIp);
    }
    const kvtest::ProcessResult result = kvtest::Run(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string out = result.out;
    // The program ends its answer with a line break that the engine's answer does not have, so the
    // two would never compare equal without this.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Calls the built-in directly, with no script and no arguments. Using the engine's own result for
// both sides keeps my_address from depending on how each side picks an address on a machine with
// several.
std::string MyIp()
{
    PacScriptEngine engine;
    return CUtils::WstringToStringUTF8(engine.Call(L"myIpAddress", {}).GetText());
}

class PacAgainstPactester : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip raised in SetUp keeps the test body from running, so the tests need no check of
        // their own before they start the program.
        if (!kvtest::HaveProgram("pactester"))
            GTEST_SKIP() << "pactester (libpacparser1) is not installed";
    }
    kvtest::TempDir dir_;
};

TEST_F(PacAgainstPactester, SameAnswersInsideTheSubset)
{
    const std::string myIp = MyIp();
    for (const Script& script : Scripts()) {
        const std::string file = dir_ / (std::string(script.name) + ".pac");
        kvtest::WriteFile(file, script.text);
        for (const Target& target : script.targets) {
            SCOPED_TRACE(std::string(script.name) + " " + target.url);
            // A new engine for each target, so that nothing left by an earlier evaluation can
            // influence this answer.
            PacScriptEngine engine;
            std::string ours;
            try {
                ours = CUtils::WstringToStringUTF8(engine.Evaluate(CUtils::StringUTF8ToWstring(script.text),
                                                                   CUtils::StringUTF8ToWstring(target.url),
                                                                   CUtils::StringUTF8ToWstring(target.host)));
            } catch (const KVException& e) {
                // An exception counts as a failure here, but the loop goes on, so one refused
                // script does not hide the results of the others.
                ADD_FAILURE() << "failed: " << e.what();
                continue;
            }
            EXPECT_EQ(ours, Pactester(file, target, myIp));
        }
    }
}

// The example script that libpacparser-dev installs uses "&&" and "!",
// which the interpreter does not read: every evaluation must fail cleanly.
TEST_F(PacAgainstPactester, ExampleScriptFailsCleanlyNeverDiffers)
{
    const std::string example = "/usr/share/doc/libpacparser-dev/examples/wpad.dat";
    // The example script comes from a different package than pactester, so it needs its own check
    // besides the one in SetUp.
    if (!kvtest::FileExists(example))
        GTEST_SKIP() << "libpacparser-dev's example script is not installed";
    const std::wstring script = CUtils::StringUTF8ToWstring(kvtest::ReadFile(example));
    for (const Target& target : {T("intranet"), T("www.manugarg.com"), T("mail.manugarg.com"), T("www.example.com")}) {
        SCOPED_TRACE(target.url);
        // The empty address leaves out -c, so both sides find the client address for themselves in
        // this test.
        const std::string theirs = Pactester(example, target, "");
        // Guards the comparison below: an empty answer from pactester would mean there is nothing
        // meaningful to compare with.
        EXPECT_FALSE(theirs.empty());
        PacScriptEngine engine;
        try {
            const std::string ours = CUtils::WstringToStringUTF8(engine.Evaluate(
                script, CUtils::StringUTF8ToWstring(target.url), CUtils::StringUTF8ToWstring(target.host)));
            // Reached only when the interpreter did answer. Such an answer is accepted only if it
            // equals pactester's.
            EXPECT_EQ(ours, theirs) << "answered outside the subset";
        } catch (const KVException& e) {
            // Refusing the script is the other accepted outcome, provided that the exception
            // carries a message.
            EXPECT_STRNE(e.what(), "");
        }
    }
}

} // namespace
