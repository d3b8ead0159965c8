/*
 * Opens archives made by Info-ZIP, python3 or ZipFile itself and checks the members, counts and
 * errors that come back. A typical test has python3 write an archive under root_, opens it by path
 * and pulls members through ReadMember. The damage tests take the bytes of a good archive, write
 * them to a new file, find a record by its signature and change one field at a fixed distance from
 * it. Catch turns an exception into a code and message, with code 1 when nothing was thrown.
 * Archives sit in inner blocks where their destructor must run before the file is looked at again.
 */
#include "Streams/StringStreams.h"
#include "ZipTestHelpers.h"

#include <gtest/gtest.h>

using namespace ziptest;

namespace {

class ZipRead : public kvtest::RootedTest
{
protected:
    std::string Path(const std::string& name) { return root_ / name; }
};

// Patches little-endian fields of a file in place.
void PatchLe(const std::string& path, size_t offset, uint64_t value, int width)
{
    std::string bytes = kvtest::ReadFile(path);
    // A fatal assertion leaves only this helper, so the calling test goes on with the file
    // unpatched. The range must lie inside the file because the patch overwrites and never
    // extends.
    ASSERT_LE(offset + width, bytes.size());
    // The lowest byte goes first: value 200 with width 2 is written as C8 00.
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    kvtest::WriteFile(path, bytes);
}

size_t FindSignature(const std::string& bytes, uint32_t signature, size_t from = 0)
{
    // ZIP signatures are stored lowest byte first, so 0x06054b50 becomes the bytes 50 4B 05 06,
    // "PK" followed by 5 and 6. The result is the offset of the first match at or after from, or
    // npos.
    const std::string s = {static_cast<char>(signature & 0xFF), static_cast<char>((signature >> 8) & 0xFF),
                           static_cast<char>((signature >> 16) & 0xFF), static_cast<char>(signature >> 24)};
    return bytes.find(s, from);
}

} // namespace

TEST_F(ZipRead, ReadsWhatInfoZipWritesStoredAndDeflated)
{
    // A machine without zip fails this test instead of skipping it.
    ASSERT_TRUE(kvtest::HaveProgram("zip"));
    const std::string dir = Path("src");
    CUtils::CreateDirectories(W(dir + "/sub/deeper"), false);
    const std::string big(200000, 'q');
    kvtest::WriteFile(dir + "/a.txt", "alpha\n");
    kvtest::WriteFile(dir + "/sub/b.bin", big);
    kvtest::WriteFile(dir + "/sub/deeper/empty", "");
    // Running zip inside the folder makes the member names relative, such as sub/b.bin. The
    // archive goes one level up, so that it is not picked up by the recursive walk. The second run
    // differs only by -0, which stores the data without compression.
    const kvtest::ProcessResult deflated = kvtest::Run({"sh", "-c", "cd '" + dir + "' && zip -q -r ../d.zip ."});
    ASSERT_EQ(deflated.exitCode, 0) << deflated.err;
    const kvtest::ProcessResult stored = kvtest::Run({"sh", "-c", "cd '" + dir + "' && zip -q -0 -r ../s.zip ."});
    ASSERT_EQ(stored.exitCode, 0) << stored.err;

    for (const char* archive : {"d.zip", "s.zip"}) {
        SCOPED_TRACE(archive);
        ZipFile zip(W(Path(archive)), nullptr, false, false, false);
        EXPECT_EQ(ReadMember(zip, "a.txt"), "alpha\n");
        EXPECT_EQ(ReadMember(zip, "sub/b.bin"), big);
        EXPECT_EQ(ReadMember(zip, "sub/deeper/empty"), "");
        // Folder parts sort before file names.
        EXPECT_EQ(FileNames(zip), (std::vector<std::string>{"a.txt", "sub/b.bin", "sub/deeper/empty"}));
        TZipFileEntry folder;
        // The recursive zip run also records the folders, under names that end in a slash.
        // FileNames leaves them out, so the folder entry is looked up by its full name.
        ASSERT_EQ(zip.FindEntry(L"sub/deeper/", folder, false), 0);
        EXPECT_EQ(folder.attributes & 0x10, 0x10u); // made on a Unix host, still a folder
        EXPECT_FALSE(zip.IsModified());
    }
}

TEST_F(ZipRead, ReadsPythonZip64WithMoreThan65535Members)
{
    // The 70000 numbered members and forced.bin make 70001, more than the 16-bit count of the
    // plain end record can hold, so the reader has to take the count from the ZIP64 records.
    // forced.bin is only 6000 bytes long, but force_zip64 gives its local header the ZIP64 form,
    // so a small member with that form is read too.
    const std::string path = Path("many.zip");
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    for i in range(70000):
        z.writestr('m/%05d.txt' % i, str(i))
    with z.open('forced.bin', 'w', force_zip64=True) as f:
        f.write(b'forced' * 1000)
)",
           {path});
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(zip.GetEntriesCount(), 70001);
    EXPECT_EQ(ReadMember(zip, "m/00000.txt"), "0");
    EXPECT_EQ(ReadMember(zip, "m/69999.txt"), "69999");
    std::string forced;
    for (int i = 0; i < 1000; ++i)
        forced += "forced";
    EXPECT_EQ(ReadMember(zip, "forced.bin"), forced);
    EXPECT_EQ(zip.IterateEntries(L"", ZipIterateFiles).Count(), 70001);
}

TEST_F(ZipRead, EndRecordSearchAndComments)
{
    // 65535 is the largest comment a 16-bit length can describe. The end record is 22 bytes
    // without its comment, so here it starts 65557 bytes before the end of the file, the furthest
    // back a search has to look.
    const std::string path = Path("c.zip");
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('x', 'data')
    z.comment = b'c' * 65535
)",
           {path});
    {
        ZipFile zip(W(path), nullptr, false, false, false);
        EXPECT_EQ(zip.GetArchiveComment().size(), 65535u);
        EXPECT_EQ(ReadMember(zip, "x"), "data");
    }

    // A comment length that promises more than the file holds is cut.
    const std::string shortComment = Path("short.zip");
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('x', 'data')
    z.comment = b'hello'
)",
           {shortComment});
    // Read before the patch, so this copy keeps the true comment length of 5 and can serve for
    // far.zip below. The length field is at offset 20 of the end record; it is set to 200 while
    // only the five bytes of "hello" follow.
    const std::string bytes = kvtest::ReadFile(shortComment);
    PatchLe(shortComment, FindSignature(bytes, 0x06054b50) + 20, 200, 2);
    {
        ZipFile zip(W(shortComment), nullptr, false, false, false);
        std::wstring comment;
        EXPECT_EQ(zip.GetArchiveComment(comment), 0);
        EXPECT_EQ(comment, L"hello");
    }

    // An end record further from the end than the largest comment allows.
    const std::string far = Path("far.zip");
    // The record now starts 22 + 5 + 65600 = 65627 bytes before the end, beyond the 65557 that the
    // longest comment can account for. The signature is in the file but must not be accepted.
    kvtest::WriteFile(far, bytes + std::string(65600, '\0'));
    EXPECT_EQ(Catch([&] { ZipFile zip(W(far), nullptr, false, false, false); }).code, -18);

    // Four bytes hold the signature but not the 22 bytes of a whole end record. none.zip is the
    // opposite case, long enough but without a signature, and both give the same code.
    const std::string tiny = Path("tiny.zip");
    kvtest::WriteFile(tiny, "PK\x05\x06");
    EXPECT_EQ(Catch([&] { ZipFile zip(W(tiny), nullptr, false, false, false); }).code, -18);
    const std::string none = Path("none.zip");
    kvtest::WriteFile(none, std::string(1000, 'z'));
    EXPECT_EQ(Catch([&] { ZipFile zip(W(none), nullptr, false, false, false); }).code, -18);

    // A missing file and a stream archive.
    EXPECT_NE(Catch([&] { ZipFile zip(W(Path("missing.zip")), nullptr, false, false, false); }).code, 1);
    std::string memory = kvtest::ReadFile(path);
    StringInputStream stream(memory);
    ZipFile fromStream(stream, nullptr);
    EXPECT_EQ(fromStream.GetEntriesCount(), 1);
    TZipFileEntry entry;
    ASSERT_EQ(fromStream.FindEntry(L"x", entry, false), 0);
    // GetUncompressedData hands its stream to the caller, so the delete frees it should the call
    // return instead of throwing. Finding an entry works on an archive opened from a stream; only
    // asking for a separate data stream is refused.
    EXPECT_EQ(Catch([&] { delete entry.GetUncompressedData(); }).message,
              "Standalone file data stream is not possible for readonly zip");
    EXPECT_EQ(Catch([] {
                  TZipFileEntry empty;
                  delete empty.GetUncompressedData();
              }).message,
              "Not initialized");
}

