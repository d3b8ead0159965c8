/*
 * Reads a STEP file into records, makes them findable by number and tag, and writes them back.
 * Parse walks the sections, has ParseArguments build each record's argument tree, then builds the
 * indexes and takes the schema and file name from the header. The indexes hold positions in
 * dataRecords_, so indexed records must keep their place; AddRecord appends and extends the number
 * index. Strings stay in escaped form between reading and writing and are decoded on request by
 * GetUnescapedStringValue. Syntax errors and a listener's refusal are thrown as KVException.
 */
#include "Ifc/StepFile.h"
#include "Utils/HexDigits.h"

#include "Foundation/KVException.h"
#include "Foundation/MKVProgressListener.h"
#include "Streams/FileStreams.h"
#include "Streams/Reader.h"
#include "Streams/StreamReader.h"
#include "Utils/CUtils.h"

#include <utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Exception code for a listener that returned false; Fail uses 0, so a caller can tell an abort
// from a syntax error.
constexpr int kAborted = -7004;

[[noreturn]] void Fail(const std::string& message) { throw KVException(0, message); }

// "current: " is followed by exactly one byte, 0xFF at the end.
[[noreturn]] void FailAt(const char* message, int c)
{
    std::string text(message);
    text += static_cast<char>(c < 0 ? 0xFF : c);
    Fail(text);
}

// Reads count hex digits as one number: "00E9" gives 0xE9. Returns false when the text is too
// short or holds another character; value may then contain a partial result, so use it only after
// true.
bool HexRun(const std::wstring& s, size_t from, size_t count, uint32_t& value)
{
    if (from + count > s.size())
        return false;
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int h = HexDigitValue(s[from + i]);
        if (h < 0)
            return false;
        value = value * 16 + static_cast<uint32_t>(h);
    }
    return true;
}

// Code points from 0x10000 to 0x10FFFF become a surrogate pair. 0x1F600 less 0x10000 is 0xF600;
// its upper bits give 0xD83D and its lower ten bits 0xDE00.
void AppendCodePoint(std::wstring& out, uint32_t cp)
{
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        cp -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (cp >> 10));
        out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<wchar_t>(cp);
    }
}

// A \X2\ (4 digits per unit) or \X4\ (8 digits per character) group starting
// at i; true with the decoded text and the index after its \X0\.
bool DecodeGroup(const std::wstring& s, size_t i, size_t digits, std::wstring& out, size_t& next)
{
    // The opening mark takes four characters, as does the closing one. The length between them
    // must be a multiple of digits: with 4, "00E900E8" gives two units and "00E90" is refused.
    const size_t start = i + 4;
    const size_t end = s.find(L"\\X0\\", start);
    if (end == std::wstring::npos || (end - start) % digits != 0)
        return false;
    // Decoded text is collected apart, so out and next stay untouched if a later digit turns out
    // to be bad and the caller can still copy the source text as it is.
    std::wstring decoded;
    for (size_t p = start; p < end; p += digits) {
        uint32_t value = 0;
        if (!HexRun(s, p, digits, value))
            return false;
        if (digits == 4)
            decoded += static_cast<wchar_t>(value);
        else
            AppendCodePoint(decoded, value);
    }
    out += decoded;
    next = end + 4;
    return true;
}

void AppendDecimal(std::string& out, int64_t value)
{
    // The longest int64_t, the smallest negative one, takes 20 characters, so the buffer always
    // suffices. to_chars writes no terminating null, hence the append up to result.ptr.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Makes sure that a finite real carries a decimal point. ParseArguments tells reals from integers
// by what follows the digits, so a real 5 written as "5" would come back as an Integer; it is
// written as "5." instead.
void AppendReal(std::string& out, double value)
{
    const std::string text = CUtils::FromDoubleSignificant(value, 13);
    const char* buffer = text.c_str();
    const int n = static_cast<int>(text.size());
    const char* end = buffer + n;
    if (std::memchr(buffer, '.', static_cast<size_t>(n)) || !std::isfinite(value)) {
        // Infinity stays "inf", the form the reader takes.
        out.append(static_cast<const char*>(buffer), end);
        return;
    }
    // The point goes before an exponent: "1e-05." would not read back.
    const char* e = static_cast<const char*>(std::memchr(buffer, 'e', static_cast<size_t>(n)));
    // Without an exponent the point goes at the end; with one the text is split at the 'e', so
    // "1e-05" becomes "1.e-05".
    if (!e)
        e = end;
    out.append(static_cast<const char*>(buffer), e);
    out += '.';
    out.append(e, end);
}

} // namespace

