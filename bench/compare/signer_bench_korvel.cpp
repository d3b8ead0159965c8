// Our side of bench/compare/signing_compare.py.
//   signer_bench_korvel task <iterations> <bytes>: key derivation for a task
//     path and encryption of a task of that size, repeated; prints seconds
//     per round and the hex key.
//   signer_bench_korvel crc <file>: the file's CRC text and the seconds taken.
#include "Signing/JavaSignerHelper.h"
#include "Signing/QrDetection.h"
#include "Utils/CUtils.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string Hex(const std::string& bytes)
{
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "task") == 0) {
        const int rounds = std::atoi(argv[2]);
        const std::string task(static_cast<size_t>(std::atol(argv[3])), '{');
        const std::string path = "/var/tmp/korvel/Temp/Ab3dE9xY/sgncfg_q1w2e3.bin";
        std::string key;
        size_t total = 0;
        const double start = Now();
        for (int i = 0; i < rounds; ++i) {
            key = JavaSignerHelper::DeriveSignerKey(path);
            total += JavaSignerHelper::AesEncrypt(task, key).size();
        }
        const double took = Now() - start;
        std::printf("%.9f %s %zu\n", took / rounds, Hex(key).c_str(), total / rounds);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "crc") == 0) {
        const double start = Now();
        const std::wstring crc = ComputeFileCrc(CUtils::StringUTF8ToWstring(argv[2]));
        std::printf("%.6f %s\n", Now() - start, CUtils::WstringToStringUTF8(crc).c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: signer_bench_korvel task <iterations> <bytes> | crc <file>\n");
    return 2;
}
