// Transform chains read by the drawing reader against svgelements' matrices.
#include "Documents/TACTransformation.h"
#include "ReadHelpers.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Reads a JSON array of chains from standard input and prints one list of six numbers per chain,
// in the same order. The fields e and f of Matrix are the shift, our tx and ty.
const char* kScript = R"PY(
import json, sys
from svgelements import Matrix
out = []
for text in json.load(sys.stdin):
    m = Matrix(text)
    out.append([m.a, m.b, m.c, m.d, m.e, m.f])
print(json.dumps(out))
)PY";

TEST(TransformChains, MatchSvgelements)
{
    // Covers both separators, left-out arguments, exponents and the order of composition. In
    // "translate(10 0) rotate(90)" the turn is applied first, so the point 1,0 goes to 0,1 and
    // then to 10,1.
    const std::vector<std::string> chains = {
        "rotate(90)",
        "rotate(-45)",
        "rotate(30 120 30)",
        "rotate(30,120,30)",
        "rotate(90 1 0)",
        "translate(10)",
        "translate(10,20)",
        "translate(-3.5 , 7)",
        "scale(2)",
        "scale(2,0.5)",
        "scale(-1 1)",
        "translate(10 0) rotate(90)",
        "rotate(90 1 1) translate(10,20) scale(2)",
        "scale(3) rotate(15,2,2) translate(1,1)",
        "translate(5,5),scale(2)",
        "  translate( 1 2 )\n\trotate( 45 )  ",
        "translate(1e1,2E-1)",
    };
    Json::Value input(Json::arrayValue);
    for (const std::string& c : chains)
        input.append(c);
    const std::string python = kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    auto run = kvtest::Run({python, "-c", kScript}, Json::FastWriter().write(input));
    // A missing Python module skips the test, while other failures of the script fail it below.
    if (run.exitCode != 0 && run.err.find("No module named") != std::string::npos)
        GTEST_SKIP() << "svgelements is not installed: " << run.err;
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json::Value peer = kvtest::ParseJson(run.out);
    // The results are matched by position, so the counts have to agree before the loop indexes
    // them.
    ASSERT_EQ(peer.size(), chains.size());
    for (size_t i = 0; i < chains.size(); ++i) {
        kvtest::NodeRead r("<line transform=\"" + chains[i] + "\"/>");
        auto* line = r.Top<CACLine>();
        ASSERT_NE(line, nullptr);
        ASSERT_NE(line->transformation, nullptr) << chains[i];
        const TACTransformation& t = *line->transformation;
        const double ours[] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
        const Json::Value& theirs = peer[Json::ArrayIndex(i)];
        // The tolerance covers rounding in the sines and cosines, which the two sides may compute
        // in different steps.
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(ours[k], theirs[k].asDouble(), 1e-9) << chains[i] << " field " << k;
    }
}

} // namespace
