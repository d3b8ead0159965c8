// The package walk with the add-on on the test's thread as the host's main
// thread: the walk runs on a worker, the creation on the pumped main thread.
#include "Addon.h"
#include "Addon/AddonTestSupport.h"
#include "FileProcessor.h"
#include "Foundation/Config.h"
#include "Foundation/LocalizationManager.h"
#include "ImportTestSupport.h"
#include "Utils/CUtils.h"
#include "VanteosOnHost.h"
#include "host/api/Drawing.h"
#include "host/api/HostControl.h"
#include "os/MessageWindows.h"
#include "os/UserInterface.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace addontest;
using vanteo::FileProcessor;
using vanteo::ProcessResult;

namespace {

// Fills a package folder with files, has FileProcessor walk it and checks three things: the result
// it hands back, what the host then holds, and which files are left on disk. The fixture gives
// every test a fresh add-on with its own processor and an empty folder; Put adds files and Walk
// runs the walk while the test's thread pumps. Files, servers and queued answers must be in place
// before Walk, as it returns only when the walk is over. Expected messages are built from the same
// localized strings the add-on uses, so the tests hold in whatever language is loaded. One test
// needs no folder and calls AppendReportLine directly.
std::wstring W(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }
std::string N(const std::wstring& s) { return CUtils::WstringToStringUTF8(s); }
std::wstring T(LocalizedStringCode code) { return LocalizationManager::GetW(code); }

// The absolute path wins when it exists, so another python3 standing earlier on PATH is not picked
// up by chance.
std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// Two lines and one circle, which the counts in the tests rely on. The lines reach x = 10 and the
// circle only x = 2, so the right edge of the drawing is 10.
const char* kSvg = R"(<svg><line x1="0" y1="0" x2="10" y2="0"/><line x1="10" y1="0" x2="10" y2="5"/>
<circle cx="1" cy="1" r="1"/></svg>)";

// Each test gets its own folder below root_, so a test may put anything in the package and look
// beside it for files that should not be there.
class PackageWalk : public vanteotest::AddonOnHost
{
protected:
    // The order matters: the host must be up before a layer can be added, and the processor takes
    // a reference to the add-on, so MakeAddon comes before it.
    void SetUp() override
    {
        AddonOnHost::SetUp();
        ASSERT_EQ(importtest::AddKorvelLayer(), 0);
        MakeAddon();
        addon->SetFileProcessor(std::make_unique<FileProcessor>(*addon));
        package = root_.path() + "/package";
        std::filesystem::create_directories(package);
    }
    // The add-on goes first, since blocks it still holds would be counted, and the count must be
    // taken before the base class takes the host down. Every test of this fixture thereby also
    // checks that no block is left over.
    void TearDown() override
    {
        addon.reset();
        EXPECT_EQ(kvhost::control::LiveBlocks(), 0);
        AddonOnHost::TearDown();
    }
    // Starts from an empty result each time, so a test can walk twice and compare. The lambda
    // writes to the local result by reference; it is returned only after WhilePumping has come
    // back. Calling the processor without pumping would leave work meant for the main thread with
    // nobody to run it.
    ProcessResult Walk()
    {
        ProcessResult result;
        WhilePumping([&] { addon->GetFileProcessor()->ProcessFilesOfDirectory(result, W(package), 0, nullptr); });
        return result;
    }
    void Put(const std::string& name, const std::string& bytes) { kvtest::WriteFile(package + "/" + name, bytes); }
    // Counts in the host's current database only: the terrain test gets 0 meshes until it changes
    // to the floor plan, and then 1.
    static size_t Count(int32_t type)
    {
        std::vector<kvhost::Guid> guids;
        kvhost::GetElementList(type, guids);
        return guids.size();
    }

    // UTF-8 path without a trailing slash, set in SetUp. Tests that try several packages in turn
    // remove and recreate this folder, keeping the path.
    std::string package;
};

} // namespace

