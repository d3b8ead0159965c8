// The worksheet, trace reference and geo-location named by a package's
// metadata, made on the main thread while the walk waits.
#include "Addon.h"
#include "Addon/AddonTestSupport.h"
#include "FileProcessor.h"
#include "Utils/CUtils.h"
#include "VanteosOnHost.h"
#include "host/api/HostControl.h"
#include "host/api/Worksheets.h"
#include "os/MessageWindows.h"
#include "os/UserInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace addontest;

namespace {

// Numbers the tests compare with EXPECT_EQ, such as 100.5, 0.5 and 12.5, are exact in binary, so
// no tolerance is needed. The view colour has no fourth component and the projection has no scale;
// the values expected for those do not come from this text.
const char* kMetadata = R"(<metadata>
  <worksheet><name>KV Map layout</name><id>sheet-42</id>
    <trace offset-x="100.5" offset-y="-20" offset-z="3" scale="2" floor="1" show="false"
           view-original-tone="0">current<view-color r="0.5" g="0.25" b="1"/></trace>
  </worksheet>
  <projection><name>S-JTSK</name><datum>D_S_JTSK</datum><easting>12.5</easting><x-abscissa>0.5</x-abscissa></projection>
</metadata>)";

// Gives each test an add-on with a file processor and a package folder below the test's root.
// Tests write metadata through Walk() and then judge only what the host holds afterwards.
class Worksheet : public vanteotest::AddonOnHost
{
protected:
    void SetUp() override
    {
        AddonOnHost::SetUp();
        MakeAddon();
        // The processor is built from *addon, so this has to follow MakeAddon().
        addon->SetFileProcessor(std::make_unique<vanteo::FileProcessor>(*addon));
        package = root_.path() + "/package";
        std::filesystem::create_directories(package);
    }
    // Writes the metadata and walks the package. The walk waits for work done on the main thread,
    // so it runs under WhilePumping(); called directly, nothing would serve that work. The result
    // is dropped, because the tests read the host's state instead.
    void Walk(const std::string& metadata)
    {
        kvtest::WriteFile(package + "/package.metadata", metadata);
        vanteo::ProcessResult result;
        WhilePumping([&] {
            addon->GetFileProcessor()->ProcessFilesOfDirectory(result, CUtils::StringUTF8ToWstring(package), 0,
                                                               nullptr);
        });
    }
    static std::vector<kvhost::DatabaseInfo> Sheets()
    {
        std::vector<kvhost::Guid> guids;
        kvhost::GetWorksheetDatabases(guids);
        std::vector<kvhost::DatabaseInfo> out;
        // The host lists only guids. Each one is put into info first, as the key by which
        // GetDatabaseInfo() finds the rest.
        for (const kvhost::Guid& g : guids) {
            kvhost::DatabaseInfo info;
            info.guid = g;
            kvhost::GetDatabaseInfo(info);
            out.push_back(info);
        }
        return out;
    }

    std::string package;
};

} // namespace

