#include "Crypto/KVCrypt.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

void KVCrypt::WriteEncryptedFile(const std::wstring& path, const std::string& key, const std::string& data,
                                 EncryptionMethod method, bool overwrite, const std::string& metadata)
{
    const std::string name = CUtils::WstringToStringUTF8(path);
    const std::wstring openFailed = L"Failed to open file for write: " + path;
    struct stat st;
    if (!overwrite && lstat(name.c_str(), &st) == 0)
        throw KVException(openFailed);

    std::string content = "ENC ";
    std::string body;
    if (method == kOS) {
        const std::string parameter = GetRandomData(40, true);
        content += "OS " + parameter;
        if (!CUtils::OSMachineEncrypt(data, body, parameter + key))
            throw KVException("Failed to encrypt data");
    } else if (method == kDefault || method == kAES256) {
        content += "AES256 HMAC_SHA256";
        const int rc = AES_Encrypt(data, key, body);
        if (rc != 0)
            throw KVException(rc, "Failed to encrypt data");
    } else {
        throw KVException("Encryption method not supported");
    }
    if (!metadata.empty()) {
        content += " " + std::to_string(metadata.size() + 1) + "\n";
        content += metadata;
    }
    content += "\n";
    content += body;

    // The new file is written beside the old one and takes its place only
    // when complete: a failure never costs the old file.
    kvposix::AtomicWriteOptions options;
    options.keepTargetMode = overwrite;
    options.noReplace = !overwrite;
    options.sync = true;
    const auto fill = [&](int fd) { return kvposix::WriteAll(fd, content.data(), content.size()); };
    int error = 0;
    switch (kvposix::WriteFileAtomically(name, fill, options, error)) {
    case kvposix::AtomicWriteFailure::None: return;
    case kvposix::AtomicWriteFailure::Write: throw KVException(error, "Failed to write all data to file outptu stream");
    default: throw KVException(openFailed);
    }
}

std::string KVCrypt::ReadEncryptedFile(const std::wstring& path, const std::string& key, EncryptionResult& result)
{
    const std::string name = CUtils::WstringToStringUTF8(path);
    std::string content;
    if (!kvposix::ReadWholeFile(name, content))
        throw KVException(L"Failed to open file: " + path);

    result.method = -1;
    result.status = 2;
    const size_t lineEnd = content.find('\n');
    if (lineEnd == std::string::npos || lineEnd > 64)
        return content;
    const std::string line = content.substr(0, lineEnd);
    const std::vector<std::string> tokens = CUtils::Split(line, ' ', true, true);
    if (tokens.empty() || tokens[0] != "ENC")
        return content;
    if (tokens.size() < 3)
        throw KVException("Malformed header, missing encryption parameters. " + line);

    const long long metadataLength = tokens.size() == 4 ? CUtils::ToLongLong(tokens[3].c_str(), 10, 0) : 0;
    const size_t available = content.size() - (lineEnd + 1);
    if (metadataLength < 0 || static_cast<unsigned long long>(metadataLength) > available)
        throw KVException("Malformed header, invalid metadata length. " + line);
    const std::string body = content.substr(lineEnd + 1 + static_cast<size_t>(metadataLength));

    const std::string& method = tokens[1];
    const std::string& parameter = tokens[2];
    if (method == "OS") {
        result.method = kOS;
        std::string plain;
        if (!CUtils::OSMachineDecrypt(body, plain, parameter + key))
            throw KVException(errno, "Decryption failed");
        return plain;
    }
    if (method == "AES256") {
        result.method = kAES256;
        if (parameter != "HMAC_SHA256")
            throw KVException("Unsupported hash method: " + parameter);
        std::string plain;
        const int rc = AES_Decrypt(body, key, plain);
        if (rc != 0 && rc != 1446)
            throw KVException("Decryption error: " + std::to_string(rc));
        result.status = rc == 0 ? 1 : 0;
        return plain;
    }
    throw KVException("Unsupported encryption method: " + method);
}
