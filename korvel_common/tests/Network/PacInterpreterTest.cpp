// The proxy auto-config interpreter: statements, expressions, the lexer's
// edges and the failures that let proxy discovery fall back.
#include "Network/PacInterpreter.h"
#include "Foundation/KVException.h"
#include "Network/Proxy.h"
#include "Network/ProxyAutoConfigEngine.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs small scripts through PacScriptEngine and checks either the answer or the exact message of
// the KVException. Two tables feed the parameterized tests: RunScript evaluates a row on a new
// engine, and Failure wraps RunScript to turn an exception into its message. Further tests reach
// the interpreter through ProxyAutoConfig and ProxyUtils, to check that a failure turns into the
// fallback, and the last ones drive PacLexer directly. Tables and helpers hold UTF-8 text, which
// is converted to wide strings just before the call and back after it.
std::wstring W(const std::string& text) { return CUtils::StringUTF8ToWstring(text); }
std::string N(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

std::string RunScript(const std::string& script, const std::string& host = "www.example.com",
                      const std::string& url = "")
{
    PacScriptEngine engine;
    const std::string u = url.empty() ? "http://" + host + "/index.html" : url;
    return N(engine.Evaluate(W(script), W(u), W(host)));
}

// The message of the KVException the script fails with; "" when it does not fail.
std::string Failure(const std::string& script, const std::string& host = "www.example.com")
{
    try {
        // The answer is dropped, because only the failure matters here. Exceptions of other types
        // are not caught and fail the test by themselves.
        RunScript(script, host);
    } catch (const KVException& e) {
        return e.what();
    }
    return "";
}

// The line break before the closing brace ends a last statement without a semicolon. Each call
// yields a complete definition, so second_definition gets its two functions simply by joining two
// results.
std::string Body(const std::string& body) { return "function FindProxyForURL(url, host) {\n" + body + "\n}\n"; }

// One row of the answer table. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores and must be unique within the table.
struct Case
{
    const char* name;
    std::string script;
    std::string host;
    std::string answer;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PacAnswers : public ::testing::TestWithParam<Case>
{};

TEST_P(PacAnswers, GivesTheScriptsAnswer)
{
    const Case& c = GetParam();
    // Rows that expect "" cover scripts that finish without a usable answer, such as no_return and
    // bare_return. These must not throw, since an exception would fail the test.
    EXPECT_EQ(RunScript(c.script, c.host), c.answer);
}

const Case kAnswers[] = {
    {"single_return", Body("return \"PROXY p1:8080; PROXY p2:8080; DIRECT\";"), "a.b",
     "PROXY p1:8080; PROXY p2:8080; DIRECT"},
    {"braced_if_then",
     Body("if (shExpMatch(host, \"*.example.com\")) { return \"PROXY in:1\"; } else { return \"DIRECT\"; }"),
     "www.example.com", "PROXY in:1"},
    {"braced_if_else",
     Body("if (shExpMatch(host, \"*.example.com\")) { return \"PROXY in:1\"; } else { return \"DIRECT\"; }"),
     "www.other.org", "DIRECT"},
    {"no_return", Body("if (isPlainHostName(host)) { }"), "a.b", ""},
    {"return_only_in_skipped_branch", Body("if (isPlainHostName(host)) return \"DIRECT\";"), "a.b", ""},
    {"bare_return", Body("return;"), "a.b", ""},
    {"member_substring", Body("return host.substring(\"0\", \"3\");"), "www.example.com", "www"},
    {"substring_end_position", Body("return host.substring(\"4\", \"11\");"), "www.example.com", "example"},
    {"one_letter_names_and_empty_string", "function FindProxyForURL(u, h) { return \"\" + h; }", "x.y", "x.y"},
    {"or_first_true",
     Body("if (isPlainHostName(host) || dnsDomainIs(host, \".corp\")) return \"DIRECT\"; return \"PROXY p:1\";"),
     "intranet", "DIRECT"},
    {"or_second_true",
     Body("if (isPlainHostName(host) || dnsDomainIs(host, \".corp\")) return \"DIRECT\"; return \"PROXY p:1\";"),
     "a.corp", "DIRECT"},
    {"or_both_false",
     Body("if (isPlainHostName(host) || dnsDomainIs(host, \".corp\")) return \"DIRECT\"; return \"PROXY p:1\";"),
     "a.org", "PROXY p:1"},
    {"or_before_paren",
     Body("if (isPlainHostName(host) ||(dnsDomainIs(host, \".corp\"))) return \"DIRECT\"; return \"P\";"), "a.corp",
     "DIRECT"},
    {"or_before_line_break",
     Body("if (isPlainHostName(host) ||\n    dnsDomainIs(host, \".corp\")) return \"DIRECT\"; return \"P\";"), "a.org",
     "P"},
    {"or_gives_a_value", Body("return \"\" || \"DIRECT\";"), "a", "DIRECT"},
    {"or_keeps_true_left", Body("return \"PROXY a:1\" || \"DIRECT\";"), "a", "PROXY a:1"},
    {"nested_call",
     Body("if (isInNet(dnsResolve(host), \"10.0.0.0\", \"255.0.0.0\")) return \"DIRECT\"; return \"PROXY p:1\";"),
     "10.20.30.40", "DIRECT"},
    {"nested_call_outside",
     Body("if (isInNet(dnsResolve(host), \"10.0.0.0\", \"255.0.0.0\")) return \"DIRECT\"; return \"PROXY p:1\";"),
     "192.168.1.1", "PROXY p:1"},
    {"call_inside_arguments", Body("return \"PROXY \" + host.substring(\"0\", dnsDomainLevels(\"a.b.c\")) + \":1\";"),
     "abcdef", "PROXY ab:1"},
    {"three_way_concat", Body("return \"PROXY \" + host + \":\" + \"3128\";"), "p.example", "PROXY p.example:3128"},
    {"concat_binds_before_equals", Body("if (\"a\" + \"b\" == \"ab\") return \"yes\"; return \"no\";"), "h", "yes"},
    {"texts_that_look_like_numbers_join", Body("return \"1\" + \"2\";"), "h", "12"},
    {"numbers_add", Body("return dnsDomainLevels(host) + dnsDomainLevels(host);"), "a.b.c", "4"},
    {"number_equals_text", Body("if (dnsDomainLevels(host) == \"2\") return \"two\"; return \"other\";"), "a.b.c",
     "two"},
    {"boolean_in_text", Body("return \"plain:\" + isPlainHostName(host);"), "a.b", "plain:false"},
    {"else_if_chain",
     Body("if (dnsDomainIs(host, \".a\")) return \"A\";\nelse if (dnsDomainIs(host, \".b\")) return \"B\";\n"
          "else if (dnsDomainIs(host, \".c\")) return \"C\";\nelse return \"D\";"),
     "x.c", "C"},
    {"dangling_else_binds_inner",
     Body("if (isPlainHostName(host)) if (host == \"a\") return \"A\"; else return \"notA\"; return \"dotted\";"),
     "x.y", "dotted"},
    {"nested_braceless_if_skipped", Body("if (isPlainHostName(host)) if (host == \"x\") return \"X\"; return \"Z\";"),
     "a.b", "Z"},
    {"skipped_return_of_call", Body("if (isPlainHostName(host)) return dnsResolve(host);\nreturn \"PROXY p:1\";"),
     "a.b", "PROXY p:1"},
    {"first_return_wins", Body("return \"FIRST\"; return \"SECOND\";"), "h", "FIRST"},
    {"no_semicolons", Body("if (isPlainHostName(host))\n  return \"DIRECT\"\nelse\n  return 'PROXY p:1'\n"), "a.b",
     "PROXY p:1"},
    {"single_quotes_and_escapes", Body("return 'it\\'s ' + \"\\x41\\u0042\";"), "h", "it's AB"},
    {"comments_everywhere",
     "/* header */ function FindProxyForURL(url, host) // the entry\n{ /* a */ return /* b */ \"DIRECT\"; // end\n}",
     "h", "DIRECT"},
    {"final_comment_without_line_end", Body("return \"DIRECT\";") + "// the end", "h", "DIRECT"},
    {"builtin_names_only_used_or_compared",
     "// no dots: function myIsPlain(h) calls isPlainHostName\nfunction helperdnsResolve() {}\n" +
         Body("if (isPlainHostName(host) == isPlainHostName(host)) return \"DIRECT\"; return \"P\";"),
     "a", "DIRECT"},
    {"code_in_front_not_read", "var x = 1; function helper() { return 2; }\n" + Body("return \"DIRECT\";"), "h",
     "DIRECT"},
    {"url_parameter", Body("if (shExpMatch(url, \"https:*\")) return \"PROXY s:443\"; return \"DIRECT\";"), "h",
     "DIRECT"},
    {"use_strict_statement", Body("\"use strict\";\nreturn \"DIRECT\";"), "h", "DIRECT"},
    {"line_break_inside_comment_ends_statement",
     Body("if (isPlainHostName(host)) return \"A\" /* one\ntwo */ else return \"B\";"), "a.b", "B"},
    // A failed look-up is null, which is neither "" nor "null".
    {"unresolved_joins_as_null", Body("return \"PROXY \" + dnsResolve(\"\") + \":1\";"), "h", "PROXY null:1"},
    {"unresolved_is_not_empty_text", Body("if (dnsResolve(\"\") == \"\") return \"A\"; return \"B\";"), "h", "B"},
    {"unresolved_is_not_the_text_null", Body("if (dnsResolve(\"\") == \"null\") return \"A\"; return \"B\";"), "h",
     "B"},
    {"unresolved_equals_unresolved", Body("if (dnsResolve(\"\") == dnsResolve(\"\")) return \"A\"; return \"B\";"), "h",
     "A"},
    {"unresolved_adds_as_zero", Body("return \"\" + (dnsResolve(\"\") + dnsDomainLevels(\"a.b\"));"), "h", "1"},
    {"unresolved_is_false", Body("return dnsResolve(\"\") || \"DIRECT\";"), "h", "DIRECT"},
    {"unresolved_in_no_network",
     Body("if (isInNet(dnsResolve(\"\"), \"0.0.0.0\", \"0.0.0.0\")) return \"A\"; return \"B\";"), "h", "B"},
    {"null_answer_is_no_list", Body("return dnsResolve(\"\");"), "h", ""},
};

// The generator replaces the default numeric suffix with the row's name, so a single row can be
// picked with a test filter and is recognisable when it fails.
INSTANTIATE_TEST_SUITE_P(Scripts, PacAnswers, ::testing::ValuesIn(kAnswers),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The message is compared in full, so rewording an exception text in the interpreter means
// changing the rows here as well.
struct FailureCase
{
    const char* name;
    std::string script;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// A fixture of its own, because the parameter type is part of the fixture and differs from that of
// PacAnswers.
class PacFailures : public ::testing::TestWithParam<FailureCase>
{};

// Failure returns "" for a script that runs to an answer, and no row expects "", so a script that
// is wrongly accepted fails here too.
TEST_P(PacFailures, FailsCleanly) { EXPECT_EQ(Failure(GetParam().script), GetParam().message); }

const FailureCase kFailures[] = {
    {"no_function", "function Other(url, host) { return \"DIRECT\"; }", "Illegal script structure"},
    {"comment_without_end", Body("/* open comment return \"DIRECT\";"), "Illegal script structure"},
    {"string_without_end", Body("return \"PROXY p:1;"), "Illegal script structure"},
    {"not_equal", Body("if (host != \"a\") return \"DIRECT\";"), "Too complex script"},
    {"negation", Body("if (!isPlainHostName(host)) return \"DIRECT\";"), "Too complex script"},
    {"and", Body("if (isPlainHostName(host) && isPlainHostName(host)) return \"DIRECT\";"), "Undefined function &&"},
    {"and_in_parentheses", Body("if ((isPlainHostName(host) && isPlainHostName(host))) return \"DIRECT\";"),
     "Undefined function &&"},
    {"strict_equals", Body("if (host === \"a\") return \"DIRECT\";"), "Undefined function ==="},
    {"unquoted_number", Body("if (timeRange(8, 17)) return \"DIRECT\";"), "Too complex script"},
    {"var_statement", Body("var p = \"DIRECT\"; return p;"), "Too complex script"},
    {"call_as_statement", Body("alert(\"x\"); return \"DIRECT\";"), "Too complex script"},
    {"undefined_variable", Body("return proxy;"), "Undefined variable proxy"},
    {"undefined_function", Body("return lookup(host);"), "Undefined function lookup"},
    {"unknown_method", Body("return host.toLowerCase();"), "Undefined function toLowerCase"},
    {"commented_name_in_front", "// FindProxyForURL is called by the browser\n" + Body("return \"DIRECT\";"),
     "Unexpected syntax"},
    {"missing_parenthesis", Body("if (isPlainHostName(host) return \"DIRECT\";"), "Unexpected syntax"},
    {"missing_close_brace", "function FindProxyForURL(url, host) { return \"DIRECT\";", "Unexpected syntax"},
    {"second_definition", Body("return \"A\";") + Body("return \"B\";"), "Too complex script"},
    {"dangling_else", Body("else return \"DIRECT\";"), "Unexpected syntax"},
    {"two_values_side_by_side", Body("return \"A\" \"B\";"), "Unexpected syntax"},
    {"deep_nesting", Body("return " + std::string(5000, '(') + "\"x\"" + std::string(5000, ')') + ";"),
     "Too complex script"},
    {"builtin_misuse", Body("return isInNet(host, \"10.0.0.0\");"), "Incorrect arguments to isInNet method"},
    {"comment_without_line_break_ends_nothing",
     Body("if (isPlainHostName(host)) return \"A\" /* one two */ else return \"B\";"), "Unexpected syntax"},
    // The script's own definition of a built-in name would run instead of it.
    {"builtin_defined_after",
     Body("if (isPlainHostName(host)) return \"DIRECT\"; return \"P\";") +
         "function isPlainHostName(h) { return true; }\n",
     "Too complex script"},
    {"builtin_defined_in_front", "function\tdnsDomainIs (h, d) { return true; }\n" + Body("return \"P\";"),
     "Too complex script"},
    {"builtin_assigned_in_front", "var shExpMatch = function(a, b) { return true; };\n" + Body("return \"P\";"),
     "Too complex script"},
    {"method_assigned", "String.prototype.substring=function(){ return \"x\"; };\n" + Body("return \"P\";"),
     "Too complex script"},
    {"substring_of_null", Body("return dnsResolve(\"\").substring(\"0\");"), "Cannot call substring of null"},
    {"fault_after_the_answer", Body("return \"DIRECT\";\nif (host != \"x\") return \"P\";"), "Too complex script"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, PacFailures, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PacInterpreter, EngineIsUsableAgainAfterAFailure)
{
    PacScriptEngine engine;
    // Fails in the middle of an evaluation, on the unknown variable x, so the engine is left by an
    // exception and not by a normal return.
    EXPECT_THROW(engine.Evaluate(L"function FindProxyForURL(u, h) { return x; }", L"http://a/", L"a"), KVException);
    // Uses the same engine on purpose. The new host has to come back, which shows that neither the
    // failed script nor its arguments are still in effect.
    EXPECT_EQ(engine.Evaluate(L"function FindProxyForURL(u, h) { return h; }", L"http://b/", L"b"), L"b");
}

TEST(PacInterpreter, ReachedThroughTheInterpreterDoor)
{
    // The test registers no evaluator itself, so one must already be in place. It is an assertion
    // because the calls below depend on it.
    ASSERT_TRUE(ProxyAutoConfig::HasEvaluator());
    EXPECT_EQ(ProxyAutoConfig::FindProxyForURL(W(Body("return \"PROXY \" + host + \":8080\";")), L"http://h.example/",
                                               L"h.example"),
              L"PROXY h.example:8080");
    // substring without a position is refused, and the error must arrive as a KVException through
    // this entry point as well, since that is the type the fallback relies on.
    EXPECT_THROW(ProxyAutoConfig::FindProxyForURL(W(Body("return host.substring();")), L"http://h/", L"h"),
                 KVException);
}

TEST(PacInterpreter, FailedScriptFallsBackToTheCustomList)
{
    // The list and the mode are handed to both calls below as variables, and the mode is changed
    // by the first.
    std::vector<std::string> bypass{"keep"};
    Proxy::TProxyMode mode = Proxy::Autodetect;
    // The script uses "!=", which the interpreter refuses, so the "PROXY wrong:1" in it must not
    // show up in the result.
    const std::vector<ProxySetting> list =
        ProxyUtils::GetAutodetectProxy("a.example", "http://a.example/", "http",
                                       W(Body("if (host != \"x\") return \"PROXY wrong:1\";")), mode, bypass);
    EXPECT_TRUE(list.empty());
    // The switch from Autodetect to Custom, together with the empty list, is how the caller learns
    // that it has to use its own proxy list.
    EXPECT_EQ(mode, Proxy::Custom);

    // The failed call left the mode at Custom, so it is set back to start the second call from the
    // same state as the first.
    mode = Proxy::Autodetect;
    const std::vector<ProxySetting> good = ProxyUtils::GetAutodetectProxy(
        "a.example", "http://a.example/", "http", W(Body("return \"PROXY right:3128\";")), mode, bypass);
    // An assertion, because the next line reads the first element and must not run on an empty
    // list.
    ASSERT_EQ(good.size(), 1u);
    // The address is what follows the PROXY keyword, with the port still attached.
    EXPECT_EQ(good[0].address, "right:3128");
}

TEST(PacInterpreter, NonBmpTextSurvivesAsSurrogatePairs)
{
    // U+1F600 as the UTF-16 pair D83D DE00, written as two escapes.
    PacScriptEngine engine;
    // Positions count UTF-16 units even where wchar_t has 32 bits. The text has two units, so
    // substring("0", "1") keeps only the first half of the pair. Had the escapes been merged into
    // one character, the result would be 0x1F600 instead.
    const std::wstring answer = engine.Evaluate(
        L"function FindProxyForURL(u, h) { return \"\\uD83D\\uDE00\".substring(\"0\", \"1\"); }", L"", L"");
    ASSERT_EQ(answer.size(), 1u);
    // Compared as a number and not converted with N(), because half of a surrogate pair has no
    // valid UTF-8 form.
    EXPECT_EQ(static_cast<unsigned>(answer[0]), 0xD83Du);
}

TEST(PacLexer, TokensAndTheirTypes)
{
    // Covers the less obvious rules: a name may contain digits, underscores and "-", so "name_1-x"
    // is one token, and either kind of quote makes a string whose text comes without the quotes.
    const std::wstring source = L"( ) { } ; , \"a b\" 'c' name_1-x || . ==";
    PacLexer lexer(source);
    // The end of the source is a token as well, with empty text, so a parser can test for it like
    // any other type.
    const std::vector<std::pair<int, std::wstring>> expected = {
        {PacLexer::TokenOpenParen, L"("},  {PacLexer::TokenCloseParen, L")"}, {PacLexer::TokenOpenBrace, L"{"},
        {PacLexer::TokenCloseBrace, L"}"}, {PacLexer::TokenSemicolon, L";"},  {PacLexer::TokenComma, L","},
        {PacLexer::TokenString, L"a b"},   {PacLexer::TokenString, L"c"},     {PacLexer::TokenName, L"name_1-x"},
        {PacLexer::TokenOperator, L"||"},  {PacLexer::TokenOperator, L"."},   {PacLexer::TokenOperator, L"=="},
        {PacLexer::TokenEnd, L""},
    };
    for (const auto& [type, text] : expected) {
        std::wstring got;
        EXPECT_EQ(lexer.PeekToken(&got), type);
        EXPECT_EQ(got, text);
        // A held token is given again until consumed.
        EXPECT_EQ(lexer.PeekToken(), type);
        // Only this moves the lexer on. Without it the next round would see the same token again
        // and fail on the following entry.
        lexer.Consume();
    }
}

TEST(PacLexer, ExpectRefusesAnotherType)
{
    const std::wstring source = L"name";
    PacLexer lexer(source);
    try {
        // The source holds only a name, so asking for an open parenthesis has to throw.
        lexer.Expect(PacLexer::TokenOpenParen);
        FAIL() << "no exception";
    } catch (const KVException& e) {
        // The same text that the missing_parenthesis row expects from a whole script.
        EXPECT_STREQ(e.what(), "Unexpected syntax");
    }
}

} // namespace
