// The project file: round trips, broken files refused, failed saves.
#include "HostConsole.h"
#include "HostTestSupport.h"
#include "support/Json.h"

#include <dirent.h>
#include <sys/stat.h>

using namespace kvhost;
using namespace kvhosttest;
namespace ctl = kvhost::control;

namespace {

// Adds a folder listing to the common fixture. The tests write their own project files under root_
// and open the sample from Sample(), comparing ProjectAsJson before and after to see whether a
// save, an open or a refusal changed the project.
class ProjectFileTest : public HostTest
{
protected:
    // Gives the names in a folder without "." and "..". A folder that cannot be opened gives an
    // empty list, just as an empty folder does.
    static std::vector<std::string> FolderEntries(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(folder.c_str())) {
            // The name is copied into a string at once, since the entry that readdir returns may
            // be overwritten by the next call.
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            closedir(d);
        }
        // readdir promises no order, so without sorting two listings of an unchanged folder could
        // differ.
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

TEST_F(ProjectFileTest, TheSampleHouseHasWhatTheAddonsNeed)
{
    std::string error;
    ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError) << error;
    for (int32_t type : {ElementType_Wall, ElementType_Slab, ElementType_Roof, ElementType_Window, ElementType_Door,
                         ElementType_Zone}) {
        std::vector<Guid> guids;
        ASSERT_EQ(GetElementList(type, guids), NoError);
        EXPECT_FALSE(guids.empty()) << ElementTypeName(type);
    }
    for (int32_t kind : {AttributeKind_BuildingMaterial, AttributeKind_Composite, AttributeKind_Fill,
                         AttributeKind_PenTable, AttributeKind_Layer}) {
        int32_t count = 0;
        ASSERT_EQ(GetAttributeCount(kind, count), NoError);
        EXPECT_GT(count, 0) << AttributeKindName(kind);
    }
    std::vector<Story> stories;
    ASSERT_EQ(GetStories(stories), NoError);
    ASSERT_EQ(stories.size(), 2u);
    EXPECT_EQ(stories[1].level, 3.0);
    ProjectInfo info;
    ASSERT_EQ(GetProjectInfo(info), NoError);
    EXPECT_FALSE(info.untitled);
    // Two names are kept apart: ProjectInfo answers "sample-house", while the entry projectName
    // holds "Sample house".
    EXPECT_EQ(info.name, u"sample-house");
    std::u16string name;
    EXPECT_EQ(GetProjectInfoEntry(u"projectName", name), NoError);
    EXPECT_EQ(name, u"Sample house");
}

TEST_F(ProjectFileTest, SaveAndOpenGiveTheSameProject)
{
    std::string error;
    ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError) << error;
    // Data the JSON cannot hold as text, and a member this host does not read.
    std::vector<Guid> walls;
    GetElementList(ElementType_Wall, walls);
    ASSERT_EQ(
        CallUndoableCommand(
            u"Data",
            [&] {
                // The eight bytes are a zero, 0xFF and the six characters of <xml/>. The length is
                // given so that the leading zero does not end the string, and 0xFF cannot occur in
                // UTF-8 text, so the bytes need an encoding in the file.
                if (int32_t rc = SetElementUserData(walls[0], UserData{1, 0x5757, 12, std::string("\0\xFF<xml/>", 8)}))
                    return rc;
                if (int32_t rc = SetAttributeUserData(AttributeKind_Fill, 2, UserData{1, 0x5757, 12, "fill data"}))
                    return rc;
                if (int32_t rc = ModuleDataStore(u"PROJECT_SETTINGS", UserData{1, 0x5757, 0, "<settings/>"}))
                    return rc;
                // The literal is split because a hex escape takes every hex digit that follows it:
                // in one piece, the e of "esk" would be read as part of \x010C.
                return SetProjectInfoEntry(u"clientName", u"\x010C"
                                                          u"esk\x00E1");
            }),
        NoError);
    const std::string first = root_ / "first.json";
    const std::string second = root_ / "second.json";
    ASSERT_EQ(ctl::SaveProject(first, error), NoError) << error;
    EXPECT_EQ(ctl::ProjectLocation(), first);
    // Kept as the state to compare with once the project has been dropped and read back from the
    // file.
    Json::Value saved = ctl::ProjectAsJson();

