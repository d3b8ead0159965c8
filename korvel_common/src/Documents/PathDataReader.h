#pragma once

// The character reader of path data: a NUL-terminated text with a set of
// separator bytes, comments between slash-star and star-slash, and numbers
// in the C library's decimal syntax (so 10-20 is two numbers and 1.5.5 is
// 1.5 followed by .5).
#include <string>

class PathDataReader
{
public:
    explicit PathDataReader(const char* text);

    void SetSeparators(const std::string& bytes) { separators_ = bytes; }
    // Takes separators and comments; the next byte (not taken) or -1.
    int SkipSeparators();
    // The next byte, taken; -1 at the end.
    int NextChar();
    // A negative count steps back within the text; a positive one takes bytes.
    int Skip(int count);
    // Bytes read, -1 at the end, -2 when no number stands there.
    int ReadDouble(double& value);
    bool IsAtEnd() const { return *position_ == '\0'; }

private:
    bool IsSeparator(char c) const { return c != '\0' && separators_.find(c) != std::string::npos; }

    const char* start_;
    const char* position_;
    std::string separators_ = "\r\n\t ";
};
