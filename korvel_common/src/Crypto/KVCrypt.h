#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

// Symmetric encryption with an integrity code, key derivation, keyed
// hashing, random data, one-shot digests and the own encrypted-file format.
// Byte strings in and out; functions returning int give 0 for success.
class KORVEL_API KVCrypt
{
public:
    KVCrypt() = delete;

    // Message: 64-byte HMAC-SHA-512 of the plaintext under the key, 16-byte
    // initial value, AES-CBC ciphertext with PKCS#7 padding.
    static int AES_Encrypt(const std::string& plain, const std::string& key, std::string& out);
    static int AES_Decrypt(const std::string& message, const std::string& key, std::string& out);
    static int AES_Decrypt(const std::string& mac, const std::string& iv, const std::string& key,
                           const std::string& data, uint64_t start, std::string& out);

    // Error codes of the AES message functions.
    static constexpr int kMessageTooShort = 1546;
    static constexpr int kBadCipherLength = 445646;
    static constexpr int kIntegrityFailed = 1447; // MAC or padding wrong

    static std::string DeriveKey_PBKDF2_HMAC_SHA1(const std::string& password, const std::string& salt, int iterations,
                                                  int keyLength);
    static std::string DeriveKey_PBKDF2_HMAC_SHA256(const std::string& password, const std::string& salt,
                                                    int iterations, int keyLength);
    // bits / 8 bytes: HMAC-SHA-512 of material under a random salt that is
    // not returned, extended or cut to length; differs on every call.
    static std::string HKDF(const std::string& material, int bits);
    static std::string HMAC_SHA512(const std::string& key, const std::string& data);

    // Random bytes from a freshly seeded CTR-DRBG; alphanumeric maps them to
    // "0-9a-zA-Z".
    static int GetRandomData(std::string& out, int length, bool alphanumeric);
    static std::string GetRandomData(int length, bool alphanumeric);

    static uint32_t Crc32(const std::string& data);
    static std::string SHA1(const std::string& data);
    static std::string SHA512(const std::string& data);

    // --- Encrypted files ---

    enum EncryptionMethod
    {
        kDefault = 0,
        kOS = 1,
        kAES256 = 2
    };

    struct EncryptionResult
    {
        int32_t method = -1; // -1 returned unchanged, 1 OS, 2 AES256
        int32_t status = 2;  // 2 no verdict, 1 verified, 0 decrypted with code 1446
    };

    // Writes beside the target and renames it into place, so an old file
    // survives a failed write. Without overwrite an existing file is refused.
    static void WriteEncryptedFile(const std::wstring& path, const std::string& key, const std::string& data,
                                   EncryptionMethod method, bool overwrite, const std::string& metadata);
    // The plain bytes; a file without an "ENC" header comes back unchanged.
    static std::string ReadEncryptedFile(const std::wstring& path, const std::string& key, EncryptionResult& result);
};
