// Our side of bench/compare/storage_compare.py: EncryptedStorage set + get
// pairs, each call on a connection of its own (as the page and the handler
// use it). Prints "<pairs> <seconds>".
#include "glasview/EncryptedStorage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: storage_bench_korvel <database> <pairs>\n");
        return 2;
    }
    const std::string db = argv[1];
    const int pairs = std::atoi(argv[2]);
    const std::string value = "{\"x\":1,\"text\":\"" + std::string(200, 'v') + "\"}";
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < pairs; ++i) {
        const std::string name = "key" + std::to_string(i % 100);
        {
            EncryptedStorage storage(db);
            if (storage.Set(name, value) != 0)
                return 1;
        }
        std::string read;
        EncryptedStorage storage(db);
        if (storage.Get(name, read) != 0 || read != value)
            return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d %.6f\n", pairs, seconds);
    return 0;
}
