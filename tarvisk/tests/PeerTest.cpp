// Drawings written by ezdxf, read by the reader and checked against ezdxf's
// own reading: world points, arc ends, plain texts, dimensions, spline curves.
#include "DumpJson.h"
#include "DxfTestHelpers.h"

#include <gtest/gtest.h>

using namespace dxftest;

namespace {

class DxfEzdxfFixture : public testing::TestWithParam<std::string>
{};

} // namespace

TEST_P(DxfEzdxfFixture, ReadsWhatEzdxfReads)
{
    // Without the Python package there is no second reading to compare with, so the case is
    // skipped, not failed.
    if (!HaveEzdxf())
        GTEST_SKIP() << "python3-ezdxf is not installed";
    kvtest::TempDir dir;
    // The parameter names both the drawing the script makes and the file it goes into.
    const std::string dxf = dir / (GetParam() + ".dxf");
    const kvtest::ProcessResult made = kvtest::Run({Python(), PeerScript(), "make", GetParam(), dxf});
    // Stops here when no drawing was made, so the script's own error text is shown instead of a
    // failed read.
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const Read r = ReadPath(dxf);
    ASSERT_EQ(r.result, 0);
    ASSERT_FALSE(r.document->topElements.empty());
    const std::string dump = dir / "ours.json";
    kvtest::WriteFile(dump, DocumentJson(*r.document));
    // The script reads the same drawing itself and sets it against the dump; its output is printed
    // on a mismatch.
    const kvtest::ProcessResult compared = kvtest::Run({Python(), PeerScript(), "compare", dxf, dump});
    EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DxfEzdxfFixture,
                         testing::Values("basic_R12", "basic_R2000", "basic_R2007", "basic_R2018", "polylines_R12",
                                         "polylines_R2000", "polylines_R2018", "texts_R12", "texts_R2000",
                                         "texts_R2007", "texts_R2018", "leaders_R2000", "leaders_R2018",
                                         "dimensions_R12", "dimensions_R2000", "dimensions_R2018", "splines_R2000",
                                         "splines_R2018", "extrusion_R12", "extrusion_R2000", "extrusion_R2018",
                                         "extrusion-before_R12", "extrusion-before_R2000"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // GoogleTest wants letters, digits and underscores in these names, so
                             // "extrusion-before_R12" becomes "extrusion_before_R12". A new
                             // fixture name must still be unique after this change.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });
