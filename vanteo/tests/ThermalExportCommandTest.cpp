// Menu 32510 in the host of this process: the model goes to a test plug-in
// "GeometryConvertor" through the launcher, the summary shows, and the
// plug-in's XML is stored with CR LF line ends where the file dialog says.
#include "Addon/PluginManager.h"
#include "Editions.h"
#include "ThermalExport.h"
#include "Foundation/LocalizationManager.h"
#include "Utils/CUtils.h"
#include "host/api/HostControl.h"
#include "os/KeyInput.h"
#include "os/Registry.h"
#include "os/Shell.h"
#include "os/UserInterface.h"
#include "os/Windows.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvhost;

namespace {

class ThermalExportCommand : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        control::Reset();
        control::BindMainThread();
        kvos::ui::ResetScript();
        kvos::keys::ResetKeyInput();
        kvos::shell::ClearRecordedCalls();
        port_ = std::make_unique<kvtest::ScopedEnv>("KV_VANTEOS_FIRST_PORT", std::to_string(kvtest::FreePort()));
        request_ = root_ / "request.json";
        requestEnv_ = std::make_unique<kvtest::ScopedEnv>("KV_GEOMETRY_REQUEST", request_);
        mode_ = root_ / "mode.txt";
        modeEnv_ = std::make_unique<kvtest::ScopedEnv>("KV_GEOMETRY_MODE", mode_);
        const std::string shared = CUtils::WstringToStringUTF8(PluginManager::GetSharedPluginDir());
        ASSERT_EQ(kvtest::Run({"mkdir", "-p", shared}).exitCode, 0);
        ASSERT_EQ(
            kvtest::Run({"cp", std::string(VANTEOS_TEST_PLUGINS) + "/Plugin_GeometryConvertor.so", shared}).exitCode,
            0);
        auto reports = control::LoadModules(
            {kvtest::BinPath("Vanteos.so"), std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so"});
        ASSERT_FALSE(reports.empty());
        ASSERT_TRUE(reports[0].loaded) << reports[0].message;
        control::NewProject();
    }
    void TearDown() override
    {
        control::UnloadModules();
        EXPECT_TRUE(control::Violations().empty());
        control::Reset();
        kvos::ui::ResetScript();
        kvos::keys::ResetKeyInput();
        kvos::win::ResetWindows();
        kvos::shell::ClearRecordedCalls();
        modeEnv_.reset();
        requestEnv_.reset();
        port_.reset();
        kvtest::RootedTest::TearDown();
    }
    void Mode(const char* mode) { kvtest::WriteFile(mode_, mode); }
    static std::vector<std::string> Reports()
    {
        std::vector<std::string> out;
        for (const std::u16string& line : control::ReportLines())
            out.push_back(ToUtf8(line));
        return out;
    }
    static bool Reported(const std::string& text)
    {
        for (const std::string& line : Reports())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string request_, mode_;
    std::unique_ptr<kvtest::ScopedEnv> port_, requestEnv_, modeEnv_;
};

} // namespace

TEST_F(ThermalExportCommand, TheXmlIsStoredWithCrLfAndTheNewsPageOpensWithoutTheProgram)
{
    const std::string target = root_ / "house.real";
    control::QueueAnswer(target);
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);

    // The plug-in got the model and the XML switch.
    ASSERT_TRUE(kvtest::FileExists(request_));
    const Json::Value request = kvtest::ParseJson(kvtest::ReadFile(request_));
    EXPECT_TRUE(request["generate_xml"].asBool());
    EXPECT_EQ(request["signer"].asString().rfind("Vanteos ", 0), 0u) << request["signer"].asString();
    EXPECT_TRUE(request.isMember("project_name"));

    // The summary box, then the file with CR LF line ends.
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, LocalizationManager::Get(LocalizedStringCode::STR_GEOMETRY_EXPORT));
    EXPECT_EQ(boxes[0].text, CUtils::WstringToStringUTF8(thermal::FormatSummary(
                                 LocalizationManager::GetW(LocalizedStringCode::STR_TMREAL_EXPORT_SUMMARY), {})));
    ASSERT_TRUE(kvtest::FileExists(target));
    const std::string bytes = kvtest::ReadFile(target);
    const kvtest::ProcessResult py = kvtest::Run(
        {"python3", "-c",
         "import sys; b=open(sys.argv[1],'rb').read(); "
         "print(b.count(b'\\r\\n'), b.count(b'\\n'), b.startswith(b'<?xml'))",
         target});
    EXPECT_EQ(kvtest::TrimNewlines(py.out), "5 5 True") << py.err;
    if (kvtest::HaveProgram("xmllint"))
        EXPECT_EQ(kvtest::Run({"xmllint", "--noout", target}).exitCode, 0);
    // Without "TM-Real" installed the maker's news page opens.
    const auto opened = kvos::shell::RecordedCalls();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].target.find("/novinky/sketchup-tmreal-news/"), std::string::npos) << opened[0].target;
    EXPECT_FALSE(Reported("Failed"));
}

TEST_F(ThermalExportCommand, WithTheProgramInstalledTheFileOpens)
{
    ASSERT_TRUE(kvos::registry::WriteString(kvos::registry::Root::LocalMachine,
                                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TMReal",
                                            "DisplayName", "TM-Real"));
    const std::string target = root_ / "open.real";
    control::QueueAnswer(target);
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);
    const auto opened = kvos::shell::RecordedCalls();
    ASSERT_EQ(opened.size(), 1u);
    const std::string suffix = "/open.real";
    EXPECT_EQ(opened[0].target.substr(opened[0].target.size() - suffix.size()), suffix) << opened[0].target;
    EXPECT_FALSE(opened[0].wait);
}

TEST_F(ThermalExportCommand, PluginErrorsAndMissingXmlAreReported)
{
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
        kvos::ui::ResetScript();
        kvos::shell::ClearRecordedCalls();
        const std::string target = root_ / (std::string(c.mode) + ".real");
        if (c.dialog)
            control::QueueAnswer(target);
        ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);
        EXPECT_TRUE(Reported(c.report)) << ::testing::PrintToString(Reports());
        EXPECT_FALSE(kvtest::FileExists(target));
        EXPECT_EQ(control::PendingAnswers(), 0u);
        // The report line comes with its alert; no summary after a plug-in error.
        EXPECT_EQ(kvos::ui::Records().size(), c.dialog ? 2u : 1u);
    }
}

TEST_F(ThermalExportCommand, CancellingTheFileDialogWritesNothing)
{
    ASSERT_EQ(control::SelectMenu(vanteo::kMenuThermalExport, 1), 0);
    EXPECT_TRUE(kvos::shell::RecordedCalls().empty());
    EXPECT_FALSE(Reported("Failed"));
    EXPECT_EQ(kvos::ui::Records().size(), 1u); // the summary still showed
}
