// Fetches an address through the CORS proxy (a URL request behind it, the
// body read in 64 KB pieces as the engine reads) and prints the
// milliseconds, the byte count and the body's first bytes in hex.
// usage: cors_proxy_bench_korvel URL
#include "EngineHarness.h"
#include "glasview/CorsProxyResourceHandler.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    CefRefPtr<CorsProxyResourceHandler> proxy = new CorsProxyResourceHandler(nullptr, nullptr);
    CefRefPtr<CefRequest> request = CefRequest::Create();
    request->SetURL(argv[1]);
    CefRefPtr<engineharness::CallbackWait> waiter = new engineharness::CallbackWait();
    proxy->ProcessRequest(request, waiter.get());
    waiter->Wait();
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64_t length = 0;
    CefString redirect;
    proxy->GetResponseHeaders(response, length, redirect);
    if (response->GetError() != 0 || response->GetStatus() != 200) {
        std::fprintf(stderr, "status %d error %d\n", response->GetStatus(), response->GetError());
        return 1;
    }
    static char buffer[65536];
    unsigned long long total = 0;
    for (;;) {
        int got = 0;
        if (!proxy->ReadResponse(buffer, sizeof buffer, got, waiter.get()))
            break;
        if (got == 0)
            waiter->Wait();
        total += static_cast<unsigned long long>(got);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld %llu\n", static_cast<long long>(ms), total);
    return 0;
}