    // The project in memory is emptied first, so the equality below can come only from what the
    // file holds.
    ctl::NewProject();
    EXPECT_TRUE(ctl::ProjectAsJson()["elements"].empty());
    ASSERT_EQ(ctl::OpenProject(first, error), NoError) << error;
    EXPECT_EQ(ctl::ProjectAsJson(), saved);
    UserData d;
    // The guid was taken before the save and still finds the wall after the reload, so guids have
    // to be stored in the file and not made anew on opening.
    ASSERT_EQ(GetElementUserData(walls[0], d), NoError);
    EXPECT_EQ(d.bytes, std::string("\0\xFF<xml/>", 8));
    EXPECT_EQ(d.flags, 12);
    ASSERT_EQ(ctl::SaveProject(second, error), NoError) << error;
    // Saving the reloaded project has to give the same bytes as the first save. Anything that
    // varies between saves, such as a time or the order of a hash table, would break this if it
    // were written to the file.
    EXPECT_EQ(kvtest::ReadFile(first), kvtest::ReadFile(second));

    // Members of the file that the host does not know travel along.
    std::string text = kvtest::ReadFile(first);
    // The new member goes right after the first brace, which makes it a top-level member. Its
    // trailing comma is valid JSON only because other members follow.
    text.insert(text.find('{') + 1, "\"later_field\": {\"kept\": true},");
    kvtest::WriteFile(first, text);
    ASSERT_EQ(ctl::OpenProject(first, error), NoError) << error;
    // An empty path saves to the project's present location, here first.json, which the open just
    // before has set.
    ASSERT_EQ(ctl::SaveProject("", error), NoError) << error;
    EXPECT_NE(kvtest::ReadFile(first).find("\"later_field\""), std::string::npos);
}

TEST_F(ProjectFileTest, ABrokenFileIsRefusedAndNothingChanges)
{
    std::string error;
    ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError) << error;
    // The sample stays open through all the cases below. They are compared with this one state, so
    // a case that changed the project would also make the later ones fail.
    const Json::Value before = ctl::ProjectAsJson();
    // A valid start of a project, ending in a comma, so that the cases built on it are refused for
    // the member they add and not for the format or version.
    const std::string head = "{\"format\": \"korvel-host-project\", \"version\": 1, ";
    // One broken file: what names the case when a check fails, text is the whole content of the
    // file, and says is a part that the error message must contain.
    struct Case
    {
        const char* what;
        std::string text;
        // For faults inside the project this begins with the place of the fault, with indexes
        // counted from zero. In "unknown type" the first element is a good wall and the second a
        // "tower", so the message names .elements[1].type.
        std::string says;
    } cases[] = {
        {"not JSON", "{ \"format\": ", "not valid JSON"},
        {"trailing text", head + "\"elements\": []} extra", "not valid JSON"},
        {"not an object", "[1, 2]", "must be an object"},
        {"wrong format", "{\"format\": \"other\", \"version\": 1}", ".format: is \"other\""},
        {"newer version", "{\"format\": \"korvel-host-project\", \"version\": 2}", ".version: is 2"},
        {"unknown type", head + "\"elements\": [{\"type\": \"wall\"}, {\"type\": \"tower\"}]}",
         ".elements[1].type: unknown element type \"tower\""},
        {"unknown kind", head + "\"attributes\": [{\"kind\": \"colour\", \"name\": \"x\"}]}",
         ".attributes[0].kind: unknown attribute kind \"colour\""},
        {"bad guid", head + "\"elements\": [{\"type\": \"wall\", \"guid\": \"xyz\"}]}",
         ".elements[0].guid: is not a guid"},
        {"twice the guid",
         head + "\"elements\": [{\"type\": \"wall\", \"guid\": \"00112233-4455-6677-8899-AABBCCDDEEFF\"}, "
                "{\"type\": \"slab\", \"guid\": \"00112233-4455-6677-8899-AABBCCDDEEFF\"}]}",
         ".elements[1].guid: repeats"},
        {"missing story", head + "\"stories\": [{\"index\": 0}], \"elements\": [{\"type\": \"wall\", \"story\": 3}]}",
         ".elements[0].story: names story 3"},
        {"layer text", head + "\"elements\": [{\"type\": \"wall\", \"layer\": \"one\"}]}",
         ".elements[0].layer: must be a whole number"},
        {"bad user data", head + "\"elements\": [{\"type\": \"wall\", \"user_data\": {\"base64\": \"!!\"}}]}",
         ".elements[0].user_data.base64: is not base64"},
        {"twice the name",
         head + "\"attributes\": [{\"kind\": \"fill\", \"name\": \"a\"}, {\"kind\": \"fill\", \"name\": \"a\"}]}",
         ".attributes[1].name: repeats"},
        {"duplicate key", "{\"format\": \"korvel-host-project\", \"format\": \"x\", \"version\": 1}", "not valid JSON"},
    };
    for (const Case& c : cases) {
        const std::string path = root_ / "broken.json";
        kvtest::WriteFile(path, c.text);
        // The exact code is left open here; the message is what gets checked in detail.
        EXPECT_NE(ctl::OpenProject(path, error), NoError) << c.what;
        // rfind with start position 0 can match only at the beginning, so this demands that the
        // message starts with the path of the refused file, a colon and a space.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        // A file can fail at its second element, after the first was read without fault. The open
        // project must not take over such a half-read state.
        EXPECT_EQ(ctl::ProjectAsJson(), before) << c.what;
        // The location must stay as well, or a later save with an empty path would write over the
        // broken file instead of the sample.
        EXPECT_EQ(ctl::ProjectLocation(), Sample()) << c.what;
    }
    EXPECT_NE(ctl::OpenProject(root_ / "absent.json", error), NoError);
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
}

