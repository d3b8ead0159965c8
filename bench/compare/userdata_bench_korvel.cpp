// Our side of bench/compare/userdata_etree.py.
//   userdata_bench_korvel write FILE     writes the benchmark document
//   userdata_bench_korvel run FILE N     reads, converts to JSON and prints
//                                        it N times; prints seconds per round
#include "../UserDataPayload.h"

#include "UserData/KorvelUserData.h"

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    // The count is checked before argv[1] is touched. A "write" without a file name falls through
    // to the usage text.
    if (argc >= 3 && std::string(argv[1]) == "write") {
        std::ofstream(argv[2], std::ios::binary) << benchpayload::UserDataDocument();
        return 0;
    }
    if (argc < 4 || std::string(argv[1]) != "run") {
        std::fprintf(stderr, "usage: %s write FILE | run FILE N\n", argv[0]);
        return 2;
    }
    // The file is read once, ahead of the clock, so the rounds measure no disk access.
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int rounds = std::atoi(argv[3]);
    const auto start = std::chrono::steady_clock::now();
    size_t total = 0;
    for (int i = 0; i < rounds; ++i) {
        // Every object of a round is new, so each round parses from nothing, and destroying the
        // objects is part of its time.
        KorvelUserData data;
        if (data.ReadFromMemory(text.c_str()) != 0)
            return 1;
        Json::Value json(Json::objectValue);
        data.ToJson(json);
        std::string out;
        data.Serialize(out);
        // Adds the bytes of the printed text and the number of top-level JSON members. Printing
        // the sum at the end keeps the results in use.
        total += out.size() + json.size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %zu\n", seconds / rounds, total);
    return 0;
}