TEST_F(ZipRead, NamesLongNamesUnicodePathFieldAndLookups)
{
    const std::string path = Path("names.zip");
    // One member with a name longer than 256 bytes (kept like any other),
    // one whose Unicode path field is valid, one whose field has the wrong
    // CRC.
    Python(R"(
import sys, zipfile, struct, zlib
def upath(raw, text, good=True):
    crc = zlib.crc32(raw) if good else zlib.crc32(raw) ^ 1
    data = b'\x01' + struct.pack('<I', crc) + text.encode('utf-8')
    return struct.pack('<HH', 0x7075, len(data)) + data
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('L' * 257, 'long')
    z.writestr('dir/ok.txt', 'ok')
    i = zipfile.ZipInfo('cafX'); i.extra = upath(b'cafX', 'caf\u00e9'); z.writestr(i, 'good field')
    i = zipfile.ZipInfo('badX'); i.extra = upath(b'badX', 'other', False); z.writestr(i, 'bad field')
)",
           {path});
    // The field holds a version byte, the CRC of the name in the header and the UTF-8 name. The
    // CRC ties the field to that header name: when it matches, the UTF-8 name is used, and when it
    // does not, the field is ignored. So cafX is found by its accented name, while badX keeps its
    // header name and "other" is unknown.
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(zip.GetEntriesCount(), 4);
    EXPECT_EQ(ReadMember(zip, std::string(257, 'L')), "long");
    const std::wstring cafe = {L'c', L'a', L'f', 0xE9};
    TZipFileEntry entry;
    EXPECT_EQ(zip.FindEntry(cafe, entry, false), 0);
    EXPECT_EQ(zip.FindEntry(L"badX", entry, false), 0);
    EXPECT_EQ(zip.FindEntry(L"other", entry, false), -1);

    // The stored name has a forward slash. A backslash in the lookup matches only when the last
    // argument is true, but a leading slash or the archive's own path in front is accepted even
    // with false.
    EXPECT_EQ(zip.FindEntry(L"dir\\ok.txt", entry, false), -1);
    ASSERT_EQ(zip.FindEntry(L"dir\\ok.txt", entry, true), 0);
    EXPECT_EQ(entry.uncompressedSize, 2u);
    EXPECT_EQ(zip.FindEntry(W(path) + L"/dir/ok.txt", entry, false), 0);
    EXPECT_EQ(zip.FindEntry(L"/dir/ok.txt", entry, false), 0);
}

TEST_F(ZipRead, DuplicateNamesLeaveOneAndNeverRewriteAReadArchive)
{
    const std::string path = Path("dup.zip");
    Python(R"(
import sys, zipfile, warnings
warnings.simplefilter('ignore')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('same', 'first')
    z.writestr('same', 'second')
    z.writestr('other', 'o')
)",
           {path});
    // The directory lists three headers and two distinct names, so the archive in memory has one
    // entry fewer than the file. That difference must not count as a change, or closing would
    // rewrite a file that was only read. The bytes are compared after the block, which covers both
    // Close and the destructor.
    const std::string before = kvtest::ReadFile(path);
    {
        ZipFile zip(W(path), nullptr, false, false, false);
        EXPECT_EQ(zip.GetEntriesCount(), 2);
        EXPECT_FALSE(zip.IsModified());
        EXPECT_EQ(zip.Close(), 0);
    }
    EXPECT_EQ(kvtest::ReadFile(path), before);
}

