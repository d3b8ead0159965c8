#include "os/DataProtection.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

using kvos::ProtectionScope;

namespace {

class DataProtectionTest : public kvtest::RootedTest
{};

using kvtest::Hex;

mode_t Mode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

} // namespace

TEST_F(DataProtectionTest, RoundTripsInBothScopesWithAndWithoutEntropy)
{
    const std::string secret("pass\0word\xff", 10);
    for (ProtectionScope scope : {ProtectionScope::User, ProtectionScope::Machine})
        for (const std::string entropy : {"", "some entropy"}) {
            std::string blob, plain;
            ASSERT_TRUE(kvos::ProtectData(scope, secret, entropy, blob));
            EXPECT_EQ(blob.find("word"), std::string::npos) << "the data must not stand in the clear";
            ASSERT_TRUE(kvos::UnprotectData(blob, entropy, plain));
            EXPECT_EQ(plain, secret);

            std::string again;
            ASSERT_TRUE(kvos::ProtectData(scope, secret, entropy, again));
            EXPECT_NE(again, blob) << "each protection uses a fresh nonce";
        }
    std::string blob, plain = "stale";
    ASSERT_TRUE(kvos::ProtectData(ProtectionScope::User, "", "", blob));
    ASSERT_TRUE(kvos::UnprotectData(blob, "", plain));
    EXPECT_EQ(plain, "");
}

TEST_F(DataProtectionTest, WrongEntropyAndEveryTamperingFail)
{
    std::string blob;
    ASSERT_TRUE(kvos::ProtectData(ProtectionScope::Machine, "the data", "entropy", blob));

    std::string out = "untouched";
    errno = 0;
    EXPECT_FALSE(kvos::UnprotectData(blob, "entropx", out));
    EXPECT_EQ(errno, EBADMSG);
    EXPECT_FALSE(kvos::UnprotectData(blob, "", out));
    EXPECT_EQ(out, "untouched");

    for (size_t i = 0; i < blob.size(); ++i) {
        std::string damaged = blob;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(kvos::UnprotectData(damaged, "entropy", out)) << "byte " << i;
    }
    EXPECT_FALSE(kvos::UnprotectData(blob.substr(0, blob.size() - 1), "entropy", out));
    EXPECT_FALSE(kvos::UnprotectData(blob + "x", "entropy", out));
    EXPECT_FALSE(kvos::UnprotectData("", "entropy", out));
    EXPECT_EQ(out, "untouched");
}

TEST_F(DataProtectionTest, KeysLiveUnderTheRootWithTheirScopesPermissions)
{
    std::string blob;
    ASSERT_TRUE(kvos::ProtectData(ProtectionScope::User, "u", "", blob));
    ASSERT_TRUE(kvos::ProtectData(ProtectionScope::Machine, "m", "", blob));
    const std::string user = kvos::DataProtectionKeyPath(ProtectionScope::User);
    const std::string machine = kvos::DataProtectionKeyPath(ProtectionScope::Machine);
    EXPECT_EQ(user.rfind(root_.path() + "/", 0), 0u) << user;
    EXPECT_EQ(Mode(user), 0600u);
    EXPECT_EQ(Mode(machine), 0644u);
    EXPECT_EQ(kvtest::ReadFile(user).size(), 32u);
    EXPECT_NE(kvtest::ReadFile(user), kvtest::ReadFile(machine));

    // A user key that others could read is not trusted.
    ASSERT_TRUE(kvos::ProtectData(ProtectionScope::User, "u", "", blob));
    chmod(user.c_str(), 0644);
    std::string out;
    EXPECT_FALSE(kvos::UnprotectData(blob, "", out));
    EXPECT_FALSE(kvos::ProtectData(ProtectionScope::User, "u", "", blob));
    chmod(user.c_str(), 0600);
    EXPECT_TRUE(kvos::ProtectData(ProtectionScope::User, "u", "", blob));
}

TEST_F(DataProtectionTest, AnotherRootHasAnotherKey)
{
    std::string blob;
    ASSERT_TRUE(kvos::ProtectData(ProtectionScope::Machine, "data", "", blob));
    kvtest::TempDir other;
    std::string out;
    {
        kvtest::ScopedEnv root("KORVEL_ROOT", other.path());
        errno = 0;
        EXPECT_FALSE(kvos::UnprotectData(blob, "", out));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_FALSE(kvtest::FileExists(kvos::DataProtectionKeyPath(ProtectionScope::Machine)))
            << "unprotecting never makes a key";
    }
    EXPECT_TRUE(kvos::UnprotectData(blob, "", out));
}

TEST_F(DataProtectionTest, BlobIsRealAesGcmWithTheEntropyAsAdditionalData)
{
    std::string blob;
    ASSERT_TRUE(kvos::ProtectData(ProtectionScope::User, "read by python", "ent", blob));
    const std::string key = kvtest::ReadFile(kvos::DataProtectionKeyPath(ProtectionScope::User));
    const kvtest::ProcessResult r = kvtest::Run(
        {"python3", "-c",
         "import sys\nfrom cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
         "b=bytes.fromhex(sys.argv[2]); head=b[:6]\n"
         "sys.stdout.buffer.write(AESGCM(bytes.fromhex(sys.argv[1])).decrypt(b[6:18], b[18:], head + b'ent'))",
         Hex(key), Hex(blob)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "read by python");
}

TEST_F(DataProtectionTest, RacingFirstUsesAgreeOnOneKey)
{
    std::vector<std::string> blobs(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < blobs.size(); ++i)
        threads.emplace_back([&blobs, i] { kvos::ProtectData(ProtectionScope::Machine, "race", "", blobs[i]); });
    for (std::thread& t : threads)
        t.join();
    for (const std::string& blob : blobs) {
        std::string out;
        EXPECT_TRUE(kvos::UnprotectData(blob, "", out));
        EXPECT_EQ(out, "race");
    }
}
