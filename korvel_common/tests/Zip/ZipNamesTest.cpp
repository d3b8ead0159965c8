#include "Streams/OutputStream.h"
#include "ZipTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ziptest;

namespace {

class ZipNames : public kvtest::RootedTest
{
protected:
    std::string Path(const std::string& name) { return root_ / name; }

    // The product's configuration, with the OEM code page for names.
    void UseCodePage(const std::string& codePage)
    {
        kvtest::UseConfig("[Vanteos]\r\nzipoemcodepage=" + codePage + "\r\n");
    }
};

// python3's zipfile writing the name bytes it is given, without the UTF-8
// flag, as tools of older Windows versions did: each argument after the
// archive is "<code page>:<name>".
const char* const kLegacyNames = R"(
import sys, zipfile
zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode('latin-1'), self.flag_bits)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for arg in sys.argv[2:]:
        cp, name = arg.split(':', 1)
        raw = name.encode(cp)
        try:
            raw.decode('utf-8')
            sys.exit('%s is UTF-8 as well' % name)
        except UnicodeDecodeError:
            pass
        z.writestr(zipfile.ZipInfo(raw.decode('latin-1')), 'data of ' + name)
)";

// Walks both headers of every member and prints what differs between them.
const char* const kHeaderMismatches = R"(
import sys, struct
d = open(sys.argv[1], 'rb').read()
e = d.rfind(b'PK\x05\x06')
count, size, offset = struct.unpack('<HII', d[e + 10:e + 20])
p = offset
for _ in range(count):
    (sig, made, need, flags, method, time, date, crc, cs, us, n, m, k, disk, ia, ea, lo) = \
        struct.unpack('<IHHHHHHIIIHHHHHII', d[p:p + 46])
    name = d[p + 46:p + 46 + n]
    (lsig, lneed, lflags, lmethod, ltime, ldate, lcrc, lcs, lus, ln, lm) = struct.unpack('<IHHHHHIIIHH', d[lo:lo + 30])
    what = []
    if lflags != flags: what.append('flags %x/%x' % (lflags, flags))
    if lmethod != method: what.append('method')
    if (ltime, ldate) != (time, date): what.append('time')
    if not flags & 8 and (lcrc, lcs, lus) != (crc, cs, us): what.append('crc or sizes')
    if d[lo + 30:lo + 30 + ln] != name: what.append('name')
    if what: print(name, what)
    p += 46 + n + m + k
)";

} // namespace

TEST_F(ZipNames, NamesInTheOemCodePageAreListedAndNeverDropped)
{
    const std::string archive = Path("legacy.zip");
    // Cut at their first byte that is no UTF-8, the first two became "v"
    // and "" and the third, "" too, was dropped as a duplicate.
    const std::vector<std::string> cp852 = {
        "v\xC3\xBDkaz.txt", "\xC4\x9B\xC5\xA1\xC4\x8D.txt",
        "\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88/p\xC5\x99\xC3\xADloha.txt"};
    const std::vector<std::string> cp437 = {"caf\xC3\xA9.txt", "Gr\xC3\xB6\xC3\x9F"
                                                               "e/\xC3\xBC"
                                                               "ber.txt"};
    std::vector<std::string> args = {archive};
    for (const std::string& name : cp852)
        args.push_back("cp852:" + name);
    for (const std::string& name : cp437)
        args.push_back("cp437:" + name);
    Python(kLegacyNames, args);

    // Code page 437 by default: every member is there, the CP437 names right.
    {
        ZipFile zip(W(archive), nullptr, false, false, false);
        EXPECT_EQ(zip.GetEntriesCount(), 5);
        EXPECT_EQ(FileNames(zip).size(), 5u);
        for (const std::string& name : cp437)
            EXPECT_EQ(ReadMember(zip, name), "data of " + name);
    }

    // The setting names another one.
    UseCodePage("852");
    std::vector<std::string> all = cp852;
    all.insert(all.end(), cp437.begin(), cp437.end());
    {
        ZipFile zip(W(archive), nullptr, false, false, false);
        for (const std::string& name : cp852)
            EXPECT_EQ(ReadMember(zip, name), "data of " + name);
        const std::string target = Path("out");
        ASSERT_TRUE(CUtils::UnzipFile(W(archive), W(target), false));
        for (const std::string& name : cp852)
            EXPECT_EQ(kvtest::ReadFile(target + "/" + name), "data of " + name) << name;
    }

    // A save writes them as UTF-8 with Unicode path fields; the names stay.
    {
        ZipFile zip(W(archive), nullptr, false, false, false);
        zip.AddFile(L"new.txt", std::string("new"), false);
        ASSERT_EQ(zip.Close(), 0);
    }
    UseCodePage("437");
    ExpectToolsAccept(archive);
    EXPECT_EQ(Python(kHeaderMismatches, {archive}), "");
    ZipFile zip(W(archive), nullptr, false, false, false);
    EXPECT_EQ(zip.GetEntriesCount(), 6);
    for (const std::string& name : cp852)
        EXPECT_EQ(ReadMember(zip, name), "data of " + name);
    // Info-ZIP and 7-Zip read the names from the Unicode path fields.
    const std::string listed = kvtest::Run({"unzip", "-Z1", archive}).out;
    const std::string seven = SevenZip().empty() ? listed : kvtest::Run({SevenZip(), "l", "-slt", archive}).out;
    for (const std::string& name : all) {
        EXPECT_NE(listed.find(name + "\n"), std::string::npos) << name << " in " << listed;
        EXPECT_NE(seven.find(name + "\n"), std::string::npos) << name;
    }
}