// AppendReportLine takes the code by reference and may change it: an attribute that already exists
// comes back as 0, so it does not count as a failure, while APIERR_MEMFULL and the unknown 0x1234
// come back as they went in.
TEST_F(PackageWalk, ReportLinesReadItemNameOutcomeAndRepeatsAppearOnce)
{
    struct Case
    {
        LocalizedStringCode item;
        std::wstring name;
        int32_t code;
        std::wstring outcome;
        // What the reference argument must hold after the call, not a second input.
        int32_t codeAfter;
    } cases[] = {
        {LocalizedStringCode::STR_FILL, L"Brick", 0, T(LocalizedStringCode::STR_CREATED_SUCCESSFULLY), 0},
        {LocalizedStringCode::STR_FILL, L"Brick", kvhost::APIERR_ATTREXIST, T(LocalizedStringCode::STR_ALREADY_EXISTS),
         0},
        {LocalizedStringCode::STR_MATERIAL, L"", kvhost::APIERR_MEMFULL,
         T(LocalizedStringCode::STR_ERROR_CREATING) + L" - Error: APIERR_MEMFULL", kvhost::APIERR_MEMFULL},
        {LocalizedStringCode::STR_MATERIAL, L"Odd", 0x1234,
         T(LocalizedStringCode::STR_ERROR_CREATING) + L" - Error: Unknown Error", 0x1234},
    };
    for (const Case& c : cases) {
        std::wstring report;
        int32_t code = c.code;
        FileProcessor::AppendReportLine(c.item, c.name, code, report);
        // Rebuilds the line independently: item, name, outcome, newline, with one space between
        // two parts unless the text already brings its own. With the empty name of the third case,
        // the outcome follows the item directly, with no double space.
        std::wstring expected = T(c.item);
        if (!c.name.empty())
            expected += (expected.empty() || expected.back() == L' ' ? L"" : L" ") + c.name;
        expected += (c.outcome.empty() || c.outcome[0] == L' ' ? L"" : L" ") + c.outcome + L"\n";
        EXPECT_EQ(N(report), N(expected));
        EXPECT_EQ(code, c.codeAfter);
        // A fresh copy of the input is needed here. In the second case the first call has turned
        // the code into 0; passing that on would report a creation instead of an existing
        // attribute, and the report would rightly grow by a different line.
        int32_t again = c.code;
        FileProcessor::AppendReportLine(c.item, c.name, again, report);
        EXPECT_EQ(report, expected) << "a repeated line appears once";
    }
}

TEST_F(PackageWalk, AnEmptyFolderReportsTheErrorTextAlone)
{
    const ProcessResult r = Walk();
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.components, 0u);
    // Compared as a whole and not searched, so a stray report line before or after the text would
    // fail the test.
    EXPECT_EQ(r.message, T(LocalizedStringCode::STR_ERROR_PROCESSING_DOWNLOADED_FILES));
}

TEST_F(PackageWalk, AnSvgDrawingIsCreatedOnTheMainThreadInOneStep)
{
    Put("drawing.svg", kSvg);
    const ProcessResult r = Walk();
    EXPECT_TRUE(r.succeeded) << N(r.message);
    EXPECT_EQ(r.components, vanteo::kComponentDrawing);
    EXPECT_EQ(Count(kvhost::ElementType_Line), 2u);
    EXPECT_EQ(Count(kvhost::ElementType_Circle), 1u);
    EXPECT_NE(r.message.find(T(LocalizedStringCode::STR_CREATED_SUCCESSFULLY)), std::wstring::npos) << N(r.message);
    // Position 0 means that the message begins with this text; the outcome checked above may stand
    // anywhere after it.
    EXPECT_EQ(r.message.find(T(LocalizedStringCode::STR_CADASTRE)), 0u);
    EXPECT_EQ(r.bounds.maxX, 10.0);
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Document"}));
    // The single step holds the whole drawing, so one undo takes back both lines counted above.
    // The counts have to be taken before it.
    ASSERT_EQ(kvhost::control::Undo(), 0);
    EXPECT_EQ(Count(kvhost::ElementType_Line), 0u);
}

