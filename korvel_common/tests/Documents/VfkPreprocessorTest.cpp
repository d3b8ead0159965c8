// The download-folder preprocessor: cadastre files into maps, the drawing
// units of the folder, maps cut to their clip boxes, and what stays when a
// step fails. The measuring creator it uses creates nothing.
#include "Documents/CACDocument.h"
#include "Documents/CDocumentXMLParser.h"
#include "Documents/Cadastre/CCommonDocumentProcessor.h"
#include "Documents/Cadastre/FilePreprocessor.h"
#include "Foundation/MKVProgressListener.h"
#include "VfkTestSupport.h"
#include "support/LoggedErrors.h"

#include <gtest/gtest.h>

#include "Foundation/Allocator.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using kvtest::Wide;

namespace {

// The search goes on one character after each hit, so overlapping hits count too. For "<text" this
// gives the opening tags, since a closing tag has a slash after the bracket.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class VfkPreprocessor : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        // The download folder is a subfolder so that a test can put other files beside it, such as
        // the uncut map, without changing what Entries lists.
        folder_ = dir_ / "download";
        fs::create_directories(folder_);
    }

    void CopySample(const std::string& name)
    {
        fs::copy_file(kvtest::Corpus("vfk/789160-mapa.vfk"), folder_ + "/" + name);
        // The copy can take over read-only permissions from the sample, so the owner is given
        // write access again.
        fs::permissions(folder_ + "/" + name, fs::perms::owner_write, fs::perm_options::add);
    }

    // Each run uses a new preprocessor. Output is captured and dropped to keep the test log short.
    // GoogleTest allows one capture of stdout at a time, so a caller must not have one open.
    bool Run()
    {
        testing::internal::CaptureStdout();
        FilePreprocessor preprocessor;
        const bool result = preprocessor.PreprocessFilesOfDirectory(Wide(folder_));
        testing::internal::GetCapturedStdout();
        return result;
    }

    // Tests compare the whole listing, so a leftover file fails them just as a missing one does.
    std::vector<std::string> Entries() { return kvtest::FolderEntries(folder_); }

    kvtest::TempDir dir_;
    std::string folder_;
};

// The sample's extent in map coordinates: x from -796162.22, width 1623.78;
// y from -1158030.40, height 1148.58.
const char* const kQuarterClip = "-795800,-1157700,-795400,-1157300";

} // namespace

TEST_F(VfkPreprocessor, WithoutClipBothFilesStay)
{
    KVTEST_NEED_CORPORA();
    CopySample("mapa.vfk");
    EXPECT_TRUE(Run());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"mapa.svg", "mapa.vfk"}));
    const std::string map = kvtest::ReadFile(folder_ + "/mapa.svg");
    // The folder holds no drawing to take units from, so the map gets units 1 and origin 0.
    EXPECT_NE(map.find("units=\"1\" origin=\"0.00 0.00\""), std::string::npos);
    // xmllint with --noout prints no document and returns 0 if the file is well-formed.
    EXPECT_EQ(kvtest::Run({"xmllint", "--noout", folder_ + "/mapa.svg"}).exitCode, 0);
}