TEST_F(ZipRead, MemberDataFaultsAreErrors)
{
    const std::string path = Path("m.zip");
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('deflated', 'hello deflate ' * 100, zipfile.ZIP_DEFLATED)
    z.writestr('stored', 'hello stored', zipfile.ZIP_STORED)
    z.writestr('bzip2', 'hello bzip2', zipfile.ZIP_BZIP2)
)",
           {path});
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "hello deflate ";
    {
        ZipFile zip(W(path), nullptr, false, false, false);
        EXPECT_EQ(ReadMember(zip, "deflated"), expected);
        EXPECT_EQ(ReadMember(zip, "stored"), "hello stored");
        // The archive opens even though one member uses a method the reader lacks; the error
        // belongs to reading that member.
        const Thrown bz = Catch([&] { ReadMember(zip, "bzip2"); });
        EXPECT_EQ(bz.code, -1380005);
        EXPECT_EQ(bz.message, "Unsupported compression algorithm");
        EXPECT_EQ(ReadMember(zip, "stored"), "hello stored"); // the archive stays usable
    }

    // A wrong CRC in the directory: the data of a plain member is checked
    // too, and the fault shows at its end.
    const std::string bytes = kvtest::ReadFile(path);
    // The first directory header belongs to "deflated", because it was written first. The offsets
    // used below count from here: CRC at 16, compressed size at 20 and local header offset at 42.
    size_t central = FindSignature(bytes, 0x02014b50);
    const std::string crcBroken = Path("crc.zip");
    kvtest::WriteFile(crcBroken, bytes);
    // Only the directory's copy of the CRC changes and the local header keeps the right one, so
    // the failure shows that the directory's value counts.
    PatchLe(crcBroken, central + 16, 0x12345678, 4);
    {
        ZipFile zip(W(crcBroken), nullptr, false, false, false);
        const Thrown t = Catch([&] { ReadMember(zip, "deflated"); });
        EXPECT_EQ(t.code, -1380004);
        EXPECT_EQ(t.message, "Verification failed");
    }

    // A local header offset that points at something else.
    const std::string offsetBroken = Path("offset.zip");
    kvtest::WriteFile(offsetBroken, bytes);
    // The member really starts at offset 0. At offset 1 the bytes begin with "K", so the signature
    // test fails there.
    PatchLe(offsetBroken, central + 42, 1, 4);
    {
        ZipFile zip(W(offsetBroken), nullptr, false, false, false);
        EXPECT_EQ(Catch([&] { ReadMember(zip, "deflated"); }).message, "Local file signature doesn't match");
    }

    // Sizes that reach past the file are refused before any read.
    const std::string sizeBroken = Path("size.zip");
    kvtest::WriteFile(sizeBroken, bytes);
    PatchLe(sizeBroken, central + 20, 0x7FFFFFF0, 4);
    {
        ZipFile zip(W(sizeBroken), nullptr, false, false, false);
        EXPECT_EQ(Catch([&] { ReadMember(zip, "deflated"); }).code, -18);
    }

    // A count that promises more headers than the directory holds.
    const std::string countBroken = Path("count.zip");
    kvtest::WriteFile(countBroken, bytes);
    const size_t end = FindSignature(bytes, 0x06054b50);
    // The end record has two counts, one for this disk and one for the whole archive, and both are
    // raised from 3 to 65535. That value also marks a count kept in ZIP64 records, and this file
    // has none. Unlike the faults above, this one already stops the constructor.
    PatchLe(countBroken, end + 8, 0xFFFF, 2);
    PatchLe(countBroken, end + 10, 0xFFFF, 2);
    EXPECT_EQ(Catch([&] { ZipFile zip(W(countBroken), nullptr, false, false, false); }).code, -18);
}

TEST_F(ZipRead, UnreadableArchivesAndTheOpenFlags)
{
    const std::string junk = Path("junk.zip");
    kvtest::WriteFile(junk, "not an archive at all, not at all");
    // Delete on failure.
    EXPECT_EQ(Catch([&] { ZipFile zip(W(junk), nullptr, false, true, false); }).code, -18);
    EXPECT_FALSE(kvtest::FileExists(junk));

    // Create on failure: a fresh archive, written at the next save.
    kvtest::WriteFile(junk, "not an archive at all, not at all");
    {
        // The third constructor argument turns an unreadable file into an empty archive instead of
        // an error. The added member is only pending until the destructor saves it, so the block
        // must end before the file is opened again.
        ZipFile zip(W(junk), nullptr, true, false, false);
        EXPECT_EQ(zip.GetEntriesCount(), 0);
        zip.AddFile(L"new.txt", std::string("fresh"), false);
    }
    ZipFile again(W(junk), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(again, "new.txt"), "fresh");

    // Neither a nor a/b exists, so the folders on the way to the archive have to be made as well.
    const std::string nested = Path("a/b/c.zip");
    {
        ZipFile zip(W(nested), nullptr, true, false, false);
        zip.AddFile(L"x", std::string("y"), false);
    }
    EXPECT_TRUE(kvtest::FileExists(nested));
}

TEST_F(ZipRead, TouchOnReadMarksTheArchiveModified)
{
    const std::string path = Path("t.zip");
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('old', (1990, 1, 1, 0, 0, 0)), 'x')
)",
           {path});
    // The last constructor argument asks for the touch. Opening alone changes nothing; the mark
    // appears once a member has been read.
    ZipFile zip(W(path), nullptr, false, false, true);
    EXPECT_FALSE(zip.IsModified());
    EXPECT_EQ(ReadMember(zip, "old"), "x");
    EXPECT_TRUE(zip.IsModified());
}