// A drawing file is read as a catalogue, as settings or as a drawing, as an
// XML file is; the units of the last drawing give the drawing scale.
TEST_F(PackageWalk, AnSvgFileIsReadAsCatalogueSettingsOrDrawingAndGivesTheScale)
{
    const struct
    {
        const char* bytes;
        uint32_t components;
        // The scale expected after the walk; 1.0 also stands for files that hold no drawing. In
        // the last case the svg with units 0 comes first and the one with 20 last, so 20 is
        // expected.
        double scale;
    } cases[] = {
        {"<Catalogue><Fills><Fill Name='Plain'/></Fills></Catalogue>", vanteo::kComponentCatalogue, 1.0},
        {R"(<Settings Anything="1"/>)", vanteo::kComponentSettings, 1.0},
        {R"(<svg units="50"><line x1="0" y1="0" x2="10" y2="0"/></svg>)", vanteo::kComponentDrawing, 50.0},
        {R"(<svg units="1"><line x1="0" y1="0" x2="10" y2="0"/></svg>)", vanteo::kComponentDrawing, 1.0},
        {R"(<g><svg units="0"/><svg units="20"><line x1="0" y1="0" x2="1" y2="0"/></svg></g>)",
         vanteo::kComponentDrawing, 20.0},
    };
    // The same processor lives through all the walks, so the order of cases tests something too:
    // 50 is followed by 1, and a scale kept from the walk before would show.
    for (const auto& c : cases) {
        std::filesystem::remove_all(package);
        std::filesystem::create_directories(package);
        Put("file.svg", c.bytes);
        const ProcessResult r = Walk();
        EXPECT_TRUE(r.succeeded) << c.bytes << ": " << N(r.message);
        EXPECT_EQ(r.components, c.components) << c.bytes;
        EXPECT_EQ(addon->GetFileProcessor()->GetDrawingScale(), c.scale) << c.bytes;
    }
}

// The ending alone decides, with upper and lower case kept apart: a.png counts as a texture though
// its bytes are no picture, while b.PNG is not taken as one. Neither the side file nor the unknown
// ones add a component or clear success.
TEST_F(PackageWalk, FileKindsByTheirExactEnding)
{
    Put("a.png", "not really a picture");
    Put("b.PNG", "upper case: unknown");
    Put("door.gsm", "library part");
    Put("c.clip", "side file");
    Put("readme.md", "unknown");
    const ProcessResult r = Walk();
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.components, vanteo::kComponentTexture | vanteo::kComponentObject);
    const std::string textures = N(FileProcessor::GetTexturesDirectory());
    const std::string objects = N(FileProcessor::GetObjectsDirectory());
    EXPECT_TRUE(kvtest::FileExists(textures + "/a.png"));
    EXPECT_FALSE(kvtest::FileExists(textures + "/b.PNG"));
    EXPECT_FALSE(kvtest::FileExists(objects + "/a.png"));
    EXPECT_TRUE(kvtest::FileExists(objects + "/door.gsm"));
    // The message is this one text and nothing more, although both a.png and door.gsm were taken.
    EXPECT_EQ(r.message, T(LocalizedStringCode::STR_LIBRARY_FILE_PROCESSED));
}

// The first walk shows the accepted form: the line break after "doors" is not part of the folder
// name, and door.gsm lands in doors below the objects folder.
TEST_F(PackageWalk, DirConfNamesASubFolderOnlyInsideTheObjectsFolder)
{
    Put("dir.conf", "doors\n");
    Put("door.gsm", "library part");
    ProcessResult r = Walk();
    const std::string objects = N(FileProcessor::GetObjectsDirectory());
    EXPECT_TRUE(kvtest::FileExists(objects + "/doors/door.gsm")) << N(r.message);
    // Each of these must be refused as a folder name. "a/../../b" only looks harmless at its
    // start: "a/.." is the objects folder again, and the second ".." is already its parent. A
    // refused name does not stop the import; lamp.gsm goes straight into the objects folder and
    // the message says that dir.conf was ignored.
    for (const char* hostile : {"../outside", "/abs", "a/../../b", "..\\x", ""}) {
        SCOPED_TRACE(hostile);
        std::filesystem::remove_all(package);
        std::filesystem::create_directories(package);
        Put("dir.conf", hostile);
        Put("lamp.gsm", "library part");
        r = Walk();
        EXPECT_TRUE(kvtest::FileExists(objects + "/lamp.gsm"));
        EXPECT_NE(r.message.find(L"dir.conf ignored"), std::wstring::npos);
        // Without this, the next round would find the lamp of this one and pass even if its own
        // walk had copied nothing.
        std::filesystem::remove(objects + "/lamp.gsm");
    }
}

