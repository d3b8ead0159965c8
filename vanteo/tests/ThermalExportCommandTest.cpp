// Menu 32510 in the host of this process: the model goes to a test plug-in
// "GeometryConvertor" through the launcher, the summary shows, and the
// plug-in's XML is stored with CR LF line ends where the file dialog says.
#include "Addon/PluginManager.h"
#include "Editions.h"
#include "Foundation/LocalizationManager.h"
#include "QuestionDialog.h"
#include "StandInHost.h"
#include "ThermalExport.h"
#include "Utils/CUtils.h"
#include "VanteosOnHost.h"
#include "host/api/Dialogs.h"
#include "host/api/GeoLocation.h"
#include "host/api/HostControl.h"
#include "os/KeyInput.h"
#include "os/Registry.h"
#include "os/Shell.h"
#include "os/UserInterface.h"
#include "os/Windows.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

using namespace kvhost;

namespace {

// The test and the plug-in talk through two files whose paths are in environment variables: the
// request is read back from one, and the other chooses how the plug-in behaves. Without a mode
// file the export succeeds.
class ThermalExportCommand : public vanteotest::ModuleOnHost
{
protected:
    void SetUp() override
    {
        // The base class comes first because the paths below are built on its root_.
        ModuleOnHost::SetUp();
        kvos::shell::ClearRecordedCalls();
        request_ = root_ / "request.json";
        requestEnv_ = std::make_unique<kvtest::ScopedEnv>("KV_GEOMETRY_REQUEST", request_);
        mode_ = root_ / "mode.txt";
        modeEnv_ = std::make_unique<kvtest::ScopedEnv>("KV_GEOMETRY_MODE", mode_);
        const std::string shared = CUtils::WstringToStringUTF8(PluginManager::GetSharedPluginDir());
        // The plug-in and both variables must be in place before LoadVanteos, so that the module
        // meets them from the start.
        ASSERT_EQ(kvtest::Run({"mkdir", "-p", shared}).exitCode, 0);
        ASSERT_EQ(
            kvtest::Run({"cp", std::string(VANTEOS_TEST_PLUGINS) + "/Plugin_GeometryConvertor.so", shared}).exitCode,
            0);
        LoadVanteos();
    }
    void TearDown() override
    {
        // The module goes first, while the variables are still set; after that they are released.
        ModuleOnHost::TearDown();
        kvos::shell::ClearRecordedCalls();
        modeEnv_.reset();
        requestEnv_.reset();
    }
    // As the mode is in a file, one test can change it between exports without loading the module
    // again.
    void Mode(const char* mode) { kvtest::WriteFile(mode_, mode); }
    // The summary's OK, then what the file dialog gets.
    static void Answers(const std::optional<std::string>& path)
    {
        // Answers are used up in the order of the dialogs, so OK for the summary comes before the
        // path. Without a path nothing is queued for the file dialog, which then counts as
        // cancelled.
        control::QueueAnswer(ToUtf8(GetLocalizedText(LocalizedStringCode::STR_OK)));
        if (path)
            control::QueueAnswer(*path);
    }
    // Summaries are told from other dialogs by their localized title. The records are copied, so
    // the result stays valid when the shown dialogs are cleared.
    static std::vector<control::DialogRecord> Summaries()
    {
        std::vector<control::DialogRecord> out;
        const std::u16string title = GetLocalizedText(LocalizedStringCode::STR_GEOMETRY_EXPORT);
        for (const control::DialogRecord& d : control::ShownDialogs())
            if (d.title == title)
                out.push_back(d);
        return out;
    }
    // The text must match an item completely; a part of it is not enough.
    static bool Shows(const control::DialogRecord& d, const std::u16string& text)
    {
        for (const control::DialogItemRecord& i : d.items)
            if (i.text == text)
                return true;
        return false;
    }
    static std::vector<std::string> Reports()
    {
        std::vector<std::string> out;
        for (const std::u16string& line : control::ReportLines())
            out.push_back(ToUtf8(line));
        return out;
    }
    // A part of a line is enough here, so callers can leave out details that vary.
    static bool Reported(const std::string& text)
    {
        for (const std::string& line : Reports())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string request_, mode_;
    std::unique_ptr<kvtest::ScopedEnv> requestEnv_, modeEnv_;
};

} // namespace

TEST_F(ThermalExportCommand, TheXmlIsStoredWithCrLfAndTheNewsPageOpensWithoutTheProgram)
{
    const std::string target = root_ / "house.real";
    Answers(target);
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);
    // An empty queue proves that both dialogs really came and took their answers.
    EXPECT_EQ(control::PendingAnswers(), 0u);

