#include "Network/PacInterpreter.h"

#include "Foundation/KVException.h"

#include <mutex>

namespace ProxyAutoConfig {
namespace {

std::mutex& EvaluatorLock()
{
    static std::mutex lock;
    return lock;
}

Evaluator& CurrentEvaluator()
{
    static Evaluator evaluator;
    return evaluator;
}

} // namespace

Evaluator RegisterEvaluator(Evaluator evaluator)
{
    std::lock_guard<std::mutex> guard(EvaluatorLock());
    std::swap(CurrentEvaluator(), evaluator);
    return evaluator;
}

bool HasEvaluator()
{
    std::lock_guard<std::mutex> guard(EvaluatorLock());
    return static_cast<bool>(CurrentEvaluator());
}

std::wstring FindProxyForURL(const std::wstring& script, const std::wstring& url, const std::wstring& host)
{
    Evaluator evaluator;
    {
        std::lock_guard<std::mutex> guard(EvaluatorLock());
        evaluator = CurrentEvaluator();
    }
    if (!evaluator)
        throw KVException("No proxy auto-config interpreter is available");
    return evaluator(script, url, host);
}

} // namespace ProxyAutoConfig
