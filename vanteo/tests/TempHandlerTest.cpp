// The route "temp/(path*)" on a local server, asked by curl, on files that
// python3 makes (and whose times it knows); ranges checked with dd and cmp.
#include "TempHandler.h"
#include "Network/ServerTestSupport.h"
#include "Utils/CUtils.h"
#include "host/api/HostControl.h"
#include "support/Json.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvhost;

namespace {

// An answer keeps code 0 when curl printed no status, so a failed transfer can't be mistaken for
// an HTTP reply. With an output file the bytes are in that file and body stays empty.
struct Answer
{
    int code = 0;
    std::string body;
};

// Each test gets its own server and handler and asks them through Get, on files put in place by
// Make. The served root and work_ are two separate folders: work_ takes the downloads and the
// files that no request may reach.
class Temp : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        // A skip here leaves SetUp early, but googletest still runs TearDown, which must therefore
        // cope with a null handler_ and a server that was never started.
        if (!kvtest::HaveProgram("curl") || !kvtest::HaveProgram("python3"))
            GTEST_SKIP() << "curl or python3 is not installed";
        control::Reset();
        control::BindMainThread();
        // The handler needs the server to exist, and the root folder below is asked of the
        // handler, so this order is fixed.
        handler_ = std::make_unique<vanteo::TempHandler>(server_);
        port_ = servertest::StartLocal(server_);
        // A fatal failure in SetUp keeps the test body from running, so no test sends requests to
        // port -1.
        ASSERT_GT(port_, 0);
        root_dir_ = CUtils::WstringToStringUTF8(handler_->GetRootFolder());
    }
    void TearDown() override
    {
        // The server stops before the handler goes, so that no request can still be running in a
        // destroyed handler.
        server_.StopServer();
        handler_.reset();
        // The violations have to be read before Reset. EXPECT rather than ASSERT lets the clean-up
        // below run even when this check fails.
        EXPECT_TRUE(control::Violations().empty()) << "no host call from a worker";
        control::Reset();
        kvtest::RootedTest::TearDown();
    }
    // A GET of the route; the path is sent as written (curl --path-as-is).
    Answer Get(const std::string& pathAndQuery, const std::string& out = std::string())
    {
        // curl appends a line feed and the status after the body, so one output stream carries
        // both: a body "null" arrives as "null", a line feed and "200".
        std::vector<std::string> args = {"--path-as-is", "-w", "\n%{http_code}"};
        if (!out.empty())
            args = {"--path-as-is", "-o", out, "-w", "\n%{http_code}"};
        args.push_back(servertest::Url(port_, "/temp/" + pathAndQuery));
        const kvtest::ProcessResult r = servertest::Curl(args);
        Answer a;
        // The last line feed is the one curl added, so a body that itself contains or ends with
        // line feeds is kept whole.
        const size_t cut = r.out.find_last_of('\n');
        a.body = cut == std::string::npos ? std::string() : r.out.substr(0, cut);
        a.code = std::atoi(r.out.substr(cut == std::string::npos ? 0 : cut + 1).c_str());
        return a;
    }
    // python3 makes the files: name -> size, each with mtime 1600000000.
    void Make(const std::string& folder, const std::vector<std::pair<std::string, long>>& files)
    {
        // The files travel as one argument, for example "a.bin=5;sub/inner.bin=7;". The script
        // skips the empty item after the last semicolon. Names must not contain "=" or ";".
        std::string list;
        for (const auto& f : files)
            list += f.first + "=" + std::to_string(f.second) + ";";
        // Random content makes a range that is shifted by even one byte show up in a comparison.
        // Missing parent folders are made on the way, and the time is set after the file is closed
        // because writing would change it.
        const kvtest::ProcessResult r = servertest::Python(R"PY(
import os, sys
folder = sys.argv[1]
for item in sys.argv[2].split(";"):
    if not item: continue
    name, size = item.split("=")
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f: f.write(os.urandom(int(size)))
    os.utime(path, (1600000000, 1600000000))
)PY",
                                                           {folder, list});
        // In a helper ASSERT leaves only the helper: the calling test is marked as failed but runs
        // on.
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // A body that is not a JSON object gives an empty string, so the callers' search for a message
    // fails as a normal expectation.
    static std::string Exception(const Answer& a)
    {
        const Json::Value v = kvtest::ParseJson(a.body);
        return v.isObject() ? v["exception"].asString() : std::string();
    }
    // Members are destroyed in reverse order, so handler_ would go before the server_ it was built
    // on even without the reset in TearDown.
    servertest::TestServer server_;
    std::unique_ptr<vanteo::TempHandler> handler_;
    int port_ = -1;
    // UTF-8, and used without a trailing slash: tests append "/name" for an entry inside and plain
    // "2" for a sibling folder.
    std::string root_dir_;
    kvtest::TempDir work_;
};

} // namespace

