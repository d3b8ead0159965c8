/*
 * Tests StepFile on small made-up texts: what the parser takes and refuses, how records are
 * numbered, found and iterated, how strings are escaped, and what Write gives. The parsing tests
 * pass a text, often one built by Wrap, to ParseText for the model or to ParseError for the
 * message; both put it into a temporary folder and open it as a StepFile. Written collects a
 * model's output in memory, so layout is compared without a second file. Recorder stores the
 * progress reports, and its answer decides whether reading or writing goes on.
 */
#include "Ifc/StepFile.h"
#include "Foundation/MKVProgressListener.h"
#include "StepTestHelpers.h"
#include "Streams/Reader.h"
#include "Streams/StringStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace steptest;

namespace {

std::string Written(const StepFile& file)
{
    std::string out;
    StringOutputStream stream(out);
    file.Write(stream);
    return out;
}

// Puts no line breaks around the data and nothing behind the end marker, so a model read from it
// has no trailing text unless the caller appends some.
std::string Wrap(const std::string& data)
{
    return "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC2X3'));ENDSEC;DATA;" + data + "ENDSEC;END-ISO-10303-21;";
}

class Recorder : public MKVProgressListener
{
public:
    // allowed is how many reports are answered with true: 0 stops at the first one, 1 lets one
    // through and stops at the second.
    explicit Recorder(int allowed) : allowed_(allowed) {}
    bool SetProgressValue(double value, double maximum, double) override
    {
        calls.push_back({value, maximum});
        return static_cast<int>(calls.size()) <= allowed_;
    }
    double GetCurrentProgressPercentage() override
    {
        // Both tests belong to the condition, so back() is not read from an empty list and a
        // maximum of zero does not divide.
        return calls.empty() || calls.back().second <= 0 ? 0 : 100 * calls.back().first / calls.back().second;
    }
    std::vector<std::pair<double, double>> calls;

private:
    int allowed_;
};

TEST(StepFileTest, EmptyModelNumbersAddedRecords)
{
    StepFile file;
    EXPECT_TRUE(file.GetDataRecords().empty());
    // a and b are kept as references while more records are added below. This works because the
    // model does not move its records.
    StepRecord& a = file.AddRecord("IFCWALL");
    StepRecord& b = file.AddRecord("IFCSLAB");
    EXPECT_EQ(a.referenceNumber, 1);
    EXPECT_EQ(b.referenceNumber, 2);
    EXPECT_EQ(a.line, -1);
    EXPECT_EQ(&a, file.FindRecordByRef(1)) << "appending does not move records";
    for (int i = 0; i < 10000; ++i)
        file.AddRecord("IFCX");
    EXPECT_EQ(&a, file.FindRecordByRef(1));

    b.AddUndefinedArgument(2);
    b.AddRefArgumentList({5, 7});
    b.AddRefArgument(9);
    b.AddOmmitedArgument(1);
    // A count of zero adds nothing, so the written * is followed directly by the () of the empty
    // list.
    b.AddUndefinedArgument(0);
    b.AddRefArgumentList(std::vector<int64_t>{});
    b.AddConstantArgument("T");
    b.arguments.emplace_back(L"It's");
    b.arguments.emplace_back(2.0);
    b.arguments.emplace_back(int64_t{-3});
    b.arguments.emplace_back(true);
    // A lone E9 byte is no valid UTF-8; it is taken as the character U+00E9 and written as an
    // escape.
    b.arguments.emplace_back(std::string("caf\xE9"));
    const std::string out = Written(file);
    EXPECT_NE(out.find("\r\n#2=IFCSLAB($,$,(#5,#7),#9,*,(),.T.,'It''s',2.,-3,.T.,'caf\\X2\\00E9\\X0\\');\r\n"),
              std::string::npos)
        << out.substr(0, 200);
    EXPECT_EQ(out.substr(out.size() - 17), "END-ISO-10303-21;") << "nothing after the marker in memory";
}

TEST(StepFileTest, WritesTheExactLayout)
{
    kvtest::TempDir dir;
    auto file = ParseText(dir, "ISO-10303-21;HEADER;FILE_SCHEMA(('IFC2X3'));ENDSEC;DATA;"
                               "#1=IFCPERSON($,$,'A',$,$,$,$,$);ENDSEC;END-ISO-10303-21;");
    ASSERT_EQ(file->GetHeaderRecords().size(), 1u);
    ASSERT_EQ(file->GetDataRecords().size(), 1u);
    // The input is one line, so each line break here is the writer's own: header records follow
    // HEADER; on its line, and an empty line parts the sections.
    EXPECT_EQ(Written(*file), "ISO-10303-21;\r\nHEADER;FILE_SCHEMA(('IFC2X3'));\r\nENDSEC;\r\n\r\nDATA;\r\n"
                              "#1=IFCPERSON($,$,'A',$,$,$,$,$);\r\nENDSEC;\r\nEND-ISO-10303-21;");
    EXPECT_EQ(file->GetFileSchema(), "IFC2X3");

    auto trailing = ParseText(dir, Wrap("#1=A(1);") + "\r\n");
    EXPECT_EQ(trailing->GetTrailingText(), "\r\n");
    const std::string out = Written(*trailing);
    EXPECT_EQ(out.substr(out.size() - 19), "END-ISO-10303-21;\r\n");
}

TEST(StepFileTest, ModelIndexesAndHeader)
{
    kvtest::TempDir dir;
    // 36 characters. The cases below differ around that: 36 is indexed as a tag, one character
    // less is not, and the short tag is indexed when it is all digits.
    const std::string guid = "0123456789abcdef0123456789abcdef0123";
    auto file = ParseText(
        dir,
        "ISO-10303-21;\nHEADER;\nFILE_NAME('C:\\\\a\\X2\\00E4\\X0\\.ifc','',(''),(''),'','Sys\\X2\\00F6\\X0\\','');\n"
        "FILE_SCHEMA('IFC2X3');\nFILE_SCHEMA(('IFC4'));\nENDSEC;\nDATA;\n"
        "#35=IFCWALL('a',$,$,$,$,$,$,'" +
            guid +
            "');\n"
            "#7=IFCWALL('b',$,$,$,$,$,$,'" +
            guid +
            "');\n"
            "#8=IFCWALL('c',$,$,$,$,$,$,'12345');\n"
            "#9=IFCWALL('d',$,$,$,$,$,$,'" +
            guid.substr(1) +
            "');\n"
            "#10=IFCWALL('e',$,$,$,$,$,$,'12a45');\n"
            "#11=IFCSLAB('f',$,$,$,$,$,$);\n"
            "#7=IFCPROPERTYSET('dup');\n"
            "#20=IFCPROPERTYSET('g');\nENDSEC;\nEND-ISO-10303-21;\n");
    EXPECT_EQ(file->GetFileSchema(), "IFC4") << "the later entry wins";
    EXPECT_EQ(file->GetHeaderFileName(), L"C:\\a\u00e4.ifc");
    EXPECT_EQ(file->GetOriginatingSystem(), L"Sys\u00f6");
    EXPECT_EQ(file->GetHeaderRecords()[0].line, 2) << "the first record carries the line of HEADER;";
    EXPECT_EQ(file->GetDataRecords()[1].line, 9);

    // The largest number is on the first record and the last one has 20, so neither the last
    // number nor the count would give 36.
    EXPECT_EQ(file->AddRecord("X").referenceNumber, 36) << "counts on from the largest number in the file";
    EXPECT_EQ(file->FindRecordByRef(99), nullptr);
    ASSERT_NE(file->FindRecordByRef(7), nullptr);
    // Two records are numbered 7 and the later one answers. The earlier wall stays in the list and
    // can still be reached by its tag, as shown below.
    EXPECT_EQ(file->FindRecordByRef(7)->entityName, "IFCPROPERTYSET");
    // Numbers out of order: each is found at its own record.
    for (const auto& [number, name] :
         std::vector<std::pair<int64_t, std::string>>{{35, "a"}, {8, "c"}, {9, "d"}, {10, "e"}, {11, "f"}, {20, "g"}}) {
        ASSERT_NE(file->FindRecordByRef(number), nullptr) << number;
        EXPECT_EQ(file->FindRecordByRef(number)->arguments[0].text, name) << number;
    }
    EXPECT_EQ(file->FindRecordByRef(36)->entityName, "X");
    EXPECT_EQ(file->FindRecordByRef(12), nullptr);
    EXPECT_EQ(file->FindRecordByRef(0), nullptr);
    ASSERT_NE(file->FindRecordByTag(guid), nullptr);
    // #35 and #7 carry the same tag, and again the later one is found.
    EXPECT_EQ(file->FindRecordByTag(guid)->arguments[0].text, "b");
    ASSERT_NE(file->FindRecordByTag("12345"), nullptr);
    EXPECT_EQ(file->FindRecordByTag(guid.substr(1)), nullptr);
    EXPECT_EQ(file->FindRecordByTag("12a45"), nullptr);

    // Iteration over one entity, from another entity's record, case-sensitive.
    StepRecord* first = file->NextRecord("IFCPROPERTYSET", nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->arguments[0].text, "dup") << "a duplicated number is still iterated in place";
    StepRecord* second = file->NextRecord("IFCPROPERTYSET", first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->arguments[0].text, "g");
    EXPECT_EQ(file->NextRecord("IFCPROPERTYSET", second), nullptr);
    EXPECT_EQ(file->NextRecord("IFCPROPERTYSET", file->FindRecordByRef(11)), first);
    EXPECT_EQ(file->NextRecord("IfcPropertySet", nullptr), nullptr);
    // Not a record of this file, so the search begins at the front, as with a null start.
    StepRecord stranger;
    EXPECT_EQ(file->NextRecord("IFCWALL", &stranger), &file->GetDataRecords().front() - 0);
}

TEST(StepFileTest, ArgumentsReadAndWriteBack)
{
    kvtest::TempDir dir;
    auto file = ParseText(dir, Wrap("#1=X((1.,-2,3.5E2,.T.,#7,$,*,IFCLABEL('x'),(1,2)));\n"
                                    "#5 = IFCWALL ( 'a' , 1 );\n"
                                    "#6=Y(/* c */1,/*/ x */2);/* between */\n"
                                    "#7=Z((#,2),(1,),(),12.,1.E-3,2e5,0.00001,inf,.F.);\n"));
    const auto& records = file->GetDataRecords();
    ASSERT_EQ(records.size(), 4u);
    const auto& list = records[0].arguments[0].items;
    using T = StepArgument;
    const T::StepArgumentType types[] = {T::Real,      T::Integer, T::Real,     T::Constant, T::Reference,
                                         T::Undefined, T::Omitted, T::Function, T::List};
    ASSERT_EQ(list.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(list[i].type, types[i]) << i;
    EXPECT_EQ(list[7].text, "IFCLABEL");
    ASSERT_EQ(list[7].items.size(), 1u);
    EXPECT_EQ(list[7].items[0].type, T::String);
    EXPECT_EQ(list[8].items[1].intValue, 2);
    EXPECT_EQ(records[1].arguments.size(), 2u);
    EXPECT_EQ(records[2].arguments.size(), 2u);
    EXPECT_EQ(records[3].arguments[0].items[0].type, T::Reference);
    // A # without digits is taken as reference 0 inside an argument list and is written back as
    // #0, while at the start of a record it is an error.
    EXPECT_EQ(records[3].arguments[0].items[0].intValue, 0);
    // The comma after the last item adds no empty item, so (1,) comes back as (1).
    EXPECT_EQ(records[3].arguments[1].items.size(), 1u);

    const std::string out = Written(*file);
    // Numbers are reformatted: 3.5E2 becomes 350. and 0.00001 becomes 1.e-05. The dot stays even
    // without decimals, which keeps a real from being read as an integer next time.
    EXPECT_NE(out.find("#1=X((1.,-2,350.,.T.,#7,$,*,IFCLABEL('x'),(1,2)));\r\n#5=IFCWALL('a',1);\r\n"
                       "#6=Y(1,2);\r\n#7=Z((#0,2),(1),(),12.,0.001,200000.,1.e-05,inf,.F.);\r\n"),
              std::string::npos)
        << out;
}

struct StringCase
{
    const wchar_t* text;
    const char* stored;
};

TEST(StepFileTest, StringEncodingTable)
{
    // Here the text is both input and expected result. Each escaped character gets its own run,
    // backslash and apostrophe are doubled, and a text that looks like an escape is stored so that
    // it comes back as typed. Control characters and 007F are escaped, ~ just below it is not.
    const StringCase cases[] = {
        {L"It's", "It''s"},
        {L"\u00e4\u00f6", "\\X2\\00E4\\X0\\\\X2\\00F6\\X0\\"},
        {L"C:\\a", "C:\\\\a"},
        {L"\xD83D\xDE00", "\\X2\\D83D\\X0\\\\X2\\DE00\\X0\\"},
        {L"tab\there\n", "tab\\X2\\0009\\X0\\here\\X2\\000A\\X0\\"},
        {L"~ \x7F", "~ \\X2\\007F\\X0\\"},
        {L"\\X2\\0041\\X0\\", "\\\\X2\\\\0041\\\\X0\\\\"},
        {L"", ""},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(c.stored);
        StepArgument arg(StepArgument::String);
        arg.SetStringValue(c.text);
        EXPECT_EQ(arg.text, c.stored);
        EXPECT_EQ(arg.GetUnescapedStringValue(), c.text);
    }

    // Only decoding is checked here, also for forms the writer does not make: several characters
    // in one run, two-digit and eight-digit escapes, raw bytes. \X4\0001F600 comes back as a
    // surrogate pair: 1F600 - 10000 = F600, whose upper bits give D83D and lower ten bits DE00.
    // Malformed escapes, such as three digits or a missing end, stay as they are.
    const StringCase decoded[] = {
        {L"\u00e4", "\\X2\\00E4\\X0\\"},
        {L"\u00e4\u00f6", "\\X2\\00E400F6\\X0\\"},
        {L"\u00e4", "\\X\\E4"},
        {L"\xD83D\xDE00", "\\X4\\0001F600\\X0\\"},
        {L"\\X2\\00E\\X0\\", "\\X2\\00E\\X0\\"},
        {L"\\X2\\00G4\\X0\\", "\\X2\\00G4\\X0\\"},
        {L"\\X2\\00E4", "\\X2\\00E4"},
        {L"\\S\\D", "\\S\\D"},
        {L"caf\u00e9", "caf\xC3\xA9"},
        {L"caf\u00e9", "caf\xE9"},
        {L"a\\X", "a\\X"},
    };
    for (const StringCase& c : decoded) {
        SCOPED_TRACE(c.stored);
        StepArgument arg(StepArgument::String);
        // Set directly, because SetStringValue would escape the backslashes again.
        arg.text = c.stored;
        EXPECT_EQ(arg.GetUnescapedStringValue(), c.text);
    }

    StepArgument narrow(std::string("plain"));
    EXPECT_EQ(narrow.text, "plain");
    StepArgument apostrophe("a'b");
    EXPECT_EQ(apostrophe.text, "a''b");
}

// Files that are cut, damaged or out of the subset fail with their message.
TEST(StepFileTest, ParseErrorTable)
{
    struct Case
    {
        std::string bytes;
        std::string message;
    };
    const std::string head = "ISO-10303-21;HEADER;ENDSEC;DATA;";
    // The messages are compared in full. Where one names the current character, FF stands for the
    // end of the file, and the character shown can be the one after the culprit: a space before
    // the last semicolon is refused with the semicolon in the message.
    const Case cases[] = {
        {"ISO-10303-22;", "File doesn't start with: ISO-10303-21;"},
        {"", "File doesn't start with: ISO-10303-21;"},
        {"ISO-10303-21;FOO;", "Unexpected input: FOO;"},
        {"ISO-10303-21;", "Unexpected input: "},
        {"ISO-10303-21;HEADER;ENDSEC; ", "Unexpected input: "},
        {"ISO-10303-21;\xC3\xA9", "Unexpected input: \xC3"},
        {head + "#1=A(1);ENDSEC;DATA;#2=B(2);ENDSEC;", "Multiple data sections are not supported"},
        {head + "X=A(1);", "Expecting '#' current: ="},
        {head + "#=A(1);", "Expected numeric integer, err: -2"},
        {head + "#", "Expected numeric integer, err: -1"},
        {head + "#1 A(1);", "Expecting '=' current: A"},
        {head + "#1", "Expecting '=' current: \xFF"},
        {head + "#1=,(1);", "Expecting '(' current: ,"},
        {head + "#1=\xC3(1);", std::string("Expected function name, err: ") + std::to_string(Reader::kHighByte)},
        {head + "#1=A 1;", "Expecting '(' current: 1"},
        {head + "#1=A", "Expecting '(' current: \xFF"},
        {head + "#5=IFCWALL('a',1) ;", "Expecting ';' current: ;"},
        {head + "#5=IFCWALL('a',1)", "Expecting ';' current: \xFF"},
        {head + "#1=A(1,,2);", "Encountered double ,"},
        {head + "#1=A(,1);", "Encountered double ,"},
        {head + "#1=A(1", "Encountered EOF during parsing arguments list"},
        {head + "#1=A(\xC3\xA9);", "Encountered EOF during parsing arguments list"},
        {head + "#1=A('abc", "Failed to parse string value"},
        {head + "#1=A(.T", "Failed to parse constant value"},
        {head + "#1=A(-x);", "Expected numeric , err: -2"},
        {head + "#1=A(+5);", "Function name is empty"},
        {head + "#1=A(1E5);", "Expecting '(' current: )"},
        {head + "#1=A(B 1);", "Expecting '(' current: 1"},
        {head + "#1=A(#", "Expected numeric integer, err: -1"},
        {head + "#1=A(1);", "Expecting '#' current: \xFF"},
        {head + "#1=A(1);EN", "Expecting '#' current: \xFF"},
        {"ISO-10303-21;HEADER;FILE_SCHEMA(('X'));", "Expected function name, err: -1"},
        {head + "#1=A(" + std::string(100, '(') + std::string(100, ')') + ");ENDSEC;",
         "Argument lists nested too deeply"},
    };
    kvtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ParseError(dir, c.bytes), c.message);
    }
    // Quiet ends: after a complete section, with or without the end marker.
    EXPECT_EQ(ParseError(dir, head + "#1=A(1);ENDSEC;"), "");
    EXPECT_EQ(ParseError(dir, head + "#1=A(1);ENDSEC; /* c */ "), "");
    EXPECT_EQ(ParseError(dir, "ISO-10303-21;HEADER;ENDSEC;END-ISO-10303-21;"), "");
    EXPECT_EQ(ParseError(dir, head + "#1=(1);ENDSEC;"), "") << "no entity name before a parenthesis";
    EXPECT_EQ(ParseError(dir, head + "#1=A('caf\xC3\xA9');ENDSEC;"), "") << "raw UTF-8 inside a text";
    auto utf8 = ParseText(dir, head + "#1=A('caf\xC3\xA9');ENDSEC;");
    EXPECT_EQ(utf8->GetDataRecords()[0].arguments[0].text, "caf\xC3\xA9");
    EXPECT_EQ(utf8->GetDataRecords()[0].arguments[0].GetUnescapedStringValue(), L"caf\u00e9");
    EXPECT_EQ(ThrownMessage([&] { StepFile f(Wide(dir / "missing.ifc")); }), "Failed to read file info");
}

