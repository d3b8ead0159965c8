#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>

// The character source of the STEP-file reader. It keeps the read position,
// the separator set and the line count, and asks Fill for more data when its
// window is used up. A marked token is kept across refills.
class KORVEL_API Reader
{
public:
    Reader();
    virtual ~Reader();

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next byte (0 to 255), or -1 at the end. Get takes it, Peek does not.
    int Get();
    int Peek();

    // Takes separator bytes; returns the next byte (not taken) or -1.
    int SkipSeparators();

    // Bytes that separate tokens (by default space, tab, CR and LF).
    void SetSeparators(const std::string& bytes);
    bool IsSeparator(int c) const;

    // Starts keeping bytes from the read position on; Marked gives the bytes
    // from the mark to the read position.
    void Mark();
    std::string Marked() const;
    void ClearMark();

    int64_t GetPosition() const { return base_ + index_; }
    // Line feeds taken so far.
    int64_t GetLineCount() const { return lines_; }
    bool AtEnd();

protected:
    // Returns a buffer that starts with the last keep bytes of the previous
    // data followed by fresh bytes, and its length; null with length 0 at
    // the end.
    virtual const char* Fill(int64_t keep, int64_t& length) = 0;

private:
    bool Refill();

    const char* data_ = nullptr;
    int64_t length_ = 0;   // valid bytes at data_
    int64_t index_ = 0;    // read position within data_
    int64_t base_ = 0;     // offset of data_[0] in the whole input
    int64_t mark_ = -1;    // marked index within data_, -1 for none
    int64_t lines_ = 0;
    bool ended_ = false;
    bool separators_[256] = {};
};