// --- StepArgument ---

StepArgument::StepArgument(StepArgumentType t) : type(t) {}

StepArgument::StepArgument(const std::string& value) : type(String), text(value) { EscapeNarrowText(); }

// Needed beside the std::string overload: without it a string literal would convert to bool, a
// standard conversion that wins over the one to std::string, and become a constant. Null gives an
// empty string.
StepArgument::StepArgument(const char* value) : StepArgument(std::string(value ? value : "")) {}

StepArgument::StepArgument(const std::wstring& value) : type(String) { SetStringValue(value); }

StepArgument::StepArgument(const wchar_t* value) : StepArgument(std::wstring(value ? value : L"")) {}

StepArgument::StepArgument(double value) : type(Real), realValue(value) {}

StepArgument::StepArgument(int64_t value) : type(Integer), intValue(value) {}

// Booleans are constants, not strings; WriteArguments puts the dots around the letter, giving .T.
// or .F.
StepArgument::StepArgument(bool value) : type(Constant), text(value ? "T" : "F") {}

void StepArgument::SetStringValue(const std::wstring& value)
{
    std::string out;
    out.reserve(value.size());
    for (wchar_t w : value) {
        const uint32_t u = static_cast<uint32_t>(w) & 0xFFFF;
        if (u == '\'') {
            out += "''";
        } else if (u == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u > 0x7E) {
            char group[16];
            std::snprintf(group, sizeof group, "\\X2\\%04X\\X0\\", u);
            out += group;
        } else {
            out += static_cast<char>(u);
        }
    }
    text = std::move(out);
}

