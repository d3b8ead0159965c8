/*
 * Writes archives with ZipFile and checks them with a fresh ZipFile, python3, unzip and, where
 * present, 7-Zip. Members come in two ways. Data given as a string stays pending until Close or
 * the destructor saves the archive. A streamed member goes through the OutputStream that AddFile
 * returns and is finished when its last RefPtr is released, with no Close needed. The failure
 * tests cap the file size, use an overlong name, damage the old file or keep a stream open, and
 * check that the old archive survives and that pending members can be saved later.
 */
#include "Streams/OutputStream.h"
#include "ZipTestHelpers.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ziptest;

namespace {

class ZipWrite : public kvtest::RootedTest
{
protected:
    std::string Path(const std::string& name) { return root_ / name; }

    // Every archive these tests save passes both tools.
    void ExpectUnzipAccepts(const std::string& path) { ExpectToolsAccept(path); }
    // Runs the same check as the function above, so either call covers both tools; 7-Zip is left
    // out where it is not installed.
    void ExpectSevenZipAccepts(const std::string& path) { ExpectToolsAccept(path); }
};

// Python's reading of an archive: one line per member with the name, the
// general purpose flags, the method, the sizes and the data.
const char* const kDescribe = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        data = z.read(i.filename)
        print(i.filename, hex(i.flag_bits), i.compress_type, i.compress_size, i.file_size, data.decode('utf-8', 'replace'))
)";

// Bytes deflate cannot shrink.
std::string Noise(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        // The unsigned product wraps at 32 bits, which is well defined, and the fixed start gives
        // the same bytes in each run. The top byte is taken because the low bits of such a
        // generator repeat quickly: the lowest byte has a period of only 256.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

void WriteStreamed(ZipFile& zip, const std::wstring& name, const std::string& data)
{
    // The two null pointers leave out time and attributes. The only reference goes when the
    // function returns, which completes the member in the file.
    RefPtr<OutputStream> out = zip.AddFile(name, nullptr, nullptr);
    out->Write(data.data(), data.size());
}

} // namespace

TEST_F(ZipWrite, StreamedMembersAreCompleteAfterEachOne)
{
    const std::string path = Path("s.zip");
    ZipFile zip(W(path), nullptr, true, false, false);
    WriteStreamed(zip, L"a.txt", "first member");
    const std::string afterOne = kvtest::ReadFile(path);
    // An end record without a comment is 22 bytes, so it must be the very last thing in the file
    // while zip is still open. The size is asserted first because substr below subtracts 22.
    ASSERT_GE(afterOne.size(), 22u);
    EXPECT_EQ(afterOne.substr(afterOne.size() - 22, 4), std::string("PK\x05\x06"));
    ExpectUnzipAccepts(path);

    const int64_t time = 1700000000;
    const unsigned int attributes = 0x21;
    {
        RefPtr<OutputStream> out = zip.AddFile(L"dir\\b.txt", &time, &attributes);
        RefPtr<OutputStream> copy = out; // the member ends with the last holder
        EXPECT_EQ(Catch([&] { zip.AddFile(L"c.txt", nullptr, nullptr); }).message, "Add file stream already exists");
        // Dropping one of two references must not end the member; the data is written through the
        // other one afterwards.
        out.reset();
        copy->WriteString(std::string(100000, 'b'));
    }
    ExpectUnzipAccepts(path);
    ExpectSevenZipAccepts(path);
    const std::string described = Python(kDescribe, {path});
    // Written to a file we can seek in: the sizes stand in the local header
    // and no data descriptor follows.
    EXPECT_NE(described.find("a.txt 0x0 8"), std::string::npos) << described;
    EXPECT_NE(described.find("dir/b.txt 0x0 8 "), std::string::npos) << described;

    ZipFile reread(W(path), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(reread, "a.txt"), "first member");
    EXPECT_EQ(ReadMember(reread, "dir/b.txt"), std::string(100000, 'b'));
    TZipFileEntry entry;
    ASSERT_EQ(reread.FindEntry(L"dir/b.txt", entry, false), 0);
    EXPECT_EQ(entry.attributes, 0x21u);

    // A streamed member of an existing name replaces it.
    WriteStreamed(zip, L"a.txt", "replaced");
    // Opened anew, since reread was opened before the replacement. Two entries remain, a.txt and
    // dir/b.txt.
    ZipFile third(W(path), nullptr, false, false, false);
    EXPECT_EQ(third.GetEntriesCount(), 2);
    EXPECT_EQ(ReadMember(third, "a.txt"), "replaced");
    ExpectUnzipAccepts(path);
}