TEST_F(VfkPreprocessor, ClipLeavesOnlyTheCroppedMapAndTheClip)
{
    KVTEST_NEED_CORPORA();
    CopySample("mapa.vfk");
    // The clip is 400 by 400 units inside an extent of about 1624 by 1149, roughly a twelfth of
    // the area. Both the part kept and the part cut away are therefore large enough to compare.
    kvtest::WriteFile(folder_ + "/mapa.clip", kQuarterClip);
    EXPECT_TRUE(Run());
    // Once the cropped map is saved, the cadastre file and the uncut map are gone. The clip file
    // stays.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"mapa.clip", "mapa_cropped.svg"}));

    // The uncut map for comparison, made the same way elsewhere.
    std::wstring uncutPath;
    fs::create_directories(dir_ / "uncut");
    fs::copy_file(kvtest::Corpus("vfk/789160-mapa.vfk"), dir_ / "uncut/mapa.vfk");
    testing::internal::CaptureStdout();
    // Origin 0, 0 and unit 1 are the values a folder without drawings gets, so the two maps differ
    // by the cropping alone. The path of the written map comes back in uncutPath.
    ASSERT_TRUE(FilePreprocessor::ConvertVfkToSvg(Wide(dir_ / "uncut/mapa.vfk"), uncutPath, 0, 0, 1));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(uncutPath, Wide(dir_ / "uncut/mapa.svg"));
    const std::string uncut = kvtest::ReadFile(dir_ / "uncut/mapa.svg");
    const std::string cropped = kvtest::ReadFile(folder_ + "/mapa_cropped.svg");
    EXPECT_EQ(kvtest::Run({"xmllint", "--noout", folder_ + "/mapa_cropped.svg"}).exitCode, 0);
    const size_t before = Count(uncut, "<text"), after = Count(cropped, "<text");
    // This check and the next belong together: an empty result would pass the second one, and an
    // uncut copy would pass the first.
    EXPECT_GT(after, 0u);
    EXPECT_LT(after, before) << "texts outside the clip are gone";
    EXPECT_LT(Count(cropped, "<path"), Count(uncut, "<path"));

    // Well-formed XML is not enough, so the project's own parser has to read the cropped map as
    // one document.
    CDocumentXMLParser reader;
    ASSERT_NE(reader.Parse(Wide(folder_ + "/mapa_cropped.svg"), nullptr), nullptr);
    EXPECT_EQ(reader.GetDocuments().size(), 1u);
}

TEST_F(VfkPreprocessor, UnitsComeFromTheFolderDrawings)
{
    // The units are cut towards zero, not rounded: 2.5 gives 2 and -3.7 gives -3. An exact 0
    // becomes 1, but 0.5 is not 0 when that is decided and is written as 0. 1e20 is held at the
    // largest 32-bit integer.
    struct Case
    {
        const char* units;
        const char* written;
    } cases[] = {{"2.5", "2"},          {"0", "1"}, {"1", "1"}, {"0.5", "0"}, {"100", "100"}, {"-3.7", "-3"},
                 {"1e20", "2147483647"}};
    for (const Case& c : cases) {
        // The folder is emptied for each case, otherwise the m.svg of the case before could be
        // read as this one's result.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        kvtest::WriteFile(folder_ + "/plan.svg", std::string("<svg units=\"") + c.units +
                                                     "\"><line x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"/></svg>");
        kvtest::WriteFile(folder_ + "/m.vfk", std::string(kvtest::kSobrDef) + "&DSOBR;1;1;1\r\n");
        EXPECT_TRUE(Run());
        const std::string map = kvtest::ReadFile(folder_ + "/m.svg");
        // The text after the number pins its end, so a written 2.5 would not pass for 2.
        EXPECT_NE(map.find(std::string("units=\"") + c.written + "\" origin="), std::string::npos) << c.units;
    }
}

TEST_F(VfkPreprocessor, BadFilesStayAndTheRestGoesOn)
{
    kvtest::WriteFile(folder_ + "/a.vfk", "");                              // empty
    kvtest::WriteFile(folder_ + "/b.vfk", "&BSOBR;ID N30\r\n&DSOBR;1\r\n"); // lacks columns
    fs::create_directories(folder_ + "/c.vfk");                             // a folder: not listed
    kvtest::WriteFile(folder_ + "/d.vfk", std::string(kvtest::kSobrDef) + "&DSOBR;1;1;1\r\n");
    kvtest::LoggedErrors log;
    // The result is true although two files fail, so it does not tell whether every file was
    // converted. The log does.
    EXPECT_TRUE(Run());
    // d.vfk comes after the bad files and still gets its map. With no clip beside it, its source
    // stays.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.vfk", "b.vfk", "c.vfk", "d.svg", "d.vfk"}));
    EXPECT_TRUE(log.Contains("cannot convert"));
    EXPECT_TRUE(log.Contains("a.vfk"));

    FilePreprocessor preprocessor;
    // A folder that does not exist counts as nothing to do, not as a failure.
    EXPECT_TRUE(preprocessor.PreprocessFilesOfDirectory(Wide(dir_ / "no-such-folder")));
}