    // The plug-in got the model and the XML switch.
    ASSERT_TRUE(kvtest::FileExists(request_));
    const Json::Value request = kvtest::ParseJson(kvtest::ReadFile(request_));
    EXPECT_TRUE(request["generate_xml"].asBool());
    // rfind with position 0 looks only at the start, so this means "begins with" and leaves the
    // version open.
    EXPECT_EQ(request["signer"].asString().rfind("Vanteos ", 0), 0u) << request["signer"].asString();
    EXPECT_TRUE(request.isMember("project_name"));

    // The summary, then the file with CR LF line ends.
    const auto summaries = Summaries();
    ASSERT_EQ(summaries.size(), 1u);
    // The expected text is built by the same formatter from empty counts, so it holds in whatever
    // language is loaded.
    EXPECT_TRUE(
        Shows(summaries[0], kvhost::ToHostString(CUtils::WstringToStringUTF8(thermal::FormatSummary(
                                LocalizationManager::GetW(LocalizedStringCode::STR_TMREAL_EXPORT_SUMMARY), {})))));
    EXPECT_TRUE(kvos::ui::Records().empty());
    ASSERT_TRUE(kvtest::FileExists(target));
    const std::string bytes = kvtest::ReadFile(target);
    // Equal counts mean that no line feed stands without its carriage return; a bare one would
    // give, say, "5 6". Reading in binary mode matters, as text mode would translate the line
    // ends.
    const kvtest::ProcessResult py = kvtest::Run({"python3", "-c",
                                                  "import sys; b=open(sys.argv[1],'rb').read(); "
                                                  "print(b.count(b'\\r\\n'), b.count(b'\\n'), b.startswith(b'<?xml'))",
                                                  target});
    EXPECT_EQ(kvtest::TrimNewlines(py.out), "5 5 True") << py.err;
    if (kvtest::HaveProgram("xmllint")) {
        EXPECT_EQ(kvtest::Run({"xmllint", "--noout", target}).exitCode, 0);
    }
    // Without "TM-Real" installed the maker's news page opens.
    const auto opened = kvos::shell::RecordedCalls();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].target.find("/novinky/sketchup-tmreal-news/"), std::string::npos) << opened[0].target;
    EXPECT_FALSE(Reported("Failed"));
}

TEST_F(ThermalExportCommand, WithTheProgramInstalledTheFileOpens)
{
    // The program counts as installed through the display name of an uninstall entry, so this must
    // be written before the menu command runs.
    ASSERT_TRUE(kvos::registry::WriteString(kvos::registry::Root::LocalMachine,
                                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TMReal",
                                            "DisplayName", "TM-Real"));
    const std::string target = root_ / "open.real";
    Answers(target);
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);
    const auto opened = kvos::shell::RecordedCalls();
    ASSERT_EQ(opened.size(), 1u);
    const std::string suffix = "/open.real";
    // Only the end of the path is compared, so the form of the folder part stays open. The target
    // must be at least as long as the suffix, or substr throws.
    EXPECT_EQ(opened[0].target.substr(opened[0].target.size() - suffix.size()), suffix) << opened[0].target;
    // The export must not block until the opened program is closed.
    EXPECT_FALSE(opened[0].wait);
}

TEST_F(ThermalExportCommand, PluginErrorsAndMissingXmlAreReported)
{
    // The first two modes fail before any dialog, so no answers may be queued for them: they would
    // stay pending. "noxml" passes the conversion and fails only when the file is to be written.
    struct Case
    {
        const char* mode;
        bool dialog;        // the summary and the file dialog come
        const char* report; // the report line
    } cases[] = {
        {"error", false, "Failed to export geometry: conversion refused"},
        {"types", false, "Failed to export geometry: "},
        {"noxml", true, "Failed to write geometry to output file: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Mode(c.mode);
        // The records are cleared in each round, so that the summary count below belongs to this
        // mode alone.
        kvos::ui::ResetScript();
        kvos::shell::ClearRecordedCalls();
        const std::string target = root_ / (std::string(c.mode) + ".real");
        control::ClearShownDialogs();
        if (c.dialog)
            Answers(target);
        ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);
        EXPECT_TRUE(Reported(c.report)) << ::testing::PrintToString(Reports());
        EXPECT_FALSE(kvtest::FileExists(target));
        EXPECT_EQ(control::PendingAnswers(), 0u);
        // No summary after a plug-in error.
        EXPECT_EQ(Summaries().size(), c.dialog ? 1u : 0u);
    }
}

