#include "Network/ProxyAutoConfigEngine.h"

#include "Foundation/KVException.h"
#include "Network/PacInterpreter.h"

#include <ctime>

namespace {

// Deeper nesting than any real script has; it keeps the recursion off the
// end of the stack.
constexpr int kMaxDepth = 200;

void CheckDepth(int depth)
{
    if (depth > kMaxDepth)
        throw KVException("Too complex script");
}

bool IsName(int type, const std::wstring& text, const wchar_t* name)
{
    return type == PacLexer::TokenName && text == name;
}

bool IsOperator(int type, const std::wstring& text, const wchar_t* op)
{
    return type == PacLexer::TokenOperator && text == op;
}

bool IsWordChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'$';
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// True when the script defines the name as a function or assigns to it
// anywhere, also outside FindProxyForURL: the script's own code would then
// run in place of the built-in, and the answer would be another.
bool Redefines(const std::wstring& script, const std::wstring& name)
{
    for (size_t at = script.find(name); at != std::wstring::npos; at = script.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at > 0 && IsWordChar(script[at - 1])) || (end < script.size() && IsWordChar(script[end])))
            continue;
        size_t after = end;
        while (after < script.size() && IsBlank(script[after]))
            ++after;
        if (after < script.size() && script[after] == L'=' && (after + 1 >= script.size() || script[after + 1] != L'='))
            return true;
        size_t before = at;
        while (before > 0 && IsBlank(script[before - 1]))
            --before;
        const size_t keyword = 8; // "function"
        if (before >= keyword && script.compare(before - keyword, keyword, L"function") == 0 &&
            (before == keyword || !IsWordChar(script[before - keyword - 1])))
            return true;
    }
    return false;
}

} // namespace

PacScriptEngine::PacScriptEngine() { RegisterBuiltins(); }

PacScriptEngine::~PacScriptEngine() = default;

void PacScriptEngine::SetFunction(const std::wstring& name, Function function)
{
    functions_[name] = std::move(function);
}

bool PacScriptEngine::HasFunction(const std::wstring& name) const { return functions_.count(name) != 0; }

PacValue PacScriptEngine::Call(const std::wstring& name, const std::vector<PacValue>& arguments) const
{
    const auto it = functions_.find(name);
    if (it == functions_.end())
        throw KVException(L"Undefined function " + name);
    return it->second(arguments);
}

void PacScriptEngine::SetClock(Clock clock) { clock_ = std::move(clock); }

int64_t PacScriptEngine::Now() const { return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr)); }

std::wstring PacScriptEngine::Evaluate(const std::wstring& script, const std::wstring& url, const std::wstring& host)
{
    variables_.clear();
    answer_ = PacValue();
    try {
        // Whatever stands before the function is never read.
        const size_t at = script.find(L"FindProxyForURL");
        if (at == std::wstring::npos)
            throw KVException("Illegal script structure");
        for (const auto& function : functions_)
            if (!function.first.empty() && IsWordChar(function.first[0]) && Redefines(script, function.first))
                throw KVException("Too complex script");
        PacLexer lexer(script, at + 15);
        lexer.Expect(PacLexer::TokenOpenParen);
        const std::wstring urlName = lexer.Expect(PacLexer::TokenName);
        lexer.Expect(PacLexer::TokenComma);
        const std::wstring hostName = lexer.Expect(PacLexer::TokenName);
        lexer.Expect(PacLexer::TokenCloseParen);
        lexer.Expect(PacLexer::TokenOpenBrace);
        variables_[urlName] = PacValue(url);
        variables_[hostName] = PacValue(host);

        // The whole body is read, also after the return that ran, so a
        // script with a fault anywhere in it gives no answer at all.
        bool answered = false;
        for (;;) {
            const int type = lexer.PeekToken();
            if (type == PacLexer::TokenCloseBrace) {
                lexer.Consume();
                break;
            }
            if (type == PacLexer::TokenEnd)
                throw KVException("Unexpected syntax");
            if (RunStatement(lexer, !answered, 1))
                answered = true;
        }
        // A second definition would replace this one.
        if (script.find(L"FindProxyForURL", lexer.Position()) != std::wstring::npos)
            throw KVException("Too complex script");
        variables_.clear();
        // A null answer is no proxy list at all.
        return answered && answer_.GetKind() != PacValue::Null ? answer_.ToScriptText() : std::wstring();
    } catch (const KVThrowable&) {
        variables_.clear();
        throw;
    } catch (const std::exception& e) {
        // Everything that goes wrong in a script is the script's failure.
        variables_.clear();
        throw KVException(std::string("Proxy auto-config script failed: ") + e.what());
    }
}