TEST_F(ZipNames, UnflaggedUtf8NamesStayUtf8)
{
    // What macOS and some Unix tools write: UTF-8 bytes without the flag.
    const std::string archive = Path("mac.zip");
    Python(R"(
import sys, zipfile
zipfile.ZipInfo._encodeFilenameFlags = lambda self: (self.filename.encode('utf-8'), self.flag_bits)
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('\u017elu\u0165.txt', 'yellow')
)",
           {archive});
    ZipFile zip(W(archive), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(zip, "\xC5\xBElu\xC5\xA5.txt"), "yellow");
}

TEST_F(ZipNames, NamesLongerThan256BytesAreKeptReadSavedAndUnpacked)
{
    const std::string archive = Path("long.zip");
    const std::string deep = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(98, 'c');
    ASSERT_EQ(deep.size(), 300u);
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr(sys.argv[2], 'deep member')
    z.writestr('short.txt', 'short')
)",
           {archive, deep});
    {
        ZipFile zip(W(archive), nullptr, false, false, false);
        EXPECT_EQ(ReadMember(zip, deep), "deep member");
        zip.AddFile(L"added.txt", std::string("added"), false);
        ASSERT_EQ(zip.Close(), 0);
    }
    // The save kept it, and so does a streamed member's.
    {
        ZipFile zip(W(archive), nullptr, false, false, false);
        RefPtr<OutputStream> out = zip.AddFile(W(std::string(290, 's') + ".txt"), nullptr, nullptr);
        out->WriteString("a 294-byte name of one component");
    }
    ExpectToolsAccept(archive);
    EXPECT_EQ(Python(kHeaderMismatches, {archive}), "");
    ZipFile zip(W(archive), nullptr, false, false, false);
    EXPECT_EQ(zip.GetEntriesCount(), 4);
    EXPECT_EQ(ReadMember(zip, deep), "deep member");
    EXPECT_EQ(ReadMember(zip, std::string(290, 's') + ".txt"), "a 294-byte name of one component");

    // A file name longer than the file system allows is reported, never
    // passed over as success; a long name of short parts is unpacked.
    EXPECT_FALSE(CUtils::UnzipFile(W(archive), W(Path("out")), false));
    {
        ZipFile only(W(Path("deep.zip")), nullptr, true, false, false);
        only.AddFile(W(deep), std::string("deep member"), false);
    }
    ASSERT_TRUE(CUtils::UnzipFile(W(Path("deep.zip")), W(Path("out2")), false));
    EXPECT_EQ(kvtest::ReadFile(Path("out2/" + deep)), "deep member");
}

