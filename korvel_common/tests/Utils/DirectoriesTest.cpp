/*
 * Checks the folder functions of CUtils against a small folder whose content is known. The fixture
 * holds that folder's path twice, as UTF-8 text for the POSIX calls and as wide text for CUtils,
 * and both forms name the same place. A test changes the folder if it needs to, calls one function
 * and compares the result with the known names, with stat or with the files left on disk. Refusals
 * are seen through the recorded message boxes, so a quiet failure and a shown one are told apart.
 */
#include "Utils/FilesTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

using kvtest::FileExists;
using kvtest::ReadFile;
using kvtest::WriteFile;

namespace {

// A folder F holding b.txt, a.txt, .cfg, sub and .git.
class Directories : public kvtest::FilesTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up before root_ is used below.
        FilesTest::SetUp();
        folder_ = root_ / "F";
        mkdir(folder_.c_str(), 0700);
        // b.txt is made before a.txt, so a listing in order of creation would not pass for a
        // sorted one.
        WriteFile(folder_ + "/b.txt", "bee");
        WriteFile(folder_ + "/a.txt", "a");
        WriteFile(folder_ + "/.cfg", "");
        mkdir((folder_ + "/sub").c_str(), 0700);
        mkdir((folder_ + "/.git").c_str(), 0700);
        F = CUtils::StringUTF8ToWstring(folder_);
    }

    std::string folder_;
    std::wstring F;
};

