#pragma once

// Small helpers of the stream tests: hex text, thrown messages, python3 as a
// reference peer, and a source that hands out its bytes in short pieces.
#include "Foundation/KVException.h"
#include "Streams/InputStream.h"
#include "support/TestSupport.h"
#include "support/Text.h"
#include "support/Thrown.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace streamtest {

using kvtest::Hex;

// What f throws as a KVException, or a note that it threw nothing.
template <typename F>
std::string ThrownMessage(F&& f)
{
    return kvtest::ThrownText<KVException>(f);
}

inline std::string Unhex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string Trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Runs a python3 script with input on standard input; the test fails when
// python3 does.
inline std::string Python(const std::string& script, const std::string& input = {})
{
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", script}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

inline std::string Pattern(size_t size, unsigned seed = 7)
{
    std::string s(size, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// Delivers at most `piece` bytes per read, with a read of 0 bytes between
// pieces when asked to.
class TricklingStream : public InputStream
{
public:
    TricklingStream(std::string data, size_t piece, bool zeroReads = false)
        : data_(std::move(data)), piece_(piece), zeroReads_(zeroReads)
    {}

    int64_t Read(void* buffer, uint64_t size) override
    {
        ++reads;
        if (position_ >= data_.size())
            return -1;
        if (zeroReads_ && (toggle_ = !toggle_))
            return 0;
        const size_t n = std::min<size_t>({piece_, static_cast<size_t>(size), data_.size() - position_});
        std::memcpy(buffer, data_.data() + position_, n);
        position_ += n;
        return static_cast<int64_t>(n);
    }
    void Reset() override { position_ = 0; }

    int reads = 0;

private:
    std::string data_;
    size_t piece_;
    bool zeroReads_;
    bool toggle_ = false;
    size_t position_ = 0;
};

} // namespace streamtest
