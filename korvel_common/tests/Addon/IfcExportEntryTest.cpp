#include "AddonTestSupport.h"
#include "Ifc/DecorationHandlers.h"

#include "Addon/ProgressWindow.h"
#include "Foundation/KVException.h"
#include "Utils/CUtils.h"
#include "support/Json.h"
#include "support/TestSupport.h"
#include "support/Thrown.h"

#include "os/MessageWindows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <thread>

using namespace addontest;

namespace {

std::wstring W(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

const std::string kModel = R"(ISO-10303-21;
HEADER;FILE_SCHEMA(('IFC2X3'));
ENDSEC;
DATA;
#5=IFCOWNERHISTORY($,$,$,.ADDED.,$,$,$,0);
#10=IFCWALLSTANDARDCASE('g1',#5,'W1',$,$,$,$,'101');
#11=IFCWALLSTANDARDCASE('g2',#5,'W2',$,$,$,$,'102');
#30=IFCMATERIAL('Holz');
ENDSEC;
END-ISO-10303-21;
)";

Json::Value Fixture()
{
    return kvtest::ParseJson(R"({
      "walls": [
        {"id": "101", "quantities": {"length": 5, "height": 2.5}, "layers": [["1", 10, 1.5], ["2", 5, 0.25]]},
        {"id": "102", "layers": [["2", 1, 0.125]]}
      ],
      "building_materials": {"1": {"name": "Holz"}, "2": {"name": "Putz \"fein\""}}
    })");
}

class ExportAddon : public TestAddon
{
public:
    ExportAddon() : fixture(Fixture()) {}
    ElementHandlerBase* InitElementHandler() override { return elements = new decotest::FixtureElements(fixture); }
    AttributeHandlerBase* InitAttributeHandler() override
    {
        return attributes = new decotest::FixtureAttributes(fixture);
    }
    void DoProcessCompleted() override { ++completed; }
    bool DoProcessFilesOfDirectory(const std::wstring& folder, std::wstring& result, void*) override
    {
        processedOn.push_back(CUtils::GetCurrentThreadId());
        result = L"done " + folder;
        return true;
    }
    using AddonBase::ProcessCompleted;

    Json::Value fixture;
    decotest::FixtureElements* elements = nullptr;
    decotest::FixtureAttributes* attributes = nullptr;
    int completed = 0;
    std::vector<int64_t> processedOn;
};

class IfcExportEntry : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::msg::ResetMessageWindows();
        addon = std::make_unique<ExportAddon>();
        addon->InitAddon(nullptr, "archicad", nullptr, nullptr, false);
        addon->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
        folder = root_ / "export";
        CUtils::CreateDirectories(W(folder), false);
    }
    void TearDown() override
    {
        addon->StopConcurrentServices();
        addon.reset();
        kvos::msg::ResetMessageWindows();
        kvtest::RootedTest::TearDown();
    }
    std::unique_ptr<ExportAddon> addon;
    std::string folder;
};

const char* const kCsvCheck = R"(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), delimiter=';'))
n = (len(rows[0]) - 2) // 2
assert all(len(r) == 2 + 2 * n for r in rows), rows
print(n, len(rows) - 1, rows[0][2], rows[0][4])
)";

} // namespace

