#include "Crypto/KVCrypt.h"
#include "Foundation/KVException.h"
#include "StreamTestHelpers.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <mbedtls/aes.h>

#include <cstring>

using namespace streamtest;

namespace {

class KVCryptTest : public kvtest::RootedTest
{};

// openssl's own CBC decryption of the ciphertext part of a message.
std::string OpensslCbcDecrypt(const std::string& message, const std::string& key)
{
    const std::string cipher = key.size() == 16 ? "-aes-128-cbc" : key.size() == 24 ? "-aes-192-cbc" : "-aes-256-cbc";
    const kvtest::ProcessResult r = kvtest::Run(
        {"openssl", "enc", "-d", cipher, "-K", Hex(key), "-iv", Hex(message.substr(64, 16))}, message.substr(80));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string PythonHmacSha512(const std::string& key, const std::string& data)
{
    const kvtest::ProcessResult r = kvtest::Run(
        {"python3", "-c",
         "import sys,hmac,hashlib; sys.stdout.write(hmac.new(bytes.fromhex(sys.argv[1]), sys.stdin.buffer.read(), "
         "hashlib.sha512).hexdigest())",
         Hex(key)},
        data);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

} // namespace

TEST(KVCryptAes, MessageLayoutIsReadByOpensslAndPythonHmac)
{
    for (size_t keyLength : {16u, 24u, 32u})
        for (size_t size : {0u, 15u, 16u, 1000u}) {
            const std::string key = Pattern(keyLength, 31);
            const std::string plain = Pattern(size, 32);
            std::string message;
            ASSERT_EQ(KVCrypt::AES_Encrypt(plain, key, message), 0);
            EXPECT_EQ(message.size(), 80 + (size / 16 + 1) * 16) << "a whole pad block follows full blocks";
            EXPECT_EQ(Hex(message.substr(0, 64)), PythonHmacSha512(key, plain));
            EXPECT_EQ(OpensslCbcDecrypt(message, key), plain) << "PKCS#7 padding as openssl reads it";

            std::string back = "stale";
            EXPECT_EQ(KVCrypt::AES_Decrypt(message, key, back), 0);
            EXPECT_EQ(back, plain);
        }
}

TEST(KVCryptAes, RefusalsAndIntegrityFailures)
{
    const std::string key(32, 'k');
    std::string out = "untouched";
    EXPECT_EQ(KVCrypt::AES_Encrypt("data", std::string(20, 'k'), out), MBEDTLS_ERR_AES_INVALID_KEY_LENGTH);
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(KVCrypt::AES_Decrypt(std::string(95, 'x'), key, out), 1546);
    EXPECT_EQ(KVCrypt::AES_Decrypt(std::string(100, 'x'), key, out), 445646);

    std::string message;
    ASSERT_EQ(KVCrypt::AES_Encrypt("secret plaintext", key, message), 0);
    struct Case
    {
        const char* what;
        std::string message;
        std::string key;
    };
    std::string badMac = message;
    badMac[3] ^= 1;
    std::string badBody = message;
    badBody[90] ^= 1;
    std::string badLast = message;
    badLast.back() ^= 0x40;
    const Case cases[] = {{"mac", badMac, key},
                          {"body", badBody, key},
                          {"last block", badLast, key},
                          {"wrong key", message, std::string(32, 'K')}};
    for (const Case& c : cases) {
        std::string plain = "untouched";
        const int rc = KVCrypt::AES_Decrypt(c.message, c.key, plain);
        EXPECT_NE(rc, 0) << c.what;
        EXPECT_NE(rc, 1446) << c.what;
        EXPECT_EQ(plain, "untouched") << c.what << ": no plaintext may leave a failed check";
    }
}

// A pad block whose last byte is right but whose other bytes are not must fail
// even though the MAC over the unpadded text matches: a flipped bit in the last
// block decodes to such a block about once in 256 messages.
TEST(KVCryptAes, EveryPadByteIsChecked)
{
    const std::string key = Pattern(32, 7);
    const std::string plain = "secret plaintext";
    for (int wrongAt : {-1, 0, 7, 14}) {
        std::string padded = plain + std::string(16, '\x10');
        if (wrongAt >= 0)
            padded[16 + wrongAt] ^= 0x5a;
        const std::string iv = Pattern(16, 9);
        std::string cipher(padded.size(), '\0');
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        ASSERT_EQ(mbedtls_aes_setkey_enc(&aes, reinterpret_cast<const unsigned char*>(key.data()), 256), 0);
        unsigned char chain[16];
        std::memcpy(chain, iv.data(), 16);
        ASSERT_EQ(mbedtls_aes_crypt_cbc(&aes, MBEDTLS_AES_ENCRYPT, padded.size(), chain,
                                        reinterpret_cast<const unsigned char*>(padded.data()),
                                        reinterpret_cast<unsigned char*>(cipher.data())),
                  0);
        mbedtls_aes_free(&aes);
        const std::string message = KVCrypt::HMAC_SHA512(key, plain) + iv + cipher;

        std::string out = "untouched";
        const int rc = KVCrypt::AES_Decrypt(message, key, out);
        if (wrongAt < 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out, plain);
        } else {
            EXPECT_NE(rc, 0) << "pad byte " << wrongAt << " altered";
            EXPECT_EQ(out, "untouched");
        }
    }
}

TEST(KVCryptKeys, Pbkdf2MatchesHashlib)
{
    struct Case
    {
        const char* md;
        int iterations;
        int length;
    };
    const Case cases[] = {{"sha1", 1, 20}, {"sha1", 1000, 32}, {"sha256", 1, 32}, {"sha256", 4096, 50}};
    for (const Case& c : cases) {
        const std::string password = "pass\x01word";
        const std::string salt = Pattern(16, 41);
        const std::string got = std::string(c.md) == "sha1"
                                    ? KVCrypt::DeriveKey_PBKDF2_HMAC_SHA1(password, salt, c.iterations, c.length)
                                    : KVCrypt::DeriveKey_PBKDF2_HMAC_SHA256(password, salt, c.iterations, c.length);
        const kvtest::ProcessResult r = kvtest::Run(
            {"python3", "-c",
             "import sys,hashlib; a=sys.argv; sys.stdout.write(hashlib.pbkdf2_hmac(a[1], bytes.fromhex(a[2]), "
             "bytes.fromhex(a[3]), int(a[4]), int(a[5])).hex())",
             c.md, Hex(password), Hex(salt), std::to_string(c.iterations), std::to_string(c.length)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Hex(got), r.out) << c.md << " " << c.iterations;
    }
}

TEST(KVCryptKeys, HmacSha512Rfc4231AndLongKeys)
{
    // RFC 4231 test case 2 and test case 6 (a 131-byte key, hashed first).
    EXPECT_EQ(Hex(KVCrypt::HMAC_SHA512("Jefe", "what do ya want for nothing?")),
              "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a3"
              "4d4a6b4b636e070a38bce737");
    EXPECT_EQ(
        Hex(KVCrypt::HMAC_SHA512(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
        "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73"
        "f63f0aec8b915a985d786598");
    const std::string key = Pattern(200, 1), data = Pattern(5000, 2);
    EXPECT_EQ(Hex(KVCrypt::HMAC_SHA512(key, data)), PythonHmacSha512(key, data));
}

TEST(KVCryptKeys, HkdfLengthsAndRefusal)
{
    try {
        KVCrypt::HKDF("m", 12);
        FAIL();
    } catch (const KVException& e) {
        EXPECT_STREQ(e.what(), "Bits must be multiply of 8");
        EXPECT_EQ(e.GetErrorCode(), 0);
    }
    EXPECT_EQ(KVCrypt::HKDF("m", 256).size(), 32u);
    EXPECT_EQ(KVCrypt::HKDF("m", 1024).size(), 128u);
    EXPECT_NE(KVCrypt::HKDF("m", 256), KVCrypt::HKDF("m", 256));
}

TEST(KVCryptRandom, BytesAndAlphanumericText)
{
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string text = KVCrypt::GetRandomData(40, true);
    ASSERT_EQ(text.size(), 40u);
    EXPECT_EQ(text.find_first_not_of(alphabet), std::string::npos);
    EXPECT_EQ(KVCrypt::GetRandomData(16, false).size(), 16u);
    EXPECT_NE(KVCrypt::GetRandomData(16, false), KVCrypt::GetRandomData(16, false));
    std::string big;
    EXPECT_EQ(KVCrypt::GetRandomData(big, 5000, false), 0) << "more than one generator request";
    EXPECT_EQ(big.size(), 5000u);
    EXPECT_NE(big.substr(0, 1024), big.substr(1024, 1024));
}

TEST(KVCryptDigests, OneShotFunctions)
{
    EXPECT_EQ(KVCrypt::Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Hex(KVCrypt::SHA1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(KVCrypt::SHA512("")).substr(0, 16), "cf83e1357eefb8bd");
}

TEST(CUtilsAesGcm, DecryptsPythonCryptographyValues)
{
    const std::string key = Pattern(32, 51);
    const std::string plain = "cookie value \x01\x02";
    const kvtest::ProcessResult r =
        kvtest::Run({"python3", "-c",
                     "import sys,os\nfrom cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                     "n=os.urandom(12); sys.stdout.write((b'v10'+n+AESGCM(bytes.fromhex(sys.argv[1])).encrypt(n, "
                     "sys.stdin.buffer.read(), None)).hex())",
                     Hex(key)},
                    plain);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string value = Unhex(r.out);

    std::string out;
    EXPECT_TRUE(CUtils::DecryptAESGCM(value, out, key));
    EXPECT_EQ(out, plain);

    std::string tampered = value;
    tampered.back() ^= 1;
    std::string kept = "untouched";
    EXPECT_FALSE(CUtils::DecryptAESGCM(tampered, kept, key));
    EXPECT_EQ(kept, "untouched") << "a failed check leaves no partial plaintext";
    EXPECT_FALSE(CUtils::DecryptAESGCM(std::string(30, 'x'), kept, key));
    EXPECT_FALSE(CUtils::DecryptAESGCM(value, kept, std::string(32, 'w')));
    EXPECT_FALSE(CUtils::DecryptAESGCM(value, kept, std::string(7, 'w')));
}

TEST(CUtilsSimple, ScramblingKeepsLengthAndUndoesItself)
{
    const std::string data = Pattern(1000, 61);
    EXPECT_EQ(CUtils::EncryptSimple(data, ""), data);
    for (const std::string key : {"k", "a longer key"}) {
        const std::string scrambled = CUtils::EncryptSimple(data, key);
        EXPECT_EQ(scrambled.size(), data.size());
        EXPECT_NE(scrambled, data);
        EXPECT_EQ(CUtils::DecryptSimple(scrambled, key), data);
    }
}

TEST_F(KVCryptTest, DataProtectionRoundTripsAndBindsTheEntropy)
{
    std::string blob, out;
    ASSERT_TRUE(CUtils::OSMachineEncrypt("machine secret", blob, "entropy"));
    EXPECT_TRUE(CUtils::OSDecryptString(blob, out, "entropy"));
    EXPECT_EQ(out, "machine secret");
    std::string kept = "untouched";
    EXPECT_FALSE(CUtils::OSMachineDecrypt(blob, kept, "other"));
    EXPECT_EQ(kept, "untouched");

    ASSERT_TRUE(CUtils::OSEncryptString("user secret", blob, ""));
    EXPECT_TRUE(CUtils::OSMachineDecrypt(blob, out, ""));
    EXPECT_EQ(out, "user secret");
}