TEST_F(ZipNames, BothHeadersOfEveryMemberAgree)
{
    // Streamed members, then an in-memory member and a save that copies
    // them: 7-Zip reported "Headers Error" for each copied member.
    const std::string ours = Path("ours.zip");
    {
        ZipFile zip(W(ours), nullptr, true, false, false);
        for (const std::wstring& name : {std::wstring(L"a.txt"), std::wstring(L"\x017Elu\x0165.txt")}) {
            RefPtr<OutputStream> out = zip.AddFile(name, nullptr, nullptr);
            out->WriteString(std::string(5000, 'x'));
        }
        // Info-ZIP refused the whole archive here (a descriptor beside a
        // Unicode path field).
        ExpectToolsAccept(ours);
        zip.AddFile(L"b.txt", std::string("in memory"), false);
        ASSERT_EQ(zip.Close(), 0);
    }
    ExpectToolsAccept(ours);
    EXPECT_EQ(Python(kHeaderMismatches, {ours}), "");

    // An archive python3 wrote to a pipe, every member with a descriptor,
    // rewritten by us.
    const std::string piped = Path("piped.zip");
    Python(R"(
import sys, zipfile
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(sys.argv[1], 'wb') as f:
    with zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:
        for name in ['one.txt', 'dir/two.txt', '\u010d\u00ed\u0161e.txt']:
            with z.open(name, 'w') as m:
                m.write((name * 500).encode())
)",
           {piped});
    const char* const descriptors =
        "import sys, zipfile\nprint(sum(i.flag_bits & 8 != 0 for i in zipfile.ZipFile(sys.argv[1]).infolist()))";
    EXPECT_EQ(Python(descriptors, {piped}), "3\n");
    {
        ZipFile zip(W(piped), nullptr, false, false, false);
        zip.AddFile(L"three.txt", std::string("three"), false);
        ASSERT_EQ(zip.Close(), 0);
    }
    ExpectToolsAccept(piped);
    EXPECT_EQ(Python(kHeaderMismatches, {piped}), "");
    EXPECT_EQ(Python(descriptors, {piped}), "0\n");
    ZipFile zip(W(piped), nullptr, false, false, false);
    std::string two;
    for (int i = 0; i < 500; ++i)
        two += "dir/two.txt";
    EXPECT_EQ(ReadMember(zip, "dir/two.txt"), two);
}

TEST_F(ZipNames, UnflaggedNamesFromDosAndWindowsAreOemEvenWhenTheyLookLikeUtf8)
{
    // "Ďábel" in code page 852 is D2 A0 ..., which is also valid UTF-8
    // (U+04A0). Written on a DOS or Windows file system (made-by host 0 FAT,
    // 11 NTFS, 14 VFAT) without the flag, the name is in the OEM code page;
    // from a Unix host, and with the flag, the same kind of bytes are UTF-8.
    const std::string archive = Path("dos.zip");
    Python(R"(
import sys, zipfile
zipfile.ZipInfo._encodeFilenameFlags = lambda self: (
    self.filename.encode('latin-1'), self.flag_bits | (0x800 if 'flag' in self.filename else 0))
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for host, name in [(0, 'fat'), (11, 'ntfs'), (14, 'vfat')]:
        i = zipfile.ZipInfo(('\u010e\u00e1bel-' + name + '.txt').encode('cp852').decode('latin-1'))
        i.create_system = host
        z.writestr(i, name)
    i = zipfile.ZipInfo('\u017elu\u0165.txt'.encode('utf-8').decode('latin-1'))
    i.create_system = 3
    z.writestr(i, 'unix')
    i = zipfile.ZipInfo('\u017elu\u0165-flag.txt'.encode('utf-8').decode('latin-1'))
    i.create_system = 0
    z.writestr(i, 'flagged')
)",
           {archive});
    UseCodePage("852");
    {
        ZipFile zip(W(archive), nullptr, false, false, false);
        EXPECT_EQ(zip.GetEntriesCount(), 5) << ::testing::PrintToString(FileNames(zip));
        for (const char* host : {"fat", "ntfs", "vfat"})
            EXPECT_EQ(ReadMember(zip, std::string("\xC4\x8E\xC3\xA1"
                                                  "bel-") +
                                          host + ".txt"),
                      host)
                << host;
        EXPECT_EQ(ReadMember(zip, "\xC5\xBElu\xC5\xA5.txt"), "unix");
        EXPECT_EQ(ReadMember(zip, "\xC5\xBElu\xC5\xA5-flag.txt"), "flagged");
    }
    // Code page 437 by default: D2 is "╥" there, A0 "á".
    UseCodePage("437");
    ZipFile zip(W(archive), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(zip, "\xE2\x95\xA5\xC3\xA1"
                              "bel-fat.txt"),
              "fat");
}
