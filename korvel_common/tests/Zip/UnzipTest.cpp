#include "ZipTestHelpers.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

using namespace ziptest;

namespace {

class Unzip : public kvtest::RootedTest
{
protected:
    std::string Path(const std::string& name) { return root_ / name; }
};

} // namespace

TEST_F(Unzip, UnpacksFilesClearsOrKeepsTheTarget)
{
    const std::string archive = Path("p.zip");
    PythonZip(archive, {{"top.txt", "top"}, {"d/e/deep.txt", "deep"}, {"onlyfolder/", ""}}, "ZIP_DEFLATED");
    const std::string target = Path("out");
    CUtils::CreateDirectories(W(target), false);
    kvtest::WriteFile(target + "/old.txt", "old");
    kvtest::WriteFile(target + "/top.txt", "to be overwritten");

    ASSERT_TRUE(CUtils::UnzipFile(W(archive), W(target), false));
    EXPECT_EQ(kvtest::ReadFile(target + "/top.txt"), "top");
    EXPECT_EQ(kvtest::ReadFile(target + "/d/e/deep.txt"), "deep");
    EXPECT_TRUE(kvtest::FileExists(target + "/old.txt"));
    EXPECT_FALSE(CUtils::IsExistingDirectory(W(target + "/onlyfolder"))); // folder entries are not made

    ASSERT_TRUE(CUtils::UnzipFile(W(archive), W(target + "/"), true));
    EXPECT_FALSE(kvtest::FileExists(target + "/old.txt"));
    EXPECT_EQ(kvtest::ReadFile(target + "/top.txt"), "top");
}

TEST_F(Unzip, NotAnArchiveLeavesTheTargetAlone)
{
    const std::string archive = Path("no.zip");
    kvtest::WriteFile(archive, "plain text");
    const std::string target = Path("keep");
    CUtils::CreateDirectories(W(target), false);
    kvtest::WriteFile(target + "/x", "x");
    EXPECT_FALSE(CUtils::UnzipFile(W(archive), W(target), true));
    EXPECT_TRUE(kvtest::FileExists(target + "/x"));
    EXPECT_FALSE(CUtils::UnzipFile(W(archive), W(Path("never")), false));
    EXPECT_FALSE(CUtils::IsExistingDirectory(W(Path("never"))));
}