TEST(StepFileTest, ProgressAndAbort)
{
    kvtest::TempDir dir;
    std::string data;
    for (int i = 1; i <= 2500; ++i)
        data += "#" + std::to_string(i) + "=IFCX('" + std::string(20, 'a') + "');\r\n";
    const std::string path = dir / "p.ifc";
    kvtest::WriteFile(path, Wrap(data));

    Recorder stop(0);
    EXPECT_EQ(ThrownMessage([&] { StepFile f(Wide(path), &stop); }), "Aborted");
    try {
        StepFile f(Wide(path), &stop);
    } catch (const KVException& e) {
        EXPECT_EQ(e.GetErrorCode(), -7004);
    }

    Recorder reading(1 << 30);
    StepFile file(Wide(path), &reading);
    ASSERT_FALSE(reading.calls.empty());
    for (size_t i = 1; i < reading.calls.size(); ++i)
        EXPECT_LT(reading.calls[i - 1].first, reading.calls[i].first);
    EXPECT_EQ(reading.calls.back().first, reading.calls.back().second);

    Recorder writing(1 << 30);
    std::string out;
    StringOutputStream stream(out);
    file.Write(stream, &writing);
    // Writing reports at the first record and then after each thousand, so 2500 records give
    // reports at 1, 1001 and 2001, and 100 of 100 at the end.
    const std::vector<std::pair<double, double>> expected = {{1, 2500}, {1001, 2500}, {2001, 2500}, {100, 100}};
    EXPECT_EQ(writing.calls, expected);

    // One report passes and the one at record 1001 is refused, so the text written up to then is
    // already in the stream.
    Recorder abortWrite(1);
    std::string partial;
    StringOutputStream partialStream(partial);
    EXPECT_EQ(ThrownMessage([&] { file.Write(partialStream, &abortWrite); }), "Aborted");
    EXPECT_FALSE(partial.empty());

    // Writing to the path replaces the file; a folder cannot be opened.
    StepFile copy(Wide(path));
    // Without a stream the model goes to the path it was read from, with the same bytes as the
    // in-memory output.
    copy.Write();
    EXPECT_EQ(kvtest::ReadFile(path), out);
    StepFile elsewhere(L"");
    EXPECT_EQ(ThrownMessage([&] { elsewhere.Write(); }).substr(0, 32), "Failed to open file input stream");
}

} // namespace
