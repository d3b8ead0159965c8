#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class MKVProgressListener;
class OutputStream;
class Reader;

// One argument of a STEP record, recursively holding lists and typed values.
class KORVEL_API StepArgument
{
public:
    enum StepArgumentType : int32_t
    {
        Undefined = 0, // $
        Omitted = 1,   // *
        String = 2,    // 'text', kept escaped
        Integer = 3,
        Real = 4,
        Constant = 5,  // .TEXT.
        Reference = 6, // #n
        List = 7,      // (a,b,...)
        Function = 8,  // NAME(a,b,...)
    };

    StepArgument() = default;
    explicit StepArgument(StepArgumentType type);
    // Narrow texts are stored as given, escaped when they need it.
    explicit StepArgument(const std::string& text);
    explicit StepArgument(const char* text);
    explicit StepArgument(const std::wstring& text);
    explicit StepArgument(const wchar_t* text);
    explicit StepArgument(double value);
    explicit StepArgument(int64_t value);
    explicit StepArgument(bool value);

    // Stores the escaped form of the wide text; the type stays.
    void SetStringValue(const std::wstring& text);
    // The stored text decoded to wide text.
    std::wstring GetUnescapedStringValue() const;
    void Reset();
    // Re-stores the text escaped when it holds an apostrophe or a byte
    // outside 0x20-0x7E (one character per byte).
    void EscapeNarrowText();

    StepArgumentType type = Undefined;
    std::string text;
    // A Real uses the one, an Integer or a Reference the other; sharing
    // their room keeps large models smaller.
    union
    {
        double realValue = 0;
        int64_t intValue;
    };
    std::vector<StepArgument> items;
};

// One entity instance: #id=ENTITY(arguments); (-1 for a header entry).
class KORVEL_API StepRecord
{
public:
    void AddConstantArgument(const std::string& text);
    void AddRefArgument(int64_t reference);
    void AddRefArgumentList(const std::vector<int64_t>& references);
    void AddRefArgumentList(int64_t reference);
    void AddUndefinedArgument(int count);
    void AddOmmitedArgument(int count);

    int64_t referenceNumber = -1;
    int32_t line = -1;
    std::string entityName;
    std::vector<StepArgument> arguments;
};

// An ISO 10303-21 clear-text file in memory.
class KORVEL_API StepFile
{
public:
    // Reads the file when the path is not empty; reading errors are thrown.
    explicit StepFile(const std::wstring& path = std::wstring(), MKVProgressListener* listener = nullptr);
    virtual ~StepFile();

    StepFile(const StepFile&) = delete;
    StepFile& operator=(const StepFile&) = delete;

    // Appends a data record numbered one above the counter; room for the
    // given number of arguments is made at once.
    StepRecord& AddRecord(const std::string& entityName, size_t argumentCount = 0);
    StepRecord* FindRecordByRef(int64_t reference);
    StepRecord* FindRecordByTag(const std::string& tag);
    // The first record of that entity after `after` (from the start when
    // null or not of this file); null when there is none.
    StepRecord* NextRecord(const std::string& entityName, const StepRecord* after);
    std::string GetFileSchema() const { return schema_; }

    void Write(OutputStream& out, MKVProgressListener* listener = nullptr) const;
    // Replaces the file at the path.
    void Write(MKVProgressListener* listener = nullptr) const;

    const std::wstring& GetPath() const { return path_; }
    const std::string& GetTrailingText() const { return trailingText_; }
    const std::vector<StepRecord>& GetHeaderRecords() const { return headerRecords_; }
    const std::deque<StepRecord>& GetDataRecords() const { return dataRecords_; }
    int64_t GetLastReferenceNumber() const { return lastReference_; }
    const std::wstring& GetHeaderFileName() const { return headerFileName_; }
    const std::wstring& GetOriginatingSystem() const { return originatingSystem_; }

    // Nesting depth of argument lists beyond which reading fails.
    static constexpr int kMaxNesting = 64;

protected:
    void Parse(const std::wstring& path, MKVProgressListener* listener);
    void ParseArguments(Reader& reader, std::vector<StepArgument>& arguments, int depth = 0);
    static void WriteArguments(const std::vector<StepArgument>& arguments, std::string& out);
    void BuildIndexes();
    void ReadHeaderInfo();

private:
    size_t PositionOf(const StepRecord* record) const;
    // The position of the last record of that number, or null.
    const size_t* IndexOf(int64_t reference) const;

    std::wstring path_;
    std::string trailingText_;
    std::vector<StepRecord> headerRecords_;
    std::deque<StepRecord> dataRecords_;
    int64_t lastReference_ = 0;
    // (number, position) ascending by number, one entry per number (its
    // last record); new records number upwards, so they append.
    std::vector<std::pair<int64_t, size_t>> byReference_;
    std::map<std::string, size_t> byTag_;
    std::string schema_;
    std::wstring headerFileName_;
    std::wstring originatingSystem_;
    // One list per nesting depth that arguments are read into before they
    // move, at their exact count, into their record.
    std::vector<std::vector<StepArgument>> scratch_;
};
