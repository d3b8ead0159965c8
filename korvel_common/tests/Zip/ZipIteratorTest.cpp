/*
 * Checks the order, filtering and indexes of the walk that ZipFile::IterateEntries gives over a
 * small archive made by Python. The tests step through it with NextEntry and compare names, data
 * and positions, also for members not yet saved and for an archive with none.
 */
#include "ZipTestHelpers.h"

#include <gtest/gtest.h>

using namespace ziptest;

namespace {

class ZipIterator : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        path_ = root_ / "it.zip";
        // A/ differs from a/ only in case and has no folder entry of its own, so it is known only
        // through A/Up.txt.
        PythonZip(path_, {{"a/", ""}, {"a/b/", ""}, {"a/x.txt", "ax"}, {"c.txt", "c"}, {"A/Up.txt", "up"}});
    }

    std::string path_;
};

} // namespace

TEST_F(ZipIterator, FilesInSortedOrderWithoutFolderEntries)
{
    ZipFile zip(W(path_), nullptr, false, false, false);
    // Files at the root come before those in folders; plain byte order would put c.txt last.
    EXPECT_EQ(FileNames(zip), (std::vector<std::string>{"c.txt", "A/Up.txt", "a/x.txt"}));

    TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
    TZipFileIteratorEntry entry;
    std::vector<std::string> data;
    while (it.NextEntry(entry)) {
        TZipFileEntry found;
        ASSERT_EQ(zip.FindEntry(entry.folder + entry.name, found, false), 0);
        EXPECT_EQ(found.index, entry.index); // the position in the member list
        std::unique_ptr<InputStream> in(entry.GetUncompressedData());
        data.push_back(Streams::ReadStream(*in));
    }
    EXPECT_EQ(data, (std::vector<std::string>{"c", "up", "ax"}));
    EXPECT_FALSE(it.NextEntry(entry));

    // Count() walks the remaining items and uses them up: 0 at the end, 3 after Reset(), and then
    // NextEntry finds nothing until the next Reset().
    EXPECT_EQ(it.Count(), 0);
    it.Reset();
    EXPECT_EQ(it.Count(), 3);
    EXPECT_FALSE(it.NextEntry(entry));
    it.Reset();
    EXPECT_TRUE(it.NextEntry(entry));
}

TEST_F(ZipIterator, PatternsFoldersAndPendingMembers)
{
    ZipFile zip(W(path_), nullptr, false, false, false);
    // A pattern written with backslashes matches like the one with slashes.
    TZipFileEntryIterator back = zip.IterateEntries(L"a\\", ZipIterateFolders);
    TZipFileEntryIterator slash = zip.IterateEntries(L"a/", ZipIterateFolders);
    EXPECT_EQ(back.Count(), slash.Count());

    // Folder items for the first components below the pattern.
    TZipFileEntryIterator folders = zip.IterateEntries(L"", ZipIterateFolders);
    TZipFileIteratorEntry entry;
    std::vector<std::string> items;
    // Index -1 marks an item that stands for a first component; the plain file c.txt gets one too.
    while (folders.NextEntry(entry))
        if (entry.index == -1)
            items.push_back(N(entry.name));
    EXPECT_EQ(items, (std::vector<std::string>{"c.txt", "A", "a"}));

    TZipFileEntryIterator ignoreCase = zip.IterateEntries(L"A/", ZipIterateFolders | ZipIterateIgnoreCase);
    EXPECT_GT(ignoreCase.Count(), 0);

    // Members added since the last save come after the others.
    zip.AddFile(L"0-first.txt", std::string("p"), false);
    // By name alone 0-first.txt would sort ahead of c.txt.
    EXPECT_EQ(FileNames(zip), (std::vector<std::string>{"c.txt", "A/Up.txt", "a/x.txt", "0-first.txt"}));
    TZipFileEntryIterator all = zip.IterateEntries(L"", ZipIterateFiles);
    TZipFileIteratorEntry last;
    while (all.NextEntry(entry))
        last = entry;
    // The five saved members hold 0 to 4, counting the two folder entries that this walk skips.
    EXPECT_EQ(last.index, 5); // its position in the combined walk
}

TEST_F(ZipIterator, AnEmptyArchiveEndsAtOnce)
{
    const std::string path = root_ / "empty.zip";
    Python("import sys, zipfile; zipfile.ZipFile(sys.argv[1], 'w').close()", {path});
    ZipFile zip(W(path), nullptr, false, false, false);
    TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
    TZipFileIteratorEntry entry;
    EXPECT_FALSE(it.NextEntry(entry));
    EXPECT_EQ(zip.GetEntriesCount(), 0);
}