void PacScriptEngine::EndOfStatement(PacLexer& lexer)
{
    const int type = lexer.PeekToken();
    if (type == PacLexer::TokenSemicolon) {
        lexer.Consume();
        return;
    }
    // The language ends a statement at a line break or before "}" on its own.
    if (type == PacLexer::TokenCloseBrace || type == PacLexer::TokenEnd || lexer.LineBreakBefore())
        return;
    throw KVException("Unexpected syntax");
}

bool PacScriptEngine::RunStatement(PacLexer& lexer, bool evaluate, int depth)
{
    CheckDepth(depth);
    std::wstring text;
    const int type = lexer.PeekToken(&text);
    switch (type) {
    case PacLexer::TokenOpenBrace: {
        lexer.Consume();
        bool ran = false;
        for (;;) {
            const int next = lexer.PeekToken();
            if (next == PacLexer::TokenCloseBrace) {
                lexer.Consume();
                return ran;
            }
            if (next == PacLexer::TokenEnd)
                throw KVException("Unexpected syntax");
            if (RunStatement(lexer, evaluate && !ran, depth + 1))
                ran = true;
        }
    }
    case PacLexer::TokenSemicolon: lexer.Consume(); return false;
    case PacLexer::TokenName:
        if (text == L"if") {
            // "else if" chains are read in this loop, not by recursion, so
            // a long chain costs no stack.
            bool ran = false;
            bool pending = evaluate; // no earlier branch of the chain was taken
            for (;;) {
                lexer.Consume();
                lexer.Expect(PacLexer::TokenOpenParen);
                const PacValue condition = EvaluateExpression(lexer, pending);
                lexer.Expect(PacLexer::TokenCloseParen);
                const bool taken = pending && condition.IsTrue();
                if (RunStatement(lexer, taken, depth + 1))
                    ran = true;
                std::wstring next;
                if (!IsName(lexer.PeekToken(&next), next, L"else"))
                    return ran;
                lexer.Consume();
                pending = pending && !taken;
                if (!IsName(lexer.PeekToken(&next), next, L"if")) {
                    if (RunStatement(lexer, pending, depth + 1))
                        ran = true;
                    return ran;
                }
            }
        }
        if (text == L"return") {
            lexer.Consume();
            PacValue value;
            const int next = lexer.PeekToken();
            // "return" alone, also when a line break follows it, gives nothing.
            if (next != PacLexer::TokenSemicolon && next != PacLexer::TokenCloseBrace && next != PacLexer::TokenEnd &&
                !lexer.LineBreakBefore())
                value = EvaluateExpression(lexer, evaluate);
            EndOfStatement(lexer);
            if (!evaluate)
                return false;
            answer_ = value;
            return true;
        }
        if (text == L"else")
            throw KVException("Unexpected syntax");
        // var, assignments, loops, other functions, calls as statements.
        throw KVException("Too complex script");
    case PacLexer::TokenString:
    case PacLexer::TokenOpenParen:
        // An expression alone ("use strict" and the like) changes nothing.
        EvaluateExpression(lexer, false);
        EndOfStatement(lexer);
        return false;
    default: throw KVException("Unexpected syntax");
    }
}

void PacScriptEngine::RejectOperator(PacLexer& lexer)
{
    std::wstring text;
    if (lexer.PeekToken(&text) == PacLexer::TokenOperator)
        throw KVException(L"Undefined function " + text);
}

PacValue PacScriptEngine::EvaluateExpression(PacLexer& lexer, bool evaluate)
{
    PacValue value = ParseOr(lexer, evaluate, 0);
    RejectOperator(lexer);
    return value;
}