TEST_F(Worksheet, TheMetadataFixturesAreWellFormed)
{
    if (!kvtest::HaveProgram("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    const std::string path = root_.path() + "/fixture.metadata";
    kvtest::WriteFile(path, kMetadata);
    EXPECT_EQ(kvtest::Run({"xmllint", "--noout", path}).exitCode, 0);
}

TEST_F(Worksheet, ANewWorksheetIsTracedAndTheApprovedSurveyPointSet)
{
    // The question comes up during the walk, so its answer has to be queued before it.
    kvos::ui::QueueAnswer("yes");
    Walk(kMetadata);
    const auto sheets = Sheets();
    // A fatal check, because the lines below index sheets[0].
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0].name, u"KV Map layout");
    std::u16string reference;
    kvhost::GetDatabaseReference(sheets[0].guid, reference);
    EXPECT_EQ(reference, u"sheet-42");
    kvhost::DatabaseInfo current;
    kvhost::GetCurrentDatabase(current);
    EXPECT_EQ(current.guid, sheets[0].guid); // its window is open

    const auto traces = kvhost::control::TraceReferences();
    ASSERT_EQ(traces.size(), 1u);
    const kvhost::TraceReferenceRecord& t = traces[0];
    // The metadata's offsets arrive with the opposite sign: offset-x 100.5 becomes -100.5 and
    // offset-y -20 becomes 20.
    EXPECT_EQ(t.offsetX, -100.5);
    EXPECT_EQ(t.offsetY, 20.0);
    EXPECT_EQ(t.scale, 2.0);
    EXPECT_EQ(t.story, 1);
    EXPECT_FALSE(t.shown);
    EXPECT_TRUE(t.activated);
    EXPECT_EQ(t.database, sheets[0].guid);
    // A literal count for the fixture's default host version; the test for older hosts takes its
    // number from TraceFilterCount().
    EXPECT_EQ(t.filters.size(), 73u);
    // The metadata says nothing about the ghost, so its 0.5 here and ghostOwnColor below are set
    // without it.
    EXPECT_EQ(t.ghostColor[3], 0.5);
    EXPECT_EQ(t.viewColor[0], 0.5);
    EXPECT_EQ(t.viewColor[3], 1.0);
    EXPECT_FALSE(t.viewOwnTone);
    EXPECT_TRUE(t.ghostOwnColor);

    kvhost::GeoLocation geo;
    ASSERT_EQ(kvhost::GetGeoLocation(geo), 0);
    // The survey point uses the same negated x and y as the trace, while offset-z keeps its sign:
    // 3 stays 3.
    EXPECT_EQ(geo.surveyX, -100.5);
    EXPECT_EQ(geo.surveyY, 20.0);
    EXPECT_EQ(geo.surveyZ, 3.0);
    EXPECT_DOUBLE_EQ(geo.northAngle, M_PI / 2);
    EXPECT_EQ(geo.name, u"S-JTSK");
    EXPECT_EQ(geo.datum, u"D_S_JTSK");
    EXPECT_EQ(geo.easting, 12.5);
    EXPECT_EQ(geo.xAbscissa, 0.5);
    // The trace's scale of 2 does not reach the geo-location.
    EXPECT_EQ(geo.scale, 1.0);
    EXPECT_TRUE(kvhost::control::SurveyPointVisible());
}

TEST_F(Worksheet, AnExistingWorksheetIsReusedAndADeclinedQuestionChangesNothing)
{
    // Only the name is filled in, so the match is made by name and not by the id sheet-42.
    kvhost::DatabaseInfo existing;
    existing.name = u"KV Map layout";
    kvhost::control::AddWorksheet(existing);
    kvos::ui::QueueAnswer("no");
    Walk(kMetadata);
    ASSERT_EQ(Sheets().size(), 1u);
    // A reused worksheet gets no trace, even though the metadata describes one.
    EXPECT_TRUE(kvhost::control::TraceReferences().empty());
    kvhost::GeoLocation geo;
    ASSERT_EQ(kvhost::GetGeoLocation(geo), 0);
    EXPECT_EQ(geo.surveyX, 0.0);
    EXPECT_FALSE(kvhost::control::SurveyPointVisible());
}

TEST_F(Worksheet, OlderHostsAreNotAskedAndTraceOnlyANewWorksheet)
{
    // Read, changed and written back, so that the other settings keep their values.
    auto settings = kvhost::control::GetSettings();
    settings.hostVersion = 22;
    kvhost::control::SetSettings(settings);
    Walk(kMetadata);
    EXPECT_TRUE(kvos::ui::Records().empty()); // no question
    const auto traces = kvhost::control::TraceReferences();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].filters.size(), static_cast<size_t>(kvhost::TraceFilterCount(22)));
    kvhost::GeoLocation geo;
    // This host version has no geo-location to set, which fits with no question having been asked.
    EXPECT_EQ(kvhost::GetGeoLocation(geo), kvhost::APIERR_NOTSUPPORTED);
}

TEST_F(Worksheet, MetadataWithoutATraceOnlyOpensTheWorksheet)
{
    Walk("<metadata><worksheet><name>Plain</name></worksheet></metadata>");
    ASSERT_EQ(Sheets().size(), 1u);
    EXPECT_EQ(Sheets()[0].name, u"Plain");
    EXPECT_TRUE(kvhost::control::TraceReferences().empty());
    EXPECT_TRUE(kvos::ui::Records().empty());
}
