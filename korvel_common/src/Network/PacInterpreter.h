#pragma once

#include "Foundation/KorvelExport.h"

#include <functional>
#include <string>

// The narrow door to the proxy auto-config interpreter: evaluate the
// script's FindProxyForURL(url, host) and return its answer text. The
// interpreter registers itself; until one is registered every evaluation
// fails with KVException, which proxy discovery treats as a failed script.
namespace ProxyAutoConfig {

// Throws KVException when the script cannot be run or FindProxyForURL fails.
using Evaluator =
    std::function<std::wstring(const std::wstring& script, const std::wstring& url, const std::wstring& host)>;

// Replaces the evaluator and gives back the one it replaced; an empty
// function unregisters it.
KORVEL_API Evaluator RegisterEvaluator(Evaluator evaluator);
KORVEL_API bool HasEvaluator();

// Runs FindProxyForURL of the script for a fresh interpreter.
KORVEL_API std::wstring FindProxyForURL(const std::wstring& script, const std::wstring& url, const std::wstring& host);

} // namespace ProxyAutoConfig
