#pragma once

#include "Foundation/KorvelExport.h"
#include "Network/ProxyAutoConfigLexer.h"
#include "Network/ProxyAutoConfigValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Runs the FindProxyForURL function of a proxy auto-config script. It reads
// a narrow subset of the script language: if/else, return, blocks, text
// literals, the two parameters, calls of the built-in functions, member
// calls with ".", "+", "==" and "||" with the language's precedence and
// short-circuit. Everything else fails with KVException, and the caller
// falls back to its custom proxy list. One engine serves one evaluation at
// a time.
class KORVEL_API PacScriptEngine
{
public:
    using Function = std::function<PacValue(const std::vector<PacValue>&)>;
    // Seconds since 1970 (UTC); the date and time built-ins read it once a call.
    using Clock = std::function<int64_t()>;

    PacScriptEngine();
    ~PacScriptEngine();
    PacScriptEngine(const PacScriptEngine&) = delete;
    PacScriptEngine& operator=(const PacScriptEngine&) = delete;

    // The answer of FindProxyForURL(url, host): the value of the return that
    // runs, or empty text when none does. Throws KVException on every error.
    std::wstring Evaluate(const std::wstring& script, const std::wstring& url, const std::wstring& host);

    // One expression from the lexer's position; when evaluate is false it is
    // only read (for branches that do not run).
    PacValue EvaluateExpression(PacLexer& lexer, bool evaluate);

    // Replaces or adds a function (the built-ins are there from the start).
    void SetFunction(const std::wstring& name, Function function);
    bool HasFunction(const std::wstring& name) const;
    // Calls a registered function; KVException "Undefined function " + name.
    PacValue Call(const std::wstring& name, const std::vector<PacValue>& arguments) const;

    void SetClock(Clock clock);
    int64_t Now() const;

    // The longest time one name look-up may take (default 5000 ms).
    void SetLookupTimeoutMs(int milliseconds) { lookupTimeoutMs_ = milliseconds; }
    int GetLookupTimeoutMs() const { return lookupTimeoutMs_; }

private:
    // Returns true once a return ran (its value in answer_).
    bool RunStatement(PacLexer& lexer, bool evaluate, int depth);
    void EndOfStatement(PacLexer& lexer);
    PacValue ParseOr(PacLexer& lexer, bool evaluate, int depth);
    PacValue ParseEquality(PacLexer& lexer, bool evaluate, int depth);
    PacValue ParseAdditive(PacLexer& lexer, bool evaluate, int depth);
    PacValue ParsePostfix(PacLexer& lexer, bool evaluate, int depth);
    PacValue ParsePrimary(PacLexer& lexer, bool evaluate, int depth);
    void ParseArguments(PacLexer& lexer, bool evaluate, int depth, std::vector<PacValue>& arguments);
    // An operator that this subset does not read fails here, naming it.
    void RejectOperator(PacLexer& lexer);

    void RegisterBuiltins();

    std::map<std::wstring, PacValue> variables_;
    std::map<std::wstring, Function> functions_;
    Clock clock_;
    int lookupTimeoutMs_ = 5000;
    PacValue answer_;
};