// Reduces entries to their names and sorts them, so a comparison does not depend on the order in
// which the listing returned them.
std::vector<std::wstring> Names(const std::vector<DirEntry>& entries)
{
    std::vector<std::wstring> names;
    for (const DirEntry& e : entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST_F(Directories, ListingsOfOneFolder)
{
    std::vector<std::wstring> files;
    // The dot file .cfg is left out, and so are the folders. The results are full paths: the
    // passed text, a slash and the name.
    CUtils::GetFilesInDirectory(files, F);
    EXPECT_EQ(files, (std::vector<std::wstring>{F + L"/a.txt", F + L"/b.txt"}));

    std::vector<std::wstring> folders;
    CUtils::GetSubdirectoriesInDirectory(folders, F);
    EXPECT_EQ(folders, (std::vector<std::wstring>{F + L"/sub"}));

    std::vector<DirEntry> entries;
    CUtils::GetEntriesInDirectory(entries, F);
    // Entry records do include the dot file .cfg, unlike the file list above, but not the dot
    // folder .git. That makes four of the five things in the folder.
    EXPECT_EQ(Names(entries), (std::vector<std::wstring>{L".cfg", L"a.txt", L"b.txt", L"sub"}));
    EXPECT_TRUE(kvos::ui::Records().empty());
}

TEST_F(Directories, ListingsKeepTheFolderTextAsPassed)
{
    // Relative and backslash forms come back as given, not resolved.
    char previous[4096];
    // The current folder belongs to the whole process, so it is saved here and put back at the end
    // of the test.
    ASSERT_TRUE(getcwd(previous, sizeof(previous)));
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
    std::vector<std::wstring> files;
    CUtils::GetFilesInDirectory(files, L"./F");
    EXPECT_EQ(files, (std::vector<std::wstring>{L"./F/a.txt", L"./F/b.txt"}));
    std::vector<std::wstring> folders;
    // The backslash inside the passed text survives, while the found name is still joined with a
    // forward slash: "\F" becomes "\F/sub".
    const std::wstring backslashed = CUtils::StringUTF8ToWstring(root_.path()) + L"\\F";
    CUtils::GetSubdirectoriesInDirectory(folders, backslashed);
    EXPECT_EQ(folders, (std::vector<std::wstring>{backslashed + L"/sub"}));
    EXPECT_EQ(chdir(previous), 0);
}

TEST_F(Directories, FilesAreSortedWithWhatTheListHeld)
{
    // New paths are added to the list and then the whole list is sorted. The slash (0x2F) that
    // starts a full path comes before 'A' (0x41) and 'z' (0x7A), so the old items end up last.
    std::vector<std::wstring> files = {L"z", L"A"};
    CUtils::GetFilesInDirectory(files, F);
    EXPECT_EQ(files, (std::vector<std::wstring>{F + L"/a.txt", F + L"/b.txt", L"A", L"z"}));
}

TEST_F(Directories, EntryRecords)
{
    chmod((folder_ + "/a.txt").c_str(), 0444);
    std::vector<DirEntry> entries;
    CUtils::GetEntriesInDirectory(entries, F);
    // Stops here on a wrong count; with an empty list the loop below would pass without checking
    // anything.
    ASSERT_EQ(entries.size(), 4u);
    for (const DirEntry& e : entries) {
        struct stat st;
        ASSERT_EQ(stat((folder_ + "/" + CUtils::WstringToStringUTF8(e.name)).c_str(), &st), 0);
        // The expected time is in milliseconds since 1601. 11644473600 is the number of seconds
        // from 1601 to 1970, and nanoseconds are cut to whole milliseconds: 5 ms after the start
        // of 1970 gives 11644473600005.
        const int64_t ms1601 =
            (static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 1000 + st.st_mtim.tv_nsec / 1000000;
        EXPECT_EQ(e.time, ms1601);
        // The size is compared for files but not for the folder.
        if (e.name == L"sub") {
            EXPECT_EQ(e.attributes & kDirEntryFolder, kDirEntryFolder);
        } else {
            EXPECT_EQ(e.attributes & kDirEntryFolder, 0u);
            EXPECT_EQ(e.size, static_cast<int64_t>(st.st_size));
        }
    }
    // Returns a copy of the entry with this name. The search result is used without a check, so
    // the name must be in the list.
    auto find = [&](const wchar_t* n) {
        return *std::find_if(entries.begin(), entries.end(), [&](const DirEntry& e) { return e.name == n; });
    };
    EXPECT_EQ(find(L"b.txt").size, 3);
    EXPECT_EQ(find(L"a.txt").attributes & kDirEntryReadOnly, kDirEntryReadOnly);
    EXPECT_EQ(find(L".cfg").attributes & kDirEntryHidden, kDirEntryHidden);
    // Compared without a mask: a plain file carries the normal bit and no other.
    EXPECT_EQ(find(L"b.txt").attributes, uint32_t{kDirEntryNormal});
}

TEST_F(Directories, NamesBeyondAsciiComeBackAsUtf16)
{
    // U+010D and U+1F600 (a surrogate pair in UTF-16).
    const std::wstring name = {0x10D, L'-', 0xD83D, 0xDE00, L'.', L't'};
    ASSERT_TRUE(CUtils::WriteBytesToFile(F + L"/" + name, "x", false));
    EXPECT_TRUE(FileExists(folder_ + "/\xC4\x8D-\xF0\x9F\x98\x80.t"));
    std::vector<std::wstring> files;
    CUtils::GetFilesInDirectory(files, F);
    // The four UTF-8 bytes of U+1F600 must come back as two units, 0xD83D and 0xDE00, or the path
    // is not found in the list.
    EXPECT_NE(std::find(files.begin(), files.end(), F + L"/" + name), files.end());
}

TEST_F(Directories, MissingFolderAddsNothing)
{
    std::vector<std::wstring> list = {L"kept"};
    // Both calls get the same filled list, so clearing it on failure would show as well as adding
    // to it.
    CUtils::GetFilesInDirectory(list, F + L"/nothing");
    CUtils::GetSubdirectoriesInDirectory(list, F + L"/nothing");
    EXPECT_EQ(list, (std::vector<std::wstring>{L"kept"}));
    std::vector<DirEntry> entries;
    CUtils::GetEntriesInDirectory(entries, F + L"/a.txt"); // a file is no folder
    EXPECT_TRUE(entries.empty());
}

TEST_F(Directories, ShortFolderIsRefusedWithABox)
{
    struct Case
    {
        // The function name that the alert text has to contain.
        const char* operation;
        std::function<void(const std::wstring&)> list;
    };
    const Case cases[] = {
        {"GetSubdirectoriesInDirectory",
         [](const std::wstring& f) {
             std::vector<std::wstring> l;
             CUtils::GetSubdirectoriesInDirectory(l, f);
             EXPECT_TRUE(l.empty());
         }},
        {"GetEntriesInDirectory",
         [](const std::wstring& f) {
             std::vector<DirEntry> l;
             CUtils::GetEntriesInDirectory(l, f);
             EXPECT_TRUE(l.empty());
         }},
    };
    for (const Case& c : cases) {
        // The lengths are 2, 1, 3 and 0 characters, on the refused side of the limit of four.
        for (const std::wstring folder : {L"C:", L"/", L"/tm", L""}) {
            // Drops the boxes of the round before, so the count of one belongs to this call.
            kvos::ui::ResetScript();
            c.list(folder);
            const auto boxes = kvos::ui::Records();
            ASSERT_EQ(boxes.size(), 1u) << c.operation;
            EXPECT_EQ(boxes[0].caption, "Alert");
            EXPECT_EQ(boxes[0].owner, nullptr);
            EXPECT_EQ(boxes[0].icon, kvos::ui::Icon::Warning);
            EXPECT_EQ(boxes[0].text, std::string("ERROR: ") + c.operation + " tried to obtain the directory " +
                                         CUtils::WstringToStringUTF8(folder) + ".\n Aborted.");
        }
    }
    // Four characters are enough.
    kvos::ui::ResetScript();
    std::vector<std::wstring> l;
    CUtils::GetSubdirectoriesInDirectory(l, L"/tmp");
    EXPECT_TRUE(kvos::ui::Records().empty());
}

TEST_F(Directories, FileInfo)
{
    DirEntry entry;
    entry.name = L"untouched";
    entry.size = 77;
    // The error number is returned directly, and the entry keeps its preset values when the path
    // does not exist.
    EXPECT_EQ(CUtils::FileInfo(F + L"/missing", entry), ENOENT);
    EXPECT_EQ(entry.name, L"untouched");
    EXPECT_EQ(entry.size, 77);

    struct stat st;
    ASSERT_EQ(stat((folder_ + "/b.txt").c_str(), &st), 0);
    EXPECT_EQ(CUtils::FileInfo(F + L"\\b.txt", entry), 0);
    EXPECT_EQ(entry.name, L"b.txt");
    EXPECT_EQ(entry.size, 3);
    // The time is in Unix seconds here, not in milliseconds since 1601 as in the entry records of
    // a listing.
    EXPECT_EQ(entry.time, static_cast<int64_t>(st.st_mtime));
    // A plain file has no bits set here, whereas a listing marks it with kDirEntryNormal.
    EXPECT_EQ(entry.attributes, 0u);
    EXPECT_EQ(CUtils::FileInfo(F + L"/sub", entry), 0);
    EXPECT_EQ(entry.attributes, uint32_t{kDirEntryFolder});
}

TEST(SortFileNames, ByExtensionThenWithout)
{
    struct Case
    {
        std::vector<std::wstring> in, out;
    };
    // Names are ordered by extension, then by name, and those without an extension follow; "x."
    // counts as having none. Case matters: "TXT" comes before "txt", as 'T' is 0x54 and 't' is
    // 0x74.
    const Case cases[] = {
        {{L"b.txt", L"README", L"a.dwg", L"c.txt", L"x."}, {L"a.dwg", L"b.txt", L"c.txt", L"README", L"x."}},
        {{L"a.txt", L"b.TXT", L"c.txt"}, {L"b.TXT", L"a.txt", L"c.txt"}},
        {{L"z.ifc", L"a.zip", L"m.ifc"}, {L"m.ifc", L"z.ifc", L"a.zip"}},
        {{}, {}},
        {{L"dir.v2/file"}, {L"dir.v2/file"}},
    };
    // Taken by value because the sort works in place and the table is const.
    for (Case c : cases) {
        CUtils::SortFileNamesByExtensions(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST_F(Directories, ClearTempDirEmptiesButKeepsTheFolder)
{
    const std::wstring temp = CUtils::GetTempPathKV();
    // The path ends with a slash, so names are appended to it directly.
    const std::string t = CUtils::WstringToStringUTF8(temp);
    WriteFile(t + "one", "1");
    WriteFile(t + ".lock", "1");
    mkdir((t + "nested").c_str(), 0700);
    mkdir((t + "nested/deeper").c_str(), 0700);
    WriteFile(t + "nested/deeper/two", "2");
    // A link from the temp folder to the fixture's folder. Clearing must not walk through it, or
    // a.txt would be deleted there.
    ASSERT_EQ(symlink(folder_.c_str(), (t + "toF").c_str()), 0);

    CUtils::ClearTempDir();
    EXPECT_FALSE(FileExists(t + "one"));
    EXPECT_FALSE(FileExists(t + "nested"));
    EXPECT_TRUE(FileExists(t + ".lock"));
    EXPECT_TRUE(FileExists(t));
    EXPECT_TRUE(FileExists(folder_ + "/a.txt")) << "the link's target is left alone";
    EXPECT_TRUE(kvos::ui::Records().empty());
}

TEST_F(Directories, CopyDirectoryNonRecursive)
{
    const std::wstring target = CUtils::StringUTF8ToWstring(root_ / "copy");
    // The target folder does not exist yet; the copy makes it.
    EXPECT_TRUE(CUtils::CopyDirectoryNonRecursive(F, target, false));
    EXPECT_EQ(ReadFile(root_ / "copy/a.txt"), "a");
    EXPECT_EQ(ReadFile(root_ / "copy/b.txt"), "bee");
    EXPECT_FALSE(FileExists(root_ / "copy/sub"));
    EXPECT_FALSE(FileExists(root_ / "copy/.cfg"));
    // The files are in the target by now. With false as the last argument the second copy fails,
    // with true it succeeds.
    EXPECT_FALSE(CUtils::CopyDirectoryNonRecursive(F, target, false));
    EXPECT_TRUE(CUtils::CopyDirectoryNonRecursive(F, target, true));
}

TEST_F(Directories, FilesContainingAText)
{
    WriteFile(folder_ + "/c.txt", "one line\nwith bee inside\n");
    // A found path is added behind what the list already holds.
    std::vector<std::wstring> found = {L"before"};
    CUtils::GetFilesInDirContainingString(F, L"bee", found);
    EXPECT_EQ(found, (std::vector<std::wstring>{L"before", F + L"/b.txt", F + L"/c.txt"}));
}
