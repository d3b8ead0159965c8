// Our side of bench/compare/vfk_compare.sh: a cadastre file read, finished
// and written as a map. Prints the counts and the times of both steps.
#include "Documents/Cadastre/VfkData.h"
#include "Documents/Cadastre/VfkParser.h"
#include "Utils/CUtils.h"

#include <chrono>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE.vfk OUT.svg\n", argv[0]);
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    // The model's warnings go to standard output; keep them out of the times.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    auto data = std::make_unique<VfkData>();
    const auto t0 = Clock::now();
    if (!VfkParser::Parse(CUtils::StringUTF8ToWstring(argv[1]), *data, nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const auto t1 = Clock::now();
    if (!data->WriteSvg(CUtils::StringUTF8ToWstring(argv[2]), 1, true, 0, 0)) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    const auto t2 = Clock::now();
    auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    std::fprintf(stderr, "points %zu, parcels %zu, boundaries %zu; read %.2f s, write %.2f s\n", data->points.size(),
                 data->parcels.size(), data->parcelBoundaries.size(), seconds(t1 - t0), seconds(t2 - t1));
    return 0;
}