// The two dot entries differ in kind: the file ".dot" must be listed, the folder ".hidden" must
// not.
TEST_F(Temp, ListingsAndInfoGiveNamesSizesAndBothKindsOfTime)
{
    Make(root_dir_, {{"a.bin", 5}, {"sub/inner.bin", 7}, {".dot", 1}, {".hidden/x", 1}});
    // python3 reads the same entries through os.stat.
    const kvtest::ProcessResult stat = servertest::Python(R"PY(
import json, os, sys
root = sys.argv[1]
out = {}
for name in os.listdir(root):
    st = os.stat(os.path.join(root, name))
    out[name] = {"size": st.st_size, "modified": int((st.st_mtime + 11644473600) * 1000), "mtime": int(st.st_mtime)}
print(json.dumps(out))
)PY",
                                                          {root_dir_});
    const Json::Value expected = kvtest::ParseJson(stat.out);
    const Answer list = Get("");
    ASSERT_EQ(list.code, 200) << list.body;
    const Json::Value entries = kvtest::ParseJson(list.body);
    ASSERT_TRUE(entries.isArray()) << list.body;
    std::set<std::string> names;
    for (const Json::Value& e : entries) {
        const std::string name = e["name"].asString();
        names.insert(name);
        EXPECT_EQ(e["type"].asString(), name == "sub" ? "dir" : "file");
        // Only files are compared here; for the folder the name and the type are enough.
        if (name != "sub") {
            EXPECT_EQ(e["size"].asInt64(), expected[name]["size"].asInt64());
            EXPECT_EQ(e["modified"].asInt64(), expected[name]["modified"].asInt64()) << name;
        }
    }
    // A set makes the check independent of the order in which the folder is read.
    EXPECT_EQ(names, (std::set<std::string>{"a.bin", "sub", ".dot"})) << "a folder starting with . is left out";

    const Answer info = Get("a.bin?type=info");
    ASSERT_EQ(info.code, 200) << info.body;
    const Json::Value one = kvtest::ParseJson(info.body);
    EXPECT_EQ(one["name"].asString(), "a.bin");
    EXPECT_EQ(one["type"].asString(), "file");
    EXPECT_EQ(one["size"].asInt64(), 5);
    EXPECT_EQ(one["modified"].asInt64(), 1600000000) << "seconds since 1970 here";
    EXPECT_EQ(kvtest::ParseJson(Get("a.bin").body), one) << "no type is info";

    const Answer inner = Get("sub");
    // The folder has a single entry, so index 0 doesn't depend on the listing order.
    EXPECT_EQ(kvtest::ParseJson(inner.body)[0]["name"].asString(), "inner.bin");
    mkdir((root_dir_ + "/empty").c_str(), 0755);
    const Answer empty = Get("empty");
    EXPECT_EQ(empty.code, 200);
    // An empty folder gives the JSON value null and not "[]", so a client has to accept both
    // forms.
    EXPECT_EQ(empty.body, "null");

    const Answer odd = Get("a.bin?type=list");
    EXPECT_EQ(odd.code, 500);
    EXPECT_NE(Exception(odd).find("Unknown action type: list"), std::string::npos) << odd.body;
    const Answer missing = Get("nothing.bin?type=info");
    EXPECT_EQ(missing.code, 500);
    // A missing "error" member would read as 0, so this also proves that the member is there.
    EXPECT_NE(kvtest::ParseJson(missing.body)["error"].asInt(), 0) << "the runtime's error number";
}