// The members of an archive python3 wrote (stored and deflated, some larger
// than the read-ahead's blocks, one in a folder) come out the same read from
// the archive's bytes in memory, read in turn through the archive's one
// handle (a member read twice over a reset), and read the usual way; a
// member whose data fails its check fails alone.
TEST_F(ZipRead, MembersReadInMemoryAndInTurnAreTheSame)
{
    const std::string path = Path("turns.zip");
    const std::string originals = Path("originals");
    Python(R"(
import os, sys, zipfile, random
r = random.Random(5)
files = {'a.txt': b'alpha ' * 1000, 'b.bin': bytes(r.randrange(256) for _ in range(200000)),
         'd/c.txt': b''.join(b'line %d\n' % i for i in range(40000)), 'd/e.txt': b'', 'z.txt': b'zed'}
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, data in files.items():
        z.writestr(name, data, zipfile.ZIP_STORED if name == 'b.bin' else zipfile.ZIP_DEFLATED)
        os.makedirs(os.path.dirname(os.path.join(sys.argv[2], name)), exist_ok=True)
        open(os.path.join(sys.argv[2], name), 'wb').write(data)
)",
           {path, originals});
    // Compares against the file python3 wrote beside the archive. EXPECT_TRUE on the equality
    // keeps a mismatch from printing up to several hundred thousand bytes; the size is shown
    // instead.
    auto check = [&](const std::string& name, const std::string& data, const char* way) {
        EXPECT_TRUE(data == kvtest::ReadFile(originals + "/" + name)) << way << " " << name << ": " << data.size();
    };

    const std::string bytes = kvtest::ReadFile(path);
    // The archive is built from a pointer and a size, and bytes is declared first so that it
    // outlives it.
    ZipFile memory(bytes.data(), bytes.size(), nullptr);
    ZipFile file(W(path), nullptr, false, false, false);
    // Without this count an empty listing would skip the loop and pass.
    ASSERT_EQ(FileNames(file).size(), 5u);
    for (const std::string& name : FileNames(file)) {
        check(name, ReadMember(memory, name), "memory");
        check(name, ReadMember(file, name), "file");
        TZipFileEntry entry;
        ASSERT_EQ(file.FindEntry(W(name), entry, false), 0);
        std::unique_ptr<InputStream> turn(file.OpenMemberDataInTurn(entry.index, nullptr));
        // Reading a little and then resetting makes the full read start over. For z.txt, with
        // three bytes, the first read already takes everything, and d/e.txt has nothing to read at
        // all.
        char head[100];
        turn->Read(head, sizeof head);
        turn->Reset();
        check(name, Streams::ReadStream(*turn), "in turn");
    }

    // z.txt's stored CRC made wrong: that member fails in turn, the next reads.
    std::string damaged = bytes;
    const size_t central = FindSignature(damaged, 0x02014b50);
    size_t at = central;
    // The name starts 46 bytes into a directory header. Each miss continues four bytes on, past
    // the signature just found. The npos test comes first because compare throws when its position
    // is past the end.
    while (at != std::string::npos && damaged.compare(at + 46, 5, "z.txt") != 0)
        at = FindSignature(damaged, 0x02014b50, at + 4);
    ASSERT_NE(at, std::string::npos);
    // Flipping one bit of the lowest CRC byte is sure to change it, whatever the CRC was.
    damaged[at + 16] ^= 1;
    const std::string broken = Path("broken.zip");
    kvtest::WriteFile(broken, damaged);
    ZipFile bad(W(broken), nullptr, false, false, false);
    TZipFileEntry z, a;
    ASSERT_EQ(bad.FindEntry(L"z.txt", z, false), 0);
    ASSERT_EQ(bad.FindEntry(L"a.txt", a, false), 0);
    // Code 1 is what Catch gives when nothing was thrown, so any other code passes. The stream is
    // released as the exception leaves the lambda, before the next member is opened.
    EXPECT_NE(Catch([&] {
                  std::unique_ptr<InputStream> in(bad.OpenMemberDataInTurn(z.index, nullptr));
                  Streams::ReadStream(*in);
              }).code,
              1);
    std::unique_ptr<InputStream> next(bad.OpenMemberDataInTurn(a.index, nullptr));
    check("a.txt", Streams::ReadStream(*next), "after a failure");
}
