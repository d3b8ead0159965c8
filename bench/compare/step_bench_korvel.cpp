// Our side of bench/compare/ifc_compare.sh: reads an IFC file into the STEP
// model and writes it back. Prints the record count and both times.
#include "Ifc/StepFile.h"
#include "Streams/FileStreams.h"
#include "Utils/CUtils.h"

#include <chrono>
#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s in.ifc out.ifc\n", argv[0]);
        return 2;
    }
    try {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        StepFile file(CUtils::StringUTF8ToWstring(argv[1]));
        const auto parsed = Clock::now();
        {
            FileOutputStream out(CUtils::StringUTF8ToWstring(argv[2]), FileOutputStream::kTruncate);
            file.Write(out);
            out.Close();
        }
        const auto written = Clock::now();
        std::printf("%zu records, parse %.4f s, write %.4f s\n", file.GetDataRecords().size(),
                    std::chrono::duration<double>(parsed - start).count(),
                    std::chrono::duration<double>(written - parsed).count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