TEST_F(Unzip, MembersOutsideTheTargetAreSkipped)
{
    const std::string archive = Path("evil.zip");
    // Names that climb out, absolute names, drive letters (with either
    // separator), and a symbolic link member.
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ['../x', '..\\x', 'a/../../y', 'a\\..\\..\\z', '/abs', '\\abs2', 'C:\\x', 'C:/x2', 'ok.txt']:
        z.writestr(zipfile.ZipInfo(name), 'payload ' + name)
    link = zipfile.ZipInfo('link')
    link.create_system = 3
    link.external_attr = (0o120777 << 16)
    z.writestr(link, '../../outside')
)",
           {archive});
    const std::string target = Path("jail/inner");
    ASSERT_TRUE(CUtils::UnzipFile(W(archive), W(target), true));
    EXPECT_EQ(kvtest::ReadFile(target + "/ok.txt"), "payload ok.txt");
    for (const char* outside : {"jail/x", "x", "y", "z", "jail/y", "jail/z", "abs", "abs2"})
        EXPECT_FALSE(kvtest::FileExists(Path(outside))) << outside;
    EXPECT_FALSE(kvtest::FileExists("/abs"));
    // The link member becomes a plain file holding the link text.
    struct stat st;
    ASSERT_EQ(lstat((target + "/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A link already in the target does not carry a member elsewhere.
    const std::string second = Path("through.zip");
    PythonZip(second, {{"via/escaped.txt", "no"}});
    CUtils::CreateDirectories(W(Path("elsewhere")), false);
    ASSERT_EQ(symlink(Path("elsewhere").c_str(), (target + "/via").c_str()), 0);
    ASSERT_TRUE(CUtils::UnzipFile(W(second), W(target), false));
    EXPECT_FALSE(kvtest::FileExists(Path("elsewhere/escaped.txt")));
}

TEST_F(Unzip, LinksAtMemberPathsInFoldersThatExistAreReplaced)
{
    // A link where a member lands, in the target or a folder already in it,
    // is replaced by the member's file; where it pointed stays untouched.
    const std::string archive = Path("links.zip");
    PythonZip(archive, {{"top.txt", "top member"}, {"sub/file.txt", "sub member"}, {"fresh/new.txt", "new member"}});
    const std::string target = Path("t");
    CUtils::CreateDirectories(W(target + "/sub"), false);
    kvtest::WriteFile(Path("secret.txt"), "secret");
    for (const char* link : {"/top.txt", "/sub/file.txt"})
        ASSERT_EQ(symlink(Path("secret.txt").c_str(), (target + link).c_str()), 0) << link;
    ASSERT_TRUE(CUtils::UnzipFile(W(archive), W(target), false));
    struct Case
    {
        const char* name;
        const char* text;
    } cases[] = {{"/top.txt", "top member"}, {"/sub/file.txt", "sub member"}, {"/fresh/new.txt", "new member"}};
    for (const Case& c : cases) {
        struct stat st;
        ASSERT_EQ(lstat((target + c.name).c_str(), &st), 0) << c.name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        EXPECT_EQ(kvtest::ReadFile(target + c.name), c.text);
    }
    EXPECT_EQ(kvtest::ReadFile(Path("secret.txt")), "secret");
}

TEST_F(Unzip, LinksMadeInAFolderWhileItIsUnpackedAreNeverWrittenThrough)
{
    // Another process puts links into a folder the unpack has just made,
    // ahead of the members still to come; none of them is followed.
    const std::string archive = Path("race.zip");
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(2000):
        z.writestr('fresh/m%04d.txt' % i, 'member %d' % i)
)",
           {archive});
    const std::string target = Path("t");
    const std::string secret = Path("secret.txt");
    kvtest::WriteFile(secret, "secret");
    std::atomic<bool> done{false};
    std::atomic<int> links{0};
    std::thread linker([&] {
        struct stat st;
        while (!done && ::stat((target + "/fresh").c_str(), &st) != 0)
            std::this_thread::yield();
        for (int i = 1999; i >= 0; --i) {
            char name[32];
            std::snprintf(name, sizeof(name), "/fresh/m%04d.txt", i);
            if (symlink(secret.c_str(), (target + name).c_str()) == 0)
                ++links;
        }
    });
    const bool unpacked = CUtils::UnzipFile(W(archive), W(target), false);
    done = true;
    linker.join();
    ASSERT_TRUE(unpacked);
    EXPECT_GT(links.load(), 0) << "no link came ahead of the unpack";
    EXPECT_EQ(kvtest::ReadFile(secret), "secret");
    for (int i : {0, 999, 1999}) {
        char name[32];
        std::snprintf(name, sizeof(name), "/fresh/m%04d.txt", i);
        struct stat st;
        ASSERT_EQ(lstat((target + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(kvtest::ReadFile(target + name), "member " + std::to_string(i));
    }
}

TEST_F(Unzip, DamagedMembersEndTheUnpackingWithFalse)
{
    const std::string archive = Path("bad.zip");
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('a.txt', 'aaaa')
    z.writestr('b.txt', 'bbbb')
data = bytearray(open(sys.argv[1], 'rb').read())
i = data.find(b'bbbb'); data[i] = ord('X')
open(sys.argv[1], 'wb').write(bytes(data))
)",
           {archive});
    const std::string target = Path("t");
    EXPECT_FALSE(CUtils::UnzipFile(W(archive), W(target), false));
    EXPECT_EQ(kvtest::ReadFile(target + "/a.txt"), "aaaa"); // what was written stays
    EXPECT_FALSE(kvtest::FileExists(target + "/b.txt"));    // what failed its check does not
}

TEST_F(Unzip, AMemberThatFailsItsCrcLeavesNoPartOfItself)
{
    // 100,000 bytes whose CRC in the directory is wrong: the first 64 KiB
    // used to stay behind.
    const std::string archive = Path("crc.zip");
    Python(R"(
import sys, zipfile, struct, random
random.seed(7)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('big.bin', bytes(random.getrandbits(8) for _ in range(100000)))
data = bytearray(open(sys.argv[1], 'rb').read())
for sig in (b'PK', b'PK'):
    at = data.find(sig)
    crc = 14 if sig == b'PK' else 16
    data[at + crc] ^= 0xFF
open(sys.argv[1], 'wb').write(bytes(data))
)",
           {archive});
    const std::string target = Path("t");
    CUtils::CreateDirectories(W(target), false);
    kvtest::WriteFile(target + "/big.bin", "an older file of the same name");
    EXPECT_FALSE(CUtils::UnzipFile(W(archive), W(target), false));
    EXPECT_FALSE(kvtest::FileExists(target + "/big.bin"));
}