TEST_F(ZipWrite, InMemoryMembersEmptyMembersFoldersAndReplacement)
{
    const std::string path = Path("m.zip");
    {
        ZipFile zip(W(path), nullptr, true, false, false);
        zip.AddFile(L"keep.txt", std::string("keep"), false);
        zip.AddFile(L"empty.txt", std::string(), false);
        // The trailing slash makes a folder only when there is no data. "lost/" has data, so it
        // becomes a plain file and is found below as "lost".
        zip.AddFile(L"folder/", std::string(), false);
        zip.AddFile(L"lost/", std::string("data"), false);
        EXPECT_EQ(zip.Close(), 0);
        // Replacement: the old member goes, the others stay.
        zip.AddFile(L"keep.txt", std::string("new"), true);
    }
    ExpectUnzipAccepts(path);
    ExpectSevenZipAccepts(path);
    const std::string described = Python(kDescribe, {path});
    EXPECT_NE(described.find("empty.txt 0x0 0 0 0"), std::string::npos) << described;

    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(zip, "keep.txt"), "new");
    EXPECT_EQ(ReadMember(zip, "empty.txt"), "");
    EXPECT_EQ(ReadMember(zip, "lost"), "data");
    TZipFileEntry folder;
    ASSERT_EQ(zip.FindEntry(L"folder/", folder, false), 0);
    // 0x30 is the directory bit 0x10 together with the archive bit 0x20.
    EXPECT_EQ(folder.attributes, 0x30u);
    EXPECT_EQ(zip.GetEntriesCount(), 4);

    // Removal.
    EXPECT_EQ(zip.RemoveFile(L"empty.txt"), 0);
    EXPECT_EQ(zip.RemoveFile(L"empty.txt"), -1);
    // zip is still open and Close was not called, so seeing three entries here shows that
    // RemoveFile has already changed the file. The second removal gives -1 because the name is
    // gone.
    ZipFile after(W(path), nullptr, false, false, false);
    EXPECT_EQ(after.GetEntriesCount(), 3);
    ExpectUnzipAccepts(path);
}

TEST_F(ZipWrite, NonAsciiNamesCarryAUnicodePathField)
{
    const std::string path = Path("u.zip");
    // 0xD83D and 0xDE00 are a surrogate pair for a single character above U+FFFF. Python's strict
    // UTF-8 decoding rejects surrogates encoded one by one, so the field has to hold the joined
    // four-byte form.
    const std::wstring name = {L'd', 0x00ED, L'r', L'/', 0x010D, 0xD83D, 0xDE00, L'.', L't', L'x', L't'};
    {
        ZipFile zip(W(path), nullptr, true, false, false);
        zip.AddFile(name, std::string("text"), false);
        WriteStreamed(zip, name + L"2", "streamed");
    }
    // For names without the UTF-8 flag zipfile decodes the header bytes as cp437, so encoding them
    // back gives the raw name that the CRC covers. If the field is absent, found stays None,
    // indexing it raises and the Python helper reports the failed script.
    const std::string out = Python(R"(
import sys, zipfile, struct, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        raw = i.orig_filename.encode('cp437') if not (i.flag_bits & 0x800) else None
        extra = i.extra
        found = None
        while len(extra) >= 4:
            hid, ln = struct.unpack('<HH', extra[:4])
            if hid == 0x7075:
                crc = struct.unpack('<I', extra[5:9])[0]
                found = (crc == zlib.crc32(raw), extra[9:4 + ln].decode('utf-8'))
            extra = extra[4 + ln:]
        print(hex(i.flag_bits & 0x800), found[0], found[1], z.read(i).decode())
)",
                                   {path});
    const std::string utf8 = N(name);
    EXPECT_NE(out.find("0x0 True " + utf8 + " text"), std::string::npos) << out;
    EXPECT_NE(out.find("0x0 True " + utf8 + "2 streamed"), std::string::npos) << out;
    ExpectUnzipAccepts(path);
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(zip, utf8), "text");
}

TEST_F(ZipWrite, MoreThan65535MembersUseZip64RecordsOthersAccept)
{
    const std::string path = Path("many.zip");
    {
        ZipFile zip(W(path), nullptr, true, false, false);
        for (int i = 0; i < 65540; ++i)
            zip.AddFile(W("f/" + std::to_string(i)), std::to_string(i), false);
        EXPECT_EQ(zip.Close(), 0);
    }
    const std::string bytes = kvtest::ReadFile(path);
    // The plain end record is the last 22 bytes, and the 20-byte ZIP64 locator stands right before
    // it, hence 42. Bytes 8 to 11 are the two 16-bit counts, which cannot hold 65540.
    const std::string end = bytes.substr(bytes.size() - 22);
    EXPECT_EQ(end.substr(8, 4), std::string("\xFF\xFF\xFF\xFF"));             // both counts saturated
    EXPECT_EQ(bytes.substr(bytes.size() - 42, 4), std::string("PK\x06\x07")); // the locator
    // The locator's field at offset 16 is the number of disks, 1. The explicit length keeps the
    // zero bytes, which would otherwise end the string at the first of them.
    EXPECT_EQ(bytes.substr(bytes.size() - 42 + 16, 4), std::string("\x01\x00\x00\x00", 4));
    ExpectUnzipAccepts(path);
    EXPECT_EQ(Python("import sys, zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))", {path}), "65540\n");
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(zip.GetEntriesCount(), 65540);
    EXPECT_EQ(ReadMember(zip, "f/65539"), "65539");
}

