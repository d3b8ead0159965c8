#pragma once

#include "Foundation/KorvelExport.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

// The head of one HTTP message: its first line and its header lines. Names
// are kept lower-cased, so every lookup ignores their case; values keep theirs.
// Each line also remembers its name as it was given (added or parsed), for
// callers that hand a head on as the peer sent it.
// Lines are listed and written in name order (several values of one name in
// the order they were added), never in the order they arrived.
class KORVEL_API HTTPHeaders
{
public:
    HTTPHeaders();
    HTTPHeaders(const HTTPHeaders& other);
    HTTPHeaders(HTTPHeaders&& other) noexcept;
    HTTPHeaders& operator=(const HTTPHeaders& other);
    HTTPHeaders& operator=(HTTPHeaders&& other) noexcept;
    ~HTTPHeaders();

    // A name or value holding CR or LF would split the head it is written
    // into; both operations throw KVIOException for it and change nothing.
    void AddHeader(std::string name, std::string value);
    // Removes every line of the name, then adds one when value is not empty.
    void SetHeader(std::string name, std::string value);
    void RemoveHeader(const std::string& name);

    // The first value of the name, or a shared empty text.
    const std::string& GetHeader(std::string name) const;
    // True when the first value is a decimal integer; value receives it.
    bool GetHeader(std::string name, long long& value) const;
    std::vector<std::string> GetHeaders(std::string name) const;
    bool HasHeader(const std::string& name) const;
    // One ";"-separated parameter of the first value; the empty part name
    // finds the piece without "=" (the media type of Content-Type). A quoted
    // value may hold ";" and comes back without its quotes and escapes.
    bool GetHeaderPart(std::string name, std::string part, std::string& value) const;

    // Parses a head ending with an empty line into this collection (lines
    // already present stay). Returns the head's length including the empty
    // line, or -1 (nothing changed) when the text holds no complete head.
    // Lines holding a stray CR or LF are not stored; they are counted in
    // GetRejectedLineCount so a server can refuse the message.
    int Parse(const std::string& text, bool withStatusLine);
    // Appends "Name: value\r\n" per line in collection order; the status
    // line is not written.
    void Serialize(std::string& out) const;

    size_t GetCount() const { return lines_.size(); }
    // The line at a position of the collection order; false past the end.
    bool GetHeaderAt(size_t position, std::string& name, std::string& value) const;
    // The same, with the name in the spelling it arrived or was added in.
    bool GetHeaderAt(size_t position, std::string& name, std::string& value, std::string& givenName) const;
    void Clear();

    const std::string& GetStatusLine() const { return statusLine_; }
    // Refuses (KVIOException) a line holding CR or LF.
    void SetStatusLine(const std::string& line);
    // Part 0, 1 or 2 of the status line, split at its first two spaces.
    std::string GetStatusLinePart(int part) const;
    bool IsResponseHead() const;
    std::string GetVersion() const;
    // The code of a response line (0 when not a number, -1 when absent);
    // -1 for a request line.
    int GetStatusCode() const;

    int GetRejectedLineCount() const { return rejectedLines_; }
    // Header lines parsed without a ":" (stored as the Parse rules say), so
    // a server can refuse the message.
    int GetLinesWithoutColon() const { return linesWithoutColon_; }

    // The wire form of a stored (lower-case) name: Content-Length.
    static std::string WireName(const std::string& name);

private:
    std::multimap<std::string, std::string> lines_;
    // Lower-cased name -> name as given, kept in step with lines_ (same keys,
    // same order within a key), so one position addresses both.
    std::multimap<std::string, std::string> givenNames_;
    std::string statusLine_;
    int rejectedLines_ = 0;
    int linesWithoutColon_ = 0;
};