// The summary comes before the file dialog, so one is still expected. Cancelling is no error:
// nothing is reported and nothing is opened.
TEST_F(ThermalExportCommand, CancellingTheFileDialogWritesNothing)
{
    Answers(std::nullopt);
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);
    EXPECT_TRUE(kvos::shell::RecordedCalls().empty());
    EXPECT_FALSE(Reported("Failed"));
    EXPECT_EQ(Summaries().size(), 1u);
}

TEST_F(ThermalExportCommand, TheSampleHouseSendsItsElementsMaterialsAndConditions)
{
    ASSERT_TRUE(hosttest::OpenSampleHouse());
    // The boundaries question comes first when there are shapes.
    control::QueueAnswer(ToUtf8(GetLocalizedText(LocalizedStringCode::STR_NO)));
    Answers(root_ / "sample.real");
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);
    EXPECT_EQ(control::PendingAnswers(), 0u);
    const Json::Value request = kvtest::ParseJson(kvtest::ReadFile(request_));
    const Json::Value& shapes = request["shapes"];
    ASSERT_TRUE(shapes.isArray());
    ASSERT_GT(shapes.size(), 0u);
    std::set<int> types;
    std::set<int> layerMaterials;
    const int pairs = static_cast<int>(request["sandwich_properties"].size());
    for (const Json::Value& s : shapes) {
        // The id is the element type times 1000000 plus its position, so 8000000 gives type 8 and
        // 1000001 gives type 1.
        const int type = s["wall_id"].asInt() / 1000000;
        types.insert(type);
        for (const Json::Value& l : s["layers"])
            layerMaterials.insert(l["material_index"].asInt());
        const int conditions = s["conditions_id"].asInt();
        // Types 2 and 3 never carry conditions, and -1 stands for none. For the others the value
        // is a position in sandwich_properties, so it must stay below the number of pairs; -1
        // passes there too.
        if (type == 2 || type == 3) {
            EXPECT_FALSE(s["has_conditions"].asBool());
            EXPECT_EQ(conditions, -1);
        } else {
            EXPECT_TRUE(s["has_conditions"].asBool());
            EXPECT_EQ(s["inverted_conditions"].asBool(), type == 8);
            EXPECT_LT(conditions, pairs);
        }
    }
    EXPECT_EQ(types, (std::set<int>{1, 2, 3, 8}));
    // Each building material once, ascending; every layer's material is listed.
    std::vector<int> ids;
    for (const Json::Value& m : request["materials"])
        ids.push_back(m["id"].asInt());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // is_sorted accepts equal neighbours, so duplicates need this second check.
    EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());
    for (int used : layerMaterials)
        if (used > 0) {
            EXPECT_NE(std::find(ids.begin(), ids.end(), used), ids.end()) << used;
        }
    EXPECT_GT(pairs, 0);
    EXPECT_TRUE(kvtest::FileExists(root_ / "sample.real"));
    EXPECT_FALSE(request.isMember("cut_planes")); // none switched on
}

TEST_F(ThermalExportCommand, SwitchedOnCuttingPlanesAreSent)
{
    // For the first plane the normal's length is 2, so the point is (0, 0, 2) * -6 / 2, with z =
    // -6. The second has distance 0 and goes through the origin.
    control::SetCutPlanes(true, {{0, 0, 2, -6}, {1, 0, 0, 0}});
    Answers(root_ / "cut.real");
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);
    // The planes are switched off before the checks, since a failing ASSERT would leave the test
    // and skip this.
    control::SetCutPlanes(false, {});
    const Json::Value request = kvtest::ParseJson(kvtest::ReadFile(request_));
    const Json::Value& planes = request["cut_planes"];
    ASSERT_EQ(planes.size(), 2u);
    // The normal is sent as given and not brought to length 1.
    EXPECT_EQ(planes[0]["normal"]["z"].asDouble(), 2.0);
    EXPECT_EQ(planes[0]["a"]["z"].asDouble(), -6.0); // the normal times d over its length
    EXPECT_EQ(planes[1]["a"]["x"].asDouble(), 0.0);
}
