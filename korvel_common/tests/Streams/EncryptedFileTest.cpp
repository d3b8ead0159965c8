#include "Crypto/KVCrypt.h"
#include "Foundation/KVException.h"
#include "StreamTestHelpers.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

using namespace streamtest;

namespace {

class EncryptedFileTest : public kvtest::RootedTest
{
protected:
    std::wstring Path(const std::string& name) { return CUtils::StringUTF8ToWstring(root_ / name); }

    std::string Read(const std::string& name, const std::string& key, KVCrypt::EncryptionResult& result)
    {
        return KVCrypt::ReadEncryptedFile(Path(name), key, result);
    }

    std::string ReadError(const std::string& name, const std::string& key)
    {
        KVCrypt::EncryptionResult result;
        try {
            Read(name, key, result);
        } catch (const KVException& e) {
            return e.what();
        }
        return "(nothing thrown)";
    }

    size_t FilesInRoot()
    {
        size_t n = 0;
        DIR* d = opendir(root_.path().c_str());
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::string(e->d_name) != "dataprotection")
                ++n;
        closedir(d);
        return n;
    }
};

const std::string kKey(32, 'K');

} // namespace

TEST_F(EncryptedFileTest, Aes256WithMetadataRoundTrips)
{
    const std::string data = Pattern(5000, 71);
    KVCrypt::WriteEncryptedFile(Path("a.enc"), kKey, data, KVCrypt::kAES256, false, "abc");
    const std::string bytes = kvtest::ReadFile(root_ / "a.enc");
    const std::string head = "ENC AES256 HMAC_SHA256 4\nabc\n";
    ASSERT_EQ(bytes.substr(0, head.size()), head);
    EXPECT_GE(bytes.size() - head.size(), 96u);

    KVCrypt::EncryptionResult result;
    EXPECT_EQ(Read("a.enc", kKey, result), data);
    EXPECT_EQ(result.method, 2);
    EXPECT_EQ(result.status, 1);

    const std::string wrong = ReadError("a.enc", std::string(32, 'L'));
    EXPECT_EQ(wrong.rfind("Decryption error: ", 0), 0u) << wrong;

    std::string tampered = bytes;
    tampered[head.size() + 100] ^= 1;
    kvtest::WriteFile(root_ / "t.enc", tampered);
    EXPECT_EQ(ReadError("t.enc", kKey).rfind("Decryption error: ", 0), 0u);

    KVCrypt::WriteEncryptedFile(Path("d.enc"), kKey, "x", KVCrypt::kDefault, false, "");
    EXPECT_EQ(kvtest::ReadFile(root_ / "d.enc").substr(0, 23), "ENC AES256 HMAC_SHA256\n");
    EXPECT_EQ(Read("d.enc", kKey, result), "x");
}

TEST_F(EncryptedFileTest, OsMethodRoundTripsAndRefusesAnotherKey)
{
    KVCrypt::WriteEncryptedFile(Path("o.enc"), "my key", "protected bytes", KVCrypt::kOS, false, "");
    const std::string bytes = kvtest::ReadFile(root_ / "o.enc");
    ASSERT_EQ(bytes.find('\n'), 47u);
    EXPECT_EQ(bytes.substr(0, 7), "ENC OS ");

    KVCrypt::EncryptionResult result;
    EXPECT_EQ(Read("o.enc", "my key", result), "protected bytes");
    EXPECT_EQ(result.method, 1);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(ReadError("o.enc", "other key"), "Decryption failed");
}

TEST_F(EncryptedFileTest, PlainFilesComeBackUnchanged)
{
    const std::string cases[] = {
        "no line feed at all",           std::string(65, 'x') + "\nENC AES256 HMAC_SHA256\n",
        "ENCX AES256 HMAC_SHA256\nbody", "enc AES256 HMAC_SHA256\nbody",
        std::string("\0\x01\x02\n", 4),  "",
    };
    int i = 0;
    for (const std::string& content : cases) {
        const std::string name = "plain" + std::to_string(i++);
        kvtest::WriteFile(root_ / name, content);
        KVCrypt::EncryptionResult result;
        result.method = 7;
        EXPECT_EQ(Read(name, kKey, result), content) << name;
        EXPECT_EQ(result.method, -1) << name;
        EXPECT_EQ(result.status, 2) << name;
    }
}

