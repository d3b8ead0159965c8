// The file routes of the core test add-on in the stand-in host, fed by curl
// and a python3 http.server peer with packages made by python3 zipfile.
#include "Addon/CoreAddonInHost.h"

#include "Foundation/LocalizationManager.h"
#include "Network/SocketTestPeer.h"
#include "Utils/CUtils.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const char* const kWalls = R"([{"name":"Package wall A","begin":[0,20],"end":[5,20],"height":2.5,"thickness":0.3},)"
                           R"({"name":"Package wall B","begin":[5,20],"end":[5,25],"height":2.5,"thickness":0.3}])";

// Makes a ZIP with python3 zipfile: members given as name=text pairs.
void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members)
{
    std::vector<std::string> argv = {"python3", "-c",
                                     "import sys, zipfile\n"
                                     "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                     "a = sys.argv[2:]\n"
                                     "for i in range(0, len(a), 2): z.writestr(a[i], a[i + 1])\n"
                                     "z.close()\n",
                                     path};
    for (const auto& m : members) {
        argv.push_back(m.first);
        argv.push_back(m.second);
    }
    ASSERT_EQ(kvtest::Run(argv).exitCode, 0);
}

class PackagePeer
{
public:
    explicit PackagePeer(const std::string& folder)
        : peer_({"python3", std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Addon/peers/package_server.py",
                 folder})
    {
        port_ = peer_.ReadyPort();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int port() const { return port_; }

private:
    kvtest::Peer peer_;
    int port_ = 0;
};

std::vector<std::string> ExtFolders()
{
    std::vector<std::string> out;
    const std::string temp = CUtils::WstringToStringUTF8(CUtils::GetTempPathKV());
    for (const auto& e : fs::directory_iterator(temp))
        if (e.is_directory() && e.path().filename().string().rfind("ext_", 0) == 0)
            out.push_back(e.path().string());
    return out;
}

// Files anywhere in the temporary folder (this process's lock file aside).
std::vector<std::string> TempEntries()
{
    std::vector<std::string> out;
    const std::string temp = CUtils::WstringToStringUTF8(CUtils::GetTempPathKV());
    const std::string lock = "process-" + std::to_string(getpid()) + ".lock";
    for (const auto& e : fs::recursive_directory_iterator(temp))
        if (!e.is_directory() && e.path().filename() != lock)
            out.push_back(fs::relative(e.path(), temp).string());
    return out;
}

// Member names of an archive as `unzip -l` lists them.
std::vector<std::string> UnzipListing(const std::string& archive)
{
    const kvtest::ProcessResult r = kvtest::Run({"sh", "-c", "unzip -Z1 \"$1\" | grep -v '/$' | sort", "sh", archive});
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

class FileRoutesTest : public coretest::CoreAddonInHost
{
protected:
    void SetUp() override
    {
        CoreAddonInHost::SetUp();
        if (HasFatalFailure())
            return;
        MakeZip(served_ / "pkg.zip", {{"walls.json", kWalls}, {"docs/readme.txt", "two walls"}});
        peer_ = std::make_unique<PackagePeer>(served_.path());
        ASSERT_GT(peer_->port(), 0);
    }
    void TearDown() override
    {
        peer_.reset();
        CoreAddonInHost::TearDown();
    }

    coretest::Answer Run(std::vector<std::string> args)
    {
        std::vector<std::string> full = {"-s", "-i", "-H", "X-Korvel-Access-Token: " + token_};
        full.insert(full.end(), args.begin(), args.end());
        kvtest::ProcessResult r;
        WhilePumping([&] { r = servertest::Curl(full); });
        coretest::Answer a;
        const size_t end = r.out.find("\r\n\r\n");
        a.head = r.out.substr(0, end);
        a.body = end == std::string::npos ? std::string() : r.out.substr(end + 4);
        std::smatch m;
        const std::string statusLine = a.head.substr(0, a.head.find("\r\n"));
        if (std::regex_match(statusLine, m, std::regex("HTTP/1\\.1 ([0-9]{3}) ?(.*)")))
            a.status = std::stoi(m[1]);
        return a;
    }

    size_t Walls() const { return WallIds().size(); }

    // Boxes shown so far, forgotten afterwards (the fixture wants none left).
    std::vector<kvos::ui::BoxRecord> TakeBoxes()
    {
        auto r = kvos::ui::Records();
        kvos::ui::ResetScript();
        return r;
    }

    kvtest::TempDir served_;
    std::unique_ptr<PackagePeer> peer_;
};

TEST_F(FileRoutesTest, DownloadByGetUnpacksIntoAFreshFolderAndCreatesTheWallsInOneStep)
{
    const size_t walls = Walls();
    const auto a = Run({Url(port_, "/download?url=" + peer_->Url("/pkg.zip"))});
    EXPECT_EQ(a.status, 202) << a.head << a.body;
    EXPECT_NE(a.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << a.head;
    EXPECT_EQ(a.body, "files: docs/readme.txt walls.json\nwalls: 2");
    EXPECT_EQ(Walls(), walls + 2);
    EXPECT_EQ(NewSteps(), 1u);
    // The walk saw every member of the archive, as unzip lists them.
    std::string members = "files:";
    for (const std::string& m : UnzipListing(served_ / "pkg.zip"))
        members += " " + m;
    EXPECT_EQ(a.body.substr(0, a.body.find('\n')), members);
    // The downloaded archive and what was unpacked from it are gone.
    EXPECT_EQ(ExtFolders().size(), 0u);
    EXPECT_EQ(TempEntries(), std::vector<std::string>{}) << "left in the temporary folder";
    // An accepted package leaves no box; the progress window came and went.
    for (const auto& box : TakeBoxes())
        EXPECT_NE(box.kind, kvos::ui::BoxKind::Message) << box.text;

    // A second package gets a folder of its own, gone as well.
    EXPECT_EQ(Run({Url(port_, "/download?url=" + peer_->Url("/pkg.zip"))}).status, 202);
    EXPECT_EQ(TempEntries(), std::vector<std::string>{});
    EXPECT_EQ(NewSteps(), 2u);
}

TEST_F(FileRoutesTest, DownloadByPostFormAndMultipart)
{
    const size_t walls = Walls();
    auto a = Run({"--data-urlencode", "url=" + peer_->Url("/pkg.zip"), Url(port_, "/download")});
    EXPECT_EQ(a.status, 202) << a.body;
    a = Run({"-F", "url=" + peer_->Url("/pkg.zip"), "-F", "method=POST", "-F", "content-type=text/plain", "-F",
             "post=p\xc3\xa9st", Url(port_, "/download")});
    EXPECT_EQ(a.status, 202) << a.body;
    EXPECT_EQ(Walls(), walls + 4);
    // The post text went to the peer in UTF-8 with the given type.
    EXPECT_EQ(kvtest::ReadFile(served_ / "last_post.txt"), "text/plain\np\xc3\xa9st");
}

TEST_F(FileRoutesTest, BadDownloadRequestsAreRefused)
{
    struct Case
    {
        std::vector<std::string> args;
        int status;
        std::string body;
    };
    const std::string pkg = peer_->Url("/pkg.zip");
    const std::vector<Case> cases = {
        {{Url(port_, "/download")}, 400, "Missing url parameter"},
        {{Url(port_, "/download?url=")}, 400, "Missing url parameter"},
        {{Url(port_, "/download?method=FOO&url=" + pkg)}, 400, "Failed to set desired method"},
        {{"-X", "PUT", Url(port_, "/download?url=" + pkg)}, 400, "Invalid request type"},
        {{"-H", "Content-Type: application/json", "--data-binary", "{\"url\":\"x\"}", Url(port_, "/download")},
         400,
         "Failed to decode POST parameters"},
        {{Url(port_, "/download?url=http://127.0.0.1:1/exportrrffile")}, 200, "OK"},
    };
    const size_t walls = Walls();
    for (const Case& c : cases) {
        const auto a = Run(c.args);
        EXPECT_EQ(a.status, c.status) << c.args.back();
        EXPECT_EQ(a.body, c.body) << c.args.back();
        EXPECT_NE(a.head.find("text/html; charset=utf-8"), std::string::npos) << c.args.back();
    }
    EXPECT_EQ(Walls(), walls);
    EXPECT_TRUE(ExtFolders().empty());
}

TEST_F(FileRoutesTest, ARequestWhileOneRunsIsRefusedAtOnce)
{
    std::vector<std::string> slow = {"-s", "-i", "-H", "X-Korvel-Access-Token: " + token_,
                                     Url(port_, "/download?url=" + peer_->Url("/slow/pkg.zip"))};
    kvtest::ProcessResult first, second;
    WhilePumping([&] {
        std::thread t([&] { first = servertest::Curl(slow); });
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        second = servertest::Curl({"-s", "-i", "-H", "X-Korvel-Access-Token: " + token_, Url(port_, "/process-file"),
                                   "--data-binary", "/nonexistent"});
        t.join();
    });
    EXPECT_NE(first.out.find("HTTP/1.1 202"), std::string::npos) << first.out;
    EXPECT_NE(second.out.find("HTTP/1.1 400"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find(LocalizationManager::Get(LocalizedStringCode::STR_DOWNLOAD_ALREADY_IN_PROGRESS)),
              std::string::npos);
}

TEST_F(FileRoutesTest, TheOperationHeaderOfTheRequestAndOfTheDownload)
{
    // A save asked by the downloaded file's response: the dialog proposes its name.
    const std::string target = served_ / "chosen.zip";
    kvos::ui::QueueAnswer(target);
    auto a = Run({Url(port_, "/download?url=" + peer_->Url("/save/pkg.zip"))});
    EXPECT_EQ(a.status, 202) << a.body;
    EXPECT_EQ(a.body, "");
    EXPECT_EQ(kvtest::ReadFile(target), kvtest::ReadFile(served_ / "pkg.zip"));
    auto boxes = TakeBoxes();
    bool sawSave = false;
    for (const auto& b : boxes)
        if (b.kind == kvos::ui::BoxKind::SaveFile) {
            sawSave = true;
            EXPECT_EQ(b.answer, target);
        }
    EXPECT_TRUE(sawSave);
    EXPECT_TRUE(ExtFolders().empty());

    // SAVE in the request, cancelled: 202 and an empty report.
    kvos::ui::QueueAnswer(std::nullopt);
    a = Run({"-H", "X-Korvel-Operation: SAVE", "-H", "Content-Disposition: attachment; filename=\"plan.pdf\"",
             "--data-binary", "%PDF-1.4", Url(port_, "/process")});
    EXPECT_EQ(a.status, 202);
    EXPECT_EQ(a.body, "");
    boxes = TakeBoxes();
    ASSERT_FALSE(boxes.empty());
    bool proposed = false;
    for (const auto& b : boxes)
        if (b.kind == kvos::ui::BoxKind::SaveFile)
            proposed = b.saveFile.fileName == "plan.pdf";
    EXPECT_TRUE(proposed);

    // An unknown value in the request: the server's own 500.
    a = Run({"-H", "X-Korvel-Operation: frob", Url(port_, "/download?url=" + peer_->Url("/pkg.zip"))});
    EXPECT_EQ(a.status, 500);
    // The same value in the download's response: 500 naming it.
    a = Run({Url(port_, "/download?url=" + peer_->Url("/frob/pkg.zip"))});
    EXPECT_EQ(a.status, 500);
    EXPECT_NE(a.body.find("Unsupported operation: frob"), std::string::npos) << a.body;
    TakeBoxes();
}

TEST_F(FileRoutesTest, ProcessTakesTheBodyUnderAPlainName)
{
    const size_t walls = Walls();
    const std::string zip = kvtest::ReadFile(served_ / "pkg.zip");
    auto a =
        Run({"-H", "Content-Disposition: attachment; filename=\"../../x.zip\"", "-H", "Content-Type: application/zip",
             "--data-binary", "@" + (served_ / "pkg.zip"), Url(port_, "/process")});
    EXPECT_EQ(a.status, 202) << a.body;
    EXPECT_EQ(Walls(), walls + 2);
    // The name's folder part is dropped: nothing lands beside the temp folder.
    const fs::path temp = fs::path(CUtils::WstringToStringUTF8(CUtils::GetTempPathKV()));
    EXPECT_FALSE(fs::exists(temp.parent_path().parent_path() / "x.zip"));
    EXPECT_FALSE(fs::exists(temp.parent_path() / "x.zip"));

    // Any other file is copied into its folder and reported.
    a = Run({"-H", "Content-Disposition: attachment; filename=\"../../notes.txt\"", "--data-binary", "hello",
             Url(port_, "/process")});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "files: notes.txt");
    // Not accepted: the report is shown to the user.
    const auto boxes = TakeBoxes();
    bool alert = false;
    for (const auto& b : boxes)
        if (b.kind == kvos::ui::BoxKind::Message &&
            b.caption == LocalizationManager::Get(LocalizedStringCode::STR_OPERATION_RESULT))
            alert = b.text == "files: notes.txt";
    EXPECT_TRUE(alert);
}

TEST_F(FileRoutesTest, ProcessFileUnpacksOnlyTheExactZipExtensionAndKeepsTheLocalFile)
{
    const size_t walls = Walls();
    const std::string lower = served_ / "local.zip";
    const std::string upper = served_ / "LOCAL.ZIP";
    fs::copy_file(served_ / "pkg.zip", lower);
    fs::copy_file(served_ / "pkg.zip", upper);
    auto a = Run({"--data-binary", lower, Url(port_, "/process-file")});
    EXPECT_EQ(a.status, 202) << a.body;
    EXPECT_EQ(Walls(), walls + 2);
    EXPECT_TRUE(fs::exists(lower));
    a = Run({"--data-binary", upper, Url(port_, "/process-file")});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "files: LOCAL.ZIP");
    EXPECT_TRUE(fs::exists(upper));
    EXPECT_EQ(Walls(), walls + 2);
    EXPECT_EQ(NewSteps(), 1u);
    TakeBoxes();
}

TEST_F(FileRoutesTest, BrokenPackagesWriteNothingOutsideTheirFolder)
{
    const size_t walls = Walls();
    // A truncated archive.
    const std::string whole = kvtest::ReadFile(served_ / "pkg.zip");
    kvtest::WriteFile(served_ / "cut.zip", whole.substr(0, whole.size() / 2));
    auto a = Run({Url(port_, "/download?url=" + peer_->Url("/cut.zip"))});
    EXPECT_TRUE(a.status == 500 || a.status == 200) << a.status << a.body;
    if (a.status == 500) {
        EXPECT_NE(a.body.find("--failed unzip to: "), std::string::npos) << a.body;
    }
    EXPECT_EQ(Walls(), walls);

    // Members that climb out are skipped; the rest is processed.
    MakeZip(served_ / "climb.zip", {{"../../escaped.txt", "x"}, {"/abs.txt", "y"}, {"walls.json", kWalls}});
    a = Run({Url(port_, "/download?url=" + peer_->Url("/climb.zip"))});
    EXPECT_EQ(a.status, 202) << a.body;
    EXPECT_EQ(a.body, "files: walls.json\nwalls: 2");
    const fs::path temp = fs::path(CUtils::WstringToStringUTF8(CUtils::GetTempPathKV()));
    EXPECT_FALSE(fs::exists(temp / "escaped.txt"));
    EXPECT_FALSE(fs::exists(temp.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));

    // A package whose walls.json is no array: not accepted, no step.
    MakeZip(served_ / "bad.zip", {{"walls.json", "{\"no\":1}"}});
    const size_t steps = NewSteps();
    a = Run({Url(port_, "/download?url=" + peer_->Url("/disp/bad.zip"))});
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(NewSteps(), steps);
    // A peer that is not there.
    a = Run({Url(port_, "/download?url=http://127.0.0.1:1/pkg.zip")});
    EXPECT_EQ(a.status, 500);
    TakeBoxes();
}