TEST_F(PackageWalk, NestedArchivesAreUnpackedAndWalked)
{
    // Made outside the package folder, so the walk can meet the inner archive only through
    // outer.zip.
    const std::string inner = root_.path() + "/inner.zip";
    // With -c, Python puts "-c" itself in sys.argv[0]; the strings after the script follow as
    // argv[1] (inner archive), argv[2] (outer archive) and argv[3] (the drawing).
    const auto made = kvtest::Run({Python(), "-c", R"(
import sys, zipfile
svg = sys.argv[3]
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('drawing.svg', svg)
    z.writestr('../escape.svg', svg)
with zipfile.ZipFile(sys.argv[2], 'w') as z:
    z.write(sys.argv[1], 'inner.zip')
    z.writestr('pic.png', 'png')
)",
                                   inner, package + "/outer.zip", kSvg});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const ProcessResult r = Walk();
    EXPECT_TRUE(r.succeeded) << N(r.message);
    EXPECT_EQ(r.components, vanteo::kComponentDrawing | vanteo::kComponentTexture);
    // Two lines are one copy of the drawing. Had the member "../escape.svg" been drawn as well,
    // there would be four.
    EXPECT_EQ(Count(kvhost::ElementType_Line), 2u);
    EXPECT_FALSE(kvtest::FileExists(package + "/outer.zip"));
    EXPECT_FALSE(kvtest::FileExists(package + "/inner.zip"));
    // Where "../escape.svg" would end up if its name were followed from the package folder.
    EXPECT_FALSE(kvtest::FileExists(root_.path() + "/escape.svg"));
}

// The address is refused for its scheme, and the message names it so that the user can tell which
// download was meant.
TEST_F(PackageWalk, ADownloadOfAnotherSchemeEndsTheWalkWithTheExceptionText)
{
    Put("link.download", "file:///etc/passwd");
    const ProcessResult r = Walk();
    // A search with rfind from position 0 can match only at the very start, so 0 means that the
    // message begins with this text.
    EXPECT_EQ(r.message.rfind(L"KVExcetion ", 0), 0u) << N(r.message);
    EXPECT_NE(r.message.find(L"file:///etc/passwd"), std::wstring::npos);
    EXPECT_EQ(r.components, 0u);
}

// Three files fail in different ways: XML that does not parse, text that holds no terrain, and a
// well-formed file with no known content. None may set a component bit.
TEST_F(PackageWalk, BadDocumentsAndTerrainsClearSuccess)
{
    Put("broken.xml", "<not xml");
    Put("terrain.txt", "this is no terrain");
    Put("nothing.svg", "<root/>");
    const ProcessResult r = Walk();
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.components, 0u);
    std::wstring parseError = T(LocalizedStringCode::STR_PROCESSING_FILE_ERROR);
    // The localized text has {0} where the file belongs; it is replaced in place by the full path,
    // not by the bare name.
    CUtils::ReplaceAllSubstrings(parseError, L"{0}", W(package + "/broken.xml"));
    EXPECT_NE(r.message.find(parseError), std::wstring::npos) << N(r.message);
}

// The root element decides what an XML file is, so this one gives the settings bit and no other.
TEST_F(PackageWalk, SettingsFilesReplaceTheProjectSettings)
{
    Put("settings.xml", R"(<Settings Anything="1"/>)");
    const ProcessResult r = Walk();
    EXPECT_TRUE(r.succeeded) << N(r.message);
    EXPECT_EQ(r.components, vanteo::kComponentSettings);
}

