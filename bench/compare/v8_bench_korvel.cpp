// Runs one script file in a fresh page context of the engine stand-in's
// script layer and prints the milliseconds it took, for v8_json_compare.sh.
#include "browser/CefV8.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: v8_bench_korvel SCRIPT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto context = CefV8Context::Create();
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    auto start = std::chrono::steady_clock::now();
    bool ok = context->Eval(CefString(code), CefString(argv[1]), 1, result, exception);
    auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "%s\n", exception->GetMessage().ToString().c_str());
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}