TEST_F(EncryptedFileTest, MalformedHeadersAreReported)
{
    struct Case
    {
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {"ENC OS\nbody", "Malformed header, missing encryption parameters. ENC OS"},
        {"ENC RSA x\nbody", "Unsupported encryption method: RSA"},
        {"ENC AES256 HMAC_SHA512\nbody", "Unsupported hash method: HMAC_SHA512"},
        {"ENC AES256 HMAC_SHA256 -5\nbody", "Malformed header, invalid metadata length. ENC AES256 HMAC_SHA256 -5"},
        {"ENC AES256 HMAC_SHA256 999\nbody", "Malformed header, invalid metadata length. ENC AES256 HMAC_SHA256 999"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "bad" + std::to_string(i++);
        kvtest::WriteFile(root_ / name, c.content);
        EXPECT_EQ(ReadError(name, kKey), c.message) << c.content;
    }
}

TEST_F(EncryptedFileTest, FiveTokensReadWithoutMetadataAndCarriageReturnsAreTrimmed)
{
    KVCrypt::WriteEncryptedFile(Path("src.enc"), kKey, "payload", KVCrypt::kAES256, false, "");
    const std::string bytes = kvtest::ReadFile(root_ / "src.enc");
    const std::string body = bytes.substr(bytes.find('\n') + 1);
    KVCrypt::EncryptionResult result;

    kvtest::WriteFile(root_ / "five.enc", "ENC AES256 HMAC_SHA256 12 extra\n" + body);
    EXPECT_EQ(Read("five.enc", kKey, result), "payload");

    kvtest::WriteFile(root_ / "crlf.enc", "ENC AES256 HMAC_SHA256\r\n" + body);
    EXPECT_EQ(Read("crlf.enc", kKey, result), "payload");
}

TEST_F(EncryptedFileTest, WritingNeverCostsTheOldFile)
{
    KVCrypt::WriteEncryptedFile(Path("w.enc"), kKey, "first", KVCrypt::kAES256, false, "");
    try {
        KVCrypt::WriteEncryptedFile(Path("w.enc"), kKey, "second", KVCrypt::kAES256, false, "");
        FAIL() << "overwrote without being asked";
    } catch (const KVException& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open file for write: " + root_ / "w.enc");
    }
    KVCrypt::EncryptionResult result;
    EXPECT_EQ(Read("w.enc", kKey, result), "first");

    // A refused method and a refused key leave the old file whole.
    EXPECT_THROW(
        KVCrypt::WriteEncryptedFile(Path("w.enc"), kKey, "x", static_cast<KVCrypt::EncryptionMethod>(5), true, ""),
        KVException);
    try {
        KVCrypt::WriteEncryptedFile(Path("w.enc"), std::string(20, 'k'), "x", KVCrypt::kAES256, true, "");
        FAIL();
    } catch (const KVException& e) {
        EXPECT_STREQ(e.what(), "Failed to encrypt data");
        EXPECT_NE(e.GetErrorCode(), 0);
    }
    EXPECT_EQ(Read("w.enc", kKey, result), "first");

    KVCrypt::WriteEncryptedFile(Path("w.enc"), kKey, "second", KVCrypt::kAES256, true, "");
    EXPECT_EQ(Read("w.enc", kKey, result), "second");
    EXPECT_EQ(FilesInRoot(), 1u) << "no temporary file is left beside it";

    EXPECT_THROW(KVCrypt::WriteEncryptedFile(Path("no/such/dir.enc"), kKey, "x", KVCrypt::kAES256, true, ""),
                 KVException);
    try {
        Read("missing.enc", kKey, result);
        FAIL();
    } catch (const KVException& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to open file: " + root_ / "missing.enc");
    }
}

TEST_F(EncryptedFileTest, ReplacementKeepsThePermissionsOfTheOldFile)
{
    const std::string path = root_ / "p.enc";
    KVCrypt::WriteEncryptedFile(Path("p.enc"), kKey, "first", KVCrypt::kAES256, false, "");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    KVCrypt::WriteEncryptedFile(Path("p.enc"), kKey, "second", KVCrypt::kAES256, true, "");
    struct stat st
    {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    KVCrypt::EncryptionResult result;
    EXPECT_EQ(Read("p.enc", kKey, result), "second");
    EXPECT_EQ(FilesInRoot(), 1u) << "no temporary file is left beside it";
}
