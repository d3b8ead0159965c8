// Serves one member of an offline archive N times through the scheme
// factory (a fresh ZIP reader per request, 64 KB chunks) and prints the
// milliseconds it took.
// usage: offline_member_bench_korvel FOLDER ARCHIVE MEMBER ROUNDS
#include "glasview/SchemeFactory.h"

#include "Utils/CUtils.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FOLDER ARCHIVE MEMBER ROUNDS\n", argv[0]);
        return 2;
    }
    CefRefPtr<SchemeFactory> factory = new SchemeFactory(CUtils::StringUTF8ToWstring(argv[1]), "");
    factory->ArchiveNames(); // the loader has finished
    const std::string url = std::string("client://") + argv[2] + "/" + argv[3];
    const int rounds = std::atoi(argv[4]);
    size_t total = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        CefRefPtr<CefRequest> request = CefRequest::Create();
        request->SetURL(url);
        CefRefPtr<CefResourceHandler> handler = factory->Create(nullptr, nullptr, "client", request);
        bool handle = false;
        handler->Open(request, handle, nullptr);
        CefRefPtr<CefResponse> response = CefResponse::Create();
        int64_t length = 0;
        CefString redirect;
        handler->GetResponseHeaders(response, length, redirect);
        if (response->GetError() != 0) {
            std::fprintf(stderr, "error %d\n", response->GetError());
            return 1;
        }
        char buffer[65536];
        int got = 0;
        while (handler->Read(buffer, sizeof buffer, got, nullptr) && got > 0)
            total += static_cast<size_t>(got);
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld %zu\n", static_cast<long long>(ms), total);
    return 0;
}
