#include "ZipTestHelpers.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>

using namespace ziptest;

namespace {

// The corpus's AES archives share one password; its traditionally
// encrypted ones have their own.
class CorpusCache : public MZipAuthentizationCache
{
public:
    explicit CorpusCache(const std::string& file)
        : password_(file == "encrypt.zip" || file == "encrypt_plus_extra.zip" ? L"foo"
                    : file == "encrypt-1234.zip" || file == "hmac-error.zip"  ? L"1234"
                    : file == "broken.zip"                                    ? L"crypt"
                                                                              : L"foofoofoo")
    {}
    int GetPassword(const ZipFile&, const std::wstring&, int64_t, bool, std::wstring& password) override
    {
        password = password_;
        return kZipPasswordFinal;
    }
    void GetSalt(std::string&) override {}
    TZipEncryption GetEncryption(const ZipFile&, const std::wstring&) override { return TZipEncryption::None; }
    void PasswordAccepted(const ZipFile&, const std::wstring&, const std::wstring&) override {}

private:
    std::wstring password_;
};

std::string CorpusFile(const std::string& name) { return kvtest::Corpus("zip/libzip/" + name); }

// Opens an archive and reads every file member: "OPEN <code>" when the
// archive does not open, else per member "name=ok" or "name=<code>:<message>".
std::map<std::string, std::string> Outcome(const std::string& file, std::string& openResult)
{
    std::map<std::string, std::string> members;
    CorpusCache cache(file);
    const Thrown opened = Catch([&] {
        ZipFile zip(W(CorpusFile(file)), &cache, false, false, false);
        TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
        TZipFileIteratorEntry e;
        while (it.NextEntry(e)) {
            const Thrown r = Catch([&] {
                std::unique_ptr<InputStream> in(e.GetUncompressedData());
                Streams::ReadStream(*in);
            });
            members[N(e.folder + e.name)] = r.code == 1 ? "ok" : std::to_string(r.code) + ":" + r.message;
        }
    });
    openResult = opened.code == 1 ? "ok" : "OPEN " + std::to_string(opened.code);
    return members;
}

struct Case
{
    const char* file;
    const char* open;   // "ok" or "OPEN <code>"
    const char* member; // a member to look at (nullptr: none)
    const char* result; // its outcome
};

const Case kCases[] = {
    // Sound archives of other writers.
    {"test.zip", "ok", "testdir/test2", "ok"},
    {"testdeflated.zip", "ok", "abac-repeat.txt", "ok"},
    {"teststored.zip", "ok", "abac-repeat.txt", "ok"},
    {"streamed.zip", "ok", "-", "ok"},
    {"zip64.zip", "ok", "-", "ok"},
    {"streamed-zip64.zip", "ok", "-", "ok"},
    {"zip64-3mf.zip", "ok", "-", "ok"},
    {"incons-eocd64.zip", "ok", "-", "ok"},
    {"testfile-long-comment.zip", "ok", "testfile.txt", "ok"},
    {"test-utf8.zip", "ok",
     "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC4\x87\xC3\xA7\xC4\x89\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB"
     "\xC4\x93",
     "ok"},
    {"manyfiles-zip.zip", "ok", "manyfiles-133000.zip", "ok"},
    {"filename_duplicate.zip", "ok", "test1", "ok"},
    {"junk-at-end.zip", "ok", "test", "ok"},
    {"multidisk.zip", "ok", "testfile.txt", "ok"},
    // WinZip AES of every strength; the same password opens them.
    {"encrypt-aes128.zip", "ok", "encrypted", "ok"},
    {"encrypt-aes192.zip", "ok", "encrypted", "ok"},
    {"encrypt-aes256.zip", "ok", "encrypted", "ok"},
    {"encrypt-aes256.zip", "ok", "plain", "ok"},
    // A damaged authentication code.
    {"hmac-error.zip", "ok", "test.txt", "-1380003:Authentication failed"},
    // Traditional PKWARE encryption, with the right password; a wrong one
    // (the AES password) is refused.
    {"encrypt.zip", "ok", "encrypted", "ok"},
    {"encrypt.zip", "ok", "plain", "ok"},
    {"encrypt_plus_extra.zip", "ok", "encrypted", "ok"},
    {"encrypt-1234.zip", "ok", "sample.txt", "ok"},
    {"broken.zip", "ok", "cryptok", "ok"},
    // Methods this reader does not read.
    {"testbzip2.zip", "ok", "abac-repeat.txt", "-1380005:Unsupported compression algorithm"},
    {"testfile-lzma.zip", "ok", "abac-repeat.txt", "-1380005:Unsupported compression algorithm"},
    {"testfile-xz.zip", "ok", "abac-repeat.txt", "-1380005:Unsupported compression algorithm"},
    {"testfile-zstd.zip", "ok", "abac-repeat.txt", "-1380005:Unsupported compression algorithm"},
    // Damaged data.
    {"broken.zip", "ok", "deflateok", "ok"},
    {"broken.zip", "ok", "storedcrcerror", "-1380004:Verification failed"},
    {"broken.zip", "ok", "deflatecrcerror", "-1380004:Verification failed"},
    {"incons-central-crc.zip", "ok", "a", "-1380004:Verification failed"},
    {"incons-data.zip", "ok", "a", "-1380004:Verification failed"},
    {"incons-central-compsize-larger.zip", "ok", "a", "-1380004:Already verified and some data available"},
    {"incons-central-compsize-smaller.zip", "ok", "aaaaaaaaa", "0:Data ended before the end of the transformed stream"},
    {"incons-stored-size.zip", "ok", "test", "-1380004:Already verified and some data available"},
    {"incons-local-magic-bad.zip", "ok", "a", "0:Local file signature doesn't match"},
    {"incons-local-filename-long.zip", "ok", "a", "-18:"},
    {"incons-zip64-checkcons-overflow.zip", "ok", "A", "-18:"},
    // Broken structure.
    {"bogus.zip", "OPEN -18", nullptr, nullptr},
    {"incons-cdoffset.zip", "OPEN -18", nullptr, nullptr},
    {"incons-cdsize-small.zip", "OPEN -18", nullptr, nullptr},
    {"incons-central-magic-bad.zip", "OPEN -18", nullptr, nullptr},
    {"incons-eocd-magic-bad.zip", "OPEN -18", nullptr, nullptr},
    {"incons-file-count-high.zip", "OPEN -18", nullptr, nullptr},
    {"incons-file-count-overflow.zip", "OPEN -18", nullptr, nullptr},
    {"incons-central-file-comment-longer.zip", "OPEN -18", nullptr, nullptr},
    {"testfile-truncated.zip", "OPEN -18", nullptr, nullptr},
};

} // namespace

