// The partner IFC export over the stand-in host's translators and its own IFC
// writer, with the sample house: what is asked, what is saved (read back by
// python3), what the user sees for each failure, and the upload route.
#include "PartnerIfc.h"
#include "Addon.h"
#include "Editions.h"
#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "Network/ServerTestSupport.h"
#include "QuestionDialog.h"
#include "StandInHost.h"
#include "Utils/CUtils.h"
#include "host/api/Dialogs.h"
#include "host/api/HostControl.h"
#include "host/api/ProjectEnvironment.h"
#include "os/UserInterface.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kvhost;

namespace {

// The products of an IFC file with their tags, the materials and the
// material associations, as python3 reads the STEP text.
const char* const kReadIfc = R"PY(
import json, re, sys
text = open(sys.argv[1], encoding="ascii").read()
schema = re.search(r"FILE_SCHEMA\(\('([^']*)'\)\)", text).group(1)
def args(body):
    out, depth, cur, quoted = [], 0, "", False
    i = 0
    while i < len(body):
        c = body[i]
        if quoted:
            cur += c
            if c == "'":
                if i + 1 < len(body) and body[i + 1] == "'":
                    cur += "'"; i += 1
                else:
                    quoted = False
        elif c == "'":
            quoted = True; cur += c
        elif c == "(":
            depth += 1; cur += c
        elif c == ")":
            depth -= 1; cur += c
        elif c == "," and depth == 0:
            out.append(cur); cur = ""
        else:
            cur += c
        i += 1
    out.append(cur)
    return out
records = {}
for m in re.finditer(r"^#(\d+)=([A-Z0-9]+)\((.*)\);$", text, re.M):
    records[int(m.group(1))] = (m.group(2), args(m.group(3)))
products = {}
for rid, (kind, a) in records.items():
    if kind in ("IFCWALL", "IFCWALLSTANDARDCASE", "IFCSLAB", "IFCROOF", "IFCWINDOW", "IFCDOOR", "IFCCOLUMN", "IFCBEAM",
                "IFCBUILDINGELEMENTPROXY"):
        products[rid] = {"kind": kind, "tag": a[7].strip("'"), "owner": a[1]}
materials = {rid: a[0].strip("'") for rid, (k, a) in records.items() if k == "IFCMATERIAL"}
assoc = {}
for rid, (k, a) in records.items():
    if k == "IFCRELASSOCIATESMATERIAL":
        assoc[materials[int(a[5][1:])]] = sorted(products[int(x[1:])]["tag"] for x in a[4].strip("()").split(","))
kinds = sorted({k for k, a in records.values()})
print(json.dumps({"schema": schema, "products": sorted(p["tag"] for p in products.values()), "materials": sorted(materials.values()),
                  "assoc": assoc, "kinds": kinds}))
)PY";

// The archive as python3 reads it: its entries, the report's rows, and for
// the decorated IFC the products and which of them carry BaseQuantities.
const char* const kReadArchive = R"PY(
import csv, io, json, re, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
ifc_name = [n for n in names if n.endswith(".ifc")][0]
z.extract(ifc_name, sys.argv[2])
text = z.read(ifc_name).decode("ascii")
rows = list(csv.reader(io.StringIO(z.read("mat_report.csv").decode("utf-8-sig")), delimiter=";"))
recs = {int(m.group(1)): (m.group(2), m.group(3)) for m in re.finditer(r"^#(\d+)=\s*([A-Z0-9]+)\((.*)\);\s*$", text, re.M)}
base = {i for i, (k, a) in recs.items() if k == "IFCELEMENTQUANTITY" and "'BaseQuantities'" in a}
with_base, decorated = set(), set()
for i, (k, a) in recs.items():
    if k == "IFCRELDEFINESBYPROPERTIES":
        m = re.search(r"\(([#0-9,]+)\),#(\d+)\s*$", a)
        objs = {int(x[1:]) for x in m.group(1).split(",")}
        decorated |= objs
        if int(m.group(2)) in base:
            with_base |= objs