std::wstring StepArgument::GetUnescapedStringValue() const
{
    // Raw bytes are UTF-8; text that is not valid UTF-8 is taken a byte per
    // character rather than lost.
    std::wstring s;
    if (utf8::is_valid(text.begin(), text.end()))
        s = CUtils::StringUTF8ToWstring(text);
    else
        for (unsigned char c : text)
            s += static_cast<wchar_t>(c);

    std::wstring out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const wchar_t c = s[i];
        const wchar_t n = i + 1 < s.size() ? s[i + 1] : 0;
        // Doubled backslashes must be tested before the \X forms. Otherwise the second backslash
        // of an escaped one, followed by X, could be taken for the start of a group.
        if (c == L'\\' && n == L'\\') {
            out += L'\\';
            i += 2;
        } else if (c == L'\'' && n == L'\'') {
            out += L'\'';
            i += 2;
        } else if (c == L'\\' && n == L'X' && i + 2 < s.size()) {
            const wchar_t kind = s[i + 2];
            uint32_t value = 0;
            size_t next = 0;
            // The short form has exactly two hex digits and no closing mark, so \X\E9 takes five
            // characters and gives U+00E9.
            if (kind == L'\\' && HexRun(s, i + 3, 2, value)) {
                out += static_cast<wchar_t>(value);
                i += 5;
            } else if ((kind == L'2' || kind == L'4') && i + 3 < s.size() && s[i + 3] == L'\\' &&
                       DecodeGroup(s, i, kind == L'2' ? 4 : 8, out, next)) {
                i = next;
            } else {
                // An escape that does not decode is not an error: its backslash is copied and the
                // scan goes on with the next character, so the text survives as written.
                out += c;
                ++i;
            }
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void StepArgument::Reset()
{
    type = Undefined;
    text.clear();
    realValue = 0;
    items.clear();
}

// Escapes a narrow text only if it has a quote, a control character or a byte above 0x7E; a
// backslash alone does not trigger it. Each byte counts as one character, so byte 0xE9 becomes
// \X2\00E9\X0\.
void StepArgument::EscapeNarrowText()
{
    bool needs = false;
    for (unsigned char c : text)
        if (c == '\'' || c < 0x20 || c > 0x7E) {
            needs = true;
            break;
        }
    if (!needs)
        return;
    std::wstring wide;
    for (unsigned char c : text)
        wide += static_cast<wchar_t>(c);
    SetStringValue(wide);
}

// --- StepRecord ---

void StepRecord::AddConstantArgument(const std::string& value)
{
    StepArgument arg(StepArgument::Constant);
    arg.text = value;
    arg.EscapeNarrowText();
    arguments.push_back(std::move(arg));
}

void StepRecord::AddRefArgument(int64_t reference)
{
    StepArgument arg(StepArgument::Reference);
    arg.intValue = reference;
    arguments.push_back(std::move(arg));
}

// Adds one argument, a list such as (#4,#9), and not one argument per reference. An empty vector
// gives the empty list ().
void StepRecord::AddRefArgumentList(const std::vector<int64_t>& references)
{
    StepArgument list(StepArgument::List);
    list.items.reserve(references.size());
    for (int64_t r : references) {
        StepArgument item(StepArgument::Reference);
        item.intValue = r;
        list.items.push_back(std::move(item));
    }
    arguments.push_back(std::move(list));
}

// The vector is spelled out on purpose: a bare {reference} would match this int64_t overload again
// and recurse without end.
void StepRecord::AddRefArgumentList(int64_t reference) { AddRefArgumentList(std::vector<int64_t>{reference}); }

// Written as '$', one per count; zero or a negative count adds nothing.
void StepRecord::AddUndefinedArgument(int count)
{
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(StepArgument::Undefined);
}

// Written as '*', which ParseArguments reads back as Omitted.
void StepRecord::AddOmmitedArgument(int count)
{
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(StepArgument::Omitted);
}

// --- StepFile ---

StepFile::StepFile(const std::wstring& path, MKVProgressListener* listener) : path_(path)
{
    // An empty path skips parsing and leaves a file to be filled through AddRecord. Otherwise the
    // constructor throws if the file cannot be parsed.
    if (!path.empty())
        Parse(path, listener);
}

StepFile::~StepFile() = default;

// Appends a record under the next number and returns it for the caller to fill. argumentCount only
// reserves room; no arguments are added.
StepRecord& StepFile::AddRecord(const std::string& entityName, size_t argumentCount)
{
    ++lastReference_;
    dataRecords_.emplace_back();
    StepRecord& record = dataRecords_.back();
    record.referenceNumber = lastReference_;
    // Parsed records carry the line they start on; -1 marks one that was not read from a file.
    record.line = -1;
    record.entityName = entityName;
    record.arguments.reserve(argumentCount);
    const size_t position = dataRecords_.size() - 1;
    // byReference_ must stay sorted by number for the binary searches. Numbers normally rise, so
    // the entry goes at the end; otherwise it is inserted in its place, or an entry with the same
    // number is redirected to the new record.
    if (byReference_.empty() || byReference_.back().first < lastReference_) {
        byReference_.emplace_back(lastReference_, position);
    } else {
        const auto it =
            std::lower_bound(byReference_.begin(), byReference_.end(), std::make_pair(lastReference_, size_t{0}));
        if (it != byReference_.end() && it->first == lastReference_)
            it->second = position;
        else
            byReference_.emplace(it, lastReference_, position);
    }
    return record;
}

// Binary search in byReference_, so it relies on ascending, unique numbers. Null means that no
// record has the number.
const size_t* StepFile::IndexOf(int64_t reference) const
{
    const auto it =
        std::lower_bound(byReference_.begin(), byReference_.end(), reference,
                         [](const std::pair<int64_t, size_t>& entry, int64_t r) { return entry.first < r; });
    return it == byReference_.end() || it->first != reference ? nullptr : &it->second;
}

StepRecord* StepFile::FindRecordByRef(int64_t reference)
{
    const size_t* position = IndexOf(reference);
    return position ? &dataRecords_[*position] : nullptr;
}

StepRecord* StepFile::FindRecordByTag(const std::string& tag)
{
    const auto it = byTag_.find(tag);
    return it == byTag_.end() ? nullptr : &dataRecords_[it->second];
}

// Gives the record's position, or dataRecords_.size() for null and for a record that is not held
// here. The address is compared as well, because another record may own the indexed number.
size_t StepFile::PositionOf(const StepRecord* record) const
{
    if (!record)
        return dataRecords_.size();
    const size_t* position = IndexOf(record->referenceNumber);
    if (position && &dataRecords_[*position] == record)
        return *position;
    // A duplicated number: only the last one is indexed.
    for (size_t i = 0; i < dataRecords_.size(); ++i)
        if (&dataRecords_[i] == record)
            return i;
    return dataRecords_.size();
}

// Iterates over the records of one entity in file order: start with null, then pass the last
// result until null comes back. The name must match exactly, including case.
StepRecord* StepFile::NextRecord(const std::string& entityName, const StepRecord* after)
{
    size_t start = PositionOf(after);
    // "Not found" from PositionOf means start at 0. For the last record, start becomes size(), so
    // the loop does not run and the result is null.
    start = start < dataRecords_.size() ? start + 1 : 0;
    for (size_t i = start; i < dataRecords_.size(); ++i)
        if (dataRecords_[i].entityName == entityName)
            return &dataRecords_[i];
    return nullptr;
}

// Rebuilds both indexes from dataRecords_. Parse calls it once all records are in place, since the
// entries are positions.
void StepFile::BuildIndexes()
{
    byReference_.clear();
    byTag_.clear();
    byReference_.reserve(dataRecords_.size());
    bool ascending = true;
    for (size_t i = 0; i < dataRecords_.size(); ++i) {
        const StepRecord& record = dataRecords_[i];
        // The strict comparison also clears the flag for two equal numbers in a row, so that
        // duplicates reach the clean-up below.
        ascending = ascending && (byReference_.empty() || byReference_.back().first < record.referenceNumber);
        byReference_.emplace_back(record.referenceNumber, i);
        // Only an eighth argument that is a string of 36 characters or an integer counts as a tag.
        // If a tag occurs twice, the later record replaces the earlier one.
        if (record.arguments.size() > 7) {
            const StepArgument& tag = record.arguments[7];
            if (tag.type == StepArgument::String &&
                (tag.text.size() == 36 || CUtils::IsIntegerNumber(tag.text.c_str())))
                byTag_[tag.text] = i;
        }
    }
    if (!ascending) {
        // Numbers mostly ascend; otherwise sorted, and a duplicated number
        // ends at its last record.
        std::stable_sort(byReference_.begin(), byReference_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Compacts in place. Numbers 5, 3, 5 at positions 0, 1, 2 sort to (3,1), (5,0), (5,2); the
        // last entry overwrites the one before it, leaving (3,1), (5,2). This needs the stable
        // sort, which keeps equal numbers in file order.
        size_t kept = 0;
        for (size_t i = 0; i < byReference_.size(); ++i) {
            if (kept > 0 && byReference_[kept - 1].first == byReference_[i].first)
                byReference_[kept - 1] = byReference_[i];
            else
                byReference_[kept++] = byReference_[i];
        }
        byReference_.resize(kept);
    }
}

// Takes the few header values that other code asks for. With repeated header records the last one
// wins.
void StepFile::ReadHeaderInfo()
{
    for (const StepRecord& record : headerRecords_) {
        if (record.entityName == "FILE_SCHEMA") {
            // The schema normally comes as a list, FILE_SCHEMA(('IFC4')), and its first item is
            // used; a bare string is accepted too.
            if (record.arguments.empty())
                schema_.clear();
            else if (!record.arguments[0].items.empty())
                schema_ = record.arguments[0].items[0].text;
            else
                schema_ = record.arguments[0].text;
        } else if (record.entityName == "FILE_NAME") {
            headerFileName_ = record.arguments.empty() ? std::wstring() : record.arguments[0].GetUnescapedStringValue();
            originatingSystem_ =
                record.arguments.size() > 5 ? record.arguments[5].GetUnescapedStringValue() : std::wstring();
        }
    }
}

// Replaces the records with those of the file. Indexes and header values are set only at the end,
// after the whole input has been accepted.
void StepFile::Parse(const std::wstring& path, MKVProgressListener* listener)
{
    dataRecords_.clear();
    headerRecords_.clear();
    byReference_.clear();
    byTag_.clear();
    trailingText_.clear();

    FileInputStream in;
    in.Open(path, false);
    const int64_t size = in.Available();
    StreamReader reader(in);

    std::string token;
    if (reader.ReadToken(token) < 0 || token != "ISO-10303-21;")
        Fail("File doesn't start with: ISO-10303-21;");

    // Section being read: kOutside before, between and after sections. ENDSEC; leads back to it
    // from either section.
    enum State
    {
        kOutside,
        kHeader,
        kData
    } state = kOutside;
    int64_t lastPerMille = 0;
    bool dataEnded = false;
    while (!reader.IsAtEnd()) {
        if (state == kOutside) {
            // Only separators and comments left after the data: the end
            // marker may be missing, the data may not.
            if (reader.SkipSeparators() < 0 && dataEnded)
                break;
            // A failed read may leave an earlier token in place, so it is overwritten here, with
            // the offending byte or with nothing, before the comparisons and the error message use
            // it.
            const int r = reader.ReadToken(token);
            if (r == Reader::kHighByte)
                token.assign(1, static_cast<char>(reader.PeekChar()));
            else if (r < 0)
                token.clear();
            if (token == "DATA;") {
                // The test is on records read so far, so a second section fails only if the first
                // one held any.
                if (!dataRecords_.empty())
                    Fail("Multiple data sections are not supported");
                state = kData;
            } else if (token == "HEADER;") {
                state = kHeader;
            } else if (token == "END-ISO-10303-21;") {
                // Whatever follows the end marker is kept, and Write puts it back after its own
                // marker.
                reader.ReadRest(trailingText_);
                dataEnded = true;
                break;
            } else {
                Fail("Unexpected input: " + token);
            }
        }

        StepRecord record;
        record.line = static_cast<int32_t>(reader.GetLine());
        reader.SkipSeparators();
        if (state == kData) {
            if (reader.PeekChar() == '#') {
                reader.NextChar();
                reader.SkipSeparators();
                int64_t number = 0;
                const int r = reader.ReadInteger(number);
                if (r < 1)
                    Fail("Expected numeric integer, err: " + std::to_string(r));
                const int c = reader.SkipSeparators();
                if (c != '=')
                    FailAt("Expecting '=' current: ", c);
                reader.NextChar();
                record.referenceNumber = number;
            } else {
                // In the data section a record starts with '#', so the only other thing allowed
                // here is the section's end.
                const int r = reader.ReadToken(token);
                if (r >= 0 && token == "ENDSEC;") {
                    state = kOutside;
                    dataEnded = true;
                    continue;
                }
                FailAt("Expecting '#' current: ", reader.PeekChar());
            }
        }

        // In the header, records have no number, so ENDSEC; shows up where an entity name would
        // stand.
        const int r = reader.ReadToken(record.entityName);
        if (r >= 0 && record.entityName == "ENDSEC;") {
            dataEnded = dataEnded || state == kData;
            state = kOutside;
            continue;
        }
        if (r < 0)
            Fail("Expected function name, err: " + std::to_string(r));
        const int open = reader.SkipSeparators();
        if (open != '(')
            FailAt("Expecting '(' current: ", open);
        reader.NextChar();
        // ParseArguments starts after the opening parenthesis and takes the closing one, so the
        // next byte has to be the semicolon.
        ParseArguments(reader, record.arguments);

        // A section cut off after a record's parenthesis is no complete file.
        const int end = reader.NextChar();
        if (end != ';')
            FailAt("Expecting ';' current: ", end < 0 ? -1 : reader.PeekChar());
        if (state == kHeader)
            headerRecords_.push_back(std::move(record));
        else
            dataRecords_.push_back(std::move(record));
        reader.SkipSeparators();

        // The listener hears of progress only when the per-mille value changes, not for each
        // record. The 128-bit product keeps the multiplication by 1000 from overflowing.
        if (listener && size > 0) {
            const int64_t delivered = in.GetReadBytes();
            const int64_t perMille =
                static_cast<int64_t>(static_cast<__int128>(delivered) * 1000 / static_cast<__int128>(size));
            if (perMille != lastPerMille) {
                lastPerMille = perMille;
                if (!listener->SetProgressValue(static_cast<double>(delivered), static_cast<double>(size), 0))
                    throw KVException(kAborted, "Aborted");
            }
        }
    }
    // Only after the data section may the input end.
    if (state == kOutside && !dataEnded)
        Fail("Unexpected input: ");
    if (state == kHeader)
        Fail("Expected function name, err: -1");
    if (state == kData)
        FailAt("Expecting '#' current: ", -1);

    // Parsing is over, so the per-depth buffers are released.
    scratch_ = {};
    // New records count on from the largest number, so that a file whose
    // numbers do not rise gets no second record of one number.
    lastReference_ = 0;
    // With records #10 and #7 the result is 10, and the next AddRecord hands out #11.
    for (const StepRecord& record : dataRecords_)
        lastReference_ = std::max(lastReference_, record.referenceNumber);
    BuildIndexes();
    ReadHeaderInfo();
}

// Reads arguments up to and including the closing parenthesis and calls itself for lists and typed
// values. The values are gathered in a buffer per depth that is reused from record to record, then
// moved into arguments, which is reserved to the size needed.
void StepFile::ParseArguments(Reader& reader, std::vector<StepArgument>& arguments, int depth)
{
    if (depth >= kMaxNesting)
        Fail("Argument lists nested too deeply");
    // Sized once, so that the reference below outlives nested calls.
    if (scratch_.size() < static_cast<size_t>(kMaxNesting))
        scratch_.resize(static_cast<size_t>(kMaxNesting));
    std::vector<StepArgument>& read = scratch_[static_cast<size_t>(depth)];
    read.clear();
    bool valueRead = false;
    std::string token;
    for (;;) {
        int c = reader.SkipSeparators();
        if (c < 0 || c >= 0x80)
            Fail("Encountered EOF during parsing arguments list");
        if (c == ')') {
            reader.NextChar();
            arguments.reserve(arguments.size() + read.size());
            for (StepArgument& arg : read)
                arguments.push_back(std::move(arg));
            read.clear();
            return;
        }
        if (c == ',') {
            reader.NextChar();
            // A comma needs a value before it, so "(,1)" and "(1,,2)" fail; missing values must be
            // written as '$' or '*'. An empty list "()" is fine.
            if (!valueRead)
                Fail("Encountered double ,");
            valueRead = false;
            continue;
        }

        StepArgument arg;
        switch (c) {
        case '$': reader.NextChar(); break;
        case '*':
            reader.NextChar();
            arg.type = StepArgument::Omitted;
            break;
        case '\'':
            if (reader.ReadToken(arg.text, '\'') < 0)
                Fail("Failed to parse string value");
            arg.type = StepArgument::String;
            break;
        case '.':
            if (reader.ReadToken(arg.text, '.') < 0)
                Fail("Failed to parse constant value");
            arg.type = StepArgument::Constant;
            break;
        case '#': {
            reader.NextChar();
            reader.SkipSeparators();
            int64_t number = 0;
            const int r = reader.ReadInteger(number);
            if (r == -1)
                Fail("Expected numeric integer, err: -1");
            // An unreadable number other than at the end does not stop the parse: the argument
            // becomes reference 0 and reading goes on at the next ',' or ')'.
            if (r < 0) {
                reader.SkipUntil(",)");
                number = 0;
            }
            arg.type = StepArgument::Reference;
            arg.intValue = number;
            break;
        }
        case '(':
            reader.NextChar();
            arg.type = StepArgument::List;
            ParseArguments(reader, arg.items, depth + 1);
            break;
        default:
            if (c == '-' || (c >= '0' && c <= '9')) {
                int64_t number = 0;
                // Numbers are first tried as integers. For "12.5" this takes two characters and
                // stops at the point, so the reader steps back by two and reads the whole as a
                // double.
                const int r = reader.ReadInteger(number);
                if (r < 0)
                    Fail("Expected numeric , err: " + std::to_string(r));
                const int after = reader.PeekChar();
                if (after == '.' || after == 'e') {
                    reader.Skip(-r);
                    double value = 0;
                    if (reader.ReadDouble(value) < 0)
                        reader.NextChar();
                    arg.type = StepArgument::Real;
                    arg.realValue = value;
                } else {
                    arg.type = StepArgument::Integer;
                    arg.intValue = number;
                }
                break;
            }
            {
                const int r = reader.ReadToken(token);
                if (r < 0)
                    Fail("Expected function name, err: " + std::to_string(r));
                if (token.empty())
                    Fail("Function name is empty");
                // What is left is a typed value such as IFCLABEL('x'), kept as a Function with the
                // name in text and the parenthesized values in items. The one name without
                // parentheses is inf, as AppendReal writes infinity.
                const int open = reader.SkipSeparators();
                if (token == "inf") {
                    arg.type = StepArgument::Real;
                    arg.realValue = std::numeric_limits<double>::infinity();
                    break;
                }
                if (open != '(')
                    FailAt("Expecting '(' current: ", open);
                reader.NextChar();
                arg.type = StepArgument::Function;
                arg.text = token;
                ParseArguments(reader, arg.items, depth + 1);
            }
            break;
        }
        read.push_back(std::move(arg));
        valueRead = true;
    }
}

// Counterpart of ParseArguments, recursing in the same way. Text goes out as stored, so it must
// already be escaped; a raw quote in it would end the string early.
void StepFile::WriteArguments(const std::vector<StepArgument>& arguments, std::string& out)
{
    out += '(';
    bool first = true;
    for (const StepArgument& arg : arguments) {
        if (!first)
            out += ',';
        first = false;
        switch (arg.type) {
        case StepArgument::Undefined: out += '$'; break;
        case StepArgument::Omitted: out += '*'; break;
        case StepArgument::String:
            out += '\'';
            out += arg.text;
            out += '\'';
            break;
        case StepArgument::Integer: AppendDecimal(out, arg.intValue); break;
        case StepArgument::Real: AppendReal(out, arg.realValue); break;
        case StepArgument::Constant:
            out += '.';
            out += arg.text;
            out += '.';
            break;
        case StepArgument::Reference:
            out += '#';
            AppendDecimal(out, arg.intValue);
            break;
        case StepArgument::List: WriteArguments(arg.items, out); break;
        case StepArgument::Function:
            out += arg.text;
            WriteArguments(arg.items, out);
            break;
        }
    }
    out += ')';
}

// Writes the records in the order in which they are held, not by number. Text is gathered in chunk
// and handed to the stream in pieces of about 64 KB to save small writes.
void StepFile::Write(OutputStream& out, MKVProgressListener* listener) const
{
    std::string chunk = "ISO-10303-21;\r\nHEADER;";
    for (const StepRecord& record : headerRecords_) {
        chunk += record.entityName;
        WriteArguments(record.arguments, chunk);
        chunk += ";\r\n";
    }
    chunk += "ENDSEC;\r\n\r\nDATA;\r\n";

    const size_t count = dataRecords_.size();
    size_t k = 0;
    for (const StepRecord& record : dataRecords_) {
        chunk += '#';
        AppendDecimal(chunk, record.referenceNumber);
        chunk += '=';
        chunk += record.entityName;
        WriteArguments(record.arguments, chunk);
        chunk += ";\r\n";
        ++k;
        if (chunk.size() >= 65536) {
            out.Write(chunk.data(), chunk.size());
            chunk.clear();
        }
        // Reports at records 1, 1001, 2001 and so on. On refusal the gathered text is still
        // written before the exception, so the output ends after a whole record but without an end
        // marker.
        if (listener && k % 1000 == 1 &&
            !listener->SetProgressValue(static_cast<double>(k), static_cast<double>(count), 0)) {
            out.Write(chunk.data(), chunk.size());
            throw KVException(kAborted, "Aborted");
        }
    }
    chunk += "ENDSEC;\r\nEND-ISO-10303-21;";
    chunk += trailingText_;
    out.Write(chunk.data(), chunk.size());
    if (listener && !listener->SetProgressValue(100, 100, 0))
        throw KVException(kAborted, "Aborted");
}

// Writes to path_, replacing what the file held; an abort therefore leaves the shortened output
// there, not the former content.
void StepFile::Write(MKVProgressListener* listener) const
{
    FileOutputStream out(path_, FileOutputStream::kTruncate);
    Write(out, listener);
    out.Close();
}