TEST_F(Temp, RangesMatchDdAndCmp)
{
    if (!kvtest::HaveProgram("dd") || !kvtest::HaveProgram("cmp"))
        GTEST_SKIP() << "dd or cmp is not installed";
    // 300001 bytes are four blocks of 65536 and a rest of 37857, so whole blocks alone can't
    // deliver the file.
    Make(root_dir_, {{"data.bin", 300001}});
    const std::string file = root_dir_ + "/data.bin";
    struct Case
    {
        std::string query;
        long skip, count; // what dd cuts; count -1: to the end
    };
    // The mixed spellings show that the type ignores case. The third range starts 7 bytes before
    // 65536 and ends at 131059, so it crosses a block edge without touching one at either end.
    // Offset 299990 without a size leaves the last 11 bytes.
    const std::vector<Case> cases = {
        {"type=get", 0, -1},
        {"type=GET&offset=1000&size=70000", 1000, 70000},
        {"type=Get&offset=65529&size=65530", 65529, 65530},
        {"type=get&offset=299990", 299990, -1},
        {"type=get&size=10", 0, 10},
        {"type=get&size=0", 0, 0},
        {"type=get&offset=400000", 400000, 0}, // past the end: an empty body
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const std::string got = work_ / "got.bin", want = work_ / "want.bin";
        const Answer a = Get("data.bin?" + c.query, got);
        EXPECT_EQ(a.code, 200);
        // The two iflag values make dd read skip and count as bytes; without them they would be
        // numbers of 65536-byte blocks.
        std::vector<std::string> dd = {"dd",
                                       "if=" + file,
                                       "of=" + want,
                                       "bs=65536",
                                       "iflag=skip_bytes,count_bytes",
                                       "skip=" + std::to_string(c.skip),
                                       "status=none"};
        // A count of 0 must be passed on, as it gives an empty file; leaving count out means
        // copying to the end.
        if (c.count >= 0)
            dd.push_back("count=" + std::to_string(c.count));
        ASSERT_EQ(kvtest::Run(dd).exitCode, 0);
        // cmp returns 0 only when content and length both agree, so a body that is too short or
        // too long fails as well.
        EXPECT_EQ(kvtest::Run({"cmp", got, want}).exitCode, 0);
    }
    // A negative range sends nothing.
    for (const char* bad : {"type=get&offset=-1", "type=get&size=-5"}) {
        const std::string got = work_ / "bad.bin";
        const Answer a = Get(std::string("data.bin?") + bad, got);
        EXPECT_EQ(a.code, 500) << bad;
        const std::string body = kvtest::ReadFile(got);
        // Calling front() on an empty string is undefined, so this check has to stop the test
        // first.
        ASSERT_FALSE(body.empty());
        EXPECT_EQ(body.front(), '{') << "the error alone, no file bytes";
        EXPECT_NE(body.find("Invalid range parameter"), std::string::npos);
    }
}

TEST_F(Temp, DeletionRemovesFilesAndFoldersButNeverFollowsALinkOrTakesTheRoot)
{
    Make(root_dir_, {{"one.bin", 3}, {"box/two.bin", 3}});
    Make(work_.path(), {{"precious.bin", 11}});
    // The link lies inside the folder to be deleted and points out of the root, so a deletion that
    // followed it would destroy precious.bin.
    ASSERT_EQ(symlink((work_ / "precious.bin").c_str(), (root_dir_ + "/box/link").c_str()), 0);

    Answer a = Get("one.bin?type=delete");
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(kvtest::ParseJson(a.body)["result"].asString(), "ok");
    EXPECT_FALSE(kvtest::FileExists(root_dir_ + "/one.bin"));
    // Deleting the same file again is an error and not a quiet success.
    a = Get("one.bin?type=delete");
    EXPECT_EQ(a.code, 500);
    EXPECT_NE(Exception(a).find("Failed to delete file"), std::string::npos);

    a = Get("box?type=Delete");
    EXPECT_EQ(a.code, 200) << a.body;
    EXPECT_FALSE(kvtest::FileExists(root_dir_ + "/box"));
    EXPECT_EQ(kvtest::ReadFile(work_ / "precious.bin").size(), 11u) << "the link's target survives";

    Make(root_dir_, {{"kept.bin", 1}});
    // Both paths name the root itself, once as the empty path and once by going into "sub" and
    // back.
    for (const std::string& root : {std::string("?type=delete"), std::string("sub/..?type=delete")}) {
        // "sub" must exist for the second path to resolve. The result is ignored because in the
        // second round the folder is normally still there.
        mkdir((root_dir_ + "/sub").c_str(), 0755);
        a = Get(root);
        EXPECT_EQ(a.code, 500) << root;
        EXPECT_NE(Exception(a).find("Failed to delete directory"), std::string::npos) << a.body;
        EXPECT_TRUE(kvtest::FileExists(root_dir_ + "/kept.bin")) << "nothing removed";
    }
}

// The deletion may already have taken plain.bin; what counts is that the answer is 500 as long as
// the folder exists.
TEST_F(Temp, AFolderThatStaysIsNotReportedAsDeleted)
{
    // Entries named with a leading full stop are left by the recursive
    // deletion, so the folder itself cannot go.
    Make(root_dir_, {{"kept/.lock", 2}, {"kept/plain.bin", 2}});
    const Answer a = Get("kept?type=delete");
    EXPECT_EQ(a.code, 500) << a.body;
    EXPECT_NE(Exception(a).find("Failed to delete directory"), std::string::npos) << a.body;
    EXPECT_TRUE(kvtest::FileExists(root_dir_ + "/kept"));
}

