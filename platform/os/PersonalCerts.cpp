#include "os/PersonalCerts.h"

#include "os/CertStores.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>

namespace kvos {
namespace {

bool ReadWhole(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool IsRegularFile(const std::string& path)
{
    struct stat st
    {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The certificate files of the folder in name order, as the store reads them.
// error: 0, or why the folder could not be opened (a missing one is empty).
std::vector<std::string> CertificateFiles(const std::string& folder, int& error)
{
    error = 0;
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (errno != ENOENT)
            error = errno ? errno : EIO;
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t dot = name.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
        if ((ext == ".pem" || ext == ".crt" || ext == ".cer") && IsRegularFile(folder + "/" + name))
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The certificates of one file (PEM blocks or a whole DER file), in order.
std::vector<std::string> CertificatesOf(const std::string& bytes)
{
    std::vector<std::string> out;
    mbedtls_x509_crt chain;
    mbedtls_x509_crt_init(&chain);
    std::string buffer = bytes;
    if (buffer.find("-----BEGIN") != std::string::npos)
        buffer.push_back('\0'); // PEM input is read up to its terminating zero
    if (mbedtls_x509_crt_parse(&chain, reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size()) >= 0) {
        for (const mbedtls_x509_crt* c = &chain; c && c->raw.len; c = c->next)
            out.emplace_back(reinterpret_cast<const char*>(c->raw.p), c->raw.len);
    }
    mbedtls_x509_crt_free(&chain);
    return out;
}

bool HasPemKeyBlock(const std::string& bytes) { return bytes.find("PRIVATE KEY-----") != std::string::npos; }

enum class KeyRead
{
    Plain,
    Protected,
    Broken
};

// Parses the key; a plain one is left in key.
KeyRead ParseKey(const std::string& bytes, mbedtls_pk_context& key, int& error)
{
    std::string buffer = bytes;
    if (buffer.find("-----BEGIN") != std::string::npos)
        buffer.push_back('\0');
    const int rc =
        mbedtls_pk_parse_key(&key, reinterpret_cast<const unsigned char*>(buffer.data()), buffer.size(), nullptr, 0);
    if (rc == 0)
        return KeyRead::Plain;
    if (rc == MBEDTLS_ERR_PK_PASSWORD_REQUIRED)
        return KeyRead::Protected;
    error = rc;
    return KeyRead::Broken;
}

bool KeyMatches(const std::string& der, mbedtls_pk_context& key)
{
    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init(&crt);
    const bool match =
        mbedtls_x509_crt_parse_der(&crt, reinterpret_cast<const unsigned char*>(der.data()), der.size()) == 0 &&
        mbedtls_pk_check_pair(&crt.pk, &key) == 0;
    mbedtls_x509_crt_free(&crt);
    return match;
}

// Gives the key of keyFile to the certificates of one file that it belongs to.
void AssignKey(const std::string& keyBytes, const std::string& keyFile, std::vector<PersonalCertificate>& certs)
{
    mbedtls_pk_context key;
    mbedtls_pk_init(&key);
    int error = 0;
    const KeyRead read = ParseKey(keyBytes, key, error);
    if (read == KeyRead::Plain) {
        for (PersonalCertificate& c : certs)
            if (c.key != PrivateKeyState::Present && KeyMatches(c.der, key)) {
                c.key = PrivateKeyState::Present;
                c.keyFile = keyFile;
                c.keyError = 0;
            }
    } else if (!certs.empty() && certs.front().key != PrivateKeyState::Present) {
        // A protected key cannot be compared without its password: it
        // belongs to the file's first certificate.
        certs.front().key = read == KeyRead::Protected ? PrivateKeyState::Present : PrivateKeyState::Unreadable;
        certs.front().keyFile = keyFile;
        certs.front().keyError = error;
    }
    mbedtls_pk_free(&key);
}

} // namespace

std::vector<PersonalCertificate> PersonalCertificates(const std::string& store)
{
    std::vector<PersonalCertificate> result;
    int error = 0;
    OpenPersonalCertificates(store, result, error);
    return result;
}

bool OpenPersonalCertificates(const std::string& store, std::vector<PersonalCertificate>& result, int& error)
{
    result.clear();
    error = 0;
    const std::string folder = CertStoreFolder(store);
    if (folder.empty()) {
        error = EINVAL;
        return false;
    }
    const std::vector<std::string> files = CertificateFiles(folder, error);
    if (error != 0)
        return false;
    for (const std::string& name : files) {
        const std::string path = folder + "/" + name;
        std::string bytes;
        if (!ReadWhole(path, bytes))
            continue;
        std::vector<PersonalCertificate> certs;
        for (std::string& der : CertificatesOf(bytes)) {
            PersonalCertificate c;
            c.der = std::move(der);
            c.file = path;
            certs.push_back(std::move(c));
        }
        if (certs.empty())
            continue;

        if (HasPemKeyBlock(bytes))
            AssignKey(bytes, path, certs);
        const std::string stem = path.substr(0, path.rfind('.'));
        if (IsRegularFile(stem + ".key")) {
            std::string keyBytes;
            if (ReadWhole(stem + ".key", keyBytes)) {
                AssignKey(keyBytes, stem + ".key", certs);
            } else if (certs.front().key == PrivateKeyState::None) {
                certs.front().key = PrivateKeyState::Unreadable;
                certs.front().keyFile = stem + ".key";
                certs.front().keyError = errno ? errno : EIO;
            }
        }
        for (const char* ext : {".p12", ".pfx"}) {
            const std::string bundle = stem + ext;
            if (certs.front().key == PrivateKeyState::Present || !IsRegularFile(bundle))
                continue;
            std::ifstream probe(bundle, std::ios::binary);
            if (probe) {
                certs.front().key = PrivateKeyState::Present;
                certs.front().keyFile = bundle;
                certs.front().keyError = 0;
            } else {
                certs.front().key = PrivateKeyState::Unreadable;
                certs.front().keyFile = bundle;
                certs.front().keyError = errno ? errno : EACCES;
            }
        }
        for (PersonalCertificate& c : certs)
            result.push_back(std::move(c));
    }
    return true;
}

} // namespace kvos