TEST_F(PackageWalk, CatalogueItemsEachGetTheirReportLine)
{
    Put("catalogue.xml", "<Catalogue><Fills><Fill Name='Plain'/></Fills><Material><Index>3</Index></Material>"
                         "</Catalogue>");
    const ProcessResult r = Walk();
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.components, 16u);
    const std::wstring created = T(LocalizedStringCode::STR_CREATED_SUCCESSFULLY) + L"\n";
    // The lines come in the order of the items in the file. The material has only an index there,
    // yet its line must still carry a name.
    EXPECT_EQ(N(r.message), N(T(LocalizedStringCode::STR_FILL) + L" Plain " + created +
                              T(LocalizedStringCode::STR_MATERIAL) + L" Fill " + created));
    // The same catalogue again: each item already exists, nothing new.
    const ProcessResult again = Walk();
    const std::wstring exists = T(LocalizedStringCode::STR_ALREADY_EXISTS) + L"\n";
    // The second walk finds catalogue.xml still in the folder and the attributes of the first walk
    // still in the host. Only the outcome changes, from created to existing.
    EXPECT_EQ(N(again.message), N(T(LocalizedStringCode::STR_FILL) + L" Plain " + exists +
                                  T(LocalizedStringCode::STR_MATERIAL) + L" Fill " + exists));
    std::vector<int32_t> fills;
    kvhost::GetAttributeIndices(kvhost::AttributeKind_Fill, fills);
    // One fill after two walks: the repeated item made no duplicate.
    EXPECT_EQ(fills.size(), 1u);
}

TEST_F(PackageWalk, ABuildingMaterialsPropertiesArePartOfTheAttributesStep)
{
    Put("catalogue.xml", "<Catalogue><BuildingMaterials><BuildingMaterial Category='Wall'><Name>Clay</Name>"
                         "<Index>1</Index><dozazeVU>dz-1</dozazeVU><Version>3</Version><Properties>"
                         "<Pset Name='Fire'><Property Title='Class'>A1</Property></Pset></Properties>"
                         "</BuildingMaterial></BuildingMaterials></Catalogue>");
    const ProcessResult r = Walk();
    EXPECT_TRUE(r.succeeded) << N(r.message);
    EXPECT_EQ(N(r.message), N(T(LocalizedStringCode::STR_BUILDING_MATERIAL) + L" Clay " +
                              T(LocalizedStringCode::STR_CREATED_SUCCESSFULLY) + L"\n"));
    // The whole list is compared, so a step of its own for the properties would make it two
    // entries and fail.
    EXPECT_EQ(kvhost::control::UndoSteps(), (std::vector<std::u16string>{u"Create Korvel Attributes"}));
    ASSERT_EQ(kvhost::control::Undo(), 0);
    int32_t index = 0;
    // A result other than 0 means that the search found no such material, so the one undo has
    // taken Clay away.
    EXPECT_NE(kvhost::SearchAttribute(kvhost::AttributeKind_BuildingMaterial, u"Clay", index), 0);
}

TEST_F(PackageWalk, NestingStopsAtSixteenLevels)
{
    // Each turn wraps the data in one more archive, so 20 turns put 20 archives around the
    // drawing: deep.zip holds level18.zip, and so on down to level0.zip, which holds drawing.svg.
    // With a limit of 16 the walk stops before it gets there.
    const auto made = kvtest::Run({Python(), "-c", R"(
import io, sys, zipfile
data = sys.argv[2].encode()
name = 'drawing.svg'
for level in range(int(sys.argv[3])):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w') as z:
        z.writestr(name, data)
    data, name = buffer.getvalue(), 'level%d.zip' % level
open(sys.argv[1], 'wb').write(data)
)",
                                   package + "/deep.zip", kSvg, "20"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const ProcessResult r = Walk();
    EXPECT_NE(r.message.find(L"Packages nested deeper than 16 levels are not unpacked"), std::wstring::npos)
        << N(r.message);
    EXPECT_EQ(Count(kvhost::ElementType_Line), 0u);
}

TEST_F(PackageWalk, ADownloadFromLoopbackIsFetchedAndWalked)
{
    const int port = kvtest::FreePort();
    const std::string served = root_.path() + "/served";
    std::filesystem::create_directories(served);
    kvtest::WriteFile(served + "/remote.svg", kSvg);
    const std::string ready = root_.path() + "/ready";
    // The server needs a thread of its own, as the call that runs it lasts until the script ends.
    // It handles one request and gives up after 20 seconds, so the join below returns even if the
    // walk never connects.
    std::thread server([&] {
        kvtest::Run({Python(), "-c", R"(
import functools, http.server, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[2])
httpd = http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), handler)
open(sys.argv[3], 'w').write('ready')
httpd.timeout = 20
httpd.handle_request()
)",
                     std::to_string(port), served, ready});
    });
    // The script writes this file once its socket is listening; walking earlier could meet a
    // closed port.
    kvtest::AwaitFile(ready);
    Put("link.download", "http://127.0.0.1:" + std::to_string(port) + "/remote.svg");
    const ProcessResult r = Walk();
    server.join();
    EXPECT_TRUE(r.succeeded) << N(r.message);
    EXPECT_EQ(r.components, vanteo::kComponentDrawing);
    EXPECT_EQ(Count(kvhost::ElementType_Line), 2u);
    EXPECT_FALSE(kvtest::FileExists(package + "/link.download"));
}