TEST(ZipCorpus, TableOfCases)
{
    KVTEST_NEED_CORPORA();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(kvtest::FileExists(CorpusFile(c.file))) << "corpus file missing";
        std::string open;
        const auto members = Outcome(c.file, open);
        EXPECT_EQ(open, c.open);
        if (c.member) {
            const auto it = members.find(c.member);
            ASSERT_NE(it, members.end()) << c.member;
            EXPECT_EQ(it->second, c.result);
        }
    }
}

TEST(ZipCorpus, ContentsOfSoundArchivesMatchPython)
{
    KVTEST_NEED_CORPORA();
    // python3's zipfile as the reference reader of the same files.
    for (const char* file : {"test.zip", "testdeflated2.zip", "zip64.zip", "streamed.zip", "cm-default.zip"}) {
        SCOPED_TRACE(file);
        const std::string path = CorpusFile(file);
        const std::string expected = Python(R"(
import sys, zipfile, hashlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in sorted(z.infolist(), key=lambda i: i.filename):
        if not i.is_dir():
            print(i.filename, hashlib.sha1(z.read(i)).hexdigest())
)",
                                            {path});
        ZipFile zip(W(path), nullptr, false, false, false);
        std::vector<std::string> names = FileNames(zip);
        std::sort(names.begin(), names.end());
        std::string ours;
        for (const std::string& name : names) {
            std::string sha = kvtest::Run({"sha1sum"}, ReadMember(zip, name)).out.substr(0, 40);
            ours += name + " " + sha + "\n";
        }
        EXPECT_EQ(ours, expected);
    }
}

TEST(ZipCorpus, EveryFileIsReadOrRefusedWithoutHarm)
{
    KVTEST_NEED_CORPORA();
    const std::string folder = kvtest::Corpus("zip/libzip");
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << "corpus folder missing: " << folder;
    std::vector<std::string> files;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0)
            files.push_back(name);
    }
    closedir(dir);
    EXPECT_GT(files.size(), 100u);
    int opened = 0;
    for (const std::string& file : files) {
        std::string open;
        Outcome(file, open);
        opened += open == "ok";
    }
    EXPECT_GT(opened, 100);
}
