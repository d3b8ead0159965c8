/*
 * Runs data through zlib one call at a time, on a z_stream that lives from Start to End. Transform
 * decides how much of the input to offer and hands it to Deflate or Inflate, which return the
 * bytes consumed and report the bytes produced through outputLength. Input that was not consumed
 * has to be passed in again by the caller.
 */
#include "Streams/ZlibTransformation.h"

#include "Foundation/KVException.h"

#include <zlib.h>

#include <cstring>

struct ZlibTransformation::State
{
    z_stream stream;
    bool ended = false;
};

ZlibTransformation::ZlibTransformation(bool compress, bool raw) : raw_(raw), compress_(compress) { Start(); }

ZlibTransformation::~ZlibTransformation() { End(); }

void ZlibTransformation::Start()
{
    state_ = new State();
    // The zeroed allocator fields make zlib use its default allocator, and they must be set before
    // the init call.
    std::memset(&state_->stream, 0, sizeof state_->stream);
    const int windowBits = raw_ ? -15 : 15;
    const int rc = compress_ ? deflateInit2(&state_->stream, level_, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY)
                             : inflateInit2(&state_->stream, windowBits);
    if (rc != Z_OK) {
        // The destructor does not run when the constructor throws, so the state is released here.
        delete state_;
        state_ = nullptr;
        throw KVException(rc, "Zlib initialization failed");
    }
}

void ZlibTransformation::End()
{
    if (!state_)
        return;
    if (compress_)
        deflateEnd(&state_->stream);
    else
        inflateEnd(&state_->stream);
    std::memset(&state_->stream, 0, sizeof state_->stream);
    delete state_;
    state_ = nullptr;
}

void ZlibTransformation::Reset()
{
    End();
    Start();
}

bool ZlibTransformation::IsComplete() const { return compress_ || (state_ && state_->ended); }

int32_t ZlibTransformation::Transform(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength)
{
    if (*outputLength < GetOutputBlockSize()) {
        *outputLength = 0;
        return -9;
    }
    const int32_t h = GetInputBlockSize() / 2;
    const int32_t n = inputLength < 0 ? 0 : inputLength;
    const int32_t pieces = (n + h - 1) / h;
    // With h = 8, 16 bytes are 2 pieces and pass whole, 17 bytes are 3 pieces and pass 16, and 24
    // bytes also pass 16. So m drops below 16 only when the input itself does, which Deflate takes
    // as the end.
    const int32_t m = pieces < 3 ? n : h * (pieces - 1);
    return compress_ ? Deflate(input, m, output, outputLength) : Inflate(input, m, output, outputLength);
}

int32_t ZlibTransformation::Deflate(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength)
{
    if (!state_ || !compress_) {
        *outputLength = 0;
        return Z_STREAM_ERROR;
    }
    z_stream& zs = state_->stream;
    zs.next_in = const_cast<Bytef*>(input);
    zs.avail_in = static_cast<uInt>(inputLength);
    zs.next_out = output;
    zs.avail_out = static_cast<uInt>(*outputLength);
    const int flush = inputLength < GetInputBlockSize() ? Z_FINISH : Z_NO_FLUSH;
    const int rc = deflate(&zs, flush);
    // Z_BUF_ERROR is let through: it means that no progress was possible and shows as zero bytes
    // consumed and produced.
    if (rc == Z_STREAM_ERROR) {
        *outputLength = 0;
        return Z_STREAM_ERROR;
    }
    *outputLength -= static_cast<int32_t>(zs.avail_out);
    return inputLength - static_cast<int32_t>(zs.avail_in);
}

int32_t ZlibTransformation::Inflate(const uint8_t* input, int32_t inputLength, uint8_t* output, int32_t* outputLength)
{
    if (!state_ || compress_) {
        *outputLength = 0;
        return Z_STREAM_ERROR - 4096;
    }
    z_stream& zs = state_->stream;
    zs.next_in = const_cast<Bytef*>(input);
    zs.avail_in = static_cast<uInt>(inputLength);
    zs.next_out = output;
    zs.avail_out = static_cast<uInt>(*outputLength);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_BUF_ERROR || rc == Z_STREAM_ERROR) {
        *outputLength = 0;
        // The offset keeps failures apart from a byte count: Z_DATA_ERROR (-3) gives -4099, and
        // even the positive Z_NEED_DICT (2) gives -4094.
        return rc - 4096;
    }
    if (rc == Z_STREAM_END)
        state_->ended = true;
    *outputLength -= static_cast<int32_t>(zs.avail_out);
    return inputLength - static_cast<int32_t>(zs.avail_in);
}
