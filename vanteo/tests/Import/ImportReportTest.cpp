// The import's report lines name host codes through the add-ons' shared table.
#include "Import/ImportReport.h"
#include "ImportTestSupport.h"

#include "host/api/HostErrors.h"

#include <algorithm>

namespace {

using importtest::ImportTest;
using namespace vanteo;

class ImportReport : public ImportTest
{
protected:
    // Counts lines that are exactly "beep" since the transcript was last cleared, so a test has to
    // clear it before relying on absolute counts.
    static size_t Beeps()
    {
        const auto lines = kvhost::control::TranscriptLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), std::string("beep")));
    }
    // A failed assertion in here leaves only this function; the test that called it goes on.
    static void RunHost(int32_t version)
    {
        kvhost::control::Settings settings;
        settings.attributesNeedUndo = false;
        settings.hostVersion = version;
        ASSERT_TRUE(kvhost::control::SetSettings(settings));
    }
};

TEST(ImportErrorNames, TheHostsOwnNamesForEveryCodeOfTheNewerHosts)
{
    // Every code the stand-in host names, and the codes around them.
    int named = 0;
    // The codes are negative as int32_t, so the loop counts in unsigned bits and converts each
    // one. Both ends are included, which makes 1025 codes.
    for (uint32_t bits = 0x81060000u; bits <= 0x81060400u; ++bits) {
        const int32_t code = static_cast<int32_t>(bits);
        const std::string host = kvhost::ErrorName(code);
        named += !host.empty();
        // The name must be the same for each of these hosts; the older host 22 in the next test
        // has other names for some codes.
        for (int32_t version : {24, 25, 26, 27, 28})
            EXPECT_STREQ(importing::GetApiErrorName(code, version), host.empty() ? "Unknown Error" : host.c_str())
                << std::hex << bits << std::dec << " host " << version;
    }
    // Shows that the range above holds all the codes the host names. The next line then shows that
    // the add-ons' table has no entries beyond them.
    EXPECT_EQ(named, kvhost::ErrorCodeCount());
    EXPECT_EQ(ApiErrorNameCount(), static_cast<size_t>(named));
    // Success is not an error code of the table: the host's "NoError" is not a name.
    EXPECT_STREQ(importing::GetApiErrorName(0, 28), "Unknown Error");
    EXPECT_STREQ(importing::GetApiErrorName(-1, 28), "Unknown Error");
}

TEST_F(ImportReport, LinesKeepTheirFormatAndFollowTheRunningHost)
{
    kvhost::control::ClearTranscript();
    importing::ReportApiError("Linetype was not found", kvhost::APIERR_BADNAME);
    EXPECT_EQ(Beeps(), 0u);
    importing::ReportApiErrorWithBeep("ACAPI_Element_GetDefaults", kvhost::APIERR_BADELEMENTTYPE);
    EXPECT_EQ(Beeps(), 1u);
    // A bare result code gives "OK" for 0 and "Error: " with the name for others, while
    // ReportApiError puts the caller's text in front.
    importing::ReportResultCode(0);
    importing::ReportResultCode(kvhost::APIERR_IRREGULARPOLY);
    importing::ReportText("plain");
    // From here the host changes between reports. The same code is reported as
    // APIERR_BADPROPERTYFORELEM under host 22 and as APIERR_BADPROPERTY under 24, so the name must
    // be chosen anew at each report.
    RunHost(22);
    importing::ReportResultCode(kvhost::APIERR_BADPROPERTY);
    importing::ReportApiError("Attribute", kvhost::APIERR_BADCLASSIFICATION);
    RunHost(24);
    importing::ReportResultCode(kvhost::APIERR_BADPROPERTY);
    EXPECT_EQ(Reports(), (std::vector<std::string>{
                             "Linetype was not found: APIERR_BADNAME",
                             "ACAPI_Element_GetDefaults: APIERR_BADELEMENTTYPE",
                             "OK",
                             "Error: APIERR_IRREGULARPOLY",
                             "plain",
                             "Error: APIERR_BADPROPERTYFORELEM",
                             "Attribute: APIERR_BADCLASSIFICATIONFORELEM",
                             "Error: APIERR_BADPROPERTY",
                         }));
    // Only the error lines are shown to the user at once.
    const auto lines = kvhost::control::TranscriptLines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("alert [Report]"); }),
        3);
}

} // namespace
