// korvel-host as a real child process, driven through its standard input.
#include "HostConsole.h"
#include "HostTestSupport.h"
#include "support/Json.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this; it is passed to posix_spawn below so that the
// child gets the environment of the test.
extern char** environ;

using namespace kvhosttest;

namespace {

// Each test runs korvel-host as a process of its own and judges it by its exit code and its
// printed lines, so nothing here reaches into the host's state.
class ConsoleTest : public HostTest
{
protected:
    // The whole input is handed over up front, so a test cannot react to an answer. Has looks for
    // a text anywhere in the output, which means that the order of the lines is not checked unless
    // a text spans them.
    kvtest::ProcessResult Host(const std::vector<std::string>& args, const std::string& input)
    {
        std::vector<std::string> argv = {kvtest::BinPath("korvel-host")};
        argv.insert(argv.end(), args.begin(), args.end());
        return kvtest::Run(argv, input);
    }
    static bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
};

} // namespace

TEST_F(ConsoleTest, AScriptOfCommandsDrivesTheHost)
{
    const std::string project = root_ / "house.json";
    // Works on a copy of the sample, so that the last check can show that the opened file was left
    // alone when the project was saved elsewhere.
    kvtest::WriteFile(project, kvtest::ReadFile(Sample()));
    const std::string saved = root_ / "saved.json";
    // The menu command without an item adds one wall. The first undo takes it away, the second
    // finds nothing left, and the redo brings it back before the save. The list after quit is
    // there to show that it is not run.
    auto r = Host({"--addons", KVHOST_TEST_ADDONS, "--project", project, "--console"}, "help\n"
                                                                                       "menu\n"
                                                                                       "menu 32500\n"
                                                                                       "steps\n"
                                                                                       "menu 32700 1\n"
                                                                                       "list wall\n"
                                                                                       "list layer\n"
                                                                                       "undo\n"
                                                                                       "undo\n"
                                                                                       "redo\n"
                                                                                       "select none\n"
                                                                                       "event settings\n"
                                                                                       "answer 2\n"
                                                                                       "browser\n"
                                                                                       "save " +
                                                                                           saved +
                                                                                           "\n"
                                                                                           "quit\n"
                                                                                           "list\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string& out = r.out;
    EXPECT_TRUE(Has(out, "korvel-host: host version 28"));
    EXPECT_TRUE(Has(out, "host: menu registered: 32500 \"Korvel Test\" \"Add a wall\" by KvTestAddonA"));
    // The folder also holds a module without the second binding export; it is refused by name, and
    // the other two still load.
    EXPECT_TRUE(Has(out, "not loaded, lacks the entry point SetImportedFuncAddrs"));
    EXPECT_TRUE(Has(out, "korvel-host: 2 add-on modules loaded"));
    EXPECT_TRUE(Has(out, "  menu <id> [item]"));
    EXPECT_TRUE(Has(out, "32500 Korvel Test: [1] Add a wall [2] Add a wall and fail (KvTestAddonA)"));
    EXPECT_TRUE(Has(out, "host: undo step: Add a wall"));
    EXPECT_TRUE(Has(out, "step: Add a wall\n"));
    EXPECT_TRUE(Has(out, "host: report: B: echo answered 0: text=caf\xC3\xA9;number=-42"));
    // The sample has ten walls, and the menu command has added one by the time the list is asked
    // for.
    EXPECT_TRUE(Has(out, "11 walls"));
    EXPECT_TRUE(Has(out, "3 of kind layer"));
    EXPECT_TRUE(Has(out, "host: undone: Add a wall"));
    EXPECT_TRUE(Has(out, "undo: nothing to undo"));
    EXPECT_TRUE(Has(out, "host: redone: Add a wall"));
    EXPECT_TRUE(Has(out, "host: report: A: project event 128"));
    EXPECT_TRUE(Has(out, "queued: 2"));
    EXPECT_TRUE(Has(out, "handed nothing to the browser host program yet"));
    EXPECT_TRUE(Has(out, "host: project saved: " + saved));
    EXPECT_TRUE(Has(out, "host: module KvTestAddonA unloaded"));
    EXPECT_TRUE(Has(out, "korvel-host: bye"));
    // A bare list prints its counts in this form, while the "list layer" above answers "3 of kind
    // layer", so this text could only come from the command after quit.
    EXPECT_FALSE(Has(out, "attribute layer: 3")); // nothing runs after quit
    // The saved file holds the redone wall.
    EXPECT_NE(kvtest::ReadFile(saved).find("\"type\" : \"wall\""), std::string::npos);
    EXPECT_EQ(kvtest::ReadFile(project), kvtest::ReadFile(Sample())); // opened, not written
}

// Each line is wrong in its own way: an unknown command, too few or too many arguments, a value of
// the wrong form, or a well-formed id that matches nothing. The host must answer and read on, so
// the exit code is still 0.
TEST_F(ConsoleTest, WrongCommandsAreAnsweredNotFatal)
{
    // Without add-ons no menu exists, which makes "menu 32500" a valid command with an unknown id.
    // It gets an error code, while "menu x" gets the usage line.
    auto r = Host({"--no-addons", "--project", Sample(), "--console"},
                  "bogus\n"
                  "menu\n"
                  "menu x\n"
                  "menu 1 2 3\n"
                  "menu 32500\n"
                  "list tower\n"
                  "show\n"
                  "show 00112233-4455-6677-8899-AABBCCDDEEFF\n"
                  "select nonsense\n"
                  "select 00112233-4455-6677-8899-AABBCCDDEEFF\n"
                  "event\n"
                  "event storm\n"
                  "answer\n"
                  "undo now\n"
                  "redo\n"
                  "save a b\n"
                  "   \n"
                  "# a comment\n"
                  "list"); // no newline at the end: still run
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string& out = r.out;
    EXPECT_TRUE(Has(out, "korvel-host: no add-on modules") || Has(out, "0 add-on modules loaded"));
    EXPECT_TRUE(Has(out, "unknown command \"bogus\"; type help for the list"));
    EXPECT_TRUE(Has(out, "no menus registered"));
    EXPECT_TRUE(Has(out, "usage: menu <id> [item]"));
    EXPECT_TRUE(Has(out, "menu: 0x81060065 APIERR_BADID"));
    EXPECT_TRUE(Has(out, "list: \"tower\" is neither an element type nor an attribute kind"));
    EXPECT_TRUE(Has(out, "usage: show <guid>"));
    EXPECT_TRUE(Has(out, "show: no element 00112233-4455-6677-8899-AABBCCDDEEFF"));
    EXPECT_TRUE(Has(out, "select: \"nonsense\" is not a guid"));
    EXPECT_TRUE(Has(out, "select: 0x81060065 APIERR_BADID"));
    // Only the start of the list of event names is matched, so names added at its end do not break
    // the test.
    EXPECT_TRUE(Has(out, "usage: event <name>   where name is one of: new new-reset open"));
    EXPECT_TRUE(Has(out, "usage: answer <text>"));
    EXPECT_TRUE(Has(out, "usage: undo"));
    EXPECT_TRUE(Has(out, "redo: nothing to redo"));
    EXPECT_TRUE(Has(out, "usage: save [path]"));
    // This count comes from the final "list", which has no newline after it, and so proves that
    // the last line was run too.
    EXPECT_TRUE(Has(out, "element wall: 10"));
    EXPECT_TRUE(Has(out, "korvel-host: bye"));
}

TEST_F(ConsoleTest, WithoutATerminalItStartsAndEnds)
{
    // Without --console the host looks for a terminal on its standard input. It finds none here,
    // so it starts, says so and ends, and the menu command waiting in the input is never run.
    auto r = Host({}, "menu 32500\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "korvel-host: host version 28"));
    EXPECT_TRUE(Has(r.out, "host: project opened: "));
    // No project was named, so this is the sample house that the host opens by default.
    EXPECT_TRUE(Has(r.out, "sample-house.kvproject (29 elements)"));
    EXPECT_TRUE(Has(r.out, "no terminal on standard input"));
    EXPECT_FALSE(Has(r.out, "menu selected"));
    EXPECT_TRUE(Has(r.out, "korvel-host: bye"));
}

TEST_F(ConsoleTest, ABrokenProjectFileEndsWithItsName)
{
    const std::string bad = root_ / "bad.json";
    // The format and version are valid, so the file is refused only for its element type, and the
    // message has to name both the file and the place inside it.
    kvtest::WriteFile(bad,
                      "{\"format\": \"korvel-host-project\", \"version\": 1, \"elements\": [{\"type\": \"tower\"}]}");
    auto r = Host({"--no-addons", "--project", bad}, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Has(r.out, bad + ": .elements[0].type: unknown element type \"tower\"")) << r.out;
    // An unacceptable argument is a usage error and ends with 2, whereas a project that cannot be
    // read ends with 1.
    auto usage = Host({"--host-version", "40"}, "");
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(Has(usage.out, "usage: korvel-host"));
}

TEST_F(ConsoleTest, AClosedStandardInputEndsTheConsole)
{
    // Standard input not even open: the console must end as at the end of input.
    const std::string output = root_ / "out.txt";
    // Spawns the host directly because the child has to start with descriptor 0 closed, which is a
    // different case from the empty input that Host can give.
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    // The actions run in the child in the order in which they are added. Descriptor 2 is copied
    // from 1 only after 1 has been opened on the file; the other way round, the error output would
    // go to the test's own output.
    posix_spawn_file_actions_addclose(&actions, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = kvtest::BinPath("korvel-host");
    std::vector<std::string> args = {program, "--no-addons", "--console"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change or go away before the
    // spawn. The list has to end with a null pointer.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so 0 is the success value. The program is given
    // by its full path and is not searched for in PATH.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waiting for the end comes before reading the file, as the output is complete only then.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status means something only after a normal exit, so a host ended by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string out = kvtest::ReadFile(output);
    EXPECT_TRUE(Has(out, "host: project opened: ")) << out;
    EXPECT_TRUE(Has(out, "korvel-host: bye")) << out;
}

namespace {

// korvel-host with XDG_RUNTIME_DIR in a folder of the test: its console
// socket is found there, lines are said on it as the browser host program
// says them, and the console's "browser" shows the last good one.
const char* const kHandOffScript = R"PY(
import json, os, socket, stat, sys
from host_console import Console
host, runtime = sys.argv[1:3]
def say(path, data):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect(path)
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
        s.recv(1)  # the host closes its end once it has read the line
c = Console(host, [], env={"XDG_RUNTIME_DIR": runtime})
c.run("modules")  # past the lines of the start
def browser():
    return [l for l in c.run("browser") if not l.startswith("host: ")]
shown = {"before": browser()}
folders = sorted(os.listdir(runtime))
path = os.path.join(runtime, folders[0], "console") if folders else ""
mode = stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode) if folders else 0
for name, data in [("first", b"address http://127.0.0.1:24000/ token one\n"),
                   ("control", b"address http://127.0.0.1:24000/ token t\x01wo\n"),
                   ("empty", b""),
                   ("second", b"address http://127.0.0.1:24001/ token three\r\nmore\n"),
                   ("unended", b"address http://127.0.0.1:24002/ token four")]:
    say(path, data)
    shown[name] = browser()
c.quit()
said = [l for l in c.lines if l.startswith("host: browser hand-off: ")]
print(json.dumps({"folders": folders, "mode": mode, "shown": shown, "said": said, "left": os.listdir(runtime),
                  "code": c.returncode}))
)PY";

} // namespace

// The script holds one whole session with the host and prints a single JSON object, which is then
// checked here. After each thing it says on the socket it waits until the host closes its end, and
// only then asks "browser"; without that wait the answer could still be the one from before.
TEST_F(ConsoleTest, TheBrowserCommandShowsTheLastLineSaidOnTheConsoleSocket)
{
    // Without python3 the test is skipped rather than failed.
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // A runtime folder of the test's own, so the one entry that the script finds in it must be the
    // host's.
    kvtest::TempDir runtime;
    kvtest::ProcessResult r = hosttest::ConsoleScript(kHandOffScript, {runtime.path()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Json::Value out = kvtest::ParseJson(r.out);
    ASSERT_EQ(out["folders"].size(), 1u) << r.out;
    EXPECT_EQ(out["folders"][0].asString().rfind("korvel-host-", 0), 0u) << r.out;
    // The number is octal: only the owner may enter the folder that holds the socket. JSON carries
    // the same value in decimal, 448.
    EXPECT_EQ(out["mode"].asInt(), 0700);
    // A line with a control character and a connection without any data leave the earlier line
    // standing. From the two lines sent as "second" only the first is taken, without its carriage
    // return, and a line with no newline counts once the sender has finished.
    const std::pair<const char*, const char*> shown[] = {
        {"before", "the add-ons have handed nothing to the browser host program yet"},
        {"first", "address http://127.0.0.1:24000/ token one"},
        {"control", "address http://127.0.0.1:24000/ token one"},
        {"empty", "address http://127.0.0.1:24000/ token one"},
        {"second", "address http://127.0.0.1:24001/ token three"},
        {"unended", "address http://127.0.0.1:24002/ token four"},
    };
    for (const auto& [name, line] : shown) {
        // The script has already dropped the lines that start with "host: ", so exactly one line,
        // the answer itself, must remain.
        ASSERT_EQ(out["shown"][name].size(), 1u) << name << "\n" << r.out;
        EXPECT_EQ(out["shown"][name][0].asString(), line) << name;
    }
    // The host's transcript says each line taken.
    ASSERT_EQ(out["said"].size(), 3u) << r.out;
    EXPECT_EQ(out["said"][2].asString(), "host: browser hand-off: address http://127.0.0.1:24002/ token four");
    // The socket and its folder are gone once the host has ended.
    EXPECT_EQ(out["left"].size(), 0u) << r.out;
    EXPECT_EQ(out["code"].asInt(), 0);
}
