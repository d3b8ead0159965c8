/*
 * Serves bytes one at a time from a window that the subclass's Fill replaces once it is used up.
 * Peek drives the rest: Get and SkipSeparators go through it, and it calls Refill when the read
 * position reaches the window's end. After the input has ended, Refill no longer calls Fill.
 */
#include "Ifc/Reader.h"

Reader::Reader() { SetSeparators(" \t\r\n"); }

Reader::~Reader() = default;

void Reader::SetSeparators(const std::string& bytes)
{
    for (bool& s : separators_)
        s = false;
    for (unsigned char c : bytes)
        separators_[c] = true;
}

bool Reader::IsSeparator(int c) const { return c >= 0 && c < 256 && separators_[c]; }

bool Reader::Refill()
{
    if (ended_)
        return false;
    // Keeps the bytes from the mark on. With 100 bytes and the mark at 90, keep is 10: base_ grows
    // by 90, index_ becomes 10 and mark_ 0, so GetPosition still gives the same offset.
    const int64_t keep = mark_ >= 0 ? length_ - mark_ : 0;
    int64_t length = 0;
    const char* data = Fill(keep, length);
    if (!data || length <= keep) {
        ended_ = true;
        if (data) {
            // Nothing fresh came; the kept bytes are where they were, now at
            // the start of the returned buffer.
            base_ += length_ - keep;
            data_ = data;
            length_ = keep;
            index_ = keep;
            if (mark_ >= 0)
                mark_ = 0;
        }
        return false;
    }
    base_ += length_ - keep;
    data_ = data;
    index_ = keep;
    length_ = length;
    if (mark_ >= 0)
        mark_ = 0;
    return true;
}

int Reader::Peek()
{
    if (index_ >= length_ && !Refill())
        return -1;
    return static_cast<unsigned char>(data_[index_]);
}

int Reader::Get()
{
    const int c = Peek();
    if (c >= 0) {
        ++index_;
        if (c == '\n')
            ++lines_;
    }
    return c;
}

bool Reader::AtEnd() { return Peek() < 0; }

int Reader::SkipSeparators()
{
    int c = Peek();
    while (c >= 0 && IsSeparator(c)) {
        Get();
        c = Peek();
    }
    return c;
}

void Reader::Mark() { mark_ = index_; }

std::string Reader::Marked() const
{
    if (mark_ < 0 || !data_)
        return {};
    return std::string(data_ + mark_, static_cast<size_t>(index_ - mark_));
}

void Reader::ClearMark() { mark_ = -1; }
