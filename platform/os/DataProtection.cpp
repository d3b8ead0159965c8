#include "os/DataProtection.h"
#include "os/KnownFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/gcm.h>
#include <mbedtls/platform_util.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace kvos {
namespace {

constexpr char kMagic[4] = {'K', 'V', 'D', 'P'};
constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 6; // magic, version, scope
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kKeySize = 32;

// Wipes a key or plaintext copy when it goes out of scope.
struct Secret
{
    std::string bytes;
    ~Secret() { mbedtls_platform_zeroize(bytes.data(), bytes.size()); }
};

std::string KeyFolder() { return ProductRoot() + "/dataprotection"; }

bool RandomBytes(void* out, size_t size)
{
    uint8_t* p = static_cast<uint8_t*>(out);
    while (size > 0) {
        const ssize_t got = getrandom(p, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// Reads a key file; a user key must belong to this user and be closed to
// everyone else.
bool ReadKey(const std::string& path, ProtectionScope scope, Secret& key)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == static_cast<off_t>(kKeySize);
    if (ok && scope == ProtectionScope::User && (st.st_uid != getuid() || (st.st_mode & 077) != 0)) {
        errno = EACCES;
        ok = false;
    } else if (!ok && errno == 0) {
        errno = EINVAL;
    }
    if (ok) {
        key.bytes.assign(kKeySize, '\0');
        size_t have = 0;
        while (have < kKeySize) {
            const ssize_t got = read(fd, key.bytes.data() + have, kKeySize - have);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                ok = false;
                if (got == 0)
                    errno = EINVAL;
                break;
            }
            have += static_cast<size_t>(got);
        }
    }
    close(fd);
    return ok;
}

// The scope's key, made on first use. A new key is written in full beside
// its final name and linked into place, so two processes that race both
// end up with the one key that won.
bool LoadOrCreateKey(ProtectionScope scope, bool create, Secret& key)
{
    const std::string path = DataProtectionKeyPath(scope);
    errno = 0;
    if (ReadKey(path, scope, key))
        return true;
    if (errno != ENOENT || !create)
        return false;
    if (!MakeFolders(KeyFolder()))
        return false;
    // The folder holds the machine key for every account of the computer.
    chmod(KeyFolder().c_str(), 0711);

    Secret fresh;
    fresh.bytes.assign(kKeySize, '\0');
    if (!RandomBytes(fresh.bytes.data(), kKeySize))
        return false;
    const mode_t mode = scope == ProtectionScope::User ? 0600 : 0644;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        uint32_t tag = 0;
        RandomBytes(&tag, sizeof tag);
        temp = path + ".new" + std::to_string(tag);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    fchmod(fd, mode);
    bool ok = write(fd, fresh.bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    const int saved = errno;
    unlink(temp.c_str());
    errno = saved;
    return ok && ReadKey(path, scope, key);
}

} // namespace

std::string DataProtectionKeyPath(ProtectionScope scope)
{
    if (scope == ProtectionScope::Machine)
        return KeyFolder() + "/machine.key";
    return KeyFolder() + "/user-" + std::to_string(getuid()) + ".key";
}

bool ProtectData(ProtectionScope scope, const std::string& data, const std::string& entropy, std::string& out)
{
    Secret key;
    if (!LoadOrCreateKey(scope, true, key))
        return false;

    std::string blob(kHeaderSize + kNonceSize + data.size() + kTagSize, '\0');
    uint8_t* bytes = reinterpret_cast<uint8_t*>(blob.data());
    std::memcpy(bytes, kMagic, sizeof kMagic);
    bytes[4] = kVersion;
    bytes[5] = static_cast<uint8_t>(scope);
    uint8_t* nonce = bytes + kHeaderSize;
    if (!RandomBytes(nonce, kNonceSize))
        return false;

    // The header takes part in the authentication too.
    std::string aad(blob.data(), kHeaderSize);
    aad += entropy;

    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    int rc = mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, reinterpret_cast<const uint8_t*>(key.bytes.data()),
                                kKeySize * 8);
    if (rc == 0)
        rc = mbedtls_gcm_crypt_and_tag(&gcm, MBEDTLS_GCM_ENCRYPT, data.size(), nonce, kNonceSize,
                                       reinterpret_cast<const uint8_t*>(aad.data()), aad.size(),
                                       reinterpret_cast<const uint8_t*>(data.data()), bytes + kHeaderSize + kNonceSize,
                                       kTagSize, bytes + kHeaderSize + kNonceSize + data.size());
    mbedtls_gcm_free(&gcm);
    if (rc != 0) {
        errno = EIO;
        return false;
    }
    out = std::move(blob);
    return true;
}

bool UnprotectData(const std::string& blob, const std::string& entropy, std::string& out)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(blob.data());
    if (blob.size() < kHeaderSize + kNonceSize + kTagSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
        bytes[4] != kVersion || bytes[5] > 1) {
        errno = EBADMSG;
        return false;
    }
    const ProtectionScope scope = static_cast<ProtectionScope>(bytes[5]);
    Secret key;
    if (!LoadOrCreateKey(scope, false, key))
        return false;

    std::string aad(blob.data(), kHeaderSize);
    aad += entropy;
    const size_t length = blob.size() - kHeaderSize - kNonceSize - kTagSize;
    Secret plain;
    plain.bytes.assign(length, '\0');

    mbedtls_gcm_context gcm;
    mbedtls_gcm_init(&gcm);
    int rc = mbedtls_gcm_setkey(&gcm, MBEDTLS_CIPHER_ID_AES, reinterpret_cast<const uint8_t*>(key.bytes.data()),
                                kKeySize * 8);
    if (rc == 0)
        rc = mbedtls_gcm_auth_decrypt(&gcm, length, bytes + kHeaderSize, kNonceSize,
                                      reinterpret_cast<const uint8_t*>(aad.data()), aad.size(),
                                      bytes + kHeaderSize + kNonceSize + length, kTagSize,
                                      bytes + kHeaderSize + kNonceSize, reinterpret_cast<uint8_t*>(plain.bytes.data()));
    mbedtls_gcm_free(&gcm);
    if (rc != 0) {
        errno = EBADMSG;
        return false;
    }
    out.assign(plain.bytes);
    return true;
}

} // namespace kvos
