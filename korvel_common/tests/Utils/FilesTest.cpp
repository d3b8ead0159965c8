/*
 * Checks the path, file and folder functions of CUtils on a real file system. The path tests are
 * tables of texts and touch no files; the others work below the fixture's root_. They prepare
 * files with POSIX calls or the test helpers, call CUtils, and look at the disk again without it,
 * so a wrong result is not hidden by a matching mistake on the way back. Failures are checked from
 * three sides: the returned value, the message box where one is due, and the log line. Several
 * tests go on from the state that their earlier steps left, so the order of the steps matters.
 */
#include "Utils/FilesTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cwctype>
#include <set>
#include <thread>

using kvtest::FileExists;
using kvtest::LogCapture;
using kvtest::ReadFile;
using kvtest::WriteFile;

namespace {

// Gives these tests a suite of their own on the shared fixture.
class Files : public kvtest::FilesTest
{};

// Follows links, so a link to a folder counts as one. A path that stat cannot reach gives false.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks at the link itself and not at its target, so a dangling link is still reported.
bool IsLink(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

// --- Path texts ---

TEST(PathTexts, SplitsWithBothSeparators)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* base;
        const wchar_t* name;
        const wchar_t* ext;
        const wchar_t* noExt;
    };
    // Two pairs add up to the path in these rows: base and name, and noExt and ext. The extension
    // begins at the last full stop of the whole path, so "C:\x.y\file" splits into "C:\x" and
    // ".y\file". A path that ends with a separator has an empty name.
    const Case cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a\\", L"b.txt", L".txt", L"C:\\a\\b"},
        {L"b.txt", L"", L"b.txt", L".txt", L"b"},
        {L"C:\\a/b.txt", L"C:\\a/", L"b.txt", L".txt", L"C:\\a/b"},
        {L"C:\\a\\", L"C:\\a\\", L"", L"", L"C:\\a\\"},
        {L"C:\\x.y\\file", L"C:\\x.y\\", L"file", L".y\\file", L"C:\\x"},
        {L"archive.tar.gz", L"", L"archive.tar.gz", L".gz", L"archive.tar"},
        {L"/srv/data/plan", L"/srv/data/", L"plan", L"", L"/srv/data/plan"},
        {L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        // Adds the path to the message of whichever check fails in this round.
        SCOPED_TRACE(CUtils::WstringToStringUTF8(c.path));
        EXPECT_EQ(CUtils::GetBasePath(c.path), c.base);
        EXPECT_EQ(CUtils::GetFileNameFromPath(c.path), c.name);
        EXPECT_EQ(CUtils::GetFileExtensionWithDot(c.path), c.ext);
        EXPECT_EQ(CUtils::RemoveFileExtension(std::wstring(c.path)), c.noExt);
        // The narrow overload has to give the same result as the wide one.
        EXPECT_EQ(CUtils::RemoveFileExtension(CUtils::WstringToStringUTF8(c.path)),
                  CUtils::WstringToStringUTF8(c.noExt));
    }
}

