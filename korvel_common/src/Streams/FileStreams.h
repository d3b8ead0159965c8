#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/InputStream.h"
#include "Streams/OutputStream.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Reads a file. The size is taken when the file is opened; growth afterwards
// is not seen.
class KORVEL_API FileInputStream : public SeekableInputStream
{
public:
    FileInputStream();
    explicit FileInputStream(const std::wstring& path);
    ~FileInputStream() override;

    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    // With create set, a missing file is created empty.
    void Open(const std::wstring& path, bool create);

    int64_t Read(void* buffer, uint64_t size) override;
    void Close() override;
    int64_t Skip(int64_t count) override;
    int64_t Available() override;
    void Reset() override;
    int64_t Seek(int64_t position) override;

    int64_t GetReadBytes() const { return position_; }
    // Reads at an offset without moving the stream (nor its buffer); the
    // count read, less only at the end of the file, -1 at or past it.
    int64_t ReadAt(int64_t offset, void* buffer, uint64_t size);

private:
    void RequireOpen() const;

    FILE* file_ = nullptr;
    int64_t size_ = 0;
    int64_t position_ = 0;
};

// Writes a file.
class KORVEL_API FileOutputStream : public OutputStream
{
public:
    // 0 truncates or creates, 1 appends to an existing file, 2 creates a new
    // file and refuses an existing one.
    enum TFileOpenMode
    {
        kTruncate = 0,
        kAppend = 1,
        kCreateNew = 2
    };

    FileOutputStream(const std::wstring& path, TFileOpenMode mode);
    ~FileOutputStream() override;

    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    void Write(const char* data, uint64_t size) override;
    void Close() override;
    void Flush() override;
    virtual void Seek(int64_t offset);
    // Each write goes to the file at once, without a buffer of the C
    // library: for a writer of large pieces. Called before the first write.
    void SetUnbuffered();

private:
    void RequireOpen() const;
    bool TakeError();

    FILE* file_ = nullptr;
};