PacValue PacScriptEngine::ParseOr(PacLexer& lexer, bool evaluate, int depth)
{
    CheckDepth(depth);
    PacValue left = ParseEquality(lexer, evaluate, depth);
    std::wstring text;
    while (IsOperator(lexer.PeekToken(&text), text, L"||")) {
        lexer.Consume();
        // The right side runs only when the left one is false.
        const bool needRight = evaluate && !left.IsTrue();
        PacValue right = ParseEquality(lexer, needRight, depth);
        if (needRight)
            left = std::move(right);
    }
    return left;
}

PacValue PacScriptEngine::ParseEquality(PacLexer& lexer, bool evaluate, int depth)
{
    PacValue left = ParseAdditive(lexer, evaluate, depth);
    std::wstring text;
    while (IsOperator(lexer.PeekToken(&text), text, L"==")) {
        lexer.Consume();
        PacValue right = ParseAdditive(lexer, evaluate, depth);
        if (evaluate)
            left = Call(L"==", {left, right});
    }
    return left;
}

PacValue PacScriptEngine::ParseAdditive(PacLexer& lexer, bool evaluate, int depth)
{
    PacValue left = ParsePostfix(lexer, evaluate, depth);
    std::wstring text;
    while (IsOperator(lexer.PeekToken(&text), text, L"+")) {
        lexer.Consume();
        PacValue right = ParsePostfix(lexer, evaluate, depth);
        if (evaluate)
            left = Call(L"+", {left, right});
    }
    return left;
}

PacValue PacScriptEngine::ParsePostfix(PacLexer& lexer, bool evaluate, int depth)
{
    PacValue value = ParsePrimary(lexer, evaluate, depth);
    std::wstring text;
    while (IsOperator(lexer.PeekToken(&text), text, L".")) {
        lexer.Consume();
        const std::wstring method = lexer.Expect(PacLexer::TokenName);
        lexer.Expect(PacLexer::TokenOpenParen);
        // The object is the method's first argument.
        std::vector<PacValue> arguments{value};
        ParseArguments(lexer, evaluate, depth, arguments);
        value = evaluate ? Call(method, arguments) : PacValue();
    }
    return value;
}

PacValue PacScriptEngine::ParsePrimary(PacLexer& lexer, bool evaluate, int depth)
{
    std::wstring text;
    switch (lexer.PeekToken(&text)) {
    case PacLexer::TokenString: lexer.Consume(); return PacValue(text);
    case PacLexer::TokenName: {
        lexer.Consume();
        if (lexer.PeekToken() != PacLexer::TokenOpenParen) {
            const auto it = variables_.find(text);
            if (it != variables_.end())
                return it->second;
            // Names are looked up only when the code runs.
            if (evaluate)
                throw KVException(L"Undefined variable " + text);
            return PacValue();
        }
        lexer.Consume();
        std::vector<PacValue> arguments;
        ParseArguments(lexer, evaluate, depth, arguments);
        return evaluate ? Call(text, arguments) : PacValue();
    }
    case PacLexer::TokenOpenParen: {
        lexer.Consume();
        PacValue value = ParseOr(lexer, evaluate, depth + 1);
        RejectOperator(lexer);
        lexer.Expect(PacLexer::TokenCloseParen);
        return value;
    }
    default: throw KVException("Unexpected syntax");
    }
}

void PacScriptEngine::ParseArguments(PacLexer& lexer, bool evaluate, int depth, std::vector<PacValue>& arguments)
{
    if (lexer.PeekToken() == PacLexer::TokenCloseParen) {
        lexer.Consume();
        return;
    }
    for (;;) {
        arguments.push_back(ParseOr(lexer, evaluate, depth + 1));
        RejectOperator(lexer);
        const int type = lexer.PeekToken();
        lexer.Consume();
        if (type == PacLexer::TokenCloseParen)
            return;
        if (type != PacLexer::TokenComma)
            throw KVException("Unexpected syntax");
    }
}

// Proxy discovery runs scripts through the interpreter door; this engine is
// the interpreter behind it.
namespace {

const bool g_registered = [] {
    ProxyAutoConfig::RegisterEvaluator(
        [](const std::wstring& script, const std::wstring& url, const std::wstring& host) {
            PacScriptEngine engine;
            return engine.Evaluate(script, url, host);
        });
    return true;
}();

} // namespace
