// Our side of bench/compare/nesting_compare.py: which contour of a hatch lies
// in which, for the contours of a JSON file ([[[x, y], ...], ...]). Runs the
// nesting ROUNDS times and prints the best and median milliseconds of one
// run and the number of pairs; with PAIRS_OUT, writes "outer inner" lines.
// usage: nesting_bench_korvel RINGS_JSON ROUNDS [PAIRS_OUT]
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Import/ACDocumentCreator.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

TACPathSegment Segment(int32_t kind, double x, double y)
{
    TACPathSegment s;
    s.kind = kind;
    s.x = x;
    s.y = y;
    return s;
}

// One closed contour per ring: a move, lines, a closing segment.
CACHatch* MakeHatch(CACDocument& document, const Json::Value& rings)
{
    auto* hatch = new CACHatch(&document);
    auto* path = new CACPath(&document);
    for (const Json::Value& ring : rings) {
        TACSubPath sub;
        sub.insideCrop = true;
        for (Json::ArrayIndex i = 0; i < ring.size(); ++i)
            sub.segments.push_back(Segment(i == 0 ? TACPathSegment::kMove : TACPathSegment::kLine,
                                           ring[i][0].asDouble(), ring[i][1].asDouble()));
        sub.segments.push_back(Segment(TACPathSegment::kClose, 0, 0));
        path->segmentCount += static_cast<int32_t>(sub.segments.size());
        path->subPaths.push_back(std::move(sub));
    }
    hatch->boundary = path;
    return hatch;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s RINGS_JSON ROUNDS [PAIRS_OUT]\n", argv[0]);
        return 2;
    }
    Json::Value rings;
    {
        std::ifstream in(argv[1]);
        std::string errors;
        if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &rings, &errors) || !rings.isArray()) {
            std::fprintf(stderr, "cannot read %s: %s\n", argv[1], errors.c_str());
            return 1;
        }
    }
    const int rounds = std::max(1, std::atoi(argv[2]));
    CACDocument document(L"nesting");
    CACHatch* hatch = MakeHatch(document, rings);

    std::vector<double> ms;
    vanteo::CACDocumentCreator::ContourPairs pairs;
    std::vector<int32_t> indices;
    for (int r = 0; r < rounds; ++r) {
        pairs.clear();
        indices.clear();
        const auto start = std::chrono::steady_clock::now();
        vanteo::CACDocumentCreator::FindNestedContours(*hatch, pairs, indices);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.4f %.4f %zu %zu\n", ms.front(), ms[ms.size() / 2], pairs.size(), indices.size());
    if (argc == 4) {
        std::ofstream out(argv[3]);
        for (const auto& p : pairs)
            out << p.first << ' ' << p.second << '\n';
    }
    return 0;
}
