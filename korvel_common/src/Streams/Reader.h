#pragma once

#include "Foundation/KorvelExport.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Byte reader of the text parsers: a window of bytes with a read position,
// a mark, a separator set and a line counter. More bytes come through
// Refill, the only virtual operation. Bytes are answered as 0..255; only
// the end of the input reads as -1.
class KORVEL_API Reader
{
public:
    // ReadToken's answer when a byte of 0x80 or above stands where a token
    // should begin; nothing is consumed then.
    static constexpr int kHighByte = -3;

    Reader();
    virtual ~Reader();

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Read position and mark to the buffer start, line 1, default separators.
    void Reset();

    // Asks for more bytes, keeping those from the mark (or the read position,
    // when that is earlier) on. True when a byte is available afterwards.
    bool Fill();

    // The byte at the read position (consumed, counting LF), or -1.
    int NextChar();
    // The byte at the read position, not consumed, or -1.
    int PeekChar();
    bool IsAtEnd();

    // Bytes that separate tokens; by default CR, LF, TAB and blank.
    void SetSeparators(const std::string& bytes);
    bool IsSeparator(int c) const;

    // n < 0 steps back -n bytes when they are still held (otherwise back to
    // the buffer start as Reset does); n > 0 consumes up to n bytes. Returns
    // the byte then at the read position, not consumed, or -1.
    int Skip(int64_t n);

    // Consumes separators and /* comments */; returns the next byte (not
    // consumed) or -1.
    int SkipSeparators();
    // Consumes bytes up to the first one in the set; returns it or -1.
    int SkipUntil(const std::string& set);
    // Consumes bytes that are in the set; returns the first other or -1.
    int SkipWhile(const std::string& set);

    // Reads a word, or with quote ("'" or ".") a quoted text when the quote
    // stands there. The token is the exact bytes read (for a quoted text,
    // between the quotes). Answers 0; 1 when the input's end or a byte of
    // 0x80 or above ended a word; -2 when a quoted text is not closed; -1 at
    // the end and kHighByte at a leading high byte (token left unchanged).
    // Bytes of 0x80 and above belong to a quoted text.
    int ReadToken(std::string& token, char quote = 0);

    // Number conversions after SkipSeparators: the bytes consumed, -1 at the
    // end, -2 when no number stands there (nothing but separators consumed).
    int ReadInteger(int64_t& value, int base = 10);
    int ReadDouble(double& value);

    // Everything from the read position to the end of the input, consumed.
    void ReadRest(std::string& rest);

    // Keeps bytes from the read position on across refills; Marked gives
    // the bytes from the mark to the read position.
    void Mark();
    std::string Marked() const;
    void ClearMark();

    // Offset of the read position in the whole input.
    int64_t GetPosition() const { return base_ + index_; }
    // Current line: 1 plus the LF bytes consumed.
    int64_t GetLine() const { return line_; }

protected:
    // Gets more input. keep is the number of bytes at the end of the current
    // data that must stay; the answer holds them first, then fresh bytes,
    // and length is the whole. Null (or no fresh bytes) at the end.
    virtual const char* Refill(int64_t keep, int64_t& length) = 0;

    // For readers whose whole text is there from the start.
    void SetBuffer(const char* data, int64_t length);

private:
    bool Available() { return index_ < length_ || Fill(); }
    // Scans a run of bytes that can belong to a number, refilling when it
    // reaches the data end; the run starts at the read position.
    size_t NumberRun(size_t atLeast);

    const char* data_ = nullptr;
    int64_t length_ = 0; // bytes held at data_
    int64_t index_ = 0;  // read position within data_
    int64_t base_ = 0;   // offset of data_[0] in the whole input
    int64_t mark_ = -1;  // mark within data_, -1 for none
    int64_t line_ = 1;
    bool ended_ = false;
    bool separators_[256] = {};
};

// Reads a NUL-terminated text in memory, which must outlive the reader.
class KORVEL_API StringReader : public Reader
{
public:
    explicit StringReader(const char* text);
    // A text of the given length (it may hold NUL bytes).
    StringReader(const char* text, size_t length);
    ~StringReader() override;

protected:
    const char* Refill(int64_t keep, int64_t& length) override;
};