TEST_F(ProjectFileTest, AFailedSaveLeavesTheFolderAsItWas)
{
    std::string error;
    ctl::NewProject();
    EXPECT_EQ(ctl::SaveProject("", error), APIERR_BADNAME); // untitled: where to?
    EXPECT_NE(error.find("untitled"), std::string::npos);

    ASSERT_EQ(ctl::OpenProject(Sample(), error), NoError);
    // The target is a folder with a file in it: the write must fail and leave both.
    const std::string target = root_ / "taken";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    // The file inside makes it possible to see afterwards that the folder was neither replaced nor
    // emptied.
    kvtest::WriteFile(target + "/old.json", "old");
    // Listed after the folder "taken" was made, so the two listings differ only if the failed save
    // adds or removes something beside its target.
    auto entries = FolderEntries(root_.path());
    EXPECT_NE(ctl::SaveProject(target, error), NoError);
    EXPECT_NE(error.find(target), std::string::npos) << error;
    EXPECT_EQ(FolderEntries(root_.path()), entries); // no temporary file left behind
    EXPECT_EQ(kvtest::ReadFile(target + "/old.json"), "old");
    // Here the parent folder is absent, so there is no place to write even a temporary file.
    EXPECT_NE(ctl::SaveProject(root_ / "no-such-folder/p.json", error), NoError);
    // Neither failed save may move the project to the path it was given.
    EXPECT_EQ(ctl::ProjectLocation(), Sample());
}

