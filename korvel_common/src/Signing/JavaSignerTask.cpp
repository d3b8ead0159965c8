#include "Signing/JavaSignerHelper.h"

#include "Signing/SignerLog.h"
#include "Streams/Sha.h"
#include "Utils/CUtils.h"

#include <json/json.h>
#include <mbedtls/aes.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#ifndef KORVEL_SIGNER_KEY_TEXT
#error "KORVEL_SIGNER_KEY_TEXT is a build setting shared with the signer program"
#endif

using kvsigning::LogInfo;
using kvsigning::U8;

namespace {

constexpr size_t kBlock = 16;
constexpr int kHashRounds = 379;

static_assert(sizeof(KORVEL_SIGNER_KEY_TEXT) == 15 + 1, "the signer key text has 15 characters");

const std::wstring& KeyText()
{
    static const std::wstring text = [] {
        const char* narrow = KORVEL_SIGNER_KEY_TEXT;
        return std::wstring(narrow, narrow + 15);
    }();
    return text;
}

void FreshRandom(unsigned char* out, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t r = getrandom(out + done, length - done, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("Failed to get random bytes for the IV");
        }
        done += static_cast<size_t>(r);
    }
}

struct AesContext
{
    AesContext() { mbedtls_aes_init(&ctx); }
    ~AesContext() { mbedtls_aes_free(&ctx); }
    mbedtls_aes_context ctx;
};

Json::Value DocumentJson(const KVConfigPdfParameters& d)
{
    Json::Value doc(Json::objectValue);
    doc["input"] = d.input;
    doc["output"] = d.output;
    doc["page"] = d.page;
    Json::Value rect(Json::objectValue);
    rect["x"] = d.x;
    rect["y"] = d.y;
    rect["width"] = d.width;
    rect["height"] = d.height;
    doc["rect"] = rect;
    doc["angle"] = d.angle;
    doc["imageId"] = d.imageId;
    return doc;
}

} // namespace

std::string BuildSignerTask(const std::string& taskType, const KVConfigPdfParameters& settings,
                            const std::vector<KVConfigPdfParameters>& documents)
{
    if (taskType != "qrdetect" && taskType != "sign")
        throw std::invalid_argument("Invalid task type: " + taskType);
    if (documents.empty())
        throw std::invalid_argument("Document parameters cannot be null or empty.");

    Json::Value task(Json::objectValue);
    task["task"] = taskType;
    Json::Value list(Json::arrayValue);
    for (const KVConfigPdfParameters& d : documents)
        list.append(DocumentJson(d));
    task["documents"] = list;
    task["tempdir"] = settings.tempdir;
    task["thumbprint"] = settings.thumbprint;
    task["tsa"] = settings.tsa;
    task["tsaUser"] = settings.tsaUser;
    task["tsaPass"] = settings.tsaPass;
    task["reason"] = settings.reason;
    task["location"] = settings.location;
    task["contact"] = settings.contact;
    task["image"] = settings.image;
    task["toIncludeSignature"] = settings.toIncludeSignature;

    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return Json::writeString(builder, task);
}

std::string JavaSignerHelper::DeriveSignerKey(const std::string& input)
{
    std::string bytes = input;
    for (wchar_t c : KeyText())
        bytes.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));

    Sha256 sha;
    uint8_t hash[32];
    sha.Reset();
    sha.Update(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    sha.Finish(hash, sizeof hash);
    for (int round = 1; round < kHashRounds; ++round) {
        sha.Reset();
        sha.Update(hash, sizeof hash);
        sha.Finish(hash, sizeof hash);
    }
    return std::string(reinterpret_cast<const char*>(hash), kBlock);
}

std::string JavaSignerHelper::AesEncrypt(const std::string& plain, const std::string& key)
{
    static const char* const kFunction = "JavaSignerHelper::AesEncrypt";
    LogInfo(kFunction, "AesEncrypt called with plainText size: " + std::to_string(plain.size()));

    unsigned char iv[kBlock];
    FreshRandom(iv, sizeof iv);

    std::string padded = plain;
    const size_t pad = kBlock - plain.size() % kBlock;
    padded.append(pad, static_cast<char>(pad));

    AesContext aes;
    if (key.size() != kBlock ||
        mbedtls_aes_setkey_enc(&aes.ctx, reinterpret_cast<const unsigned char*>(key.data()), 128) != 0)
        throw std::runtime_error("Failed to set AES encryption key");

    std::string result(reinterpret_cast<const char*>(iv), kBlock);
    result.resize(kBlock + padded.size());
    unsigned char chain[kBlock];
    std::copy(iv, iv + kBlock, chain);
    for (size_t at = 0; at < padded.size(); at += kBlock) {
        if (mbedtls_aes_crypt_cbc(&aes.ctx, MBEDTLS_AES_ENCRYPT, kBlock, chain,
                                  reinterpret_cast<const unsigned char*>(padded.data()) + at,
                                  reinterpret_cast<unsigned char*>(result.data()) + kBlock + at) != 0)
            throw std::runtime_error("AES CBC encryption failed");
    }
    LogInfo(kFunction, "AesEncrypt completed, output size: " + std::to_string(result.size()));
    return result;
}