TEST_F(PackageWalk, ATerrainIsSentAndItsLineShowsTheHostsAnswer)
{
    Put("terrain.txt", "0,0,1\n10,0,2\n0,10,3\n");
    Put("package.metadata", R"(<metadata><worksheet><name>Map</name><trace offset-x="5" offset-y="6" offset-z="7"/>)"
                            R"(</worksheet></metadata>)");
    // Queued before the walk, because the test's thread is busy pumping inside Walk and could not
    // answer later.
    kvos::ui::QueueAnswer("no");
    const ProcessResult r = Walk();
    // The terrain becomes one mesh; its line names the terrain without an error.
    EXPECT_TRUE(r.succeeded) << N(r.message);
    // Only the terrain bit is masked out and compared, so other components may be set as well.
    EXPECT_EQ(r.components & vanteo::kComponentTerrain, static_cast<uint32_t>(vanteo::kComponentTerrain));
    // Made in the floor plan, though the worksheet's window is the one open.
    EXPECT_EQ(Count(kvhost::ElementType_Mesh), 0u);
    kvhost::DatabaseInfo floorPlan;
    floorPlan.kind = kvhost::Database_FloorPlan;
    ASSERT_EQ(kvhost::ChangeCurrentDatabase(floorPlan), 0);
    EXPECT_EQ(Count(kvhost::ElementType_Mesh), 1u);
    EXPECT_NE(r.message.find(T(LocalizedStringCode::STR_GEOMESH)), std::wstring::npos) << N(r.message);
    EXPECT_EQ(r.message.find(L"Error"), std::wstring::npos) << N(r.message);
}

TEST_F(PackageWalk, ATruncatedDownloadEndsTheWalkAndCreatesNothing)
{
    const int port = kvtest::FreePort();
    const std::string ready = root_.path() + "/ready";
    // The server promises 100000 bytes, sends the ten of "<svg><line" and closes. A download that
    // took the closed connection for the end of the file would pass this stump on.
    std::thread server([&] {
        kvtest::Run({Python(), "-c", R"(
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(sys.argv[1])))
s.listen(1)
open(sys.argv[2], 'w').write('ready')
s.settimeout(20)
c, _ = s.accept()
c.recv(65536)
c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nContent-Type: image/svg+xml\r\n\r\n<svg><line')
c.close()
)",
                     std::to_string(port), ready});
    });
    kvtest::AwaitFile(ready);
    Put("link.download", "http://127.0.0.1:" + std::to_string(port) + "/cut.svg");
    const ProcessResult r = Walk();
    server.join();
    EXPECT_EQ(r.message.rfind(L"KVExcetion ", 0), 0u) << N(r.message);
    EXPECT_EQ(Count(kvhost::ElementType_Line), 0u);
    EXPECT_EQ(r.components, 0u);
}

// The port is only chosen, and nothing is started on it, so the connection itself fails. The walk
// must end with the exception text just as for a refused scheme.
TEST_F(PackageWalk, ADownloadFromAClosedPortEndsTheWalk)
{
    Put("link.download", "http://127.0.0.1:" + std::to_string(kvtest::FreePort()) + "/gone.svg");
    const ProcessResult r = Walk();
    EXPECT_EQ(r.message.rfind(L"KVExcetion ", 0), 0u) << N(r.message);
    EXPECT_EQ(r.components, 0u);
}