TEST_F(VfkPreprocessor, NothingIsDeletedWhenTheCroppedMapCannotBeSaved)
{
    KVTEST_NEED_CORPORA();
    CopySample("mapa.vfk");
    kvtest::WriteFile(folder_ + "/mapa.clip", kQuarterClip);
    // A folder of that name makes the save fail whatever rights the test runs with.
    fs::create_directories(folder_ + "/mapa_cropped.svg"); // in the way of the copy
    kvtest::LoggedErrors log;
    EXPECT_TRUE(Run());
    // The source and the uncut map are deleted only after the cropped one has been saved, so here
    // both remain.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"mapa.clip", "mapa.svg", "mapa.vfk", "mapa_cropped.svg"}));
    EXPECT_TRUE(log.Contains("mapa_cropped.svg"));
}

TEST(VfkMeasuringCreator, CreatesNothing)
{
    // The caller owns what Create returns and deletes it through the base class.
    std::unique_ptr<CDocumentCreatorBase> creator(CCommonDocumentProcessor::Create());
    CDocumentCreatorBase::ElementGroupList groups;
    EXPECT_EQ(creator->NewElementGroup(groups), nullptr);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(creator->GetDrawingScale(), 0.0);
    EXPECT_EQ(creator->GetStoryIndex(), 0);
    EXPECT_EQ(creator->GetLayerIndex(L"a", L"b"), 0);
    // Returns true to let the work go on, so the 0 from CreateGroups does not come from a
    // cancelled run.
    struct Quiet : MKVProgressListener
    {
        bool SetProgressValue(double, double, double) override { return true; }
        double GetCurrentProgressPercentage() override { return 0; }
    } quiet;
    EXPECT_EQ(creator->CreateGroups(groups, quiet), 0);
    EXPECT_EQ(static_cast<CCommonDocumentProcessor*>(creator.get())->Reserved(), 0);
}

namespace {

std::atomic<int> g_hookAllocations{0};
std::atomic<int> g_hookFrees{0};

void* HookAllocate(uint64_t size)
{
    // Counts the request before malloc, so a failed one would be counted as well.
    ++g_hookAllocations;
    return std::malloc(static_cast<size_t>(size));
}

void HookFree(void* block)
{
    // Freeing null is allowed and releases nothing, so it is left out of the count that is
    // compared with the allocations.
    if (block)
        ++g_hookFrees;
    std::free(block);
}

constexpr const char* kAllocatorChild = "KORVEL_VFK_ALLOCATOR_CHILD";

} // namespace

// The child side of the test below: installs the hooks before the library
// hands out anything, then makes and deletes a measuring creator.
TEST(VfkAllocatorChild, Run)
{
    // The hooks hold for the whole process. Installed in a normal run, they would also serve the
    // tests that follow.
    if (!std::getenv(kAllocatorChild))
        GTEST_SKIP() << "runs only as a child of VfkMeasuringCreator.ComesFromTheHookedHeap";
    SetAllocator(HookAllocate, HookFree);
    CDocumentCreatorBase* creator = CCommonDocumentProcessor::Create();
    // Read before the delete, so the number covers the making of the creator alone.
    const int made = g_hookAllocations.load();
    delete creator;
    // The parent test searches for this exact wording, so the two have to change together.
    std::printf("made %d freed %d default %d\n", made, g_hookFrees.load(), KVAlloc::DefaultUsed() ? 1 : 0);
    std::fflush(stdout);
}

TEST(VfkMeasuringCreator, ComesFromTheHookedHeap)
{
    const std::string program = kvtest::SelfPath();
    ASSERT_FALSE(program.empty());
    // A new process is needed because the hooks must be in place before the first allocation. The
    // variable is set through env for the child alone, and the filter keeps the other tests from
    // allocating first.
    auto child =
        kvtest::Run({"env", std::string(kAllocatorChild) + "=1", program, "--gtest_filter=VfkAllocatorChild.Run"});
    ASSERT_EQ(child.exitCode, 0) << child.out << child.err;
    // The exit code is 0 for a skipped test too, so the printed line is what proves the run: one
    // block made, one freed, and none from the default heap.
    EXPECT_NE(child.out.find("made 1 freed 1 default 0"), std::string::npos) << child.out;
}
