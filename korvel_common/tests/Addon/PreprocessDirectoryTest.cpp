// The core's folder step hands a downloaded folder to the preprocessor, so a
// cadastre file in it has its map beside it afterwards.
#include "AddonTestSupport.h"

#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace addontest;
namespace fs = std::filesystem;

TEST(PreprocessDirectory, ACadastreFileGetsItsMapAndAMissingFolderStillAnswersTrue)
{
    KVTEST_NEED_CORPORA();
    kvtest::TempDir dir;
    const std::string folder = dir / "download";
    fs::create_directories(folder);
    fs::copy_file(kvtest::Corpus("vfk/789160-mapa.vfk"), folder + "/mapa.vfk");
    fs::permissions(folder + "/mapa.vfk", fs::perms::owner_write, fs::perm_options::add);

    TestAddon addon;
    testing::internal::CaptureStdout();
    const bool done = addon.PreprocessDirectory(CUtils::StringUTF8ToWstring(folder));
    const bool missing = addon.PreprocessDirectory(CUtils::StringUTF8ToWstring(dir / "absent"));
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(done);
    EXPECT_EQ(kvtest::FolderEntries(folder), (std::vector<std::string>{"mapa.svg", "mapa.vfk"}));
    EXPECT_EQ(kvtest::Run({"xmllint", "--noout", folder + "/mapa.svg"}).exitCode, 0);
    // Failures are the preprocessor's to log; the step itself never fails.
    EXPECT_TRUE(missing);
}