TEST_F(IfcExportEntry, ModelIfcGivesModelZip)
{
    const std::string model = folder + "/model.ifc";
    kvtest::WriteFile(model, kModel);
    EXPECT_EQ(addon->DecorateIfcExport(W(model), L"IFC export", true), L"model.zip");
    EXPECT_FALSE(kvtest::FileExists(model)) << "deleted once the archive is complete";
    // Closed by the export and once more by its progress operation's end.
    EXPECT_EQ(addon->completed, 2);
    const std::string zip = folder + "/model.zip";
    EXPECT_EQ(kvtest::FolderEntries(folder), (std::vector<std::string>{"model.zip"}));

    const kvtest::ProcessResult list = kvtest::Run({"unzip", "-Z1", zip});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // The ZIP layer keeps its members in name order.
    EXPECT_EQ(list.out, "mat_report.csv\nmodel.ifc\n");
    const std::string out = root_ / "out";
    ASSERT_EQ(kvtest::Run({"unzip", "-q", zip, "-d", out}).exitCode, 0);
    const std::string ifc = kvtest::ReadFile(out + "/model.ifc");
    EXPECT_NE(ifc.find("'BaseQuantities'"), std::string::npos);
    EXPECT_NE(ifc.find("IFCPHYSICALCOMPLEXQUANTITY('Putz \"fein\"'"), std::string::npos);
    EXPECT_EQ(kvtest::ReadFile(out + "/mat_report.csv"),
              "\"ifc element id\";\"element guid\";\"vol Holz\";\"sur Holz\";\"vol Putz \"\"fein\"\"\";\"sur Putz "
              "\"\"fein\"\"\"\r\n"
              "10;101;1.500000;10.000000;;\r\n"
              "10;101;;;0.250000;5.000000\r\n"
              "11;102;;;0.125000;1.000000\r\n");
    const kvtest::ProcessResult csv = kvtest::Run({"python3", "-c", kCsvCheck, out + "/mat_report.csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "2 3 vol Holz vol Putz \"fein\"\n");
}

TEST_F(IfcExportEntry, ArchiveNamesAndKeptExports)
{
    // Eight characters keep the extension.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
    CUtils::CreateDirectories(L"xy", false);
    kvtest::WriteFile("xy/m.ifc", kModel);
    EXPECT_EQ(addon->DecorateIfcExport(L"xy/m.ifc", L"IFC export", false), L"m.ifc.zip");
    EXPECT_TRUE(kvtest::FileExists("xy/m.ifc")) << "kept when not asked to delete";
    EXPECT_TRUE(kvtest::FileExists("xy/m.ifc.zip"));
    // A bare name in the current folder.
    kvtest::WriteFile(root_ / "bare-model.ifc", kModel);
    std::wstring bare;
    const std::string thrown = kvtest::ThrownText<KVException>(
        [&] { bare = addon->DecorateIfcExport(L"bare-model.ifc", L"IFC export", false); });
    const kvtest::ProcessResult members = kvtest::Run({"unzip", "-Z1", "bare-model.zip"});
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(thrown, "(nothing thrown)");
    EXPECT_EQ(bare, L"bare-model.zip");
    EXPECT_EQ(members.out, "bare-model.ifc\nmat_report.csv\n");
    EXPECT_FALSE(kvtest::FileExists(root_ / "bare-model.zip.part")) << "no folder under the archive's name";

    // A second export over an earlier archive replaces it.
    const std::string model = folder + "/house.ifc";
    kvtest::WriteFile(model, kModel);
    kvtest::WriteFile(folder + "/house.zip", "old");
    EXPECT_EQ(addon->DecorateIfcExport(W(model), L"IFC export", false), L"house.zip");
    EXPECT_EQ(kvtest::Run({"unzip", "-Z1", folder + "/house.zip"}).out, "house.ifc\nmat_report.csv\n");
}

TEST_F(IfcExportEntry, FailuresKeepTheExportAndLeaveNoArchive)
{
    const struct
    {
        const char* name;
        std::string content;
    } cases[] = {
        {"not STEP", "hello, this is no IFC file\n"},
        {"cut", kModel.substr(0, kModel.size() / 2)},
        {"other schema", "ISO-10303-21;\nHEADER;FILE_SCHEMA(('AP214'));\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string model = folder + "/bad.ifc";
        kvtest::WriteFile(model, c.content);
        EXPECT_NE(kvtest::ThrownText<KVException>([&] { addon->DecorateIfcExport(W(model), L"IFC export", true); }),
                  "(nothing thrown)");
        EXPECT_EQ(kvtest::FolderEntries(folder), (std::vector<std::string>{"bad.ifc"}));
        EXPECT_EQ(kvtest::ReadFile(model), c.content);
    }
    // Another progress operation is open: nothing is touched.
    const std::string model = folder + "/model.ifc";
    kvtest::WriteFile(model, kModel);
    {
        ProgressOperation other(*addon, L"Other", 1);
        EXPECT_EQ(kvtest::ThrownText<KVException>([&] { addon->DecorateIfcExport(W(model), L"IFC export", true); }),
                  "Another progress operation is already pending");
    }
    EXPECT_EQ(kvtest::ReadFile(model), kModel);
    EXPECT_FALSE(kvtest::FileExists(folder + "/model.zip"));
    // The progress operation was released each time.
    CUtils::DeleteFileKV(W(model));
    kvtest::WriteFile(folder + "/next.ifc", kModel);
    EXPECT_EQ(addon->DecorateIfcExport(W(folder + "/next.ifc"), L"IFC export", false), L"next.zip");
}

TEST_F(IfcExportEntry, ProcessingRunsOnTheMainThreadAndCompletes)
{
    const int64_t main = CUtils::GetCurrentThreadId();
    std::wstring result;
    // On the main thread itself: at once.
    EXPECT_TRUE(addon->ProcessFilesOfDirectory(L"/a", result, nullptr));
    EXPECT_EQ(result, L"done /a");
    // From a worker: sent to the main thread, which the test pumps.
    bool answer = false;
    WhilePumping([&] { answer = addon->ProcessFilesOfDirectory(L"/b", result, nullptr); });
    EXPECT_TRUE(answer);
    EXPECT_EQ(result, L"done /b");
    ASSERT_EQ(addon->processedOn.size(), 2u);
    EXPECT_EQ(addon->processedOn[1], main);

    // The debug form queues processing and completion and returns at once.
    std::wstring debugResult = L"x";
    EXPECT_FALSE(addon->ProcessFilesOfDirectoryDebug(L"/c", debugResult, nullptr));
    EXPECT_EQ(addon->processedOn.size(), 2u);
    PumpUntil([&] { return addon->completed == 1; });
    EXPECT_EQ(addon->processedOn.size(), 3u) << "processing ran before the completion";

    // Completion from a worker runs on the main thread.
    WhilePumping([&] { addon->ProcessCompleted(); });
    EXPECT_EQ(addon->completed, 2);
}