TEST_F(ZipWrite, AFailedSaveKeepsTheOldArchiveAndReportsIt)
{
    const std::string path = Path("keep.zip");
    {
        ZipFile zip(W(path), nullptr, true, false, false);
        zip.AddFile(L"one", std::string("1"), false);
    }
    const std::string before = kvtest::ReadFile(path);

    // The new file cannot be written whole (a full disk): the save fails,
    // leaves nothing beside the archive, and the member stays pending.
    {
        ZipFile zip(W(path), nullptr, false, false, false);
        zip.AddFile(L"two", Noise(200000), false);
        // 200000 bytes that do not shrink cannot fit in the old size plus 1000. The limit can be
        // set after AddFile because nothing is written before Close.
        kvtest::FileSizeLimit limit(before.size() + 1000);
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(zip.Close(), 14);
        limit.Lift();
        EXPECT_EQ(kvtest::ReadFile(path), before);
        EXPECT_EQ(kvtest::FolderEntries(root_.path()), std::vector<std::string>{"keep.zip"});
        EXPECT_EQ(zip.Close(), 0); // still pending, saved now
    }
    ZipFile both(W(path), nullptr, false, false, false);
    EXPECT_EQ(both.GetEntriesCount(), 2);

    // The new file cannot be made at all: its name would be too long for
    // the file system, while the archive's is not.
    const std::string longPath = Path(std::string(240, 'k') + ".zip");
    {
        ZipFile zip(W(longPath), nullptr, true, false, false);
        zip.AddFile(L"one", std::string("1"), false);
        kvtest::LogCapture log;
        EXPECT_EQ(zip.Close(), 14);
        EXPECT_TRUE(log.Contains("Failed to create temp file for zip write"));
    }
    EXPECT_EQ(kvtest::ReadFile(longPath), "");

    // A member whose local header has gone: the save fails, nothing is
    // dropped and the old file stays.
    std::string damaged = kvtest::ReadFile(path);
    // The directory at the end of the file is intact, so the archive still opens and takes a new
    // member. The damage shows only when the save has to carry over the old member, whose local
    // header starts at byte 0.
    damaged[0] = 'X';
    kvtest::WriteFile(path, damaged);
    {
        ZipFile zip(W(path), nullptr, false, false, false);
        zip.AddFile(L"three", std::string("3"), false);
        EXPECT_EQ(zip.Close(), 14);
    }
    // Compared after the block, so the destructor, which runs with the member still pending, is
    // covered too.
    EXPECT_EQ(kvtest::ReadFile(path), damaged);
}

TEST_F(ZipWrite, ASecondArchiveObjectOfTheSameThreadFailsInsteadOfWaiting)
{
    const std::string path = Path("two.zip");
    {
        ZipFile zip(W(path), nullptr, true, false, false);
        zip.AddFile(L"base.txt", std::string("base"), false);
    }
    // Both objects read the directory while it held only base.txt. When second saves at last, it
    // must keep streamed.txt, which first added to the file in the meantime.
    ZipFile first(W(path), nullptr, false, false, false);
    ZipFile second(W(path), nullptr, false, false, false);
    {
        RefPtr<OutputStream> out = first.AddFile(L"streamed.txt", nullptr, nullptr);
        out->WriteString("streamed");
        // The first holds the archive until its member is done: waiting
        // here would never end.
        second.AddFile(L"memory.txt", std::string("in memory"), false);
        kvtest::LogCapture log;
        EXPECT_EQ(second.Close(), 14);
        EXPECT_TRUE(log.Contains("this thread is writing it already"));
    }
    // The stream was released at the end of the block, so the archive is free again. The member
    // from the failed Close is still pending and needs no second AddFile.
    EXPECT_EQ(second.Close(), 0);
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(zip, "streamed.txt"), "streamed");
    EXPECT_EQ(ReadMember(zip, "memory.txt"), "in memory");
    EXPECT_EQ(ReadMember(zip, "base.txt"), "base");
    ExpectToolsAccept(path);
}