// The separator and the platform form of a path name real files: a path
// joined with the separator, and one given with backslashes, reach the same
// file; every character the path splitting treats as a separator is one.
TEST_F(Files, SeparatorsAndPlatformPath)
{
    EXPECT_EQ(CUtils::GetPathSeparator(), "/");
    EXPECT_EQ(CUtils::GetPathSeparatorW(), L"/");
    EXPECT_EQ(CUtils::GetPathSeparatorsW(), L"\\/");
    // The colon of a drive letter does not separate.
    EXPECT_FALSE(CUtils::IsPathSeparator(L':'));
    // Runs over the returned set itself, so a character added to it is tested without a change
    // here.
    for (const wchar_t c : std::wstring(CUtils::GetPathSeparatorsW())) {
        EXPECT_TRUE(CUtils::IsPathSeparator(c));
        EXPECT_EQ(CUtils::GetFileNameFromPath(std::wstring(L"dir") + c + L"name"), L"name");
    }

    const std::wstring sep = CUtils::GetPathSeparatorW();
    // CUtils makes the folders, but the file is written and read back by the test helpers, which
    // shows that the joined text is a real path.
    ASSERT_TRUE(CUtils::CreateDirectories(W("") + sep + L"a" + sep + L"b", false));
    const std::wstring joined = W("") + sep + L"a" + sep + L"b" + sep + L"f.txt";
    WriteFile(N(joined), "content");
    EXPECT_EQ(ReadFile(root_ / "a/b/f.txt"), "content");
    EXPECT_EQ(CUtils::GetBasePath(joined), W("a/b/"));

    // The same file as joined, spelled with backslashes below the root.
    const std::wstring backslashed = W("") + L"\\a\\b\\f.txt";
    const std::wstring platform = CUtils::GetCorrectPlatformPath(backslashed);
    EXPECT_EQ(platform, joined);
    EXPECT_TRUE(CUtils::FileExists(platform));
    // Mixed separators come out as forward slashes, in the wide and in the narrow form.
    EXPECT_EQ(CUtils::GetCorrectPlatformPath(std::wstring(L"a/b\\c")), L"a/b/c");
    EXPECT_EQ(CUtils::GetCorrectPlatformPath(std::string("a\\b\\c")), "a/b/c");
    EXPECT_EQ(ReadFile(CUtils::GetCorrectPlatformPath(N(backslashed))), "content");
}

TEST(PathTexts, SetExtenstion)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* ext;
        const wchar_t* result;
    };
    // Full stops in front of the new extension are dropped and a single one is put in, so "..pdf"
    // and "pdf" both give ".pdf". An empty extension still leaves the full stop: "report.".
    const Case cases[] = {
        {L"report.txt", L"..pdf", L"report.pdf"}, {L"report", L"pdf", L"report.pdf"}, {L"report.txt", L"", L"report."},
        {L"a.b/report", L".zip", L"a.zip"}, // the last full stop of the whole path
        {L"x.tar.gz", L"zip", L"x.tar.zip"},
    };
    for (const Case& c : cases) {
        // A copy, because the function changes the path it is given.
        std::wstring path = c.path;
        CUtils::SetExtenstion(path, c.ext);
        EXPECT_EQ(path, c.result) << CUtils::WstringToStringUTF8(c.path);
    }
}