TEST_F(Temp, PathsOutsideTheRootAreRefused)
{
    Make(root_dir_, {{"b/file.bin", 4}, {"a/x.bin", 1}});
    // Its name begins with the root's full name, so a check that compares only the leading text,
    // without a separator, would let it through.
    const std::string sibling = root_dir_ + "2";
    Make(sibling, {{"secret.bin", 9}});
    Make(work_.path(), {{"outside/secret.bin", 9}});
    ASSERT_EQ(symlink((work_ / "outside").c_str(), (root_dir_ + "/out").c_str()), 0);
    const char* const refused[] = {
        "../x",
        "a/../../x",
        "..%5Cx",          // ..\x
        "%2Fetc%2Fpasswd", // an absolute path
        "C:%5Cwindows",
        "../temp2/secret.bin", // a sibling whose name starts like the root
        "out/secret.bin",      // a link out of the root
        "out",
    };
    // Eight paths with three types make 24 requests. No type means info, so reading, sending and
    // deleting must all refuse before they touch the entry.
    for (const char* path : refused) {
        for (const char* type : {"", "?type=get", "?type=delete"}) {
            const Answer a = Get(std::string(path) + type);
            EXPECT_EQ(a.code, 500) << path << type;
            EXPECT_NE(Exception(a).find("Invalid path parameter"), std::string::npos) << path << type << a.body;
        }
    }
    EXPECT_TRUE(kvtest::FileExists(sibling + "/secret.bin"));
    EXPECT_TRUE(kvtest::FileExists(work_ / "outside/secret.bin"));

    // ".." by itself is not forbidden: what counts is where the resolved path ends, here still
    // inside the root.
    const Answer inside = Get("a/../b/file.bin?type=info");
    EXPECT_EQ(inside.code, 200) << inside.body;
    EXPECT_EQ(kvtest::ParseJson(inside.body)["size"].asInt64(), 4);

    // Registered under another route the handler refuses the local part.
    server_.RegisterRequestHandler(*handler_, L"other/(path*)", 0);
    const kvtest::ProcessResult r =
        servertest::Curl({"-o", "/dev/null", "-w", "%{http_code}", servertest::Url(port_, "/other/b")});
    EXPECT_EQ(r.out, "400");
}

TEST_F(Temp, AGigabyteFileComesBackWholeInFourRanges)
{
    if (!kvtest::HaveProgram("sha256sum"))
        GTEST_SKIP() << "sha256sum is not installed";
    const long long size = 1LL << 30;
    const std::string file = root_dir_ + "/big.bin";
    // Sparse, with random blocks where the ranges meet.
    const kvtest::ProcessResult made = servertest::Python(R"PY(
import os, sys
path, size = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as f:
    f.truncate(size)
    for at in (0, size // 4 - 4096, size // 2 + 3, size - 65536):
        f.seek(at); f.write(os.urandom(65536 if at + 65536 <= size else size - at))
)PY",
                                                          {file, std::to_string(size)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string joined;
    const long long quarter = size / 4;
    std::vector<std::string> parts;
    for (int i = 0; i < 4; ++i) {
        const std::string part = work_ / ("part" + std::to_string(i));
        // Each range is 268435456 bytes long. The last one takes what is left, so the four cover
        // the file even if the size were not a multiple of four.
        const Answer a = Get("big.bin?type=get&offset=" + std::to_string(i * quarter) +
                                 "&size=" + std::to_string(i == 3 ? size - 3 * quarter : quarter),
                             part);
        ASSERT_EQ(a.code, 200);
        parts.push_back(part);
    }
    // Hashing the parts in order gives the sum of the joined file without storing it a second
    // time; reading 1 MiB at a time keeps memory use small.
    const kvtest::ProcessResult sums = servertest::Python(R"PY(
import hashlib, subprocess, sys
h = hashlib.sha256()
for p in sys.argv[2:]:
    with open(p, "rb") as f:
        while True:
            b = f.read(1 << 20)
            if not b: break
            h.update(b)
whole = subprocess.run(["sha256sum", sys.argv[1]], capture_output=True, text=True).stdout.split()[0]
print(h.hexdigest() == whole)
)PY",
                                                          {file, parts[0], parts[1], parts[2], parts[3]});
    EXPECT_EQ(kvtest::TrimNewlines(sums.out), "True") << sums.err;
    // The parts take up a gigabyte together, so they are removed at once.
    for (const std::string& p : parts)
        unlink(p.c_str());
}