print(json.dumps({"names": sorted(names), "ifc": ifc_name, "rows": len(rows), "header": rows[0] if rows else [],
                  "decorated": len(decorated), "with_base": len(with_base),
                  "missing": sorted(recs[i][0] for i in decorated - with_base)}))
)PY";

class Partner : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvos::ui::ResetScript();
        control::Reset();
        control::BindMainThread();
        // The sample house has to be open before the add-on is made, as the exports below read
        // that project.
        ASSERT_TRUE(hosttest::OpenSampleHouse());
        Config_Default::Initialize(L"");
        addon_ = std::make_unique<vanteo::Addon>();
        addon_->InitAddon(nullptr, "archicad", vanteo::kBrandIdentifier, nullptr, false);
        // Records the page's command and reports success with 0, so the code under test goes on as
        // if the page had opened.
        pages_.command = [this](int command) {
            commands_.push_back(command);
            return 0;
        };
        // Receives the upload route, which is expected once an archive exists and not after a
        // failure.
        pages_.route = [this](const std::string& route) {
            routes_.push_back(route);
            return 0;
        };
        std::u16string temp;
        ASSERT_EQ(GetSpecialFolder(SpecialFolder::Temporary, temp), 0);
        // The export writes into the host's temporary folder; keeping the path as UTF-8 lets tests
        // compare it with file names directly.
        temp_ = ToUtf8(temp);
    }
    void TearDown() override
    {
        // The add-on goes while the host state it works on still exists; the host is reset further
        // down.
        addon_.reset();
        control::Settings settings = control::GetSettings();
        // A test may have changed the version through HostVersion, so the current one goes back
        // in.
        settings.hostVersion = 28;
        control::SetSettings(settings);
        // Applies to each test of the fixture: a wrong use of the host's interface fails the test
        // even if its results were right.
        EXPECT_TRUE(control::Violations().empty());
        control::Reset();
        kvos::ui::ResetScript();
        kvtest::RootedTest::TearDown();
    }
    static void SetPartner(const std::string& value)
    {
        Config config;
        config().SetProperty("drovik_is_contractual_partner", value);
    }
    static void HostVersion(int version)
    {
        // Takes the present settings and changes one field, so the others keep their values.
        control::Settings settings = control::GetSettings();
        settings.hostVersion = version;
        control::SetSettings(settings);
    }
    void Run() { vanteo::RunPartnerIfcUpload(*addon_, &pages_); }
    std::vector<std::string> Files(const std::string& extension)
    {
        std::vector<std::string> out;
        // Matches by ending and asks for a longer name than the ending itself: "aB3dE6gH.zip" has
        // 12 characters and is compared from position 8, while a file called just ".zip" is left
        // out.
        for (const std::string& f : kvtest::FolderEntries(temp_))
            if (f.size() > extension.size() && f.compare(f.size() - extension.size(), extension.size(), extension) == 0)
                out.push_back(f);
        return out;
    }
    static std::u16string Text(LocalizedStringCode code) { return GetLocalizedText(code); }
    static std::u16string LastReport()
    {
        const auto lines = control::ReportLines();
        // With no report yet the result is an empty string, because back() on an empty list is
        // undefined.
        return lines.empty() ? std::u16string() : lines.back();
    }

    std::unique_ptr<vanteo::Addon> addon_;
    vanteo::PartnerPages pages_;
    std::vector<int> commands_;
    std::vector<std::string> routes_;
    std::string temp_;
};

} // namespace

TEST_F(Partner, WithoutTheSettingTheAlertOpensTheSettingsPage)
{
    // None of these switches the export on. "On" shows that the value is compared with its case,
    // as the other tests use "on".
    for (const char* value : {"", "On", "yes"}) {
        SCOPED_TRACE(value);
        // Boxes and commands add up over the loop, so both are cleared to count for one value at a
        // time.
        kvos::ui::ResetScript();
        commands_.clear();
        SetPartner(value);
        Run();
        const auto boxes = kvos::ui::Records();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, ToUtf8(Text(LocalizedStringCode::STR_DROVIK_EXPORT_NOT_CONFIGURED)));
        EXPECT_EQ(boxes[0].caption, ToUtf8(Text(LocalizedStringCode::STR_MENU_EXPORT_DROVIK)));
        EXPECT_EQ(commands_, (std::vector<int>{7456784}));
        // The export stops before the host is asked to save anything.
        EXPECT_TRUE(control::Saves().empty());
    }
}