std::string JavaSignerHelper::AesDecrypt(const std::string& cipher, const std::string& key)
{
    static const char* const kFunction = "JavaSignerHelper::AesDecrypt";
    LogInfo(kFunction, "AesDecrypt called with cipherText size: " + std::to_string(cipher.size()));
    if (cipher.size() < kBlock)
        throw std::runtime_error("CipherText is too small to contain an IV");

    AesContext aes;
    if (key.size() != kBlock ||
        mbedtls_aes_setkey_dec(&aes.ctx, reinterpret_cast<const unsigned char*>(key.data()), 128) != 0)
        throw std::runtime_error("Failed to set AES decryption key");

    const size_t body = cipher.size() - kBlock;
    // Nothing after the IV, or a cut block: no well-formed file has it.
    if (body == 0 || body % kBlock != 0)
        throw std::runtime_error("AES CBC decryption failed");

    unsigned char chain[kBlock];
    std::copy(cipher.begin(), cipher.begin() + kBlock, chain);
    std::string plain(body, '\0');
    for (size_t at = 0; at < body; at += kBlock) {
        if (mbedtls_aes_crypt_cbc(&aes.ctx, MBEDTLS_AES_DECRYPT, kBlock, chain,
                                  reinterpret_cast<const unsigned char*>(cipher.data()) + kBlock + at,
                                  reinterpret_cast<unsigned char*>(plain.data()) + at) != 0)
            throw std::runtime_error("AES CBC decryption failed");
    }

    const size_t pad = static_cast<unsigned char>(plain.back());
    bool valid = pad >= 1 && pad <= kBlock && pad <= plain.size();
    for (size_t i = 0; valid && i < pad; ++i)
        valid = static_cast<unsigned char>(plain[plain.size() - 1 - i]) == pad;
    if (!valid)
        throw std::runtime_error("Invalid PKCS#7 padding");
    plain.resize(plain.size() - pad);
    LogInfo(kFunction, "AesDecrypt completed, output size: " + std::to_string(plain.size()));
    return plain;
}

void JavaSignerHelper::EncryptContentToFile(const std::string& content, const std::wstring& path)
{
    static const char* const kFunction = "JavaSignerHelper::EncryptContentToFile";
    try {
        const std::string key = DeriveSignerKey(U8(path));
        const std::string bytes = AesEncrypt(content, key);
        // Only the user may read a task: it carries the signing settings.
        const std::string sysPath = U8(path);
        const int fd = open(sysPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            fchmod(fd, 0600);
            close(fd);
        }
        if (fd < 0 || !CUtils::WriteBytesToFile(path, bytes, false))
            throw std::runtime_error("Failed to write encrypted content to file.");
        LogInfo(kFunction, "EncryptContentToFile successfully wrote to file: " + U8(path));
    } catch (const std::exception& e) {
        LogInfo(kFunction, std::string("EncryptContentToFile encountered an error: ") + e.what());
        throw;
    }
}

std::string JavaSignerHelper::ReadFromFile(const std::wstring& path)
{
    static const char* const kFunction = "JavaSignerHelper::ReadFromFile";
    LogInfo(kFunction, "ReadFromFile called with filename: " + U8(path));
    std::ifstream in(U8(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("Unable to open file: " + U8(path));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("Unable to read file: " + U8(path));
    std::string result = std::move(bytes).str();
    LogInfo(kFunction, "ReadFromFile completed, read size: " + std::to_string(result.size()));
    return result;
}

std::string JavaSignerHelper::ReadAndDecryptFile(const std::wstring& path)
{
    const std::string bytes = ReadFromFile(path);
    return AesDecrypt(bytes, DeriveSignerKey(U8(path)));
}

SignerTaskFolder::SignerTaskFolder()
{
    const std::wstring temp = CUtils::GetTempPathKV();
    for (int attempt = 0; attempt < 16 && folder_.empty(); ++attempt) {
        const std::wstring candidate = temp + CUtils::GetRandomASCIIWString(8, 62) + L"/";
        const std::string sys = U8(candidate.substr(0, candidate.size() - 1));
        if (mkdir(sys.c_str(), 0700) == 0)
            folder_ = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (folder_.empty())
        throw std::runtime_error("Failed to create temporary directory: " + U8(temp));
    taskFile_ = folder_ + L"sgncfg_" + CUtils::GetRandomASCIIWString(6, 62) + L".bin";
}

SignerTaskFolder::~SignerTaskFolder()
{
    CUtils::RemoveDirectoryKV(folder_, true, true, false);
    LogInfo("JavaSignerHelper::RemoveTaskFolder", "Temporary directory cleaned up: " + U8(folder_));
}