TEST_F(Unzip, BackslashesInNamesAreFolders)
{
    const std::string archive = Path("win.zip");
    PythonZip(archive, {{"dir\\sub\\file.txt", "in a folder"}, {"dir/other.txt", "beside it"}});
    const std::string target = Path("t");
    ASSERT_TRUE(CUtils::UnzipFile(W(archive), W(target), false));
    EXPECT_EQ(kvtest::ReadFile(target + "/dir/sub/file.txt"), "in a folder");
    EXPECT_EQ(kvtest::ReadFile(target + "/dir/other.txt"), "beside it");
    EXPECT_EQ(kvtest::FolderEntries(target), std::vector<std::string>{"dir"});
    EXPECT_EQ(kvtest::FolderEntries(target + "/dir"), (std::vector<std::string>{"other.txt", "sub"}));
}

TEST_F(Unzip, AFolderThatCannotBeMadeIsReportedOncePerUnpack)
{
    const std::string archive = Path("many.zip");
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(2000):
        z.writestr('blocked/m%04d.txt' % i, str(i))
    z.writestr('free.txt', 'free')
)",
           {archive});
    const std::string target = Path("t");
    CUtils::CreateDirectories(W(target), false);
    kvtest::WriteFile(target + "/blocked", "a file where the folder would go");
    kvtest::LogCapture log;
    EXPECT_TRUE(CUtils::UnzipFile(W(archive), W(target), false));
    EXPECT_EQ(kvtest::ReadFile(target + "/free.txt"), "free");
    const std::vector<std::string> lines = kvtest::LogCapture::Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("failed to create target directory") != std::string::npos;
                            }),
              1)
        << lines.size() << " lines";
}

TEST_F(Unzip, ImageSizes)
{
    int width = 7;
    int height = 7;
    EXPECT_EQ(CUtils::GetImageSizeFromFile(W(Path("missing.png")), width, height), -1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    // A PNG header: signature, IHDR length and type, then the size.
    std::string png = "\x89PNG\r\n\x1a\n";
    png += std::string("\x00\x00\x00\x0dIHDR", 8);
    png += std::string("\x00\x00\x01\x2c\x00\x00\x00\xc8", 8);
    png += std::string(20, '\0');
    kvtest::WriteFile(Path("i.png"), png);
    EXPECT_EQ(CUtils::GetImageSizeFromFile(W(Path("i.png")), width, height), 0);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    kvtest::WriteFile(Path("i.PNG"), png);
    EXPECT_EQ(CUtils::GetImageSizeFromFile(W(Path("i.PNG")), width, height), -3);
    kvtest::WriteFile(Path("photo.png.bak"), png);
    EXPECT_EQ(CUtils::GetImageSizeFromFile(W(Path("photo.png.bak")), width, height), 0);
    kvtest::WriteFile(Path("short.png"), "\x89PNG");
    EXPECT_EQ(CUtils::GetPNGSize(W(Path("short.png")), width, height), -1);

    // The head of a baseline JPEG: start of image, a frame header of 3 x 2
    // pixels with one component, end of image.
    const std::string jpg = Path("i.jpg");
    kvtest::WriteFile(jpg, std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x02\x00\x03\x01\x01\x11\x00\xFF\xD9", 17));
    EXPECT_EQ(CUtils::GetImageSizeFromFile(W(jpg), width, height), 0);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);

    // Bytes that are no JPEG give no valid image.
    kvtest::WriteFile(Path("bad.jpg"), "not a jpeg at all");
    EXPECT_EQ(CUtils::GetJPGSize(W(Path("bad.jpg")), width, height), -2);
    EXPECT_EQ(width, 0);
    // A read error of libharu comes back as an exception of our own frame.
    CUtils::CreateDirectories(W(Path("folder.jpg")), false);
    EXPECT_THROW(CUtils::GetJPGSize(W(Path("folder.jpg")), width, height), std::runtime_error);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(CUtils::GetJPGSize(W(Path("none.jpg")), width, height), -1);
}