TEST_F(Partner, APartnerTranslatorIsUsedWithoutAQuestionAndWritesTheProject)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The partner's translator stands second, so getting 7 below shows that it is picked by its
    // name and not by its place.
    control::SetIfcTranslators({{1, u"General Translator"}, {7, u"DROVIK IFC2x3"}});
    SetPartner("off");
    // Calls the export itself and not the upload, so the IFC file stays on disk for the checks
    // below.
    const std::wstring path = vanteo::ExportPartnerIfc(*addon_);
    EXPECT_TRUE(control::ShownDialogs().empty()) << "no question";
    const auto saves = control::Saves();
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].fileType, 35);
    EXPECT_EQ(saves[0].translatorId, 7);
    EXPECT_EQ(saves[0].ifcOption, 2);
    const std::string file = CUtils::WstringToStringUTF8(path);
    EXPECT_EQ(file.substr(0, temp_.size() + 1), temp_ + "/");
    const std::string name = file.substr(temp_.size() + 1);
    // Eight random characters and ".ifc" make 12.
    ASSERT_EQ(name.size(), 12u);
    EXPECT_EQ(name.substr(8), ".ifc");
    // The random part consists of digits and plain letters, which need no escaping in a path.
    EXPECT_EQ(name.substr(0, 8).find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
              std::string::npos);

    // The script cuts each record at the commas outside quotes and brackets, so a comma in a name
    // does not shift the fields. It then takes field 7 of a product as its tag.
    const kvtest::ProcessResult r = servertest::Python(kReadIfc, {file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value ifc = kvtest::ParseJson(r.out);
    EXPECT_EQ(ifc["schema"].asString(), "IFC2X3");
    // Every element but the zones is a product tagged with its guid.
    std::vector<std::string> expected;
    const Json::Value project = control::ProjectAsJson();
    for (const Json::Value& e : project["elements"])
        if (e["type"].asString() != "zone")
            expected.push_back(e["guid"].asString());
    // The script sorts its tags too, so the lists can be compared whole; a missing, surplus or
    // doubled product fails.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> tags;
    for (const Json::Value& t : ifc["products"])
        tags.push_back(t.asString());
    EXPECT_EQ(tags, expected);
    // These kinds hold the file's owner, units and spatial tree. At least one record of each must
    // be present.
    for (const char* kind : {"IFCOWNERHISTORY", "IFCUNITASSIGNMENT", "IFCPROJECT", "IFCSITE", "IFCBUILDING",
                             "IFCBUILDINGSTOREY", "IFCRELCONTAINEDINSPATIALSTRUCTURE"}) {
        bool found = false;
        for (const Json::Value& k : ifc["kinds"])
            found = found || k.asString() == kind;
        EXPECT_TRUE(found) << kind;
    }
    // One material per building material used, associated with its users.
    std::vector<std::string> materials;
    for (const Json::Value& m : ifc["materials"])
        materials.push_back(m.asString());
    // The script sorts the names without dropping repeats, so a material written twice would fail
    // here.
    EXPECT_EQ(materials,
              (std::vector<std::string>{"Brick Ceramic", "Lime Plaster", "Mineral Wool", "Reinforced Concrete"}));
    EXPECT_FALSE(ifc["assoc"]["Reinforced Concrete"].empty());

    // web-ifc opens what the host wrote.
    const std::string webIfc = kvtest::BinPath("../../npm/node_modules/web-ifc");
    // An extra check that runs where both web-ifc and node are installed; elsewhere the test ends
    // without it and without a skip.
    if (kvtest::FileExists(webIfc + "/package.json") && kvtest::HaveProgram("node")) {
        const kvtest::ProcessResult node =
            kvtest::Run({"env", "WEB_IFC=" + webIfc, "node",
                         std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Ifc/scripts/dump_lines.js", file});
        // rfind with position 0 tests the start of the output, so the number of lines may vary.
        EXPECT_EQ(node.out.rfind("schema IFC2X3 lines ", 0), 0u) << node.out << node.err;
    }
}

TEST_F(Partner, TheTranslatorQuestionNamesTheFirstTranslatorAndEachAnswerDoesItsPart)
{
    // Neither name marks the partner's translator, so the user has to be asked.
    control::SetIfcTranslators({{3, u"Translator A"}, {4, u"Translator B"}});
    SetPartner("on");
    struct Case
    {
        // The button pressed in the dialog. Closing the window counts as going on: the table
        // expects the same save for it as for the continue button.
        std::optional<LocalizedStringCode> click; // none: closed without a button
        bool saved;
        std::vector<int> commands;
        bool abortedLine;
    };
    const std::vector<Case> cases = {
        {LocalizedStringCode::btn_continue, true, {}, false},
        {std::nullopt, true, {}, false},
        {LocalizedStringCode::import, false, {9246789}, false},
        {LocalizedStringCode::STR_CANCEL, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click ? static_cast<int>(*c.click) : -1);
        control::ClearShownDialogs();
        commands_.clear();
        // Clearing the dialogs does not clear the saves, so each case counts its own by the
        // difference.
        const size_t savesBefore = control::Saves().size();
        // Queued before Run, since the dialog takes its answer while it is being shown. An empty
        // string closes it without a button.
        control::QueueAnswer(c.click ? ToUtf8(Text(*c.click)) : std::string());
        Run();
        const auto shown = control::ShownDialogs();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, Text(LocalizedStringCode::STR_MENU_EXPORT_DROVIK));
        std::u16string question = Text(LocalizedStringCode::STR_DROVIK_TRANSLATOR_MISSING_QUESTION);
        // Replaces each {0} in turn. The name put in contains no {0}, so the search runs out.
        for (size_t at = question.find(u"{0}"); at != std::u16string::npos; at = question.find(u"{0}"))
            question.replace(at, 3, u"Translator A");
        bool asked = false;
        for (const auto& i : shown[0].items)
            asked = asked || (i.visible && i.text == question);
        EXPECT_TRUE(asked);
        const auto saves = control::Saves();
        EXPECT_EQ(saves.size() - savesBefore, c.saved ? 1u : 0u);
        if (c.saved) {
            // The question names the first translator of the list, and that one, id 3, does the
            // save.
            EXPECT_EQ(saves.back().translatorId, 3);
        }
        EXPECT_EQ(commands_, c.commands);
        if (c.abortedLine) {
            // The number in brackets is the error code; giving up is no error, so it is 0.
            EXPECT_EQ(LastReport(), Text(LocalizedStringCode::STR_ABORTED_BY_USER) + u" (0)");
        }
    }
}

TEST_F(Partner, HostFailuresReachTheReportWindow)
{
    SetPartner("on");
    struct Case
    {
        const char* what;
        // Sets up the one failure of the case, just before the run.
        std::function<void()> arrange;
        std::u16string line;
    };
    const std::vector<Case> cases = {
        {"a cancelled save", [] { control::CancelNextSave(); },
         Text(LocalizedStringCode::STR_ABORTED_BY_USER) + u" (0)"},
        {"no translator at all", [] { control::SetIfcTranslators({}); }, u"No IFC Translator available (0)"},
        {"a refused translator list", [] { control::SetCallFailure("GetIfcExportTranslators", APIERR_GENERAL); },
         u"Can't get IFC export translator (" + ToHostString(std::to_string(APIERR_GENERAL)) + u")"},
        {"a failed save", [] { control::SetCallFailure("SaveProjectAs", APIERR_NOTSUPPORTED); },
         Text(LocalizedStringCode::IFC_EXPORT_NOT_POSSIBLE) + u" (" +
             ToHostString(std::to_string(APIERR_NOTSUPPORTED)) + u")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control::SetIfcTranslators({{7, u"DROVIK IFC2x3"}});
        // An error of 0 takes away the failure that an earlier case set. These resets come before
        // arrange, which would otherwise be undone by them.
        control::SetCallFailure("GetIfcExportTranslators", 0);
        control::SetCallFailure("SaveProjectAs", 0);
        c.arrange();
        Run();
        // Compares the start of the line, so text after the code is allowed, and prints the whole
        // line on a mismatch.
        EXPECT_EQ(LastReport().substr(0, c.line.size()), c.line) << ToUtf8(LastReport());
        EXPECT_TRUE(routes_.empty());
        // After a failed export there is no route to open and no half-made archive left behind.
        EXPECT_TRUE(Files(".zip").empty());
    }
}

TEST_F(Partner, OldHostsSaveWithTheirFileTypeAndTheOldestWithoutATranslator)
{
    control::SetIfcTranslators({{7, u"DROVIK IFC2x3"}});
    struct Case
    {
        int version, fileType, translator;
    };
    // The versions lie on both sides of the two changes: from 23 a translator is passed (7 instead
    // of 0), and from 27 the file type is 35 instead of 41.
    for (const Case& c : {Case{21, 41, 0}, Case{22, 41, 0}, Case{23, 41, 7}, Case{26, 41, 7}, Case{27, 35, 7}}) {
        SCOPED_TRACE(c.version);
        HostVersion(c.version);
        // The returned path is not needed; the host's record of the save holds what is compared.
        vanteo::ExportPartnerIfc(*addon_);
        const auto saves = control::Saves();
        ASSERT_FALSE(saves.empty());
        // Saves add up over the cases, so the last one belongs to the version just set.
        EXPECT_EQ(saves.back().fileType, c.fileType);
        EXPECT_EQ(saves.back().translatorId, c.translator);
        // Option 2 goes together with a translator; without one the option stays 0.
        EXPECT_EQ(saves.back().ifcOption, c.translator ? 2 : 0);
    }
}

TEST_F(Partner, TheExportIsDecoratedIntoAnArchiveTheUploadRouteNames)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The decoration reads element user data through the companion.
    const auto reports = control::LoadModules({std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so"});
    // Stops here if the companion is missing, as the decoration would have no user data to read.
    ASSERT_TRUE(reports[0].loaded) << reports[0].message;
    control::SetIfcTranslators({{7, u"DROVIK IFC2x3"}});
    SetPartner("on");
    // The server start makes the element and attribute handlers the decoration reads through.
    addon_->InitServer(kvtest::FreePort(), 20, nullptr, 0, nullptr, 0);
    Run();
    const auto zips = Files(".zip");
    // On a mismatch the last report line is printed, which tells why the export gave no archive.
    ASSERT_EQ(zips.size(), 1u) << ToUtf8(LastReport());
    EXPECT_EQ(zips[0].size(), 12u) << "8 random characters and .zip";
    ASSERT_EQ(routes_.size(), 1u);
    EXPECT_EQ(routes_[0], vanteo::PartnerUploadRoute(CUtils::StringUTF8ToWstring(zips[0])));
    // Decoded by python3 as well, so the check does not rest on the encoder that made the route.
    // The script cuts off the fixed prefix first.
    const kvtest::ProcessResult decoded = servertest::Python(
        "import base64, sys; print(base64.b64decode(sys.argv[1][len('project/upload/'):]).decode())", {routes_[0]});
    EXPECT_EQ(kvtest::TrimNewlines(decoded.out), zips[0]);
    if (kvtest::HaveProgram("unzip")) {
        // The -t option reads each entry and checks its CRC, and exit code 0 means that no error
        // was found.
        EXPECT_EQ(kvtest::Run({"unzip", "-t", temp_ + "/" + zips[0]}).exitCode, 0);
    }
    EXPECT_TRUE(Files(".ifc").empty()) << "the IFC file goes once it is in the archive";

    // The script unpacks the IFC file into this folder for web-ifc to read; the folder has to live
    // until the end of the test.
    kvtest::TempDir out;
    // The script gathers the objects that any property relation points to, and among them those
    // whose relation leads to a BaseQuantities record. "missing" is the first group less the
    // second.
    const kvtest::ProcessResult r = servertest::Python(kReadArchive, {temp_ + "/" + zips[0], out.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value archive = kvtest::ParseJson(r.out);
    // The archive holds the IFC file and mat_report.csv, and nothing else.
    EXPECT_EQ(archive["names"].size(), 2u);
    // The IFC file in the archive has the same eight characters as the archive, with its own
    // ending.
    EXPECT_EQ(archive["ifc"].asString(), zips[0].substr(0, 8) + ".ifc");
    EXPECT_EQ(archive["header"][0].asString(), "ifc element id") << "python's csv reads the report";
    // Every element the decoration gave property sets carries BaseQuantities.
    EXPECT_GT(archive["decorated"].asInt(), 0) << r.out;
    // The header is a row too, so more than one means at least one line of data.
    EXPECT_GT(archive["rows"].asInt(), 1) << r.out;
    // Has weight because decorated was found above zero; with no decorated elements the list would
    // be empty as well.
    EXPECT_TRUE(archive["missing"].empty()) << r.out;
    const std::string webIfc = kvtest::BinPath("../../npm/node_modules/web-ifc");
    if (kvtest::FileExists(webIfc + "/package.json") && kvtest::HaveProgram("node")) {
        const kvtest::ProcessResult node =
            kvtest::Run({"env", "WEB_IFC=" + webIfc, "node",
                         std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Ifc/scripts/dump_lines.js",
                         out / archive["ifc"].asString()});
        EXPECT_EQ(node.out.rfind("schema IFC2X3 lines ", 0), 0u) << node.out << node.err;
    }
}

TEST_F(Partner, TheUploadRouteCarriesTheArchiveNameInBase64)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const std::string route = vanteo::PartnerUploadRoute(L"aB3dE6gH.zip");
    ASSERT_EQ(route.rfind("project/upload/", 0), 0u);
    // The prefix "project/upload/" is 15 characters long.
    const std::string encoded = route.substr(15);
    // Base64 turns 3 bytes into 4 characters, so the 12 of the name become 16.
    EXPECT_EQ(encoded.size(), 16u);
    EXPECT_EQ(encoded.find('='), std::string::npos) << "12 characters need no padding";
    const kvtest::ProcessResult r =
        servertest::Python("import base64, sys; print(base64.b64decode(sys.argv[1]).decode())", {encoded});
    EXPECT_EQ(kvtest::TrimNewlines(r.out), "aB3dE6gH.zip");
}

TEST_F(Partner, AnIfc4TranslatorWritesAFileWebIfcOpens)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The one translator offered is not the partner's, so the question appears and needs the
    // answer queued next.
    control::SetIfcTranslators({{5, u"General IFC4 Translator"}});
    control::QueueAnswer(ToUtf8(Text(LocalizedStringCode::btn_continue)));
    // The queued answer is used up inside this call, which returns the path of the written file.
    const std::string file = CUtils::WstringToStringUTF8(vanteo::ExportPartnerIfc(*addon_));
    const kvtest::ProcessResult r = servertest::Python(kReadIfc, {file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Json::Value ifc = kvtest::ParseJson(r.out);
    // The schema follows the translator, here IFC4, with no other setting changed.
    EXPECT_EQ(ifc["schema"].asString(), "IFC4");
    // The same number of materials as in the IFC2x3 export of this house.
    EXPECT_EQ(ifc["materials"].size(), 4u);
    const std::string webIfc = kvtest::BinPath("../../npm/node_modules/web-ifc");
    if (kvtest::FileExists(webIfc + "/package.json") && kvtest::HaveProgram("node")) {
        const kvtest::ProcessResult node =
            kvtest::Run({"env", "WEB_IFC=" + webIfc, "node",
                         std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Ifc/scripts/dump_lines.js", file});
        EXPECT_EQ(node.out.rfind("schema IFC4 lines ", 0), 0u) << node.out << node.err;
    }
}