namespace {

// korvel-host (a real child, as `make run` starts it, without add-ons) saves
// a large project while it is killed, again and again, until one kill lands
// in the middle of a save; then one is stopped in its save, and another host
// opens and saves the same project meanwhile.
const char* const kKilledSavesScript = R"PY(
import json, os, signal, sys, time, uuid
from host_console import Console
program, sample, work = sys.argv[1:4]
project = json.load(open(sample))
wall = [e for e in project["elements"] if e["type"] == "wall"][0]
for i in range(3000):
    e = json.loads(json.dumps(wall))
    e["guid"] = str(uuid.uuid4()).upper()
    project["elements"].append(e)
path = os.path.join(work, "big.json")
with open(path, "w") as f:
    json.dump(project, f)
count = len(project["elements"])
def temporaries():
    return sorted(n for n in os.listdir(work) if n.startswith(".kvhost-"))
def whole():
    try:
        with open(path) as f:
            return len(json.load(f)["elements"]) == count
    except ValueError:
        return False
def start():
    host = Console(program, [], extra=["--project", path])
    host.run("list")
    return host
def caught(host, sig):
    """Says save and sends sig once the save's temporary is there: whether it
    came before the save took the project's name."""
    before = temporaries()
    inode = os.stat(path).st_ino
    host.say("save")
    deadline = time.time() + 30
    while time.time() < deadline:
        if [n for n in temporaries() if n not in before]:
            os.kill(host.p.pid, sig)
            return True
        if os.stat(path).st_ino != inode:
            break
    return False
kills = []
left = []
for attempt in range(40):
    host = start()
    hit = caught(host, signal.SIGKILL)
    if not hit:
        os.kill(host.p.pid, signal.SIGKILL)
    host.p.wait()
    kills.append({"hit": hit, "whole": whole()})
    left = temporaries()
    if left:
        break
# A host that opens the project removes what killed hosts left; its save stays whole.
host = start()
after_open = temporaries()
host.run("save")
host.quit()
saved_whole = whole()
# One stopped in the middle of its save keeps its temporary, whatever another host does.
stopped = None
for attempt in range(40):
    host = start()
    if caught(host, signal.SIGSTOP):
        os.waitpid(host.p.pid, os.WUNTRACED)
        if temporaries():
            stopped = host
            break
        os.kill(host.p.pid, signal.SIGCONT)
    host.quit()
held = temporaries()
other = start()
other.run("save")
other.quit()
kept = temporaries()
resumed_whole = None
if stopped:
    os.kill(stopped.p.pid, signal.SIGCONT)
    stopped.wait_for("project saved: ")
    stopped.quit()
    resumed_whole = whole()
print(json.dumps({"kills": kills, "left": left, "after_open": after_open, "saved_whole": saved_whole,
                  "stopped": stopped is not None, "held": held, "kept": kept, "resumed_whole": resumed_whole,
                  "end": temporaries()}))
)PY";

} // namespace

// The script copies one wall 3000 times under new guids, so that a save takes long enough to be
// interrupted. After saying "save" it watches the folder: a new name starting with .kvhost- means
// that the save is under way and the signal is sent, while a changed inode of big.json means that
// the new file has already taken the name and the attempt missed. Both the killing and the
// stopping are tried up to 40 times, since hitting that moment is a matter of timing.
TEST_F(ProjectFileTest, TemporariesOfKilledSavesGoWhenTheProjectIsOpenedAndThoseOfARunningHostStay)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // The script takes the program, the sample and the work folder as arguments in that order; the
    // last two are given here. Its single line of JSON on standard output is the whole result, and
    // a Python exception shows up as an exit code other than 0.
    const kvtest::ProcessResult r = hosttest::ConsoleScript(kKilledSavesScript, {Sample(), root_.path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    // Every kill left the project whole; one of them left its temporary.
    for (const Json::Value& kill : out["kills"])
        EXPECT_TRUE(kill["whole"].asBool()) << out["kills"];
    // The kill loop ends at the first temporary left behind, hence exactly one. None at all would
    // mean that no kill landed in the middle of a save, and the checks below would then prove
    // nothing.
    ASSERT_EQ(out["left"].size(), 1u) << out;
    // The folder was listed after the new host had answered "list", so the project was open by
    // then and the leftover had to be gone.
    EXPECT_EQ(out["after_open"].size(), 0u) << out["after_open"];
    EXPECT_TRUE(out["saved_whole"].asBool());
    // A stop counts only if the temporary is still there once waitpid has reported the host as
    // stopped. Otherwise the save had already finished, and the script lets that host go on and
    // tries with another.
    ASSERT_TRUE(out["stopped"].asBool()) << out;
    ASSERT_EQ(out["held"].size(), 1u) << out;
    // The names are compared, not just their number: while the first host was stopped, a second
    // one opened and saved the same project, and the stopped host's temporary had to stay.
    EXPECT_EQ(out["kept"], out["held"]);
    // After SIGCONT the stopped host finishes its save from the temporary it had begun. Had the
    // second host removed that file, this save could not have completed.
    EXPECT_TRUE(out["resumed_whole"].asBool());
    // The resumed save turned its temporary into the project file, so none remains.
    EXPECT_EQ(out["end"].size(), 0u) << out["end"];
}