TEST(PathTexts, IsValidFilename)
{
    struct Case
    {
        std::wstring name;
        bool valid;
    };
    const Case cases[] = {
        {L"a b.txt", true}, {L"plan.dwg", true}, {L" a.txt", false},
        {L"a.txt ", false}, {L"a.txt\t", false}, {L".hidden", false},
        {L"a%b", false},    {L"a:b", false},     {L"a/b", false},
        {L"a\\b", false},   {L"a?b", false},     {L"a*b", false},
        {L"a|b", false},    {L"a\"b", false},    {L"a<b", false},
        {L"a>b", false},    {L"", false},        {std::wstring{0x10D, L'.', L't'}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUtils::IsValidFilename(c.name), c.valid) << CUtils::WstringToStringUTF8(c.name);
}

// --- Single files ---

TEST_F(Files, ExistenceCreateAndDelete)
{
    const std::wstring file = W("f.txt");
    EXPECT_FALSE(CUtils::FileExists(file));
    WriteFile(N(file), "old content");
    // Creating over an existing file succeeds and empties it.
    EXPECT_TRUE(CUtils::CreateFileKV(file));
    EXPECT_EQ(ReadFile(N(file)), ""); // truncated
    EXPECT_TRUE(CUtils::FileExists(file));
    // IsExistingDirectory tells files from folders, while FileExists below is true for a folder
    // too.
    EXPECT_FALSE(CUtils::IsExistingDirectory(file));
    EXPECT_TRUE(CUtils::IsExistingDirectory(W("")));
    EXPECT_TRUE(CUtils::FileExists(W("")));
    EXPECT_TRUE(CUtils::DeleteFileKV(file));
    // Nothing is left to delete, and that counts as a failure.
    EXPECT_FALSE(CUtils::DeleteFileKV(file));
    EXPECT_FALSE(CUtils::DeleteFileKV(W(""))); // a folder is no file
    // The folder above the file must exist already; it is not created.
    EXPECT_FALSE(CUtils::CreateFileKV(W("missing/f.txt")));
    EXPECT_FALSE(CUtils::FileExists(L""));
}

TEST_F(Files, BackslashPathsFromOutsideWork)
{
    const std::wstring root = W("");
    EXPECT_TRUE(CUtils::CreateDirectories(root + L"\\a\\b", false));
    // On Linux a backslash is an ordinary character in a name. Checking with forward slashes shows
    // that real nested folders were made, not one entry named "\a\b".
    EXPECT_TRUE(IsFolder(root_.path() + "/a/b"));
    EXPECT_TRUE(CUtils::CreateFileKV(root + L"\\a\\b\\f.txt"));
    EXPECT_TRUE(FileExists(root_.path() + "/a/b/f.txt"));
    EXPECT_TRUE(CUtils::FileExists(root + L"\\a/b\\f.txt"));
}

TEST_F(Files, CopyFileKV)
{
    WriteFile(root_ / "src", "new");
    WriteFile(root_ / "dst", "old");
    // Sets a mode on the source that the copy has to carry over; it is compared below.
    chmod((root_ / "src").c_str(), 0640);

    // With true as the last argument an existing target makes the copy fail and keeps its content.
    EXPECT_FALSE(CUtils::CopyFileKV(W("src"), W("dst"), true));
    EXPECT_EQ(ReadFile(root_ / "dst"), "old");

    EXPECT_TRUE(CUtils::CopyFileKV(W("src"), W("dst"), false));
    EXPECT_EQ(ReadFile(root_ / "dst"), "new");
    struct stat st;
    ASSERT_EQ(stat((root_ / "dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The same argument does not stand in the way when the target name is free.
    EXPECT_TRUE(CUtils::CopyFileKV(W("src"), W("fresh"), true));
    EXPECT_EQ(ReadFile(root_ / "fresh"), "new");

    // A failed copy leaves the old target as it was, and no stray file.
    EXPECT_FALSE(CUtils::CopyFileKV(W("nothing"), W("dst"), false));
    EXPECT_EQ(ReadFile(root_ / "dst"), "new");
    // The target's folder is not created here, unlike in CopyFileToPath.
    EXPECT_FALSE(CUtils::CopyFileKV(W("src"), W("no/folder/x"), false));
    EXPECT_FALSE(CUtils::CopyFileKV(W(""), W("dst2"), false)); // a folder is not copied
    std::vector<DirEntry> entries;
    // This listing includes dot files, so a hidden leftover of a failed copy would raise the count
    // as well.
    CUtils::GetEntriesInDirectory(entries, W(""));
    EXPECT_EQ(entries.size(), 3u) << "only src, dst and fresh";
}

TEST_F(Files, CopyToANameNearTheLengthLimit)
{
    // No room for a tail on the name: the new file is made under a short one.
    const std::string name(250, 'n');
    // A name can usually have 255 bytes. The 250 used here leave room for a tail of five.
    WriteFile(root_ / "src", "data");
    EXPECT_TRUE(CUtils::CopyFileKV(W("src"), W(name), true));
    EXPECT_EQ(ReadFile(root_ / name), "data");
    // Now the long name exists, and replacing it has to work within the same limit.
    EXPECT_TRUE(CUtils::CopyFileKV(W("src"), W(name), false));
    EXPECT_EQ(ReadFile(root_ / name), "data");
    // A helper file left behind under its short name would show up in this list.
    EXPECT_EQ(kvtest::FolderEntries(root_.path()), (std::vector<std::string>{name, "src"}));
}

TEST_F(Files, CopyOntoItselfKeepsTheFile)
{
    // Large enough that a file emptied or cut short during the copy could not match afterwards.
    WriteFile(root_ / "f.bin", std::string(100000, 'x'));
    // The same file by another spelling: copying must not destroy it.
    EXPECT_TRUE(CUtils::CopyFileKV(W("f.bin"), W("./f.bin"), false));
    EXPECT_EQ(ReadFile(root_ / "f.bin"), std::string(100000, 'x'));
    // The target is the folder the file already lies in, so source and target are one file again.
    EXPECT_TRUE(CUtils::CopyFileToPath(W("f.bin"), W("") + L"/"));
    EXPECT_EQ(ReadFile(root_ / "f.bin"), std::string(100000, 'x'));
    EXPECT_TRUE(CUtils::CopyFileToPath(W("f.bin"), W(".")));
    EXPECT_EQ(ReadFile(root_ / "f.bin"), std::string(100000, 'x'));
}

TEST_F(Files, CopyFileToPathCreatesTheFolder)
{
    WriteFile(root_ / "a.txt", "A");
    // Neither "out" nor "out/deep" exists; both are made.
    EXPECT_TRUE(CUtils::CopyFileToPath(W("a.txt"), W("out/deep")));
    EXPECT_EQ(ReadFile(root_ / "out/deep/a.txt"), "A");
    WriteFile(root_ / "a.txt", "B");
    // The closing slash makes no difference, and the earlier copy is replaced.
    EXPECT_TRUE(CUtils::CopyFileToPath(W("a.txt"), W("out/deep/")));
    EXPECT_EQ(ReadFile(root_ / "out/deep/a.txt"), "B");
    // Onto a folder of the same name: no success reported.
    mkdir((root_ / "blocked").c_str(), 0700);
    // A folder takes the name that the copy would need.
    mkdir((root_ / "blocked/a.txt").c_str(), 0700);
    EXPECT_FALSE(CUtils::CopyFileToPath(W("a.txt"), W("blocked")));
}

TEST_F(Files, CopyFilesToPathWithoutOverwrite)
{
    WriteFile(root_ / "a", "A");
    WriteFile(root_ / "b", "B");
    mkdir((root_ / "t").c_str(), 0700);
    WriteFile(root_ / "t/b", "old");
    const std::vector<std::wstring> files = {W("a"), W("b")};
    // The existing "b" is kept and makes the result false, although "a" has been copied. False
    // therefore does not mean that nothing was written.
    EXPECT_FALSE(CUtils::CopyFilesToPath(files, W("t"), false));
    EXPECT_EQ(ReadFile(root_ / "t/a"), "A");
    EXPECT_EQ(ReadFile(root_ / "t/b"), "old");
    EXPECT_TRUE(CUtils::CopyFilesToPath(files, W("t"), true));
    EXPECT_EQ(ReadFile(root_ / "t/b"), "B");
    // A source that does not exist also makes the result false, even with overwriting allowed.
    EXPECT_FALSE(CUtils::CopyFilesToPath({W("a"), W("gone")}, W("t"), true));
}

// --- Folders ---

TEST_F(Files, CreateDirectories)
{
    // With true the last part is taken as a file name, and just the folders above it are made.
    EXPECT_TRUE(CUtils::CreateDirectories(W("a/b/c.txt"), true));
    EXPECT_TRUE(IsFolder(root_ / "a/b"));
    EXPECT_FALSE(FileExists(root_ / "a/b/c.txt"));
    // A folder that is already there counts as success.
    EXPECT_TRUE(CUtils::CreateDirectories(W("a/b"), false));
    EXPECT_TRUE(CUtils::CreateDirectories(W("x/y/"), false));
    EXPECT_TRUE(IsFolder(root_ / "x/y"));
    EXPECT_TRUE(kvos::ui::Records().empty());

    // A bare file name is a file in the current folder: no folder is made
    // under its name, and the file can be written there.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(root_.path().c_str()), 0);
    // Both results are taken while root_ is the current folder and are checked after the old one
    // is back, because the current folder is shared by the whole process.
    const bool bare = CUtils::CreateDirectories(L"bare.txt", true);
    const bool bareFolder = IsFolder(root_ / "bare.txt");
    ASSERT_EQ(chdir(here), 0);
    EXPECT_TRUE(bare);
    EXPECT_FALSE(bareFolder);

    // An empty path is refused with a log line but without a message box, unlike a failure of the
    // file system.
    EXPECT_FALSE(CUtils::CreateDirectories(L"", false));
    EXPECT_TRUE(LogCapture::Has("CUtils::CreateDirectories invalid empty path"));
    EXPECT_TRUE(kvos::ui::Records().empty());
}

TEST_F(Files, CreateDirectoriesFailureIsShownAndLogged)
{
    // A plain file stands where the first new folder should go, so creation stops at that level.
    WriteFile(root_ / "plain", "a file in the way");
    EXPECT_FALSE(CUtils::CreateDirectories(W("plain/sub/deeper"), false));
    const auto boxes = kvos::ui::Records();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, kvos::ui::BoxKind::Message);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].style, 12);
    EXPECT_EQ(boxes[0].icon, kvos::ui::Icon::Warning);
    EXPECT_EQ(boxes[0].caption.rfind("Directory creation problem: ", 0), 0u);
    // Some reason must follow the prefix, but its wording is left open.
    EXPECT_GT(boxes[0].caption.size(), std::string("Directory creation problem: ").size());
    EXPECT_EQ(boxes[0].text, "Error while creating directory");
    // The log names the level that could not be made, root_/plain, and not the full path that was
    // asked for. EEXIST is the error mkdir gives for a name that is taken.
    EXPECT_TRUE(LogCapture::Has("CUtils::CreateDirectories failed to create directory: " + root_.path() +
                                "/plain, error: " + std::to_string(EEXIST)));
}

TEST_F(Files, RemoveDirectoryRefusesShortPaths)
{
    // The longest of these paths, "/a/", has three characters. Each has to be refused with one box
    // and one log line.
    for (const std::wstring path : {L"", L"/", L"C:", L"C:\\", L"/a/"}) {
        // Clears the record, so the count below covers this path alone.
        kvos::ui::ResetScript();
        EXPECT_FALSE(CUtils::RemoveDirectoryKV(path, true, true, false));
        const auto boxes = kvos::ui::Records();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Alert");
        EXPECT_EQ(boxes[0].icon, kvos::ui::Icon::Warning);
        EXPECT_EQ(boxes[0].text, "ERROR: RemoveDirectoryKV tried to delete the directory " +
                                     CUtils::WstringToStringUTF8(path) + ".\n Aborted.");
        EXPECT_TRUE(LogCapture::Has("CUtils::RemoveDirectoryKV invalid directory: \"" +
                                    CUtils::WstringToStringUTF8(path) + "\""));
    }
}

TEST_F(Files, RemoveDirectoryModes)
{
    // Builds a folder with a file, a dot file, a dot folder and two nested levels. In the calls
    // below the third argument includes the subfolders and the last one keeps the folder itself.
    auto build = [&] {
        mkdir((root_ / "d").c_str(), 0700);
        mkdir((root_ / "d/sub").c_str(), 0700);
        mkdir((root_ / "d/sub/inner").c_str(), 0700);
        mkdir((root_ / "d/.git").c_str(), 0700);
        WriteFile(root_ / "d/f", "1");
        WriteFile(root_ / "d/.keep", "1");
        WriteFile(root_ / "d/sub/g", "1");
        WriteFile(root_ / "d/sub/inner/h", "1");
        WriteFile(root_ / "d/.git/x", "1");
    };
    // Built once; each step below starts from what the step before left over.
    build();
    // Files only: subfolders stay.
    EXPECT_TRUE(CUtils::RemoveDirectoryKV(W("d"), true, false, true));
    EXPECT_FALSE(FileExists(root_ / "d/f"));
    EXPECT_TRUE(FileExists(root_ / "d/sub/g"));
    EXPECT_TRUE(FileExists(root_ / "d/.keep"));

    // Everything but the "." entries; the folder stays.
    EXPECT_TRUE(CUtils::RemoveDirectoryKV(W("d"), true, true, true));
    EXPECT_FALSE(FileExists(root_ / "d/sub"));
    EXPECT_TRUE(FileExists(root_ / "d/.keep"));
    EXPECT_TRUE(FileExists(root_ / "d/.git/x"));
    EXPECT_TRUE(IsFolder(root_ / "d"));

    // Not empty (the "." entries): the folder stays, quietly.
    EXPECT_TRUE(CUtils::RemoveDirectoryKV(W("d"), true, true, false));
    // The call returned true although the folder remains, so its result does not tell whether the
    // folder is gone.
    EXPECT_TRUE(IsFolder(root_ / "d"));
    // The test removes the dot entries itself, contents before folder, because rmdir needs an
    // empty folder. After that the next call can remove "d" completely.
    unlink((root_ / "d/.keep").c_str());
    unlink((root_ / "d/.git/x").c_str());
    rmdir((root_ / "d/.git").c_str());
    EXPECT_TRUE(CUtils::RemoveDirectoryKV(W("d"), true, true, false));
    EXPECT_FALSE(FileExists(root_ / "d"));
    // None of the steps, not even the one that left the folder in place, showed a box.
    EXPECT_TRUE(kvos::ui::Records().empty());
}

TEST_F(Files, RemoveDirectoryNeverFollowsLinks)
{
    mkdir((root_ / "outside").c_str(), 0700);
    WriteFile(root_ / "outside/precious", "keep me");
    mkdir((root_ / "victim").c_str(), 0700);
    WriteFile(root_ / "victim/f", "1");
    // Links to a folder and to a file lie inside the folder to be removed, and "toplink" is itself
    // given as the folder to remove.
    ASSERT_EQ(symlink((root_ / "outside").c_str(), (root_ / "victim/link").c_str()), 0);
    ASSERT_EQ(symlink((root_ / "outside/precious").c_str(), (root_ / "victim/filelink").c_str()), 0);
    ASSERT_EQ(symlink((root_ / "outside").c_str(), (root_ / "toplink").c_str()), 0);

    // The link given itself: its target is not emptied, only the link goes.
    EXPECT_TRUE(CUtils::RemoveDirectoryKV(W("toplink"), true, true, true));
    // The last argument was true, so the link stays, just as a folder would.
    EXPECT_TRUE(IsLink(root_ / "toplink"));
    // A slash at the end makes the system resolve a link to its folder. The path must still be
    // treated as the link, or the content of "outside" would be lost.
    EXPECT_TRUE(CUtils::RemoveDirectoryKV(W("toplink") + L"/", true, true, false));
    EXPECT_FALSE(IsLink(root_ / "toplink"));
    EXPECT_EQ(ReadFile(root_ / "outside/precious"), "keep me");

    // The two links inside must be removed as links and not entered, so "precious" has to be there
    // afterwards.
    EXPECT_TRUE(CUtils::RemoveDirectoryKV(W("victim"), true, true, false));
    EXPECT_FALSE(FileExists(root_ / "victim"));
    EXPECT_EQ(ReadFile(root_ / "outside/precious"), "keep me");
}

TEST_F(Files, RenameFileKV)
{
    WriteFile(root_ / "a", "A");
    WriteFile(root_ / "b", "B");
    // Without overwriting, an existing target stops the rename and both files stay as they were.
    EXPECT_FALSE(CUtils::RenameFileKV(W("a"), W("b"), false));
    EXPECT_EQ(ReadFile(root_ / "a"), "A");
    EXPECT_EQ(ReadFile(root_ / "b"), "B");
    EXPECT_TRUE(LogCapture::Has("Rename from \"" + root_.path() + "/a\" to \"" + root_.path() +
                                "/b\", target is already existing file"));

    EXPECT_TRUE(CUtils::RenameFileKV(W("a"), W("b"), true));
    EXPECT_FALSE(FileExists(root_ / "a"));
    EXPECT_EQ(ReadFile(root_ / "b"), "A");

    // "a" was moved away above, so the source is gone, and permission to overwrite does not help.
    EXPECT_FALSE(CUtils::RenameFileKV(W("a"), W("c"), true));
    EXPECT_TRUE(LogCapture::Has("\", from doesn't exists"));

    // Onto a folder: refused, or the folder replaced with overwrite.
    mkdir((root_ / "dir").c_str(), 0700);
    WriteFile(root_ / "dir/x", "x");
    EXPECT_FALSE(CUtils::RenameFileKV(W("b"), W("dir"), false));
    EXPECT_TRUE(LogCapture::Has("target is already existing dir"));
    // The folder is not empty, and a plain rename cannot put a file in place of a folder, so the
    // folder has to go first together with its content.
    EXPECT_TRUE(CUtils::RenameFileKV(W("b"), W("dir"), true));
    EXPECT_EQ(ReadFile(root_ / "dir"), "A");

    // A move into another folder.
    mkdir((root_ / "other").c_str(), 0700);
    // "dir" is a file by now, the result of the rename before.
    EXPECT_TRUE(CUtils::RenameFileKV(W("dir"), W("other/moved"), false));
    EXPECT_EQ(ReadFile(root_ / "other/moved"), "A");
    // The folder of the new name is not created for the move, so the rename fails and its result,
    // -1, is logged.
    EXPECT_FALSE(CUtils::RenameFileKV(W("other/moved"), W("missing/x"), false));
    EXPECT_TRUE(LogCapture::Has("failed, err: -1"));
}

TEST_F(Files, CurrentDirAndRealPath)
{
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
    EXPECT_EQ(CUtils::GetCurrentDirPath(), CUtils::StringUTF8ToWstring(cwd));

    struct Case
    {
        std::wstring in;
        std::wstring out;
    };
    // Relative paths are resolved from the current folder, so the expected text is built from it.
    const std::wstring here = CUtils::StringUTF8ToWstring(cwd);
    // The work is done on the text, so these paths need not exist. "/a/b/../c" loses "b", and ".."
    // at the root stays at the root. A closing slash is kept.
    const Case cases[] = {
        {L"/a/b/../c", L"/a/c"}, {L"/a/./b//c", L"/a/b/c"},    {L"\\a\\b\\..\\c", L"/a/c"}, {L"/a/b/", L"/a/b/"},
        {L"/..", L"/"},          {L"rel/x", here + L"/rel/x"},
    };
    for (const Case& c : cases) {
        // RealPath writes its result into the argument, so it works on a copy of the input.
        std::wstring p = c.in;
        EXPECT_TRUE(CUtils::RealPath(p));
        EXPECT_EQ(p, c.out) << CUtils::WstringToStringUTF8(c.in);
    }
    std::wstring empty;
    // Empty text is refused and left empty, not taken for the current folder.
    EXPECT_FALSE(CUtils::RealPath(empty));
    EXPECT_EQ(empty, L"");
}

// --- Product folders ---

TEST_F(Files, ProductFoldersLieUnderTheRoot)
{
    const std::wstring root = W("");
    EXPECT_EQ(CUtils::GetSystemProgramDataPath(), root);
    // This path comes without a closing slash, while the next getter gives the same folder with
    // one. Code that appends names must know which of the two it has.
    EXPECT_EQ(CUtils::GetProgramDataKorvelPath(), root + L"/Korvel");
    EXPECT_EQ(CUtils::GetKvSystemDirPath(), root + L"/Korvel/");
    // Checked before the next call on purpose: it is GetTempPathKV that makes the folder, not the
    // getters above.
    EXPECT_FALSE(IsFolder(root_ / "Korvel/Temp"));
    EXPECT_EQ(CUtils::GetTempPathKV(), root + L"/Korvel/Temp/");
    EXPECT_TRUE(IsFolder(root_ / "Korvel/Temp"));
}

TEST_F(Files, CreateTempFileKV)
{
    const std::wstring temp = CUtils::GetTempPathKV();
    // Just the last part of the given path is used, here split off at a backslash, and the file is
    // created in the temp folder.
    const std::wstring first = CUtils::CreateTempFileKV(L"C:\\any\\data.zip");
    EXPECT_EQ(first, temp + L"data.zip");
    EXPECT_TRUE(FileExists(N(first)));

    const std::wstring second = CUtils::CreateTempFileKV(L"/any/where/data.zip");
    // "data.zip" is taken now, so 16 characters are put in front of it. The 8 is the length of
    // "data.zip" itself.
    ASSERT_EQ(second.size(), temp.size() + 16 + 8) << N(second);
    EXPECT_EQ(second.substr(0, temp.size()), temp);
    EXPECT_EQ(second.substr(temp.size() + 16), L"data.zip");
    // iswalnum may accept letters beyond ASCII, depending on the locale, so the range is checked
    // as well.
    for (wchar_t c : second.substr(temp.size(), 16))
        EXPECT_TRUE(std::iswalnum(static_cast<wint_t>(c)) && c < 128) << static_cast<int>(c);
    EXPECT_TRUE(FileExists(N(second)));
}

TEST_F(Files, CreateTempFileNeverWritesThroughALink)
{
    // A dangling link at the name: it does not "exist", but is not ours to
    // create either. The file must go elsewhere, not to the link's target.
    const std::wstring temp = CUtils::GetTempPathKV();
    const std::string target = root_ / "planted";
    // The target does not exist, so a plain open that creates files would follow the link and make
    // "planted".
    ASSERT_EQ(symlink(target.c_str(), (N(temp) + "report.pdf").c_str()), 0);
    const std::wstring made = CUtils::CreateTempFileKV(L"report.pdf");
    ASSERT_FALSE(made.empty());
    EXPECT_NE(made, temp + L"report.pdf");
    EXPECT_FALSE(FileExists(target));
}

TEST_F(Files, CreateTempFileFailsCleanly)
{
    // A name the file system cannot hold: no endless retries, no file.
    EXPECT_EQ(CUtils::CreateTempFileKV(std::wstring(300, L'n')), L"");
    // A name of 300 characters is over the usual limit of 255 bytes, and a prefix would only make
    // it longer. The caller gets empty text, and the reason goes to the log.
    EXPECT_TRUE(LogCapture::Has("CUtils::CreateTempFileKV: Failed to create temp file: "));
}

TEST_F(Files, TempFilesFromManyThreadsAreAllDistinct)
{
    // Every caller asks for the same name; each must get a file of its own,
    // and the temp folder chain is made by whoever comes first.
    constexpr int kThreads = 8, kEach = 6;
    // Has its full size of 48 from the start, so the threads write to separate elements without a
    // lock: thread 2 fills 12 to 17.
    std::vector<std::wstring> made(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                made[t * kEach + i] = CUtils::CreateTempFileKV(L"same.txt");
        });
    // The results are read after all threads have ended, and the threads hold references to made
    // until then.
    for (std::thread& t : threads)
        t.join();
    // A set keeps equal names once, so a smaller size than the vector's would mean that two
    // callers got the same file.
    std::set<std::wstring> distinct(made.begin(), made.end());
    EXPECT_EQ(distinct.size(), made.size());
    // Empty text means failure. A single one would still pass as distinct, so it is checked
    // separately.
    EXPECT_EQ(distinct.count(L""), 0u);
    EXPECT_TRUE(kvos::ui::Records().empty());
}
