#pragma once

// The streams that carry one member's data between the caller and the
// archive file: decompression, decryption and checks when reading;
// compression, encryption and the member's records when writing.
#include "Streams/BufferedOutputStream.h"
#include "Streams/InputStream.h"
#include "Streams/OutputStream.h"
#include "Zip/ZipFile.h"

#include <cstdint>
#include <memory>
#include <string>

class Crc32;
class HMAC;
class MHash;
class MTransformation;
class PartialInputStream;
class SuffixInputStream;

// The archive file being written, with its file position as the count.
class ZipArchiveOutput : public BufferedOutputStream
{
public:
    ZipArchiveOutput(FileOutputStream* file, int64_t start);
    ~ZipArchiveOutput() override;
    int64_t Position() { return GetCount(); }
    // Overwrites bytes already written and returns to the end.
    void PatchAt(int64_t offset, const std::string& bytes);
    // Reads bytes already written (through a reader of its own on path).
    void ReadBack(int64_t offset, unsigned char* out, size_t size, const std::wstring& path);
};

class ZipFileMemberDataInputStream : public InputStream
{
public:
    // window: the member's stored bytes (owned). crcExpected: whether the
    // data is to be checked against crc. pkwareCheck: the byte a right
    // password gives at the end of the traditional cipher's header.
    ZipFileMemberDataInputStream(MZipDataSecurityProvider& provider, int64_t index, PartialInputStream* window,
                                 TZipEncryption kind, uint16_t method, uint64_t compressedSize,
                                 uint64_t uncompressedSize, bool crcExpected, uint32_t crc, uint8_t pkwareCheck = 0);
    ~ZipFileMemberDataInputStream() override;

    ZipFileMemberDataInputStream(const ZipFileMemberDataInputStream&) = delete;
    ZipFileMemberDataInputStream& operator=(const ZipFileMemberDataInputStream&) = delete;

    int64_t Read(void* buffer, uint64_t size) override;
    void Close() override {}
    int64_t Available() override { return 0; }
    void Reset() override;

private:
    void Build();
    void SetUpAes();
    void SetUpPkware();
    void Verify();
    bool Authentic();
    void Teardown();

    std::unique_ptr<PartialInputStream> window_;
    std::unique_ptr<SuffixInputStream> held_;
    std::unique_ptr<MHash> sha_;
    std::unique_ptr<HMAC> hmac_;
    std::unique_ptr<InputStream> hmacStream_;
    std::unique_ptr<InputStream> decrypt_;
    std::unique_ptr<InputStream> inflate_;
    std::unique_ptr<Crc32> crcHash_;
    std::unique_ptr<InputStream> crcStream_;
    InputStream* head_ = nullptr;

    MZipDataSecurityProvider& provider_;
    int64_t index_;
    uint64_t compressedSize_;
    uint64_t uncompressedSize_;
    uint16_t method_;
    int64_t delivered_ = 0;
    TZipEncryption kind_;
    bool crcExpected_;
    uint32_t crc_;
    uint8_t pkwareCheck_;
    std::string salt_;
    uint16_t verifier_ = 0;
    bool verified_ = false;
    bool authenticated_ = false; // the authentication code matched
    bool failed_ = false;
    std::wstring password_;
};

class ZipFileMemberDataOutputStream : public OutputStream
{
public:
    // Takes the archive output. Writes the local header, name and extra
    // field at once (and for AES the salt and verifier).
    ZipFileMemberDataOutputStream(ZipFile& archive, ZipArchiveOutput* output, TZipEncryption kind,
                                  const std::string& localHeader, const std::string& name, const std::string& extra);
    ~ZipFileMemberDataOutputStream() override;

    ZipFileMemberDataOutputStream(const ZipFileMemberDataOutputStream&) = delete;
    ZipFileMemberDataOutputStream& operator=(const ZipFileMemberDataOutputStream&) = delete;

    void Write(const char* data, uint64_t size) override;
    void Close() override {}
    void Flush() override {}

    // Ends the compressed data (and writes the authentication code).
    void Finish();
    uint32_t Crc() const;
    int64_t DataStart() const { return dataStart_; }
    ZipArchiveOutput& Output() { return *output_; }
    TZipEncryption Kind() const { return kind_; }

private:
    std::unique_ptr<ZipArchiveOutput> output_;
    std::unique_ptr<MHash> sha_;
    std::unique_ptr<HMAC> hmac_;
    std::unique_ptr<OutputStream> hmacStream_;
    std::unique_ptr<OutputStream> encrypt_;
    std::unique_ptr<OutputStream> compress_;
    std::unique_ptr<Crc32> crc_;
    OutputStream* head_ = nullptr;
    int64_t dataStart_ = 0;
    TZipEncryption kind_;
    bool finished_ = false;
};

// The stream handed to the caller of a streamed AddFile. The member is
// complete when this stream is destroyed (or when its archive finishes it
// first, on Close or destruction).
class ZipFileMemberOutputStream : public CountingOutputStream
{
public:
    ZipFileMemberOutputStream(ZipFile* archive, ZipFileMemberDataOutputStream* data, TZipDirectoryRecord record,
                              bool writeDescriptor);
    ~ZipFileMemberOutputStream() override;

    void Write(const char* data, uint64_t size) override;

    // Finishes the member now; later writes fail.
    void FinishMember();

private:
    ZipFile* archive_;
    ZipFileMemberDataOutputStream* data_;
    TZipDirectoryRecord record_;
    bool writeDescriptor_;
    bool finished_ = false;
    bool writeFailed_ = false; // some data never reached the archive
};
