#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/FilterStreams.h"

#include <cstdint>

class MTransformation;

// Reads the source through a transformation (decryption, inflation), in
// blocks of at least 64 KiB; a large read is transformed straight into the
// caller's buffer.
class KORVEL_API TransformationInputStream : public FilterInputStream
{
public:
    TransformationInputStream(InputStream& source, MTransformation& transformation);
    TransformationInputStream(InputStream& source, MTransformation* transformation);
    TransformationInputStream(InputStream* source, MTransformation& transformation);
    TransformationInputStream(InputStream* source, MTransformation* transformation);
    ~TransformationInputStream() override;

    int64_t Read(void* buffer, uint64_t size) override;
    void Reset() override;

private:
    void Allocate();
    void Refill();

    uint8_t* out_ = nullptr;
    int32_t outStart_ = 0; // unread output starts here
    int32_t outLength_ = 0;
    int32_t outCapacity_ = 0;
    uint8_t* in_ = nullptr;
    int32_t inStart_ = 0; // unread input starts here
    int32_t inLength_ = 0;
    int32_t inCapacity_ = 0;
    // How far each buffer was ever filled: only that much is wiped.
    int32_t outUsed_ = 0;
    int32_t inUsed_ = 0;
    MTransformation* transformation_;
    bool ownsTransformation_;
};

// Writes through a transformation (encryption, deflation) into the target,
// in blocks of at least 64 KiB.
// Flush ends the transformed output (a compressed stream is finished);
// writing after a Flush is not supported.
class KORVEL_API TransformationOutputStream : public FilterOutputStream
{
public:
    TransformationOutputStream(OutputStream& target, MTransformation& transformation);
    TransformationOutputStream(OutputStream& target, MTransformation* transformation);
    TransformationOutputStream(OutputStream* target, MTransformation& transformation);
    TransformationOutputStream(OutputStream* target, MTransformation* transformation);
    ~TransformationOutputStream() override;

    void Write(const char* data, uint64_t size) override;
    void Flush() override;
    // Ends the transformed output first (as Flush), then closes the target;
    // a failure of either is thrown.
    void Close() override;

private:
    void Allocate();
    void Pass();

    uint8_t* out_ = nullptr;
    int32_t outCapacity_ = 0;
    uint8_t* in_ = nullptr;
    int32_t inLength_ = 0;
    int32_t inCapacity_ = 0;
    MTransformation* transformation_;
    bool ownsTransformation_;
    bool flushed_ = false;
};
