/*
 * Keeps named certificate stores as folders under the product root, and lists, adds and removes
 * the certificates in them. In memory a certificate is a string of DER bytes: reading goes from
 * folder to file to PEM blocks to DER, and adding goes back through ToDer and ToPem. The
 * thumbprint of the DER names the file, which lets CertStoreRemove find what CertStoreAdd wrote.
 * The ROOT store also lists the system's certificates, which are never written to. Nothing is
 * cached, so each call reads the disk again.
 */
#include "os/CertStores.h"
#include "os/KnownFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <mbedtls/base64.h>
#include <mbedtls/sha1.h>
#include <mbedtls/x509_crt.h>

namespace kvos {
namespace {

const char kBegin[] = "-----BEGIN CERTIFICATE-----";
const char kEnd[] = "-----END CERTIFICATE-----";

// False means the file could not be opened; an empty file gives true and no bytes.
bool ReadWhole(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool IsDirectory(const std::string& path)
{
    struct stat st
    {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path)
{
    struct stat st
    {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DecodeBase64(const std::string& text, std::string& der)
{
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    // The first call only measures.
    const int rc = mbedtls_base64_decode(nullptr, 0, &length, in, text.size());
    // With no room to write, "buffer too small" is the normal result and length holds the size
    // needed. Any other error means the text is not valid Base64.
    if (rc != 0 && rc != MBEDTLS_ERR_BASE64_BUFFER_TOO_SMALL)
        return false;
    der.resize(length);
    if (mbedtls_base64_decode(reinterpret_cast<unsigned char*>(der.data()), der.size(), &length, in, text.size()) != 0)
        return false;
    der.resize(length);
    return !der.empty();
}

// Every certificate of a file: its PEM blocks, or the whole file as DER.
void CertificatesOfFile(const std::string& bytes, std::vector<std::string>& out)
{
    if (bytes.find(kBegin) == std::string::npos) {
        // Only the first byte is looked at. Whether the rest is a certificate is left to the
        // caller, as CertStoreAdd does with the X.509 parser.
        if (!bytes.empty() && static_cast<unsigned char>(bytes[0]) == 0x30)
            out.push_back(bytes);
        return;
    }
    size_t pos = 0;
    while ((pos = bytes.find(kBegin, pos)) != std::string::npos) {
        // sizeof counts the closing null, hence the - 1: the array has 28 bytes, the marker 27.
        const size_t start = pos + sizeof kBegin - 1;
        const size_t end = bytes.find(kEnd, start);
        // A block without its end marker stops the search, but the blocks found before it are
        // kept.
        if (end == std::string::npos)
            break;
        std::string der;
        // A block that does not decode is skipped, and the search goes on after its end marker.
        if (DecodeBase64(bytes.substr(start, end - start), der))
            out.push_back(std::move(der));
        pos = end + sizeof kEnd - 1;
    }
}

// Returns bare names, sorted because readdir promises no order. A folder that cannot be opened
// gives an empty list, so a store nobody has written to reads as empty.
std::vector<std::string> FilesOf(const std::string& folder, bool certificateFilesOnly)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (certificateFilesOnly) {
            const size_t dot = name.rfind('.');
            const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
            if (ext != ".pem" && ext != ".crt" && ext != ".cer")
                continue;
        }
        // stat follows symbolic links, so a link to a regular file is listed too.
        if (IsRegularFile(folder + "/" + name))
            names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The store name becomes a folder name, so dots and slashes are refused: "../x" does not pass.
bool ValidStoreName(const std::string& store)
{
    if (store.empty())
        return false;
    for (const char c : store)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

// Accepts PEM or DER. Only the first certificate of a bundle is used, and an empty result means
// none was found.
std::string ToDer(const std::string& certificate)
{
    std::vector<std::string> blocks;
    CertificatesOfFile(certificate, blocks);
    return blocks.empty() ? std::string() : blocks.front();
}

// 20 digest bytes give 40 uppercase hex digits. Stored files are named by this text, so a change
// of format would keep CertStoreRemove from finding them by name.
std::string Thumbprint(const std::string& der)
{
    unsigned char digest[20];
    mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(der.data()), der.size(), digest);
    std::string hex;
    char pair[3];
    for (const unsigned char b : digest) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        hex += pair;
    }
    return hex;
}

std::string ToPem(const std::string& der)
{
    size_t length = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(der.data());
    mbedtls_base64_encode(nullptr, 0, &length, in, der.size());
    std::string text(length, '\0');
    mbedtls_base64_encode(reinterpret_cast<unsigned char*>(text.data()), text.size(), &length, in, der.size());
    text.resize(length);
    std::string pem = std::string(kBegin) + "\n";
    // Lines of 64 characters: a text of 100 becomes one line of 64 and one of 36.
    for (size_t i = 0; i < text.size(); i += 64)
        pem += text.substr(i, 64) + "\n";
    pem += std::string(kEnd) + "\n";
    return pem;
}

} // namespace

// An empty string marks an invalid store name; callers must test for it before adding a file name.
std::string CertStoreFolder(const std::string& store)
{
    if (!ValidStoreName(store))
        return {};
    return ProductRoot() + "/certstores/" + store;
}

std::string SystemCertificatePath()
{
    // A variable that is set but empty still counts, and makes CertStoreCertificates leave the
    // system's certificates out.
    if (const char* value = std::getenv("KORVEL_SYSTEM_CERTS"))
        return value;
    return "/etc/ssl/certs";
}

std::vector<std::string> CertStoreCertificates(const std::string& store)
{
    std::vector<std::string> certificates;
    const std::string folder = CertStoreFolder(store);
    if (folder.empty())
        return certificates;
    for (const std::string& name : FilesOf(folder, true)) {
        std::string bytes;
        if (ReadWhole(folder + "/" + name, bytes))
            CertificatesOfFile(bytes, certificates);
    }
    if (store == "ROOT") {
        const std::string system = SystemCertificatePath();
        std::string bytes;
        if (system.empty()) {
        } else if (IsDirectory(system)) {
            // The bundle holds every trusted certificate of the folder once;
            // the folder's single files are read only when it is missing.
            if (ReadWhole(system + "/ca-certificates.crt", bytes)) {
                CertificatesOfFile(bytes, certificates);
            } else {
                for (const std::string& name : FilesOf(system, true))
                    if (ReadWhole(system + "/" + name, bytes))
                        CertificatesOfFile(bytes, certificates);
            }
        } else if (ReadWhole(system, bytes)) {
            CertificatesOfFile(bytes, certificates);
        }
    }
    return certificates;
}

bool CertStoreAdd(const std::string& store, const std::string& certificate)
{
    const std::string folder = CertStoreFolder(store);
    if (folder.empty()) {
        errno = EINVAL;
        return false;
    }
    const std::string der = ToDer(certificate);
    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init(&crt);
    // The parse is only a check and its result is freed at once. The -1 sends input without a
    // certificate down the same EINVAL path.
    const int rc =
        der.empty() ? -1
                    : mbedtls_x509_crt_parse_der(&crt, reinterpret_cast<const unsigned char*>(der.data()), der.size());
    mbedtls_x509_crt_free(&crt);
    if (rc != 0) {
        errno = EINVAL;
        return false;
    }
    if (!MakeFolders(folder))
        return false;
    const std::string path = folder + "/" + Thumbprint(der) + ".pem";
    // The text is written beside the target and then renamed over it, so a reader never meets a
    // half-written PEM file. FilesOf skips the .tmp ending, so a leftover is not read as a
    // certificate. Adding the same certificate twice replaces the same file.
    const std::string temp = path + ".tmp";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << ToPem(der);
        if (!out.flush()) {
            errno = EIO;
            return false;
        }
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

bool CertStoreRemove(const std::string& store, const std::string& der)
{
    const std::string folder = CertStoreFolder(store);
    if (folder.empty() || der.empty())
        return false;
    const std::string path = folder + "/" + Thumbprint(der) + ".pem";
    if (IsRegularFile(path))
        return std::remove(path.c_str()) == 0;
    // A file put there by hand: remove it when it holds exactly that certificate.
    for (const std::string& name : FilesOf(folder, true)) {
        std::string bytes;
        std::vector<std::string> blocks;
        if (ReadWhole(folder + "/" + name, bytes))
            CertificatesOfFile(bytes, blocks);
        // A file with several certificates is left alone, since deleting it would drop the others
        // too.
        if (blocks.size() == 1 && blocks[0] == der)
            return std::remove((folder + "/" + name).c_str()) == 0;
    }
    return false;
}

} // namespace kvos
