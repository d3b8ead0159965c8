/*
 * Checks how CUtils reads, splits, writes and searches text files. Input is laid down as exact
 * bytes or encoded by python3, and written files are read back as raw bytes or through iconv, so
 * our conversions are not measured against themselves. Wide text is UTF-16 in these tests: a
 * character above U+FFFF takes two units. The programs python3 and iconv must be installed for the
 * tests that call them.
 */
#include "Utils/FilesTestSupport.h"

#include <cstring>

using kvtest::FileExists;
using kvtest::ReadFile;
using kvtest::WriteFile;

namespace {

class FileContents : public kvtest::FilesTest
{
protected:
    // Bytes written by python3, so the encodings are checked against a
    // codec that is not ours.
    std::wstring PythonWrites(const std::string& name, const std::string& text, const std::string& codec)
    {
        // Path, text and codec go to the script as arguments, not as part of its source, so they
        // need no quoting.
        const std::string path = root_ / name;
        const auto r =
            kvtest::Run({"python3", "-c", "import sys; open(sys.argv[1],'wb').write(sys.argv[2].encode(sys.argv[3]))",
                         path, text, codec});
        // An EXPECT, since the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return CUtils::StringUTF8ToWstring(path);
    }
};

} // namespace

TEST_F(FileContents, LoadFileToWStringReadsUtf8InTextMode)
{
    struct Case
    {
        std::string bytes;
        std::wstring text;
    };
    // CR LF becomes LF, but a lone CR stays. The byte order mark is kept as U+FEFF, and the byte
    // 0x1A ends the text.
    const Case cases[] = {
        {"a\r\nb", L"a\nb"},
        {"a\rb\n", L"a\rb\n"},
        {"\xEF\xBB\xBFkey=1", std::wstring{0xFEFF} + L"key=1"},
        {"before\x1a"
         "after",
         L"before"},
        {"\xC4\x8D\xF0\x9F\x98\x80", {0x10D, 0xD83D, 0xDE00}},
        {"ok\xFFnot", L"ok"}, // stops at the invalid sequence
        {"", L""},
    };
    // Numbers the files, so each case reads one of its own.
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = root_ / ("f" + std::to_string(n++));
        WriteFile(path, c.bytes);
        EXPECT_EQ(CUtils::LoadFileToWString(CUtils::StringUTF8ToWstring(path)), c.text) << c.bytes;
        // The stream form has to hold the same text as the string form.
        EXPECT_EQ(CUtils::LoadFileToWStream(CUtils::StringUTF8ToWstring(path)).str(), c.text);
    }
    EXPECT_EQ(CUtils::LoadFileToWString(W("missing")), L"");
    EXPECT_EQ(CUtils::LoadFileToWString(W("")), L"") << "a folder reads as nothing";
    EXPECT_EQ(CUtils::LoadFileToWStream(W("missing")).str(), L"");
}

TEST_F(FileContents, LoadUTF16FileToWString)
{
    const std::string text = "plan \xC4\x8D \xF0\x9F\x98\x80";
    // Eight characters, nine units: the last character is a surrogate pair.
    const std::wstring expected = {L'p', L'l', L'a', L'n', L' ', 0x10D, L' ', 0xD83D, 0xDE00};
    // python's "utf-16" writes the little-endian mark first.
    EXPECT_EQ(CUtils::LoadUTF16FileToWString(PythonWrites("le", text, "utf-16")), expected);
    // Without a mark the bytes are taken as big-endian.
    EXPECT_EQ(CUtils::LoadUTF16FileToWString(PythonWrites("be", text, "utf-16-be")), expected);
    // python turns the UTF-8 mark in the text into FE FF at the start of the file. It selects the
    // byte order and is not part of the result.
    EXPECT_EQ(CUtils::LoadUTF16FileToWString(PythonWrites("bebom", "\xEF\xBB\xBF" + text, "utf-16-be")), expected);
    // Little-endian without its mark is read as big-endian: byte-swapped.
    const std::wstring swapped = CUtils::LoadUTF16FileToWString(PythonWrites("lenobom", "AB", "utf-16-le"));
    // 'A' is stored as 41 00; read with the high byte first, that is 0x4100.
    EXPECT_EQ(swapped, (std::wstring{0x4100, 0x4200}));
    EXPECT_EQ(CUtils::LoadUTF16FileToWString(W("missing")), L"");
    // The length is given because the data starts with a zero byte. 00 41 makes one 'A', and the
    // third byte, half a unit, is dropped.
    WriteFile(root_ / "odd", std::string("\x00"
                                         "A\x00",
                                         3));
    EXPECT_EQ(CUtils::LoadUTF16FileToWString(W("odd")), L"A");
}

TEST_F(FileContents, LoadFileFallsBackToUtf16)
{
    std::locale locale;
    // Starts as true, so the check shows that a failed load sets it to false.
    bool used = true;
    EXPECT_EQ(CUtils::LoadFileToWString(W("missing"), locale, used), L"");
    EXPECT_FALSE(used);

    for (const char* codec : {"utf-16", "utf-16-be"}) {
        // The "utf-16" codec writes a mark by itself and "utf-16-be" does not, so for the latter
        // the mark is put in front of the text.
        const std::string bom = std::string(codec) == "utf-16" ? "" : "\xEF\xBB\xBF";
        used = false;
        const std::wstring path = PythonWrites(std::string("u16") + codec, bom + "[Vanteos]", codec);
        EXPECT_EQ(CUtils::LoadFileToWString(path, locale, used), L"[Vanteos]") << codec;
        EXPECT_TRUE(used);
    }
    WriteFile(root_ / "u8", "[Vanteos]\r\nkey=1");
    EXPECT_EQ(CUtils::LoadFileToWString(W("u8"), locale, used), L"[Vanteos]\nkey=1");
    // The loop left the flag true; a file that reads as UTF-8 sets it back.
    EXPECT_FALSE(used);
}

TEST(SafeGetline, FastSplitsInPlace)
{
    // Holds the three kinds of line end: CR LF, CR and LF. The zero byte lies at end, behind the
    // eight bytes of data.
    char data[] = {'a', '\r', '\n', 'b', '\r', 'c', '\n', 'd', '\0'};
    char* cursor = data;
    char* end = data + 8;
    char* line = nullptr;
    uint64_t length = 0;
    struct Step
    {
        const char* text;
        uint64_t length;
        bool more;
    };
    // The last line has no line end, so the call returns false. Its length of 2 covers 'd' and the
    // zero byte.
    const Step steps[] = {{"a", 1, true}, {"b", 1, true}, {"c", 1, true}, {"d", 2, false}};
    for (const Step& s : steps) {
        EXPECT_EQ(CUtils::SafeGetlineFast(cursor, end, line, length), s.more);
        // The text compares equal as a C string, so the line end in the buffer has been
        // overwritten with a zero.
        EXPECT_STREQ(line, s.text);
        EXPECT_EQ(length, s.length);
    }
    char* const before = line;
    EXPECT_FALSE(CUtils::SafeGetlineFast(cursor, end, line, length));
    EXPECT_EQ(line, before) << "nothing changes at the end";

    // CR LF split by the end: the LF lies at end, not before it.
    char tail[] = {'x', '\r', '\n'};
    // With end on the LF, the CR alone finishes the line and the cursor stops at end.
    cursor = tail;
    end = tail + 2;
    EXPECT_TRUE(CUtils::SafeGetlineFast(cursor, end, line, length));
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(cursor, tail + 2);
}

TEST(SafeGetline, SlowReadsEveryLineEnd)
{
    std::istringstream in(std::string("a\r\nb\rc"));
    std::string line;
    for (const char* expected : {"a", "b", "c"}) {
        CUtils::SafeGetlineSlow(in, line);
        EXPECT_EQ(line, expected);
        // Not even "c", which has no line end, sets eof. The next call, which finds nothing left,
        // does.
        EXPECT_FALSE(in.eof());
    }
    CUtils::SafeGetlineSlow(in, line);
    EXPECT_EQ(line, "");
    EXPECT_TRUE(in.eof());

    std::istringstream blanks(std::string("\n\n x\n"));
    std::vector<std::string> lines;
    // The loop relies on that rule: a last line without a line end is still collected, and the
    // final LF adds no empty line.
    while (!CUtils::SafeGetlineSlow(blanks, line).eof())
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"", "", " x"}));
}

TEST_F(FileContents, WriteStringToFileUtf16IsBigEndianWithMark)
{
    std::locale locale;
    const std::wstring text = {L'A', 0x10D, 0xD83D, 0xDE00};
    EXPECT_TRUE(CUtils::WriteStringToFile(W("w16"), text, locale, true));
    // Ten bytes: the mark FE FF, then 0041, 010D, D83D and DE00, high byte first. The literal is
    // split before the 'A', which would otherwise be read as part of the hex escape.
    EXPECT_EQ(ReadFile(root_ / "w16"), std::string("\xFE\xFF\x00"
                                                   "A\x01\x0D\xD8\x3D\xDE\x00",
                                                   10));
    // iconv reads it back to the same characters.
    const auto r = kvtest::Run({"iconv", "-f", "UTF-16", "-t", "UTF-8", root_ / "w16"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "A\xC4\x8D\xF0\x9F\x98\x80");

    EXPECT_TRUE(CUtils::WriteStringToFile(W("w8"), text, locale, false));
    EXPECT_EQ(ReadFile(root_ / "w8"), "A\xC4\x8D\xF0\x9F\x98\x80");
    EXPECT_TRUE(CUtils::WriteStringToFile(W("w8"), L"a\nb", locale, false));
    EXPECT_EQ(ReadFile(root_ / "w8"), "a\nb") << "byte mode, and the old content is gone";
}

TEST_F(FileContents, WriteBytesToFile)
{
    // The file does not exist yet, so appending creates it. Zero, CR and LF bytes go through
    // unchanged.
    EXPECT_TRUE(CUtils::WriteBytesToFile(W("b"), std::string("\x00\r\n\x01", 4), true));
    EXPECT_EQ(ReadFile(root_ / "b"), std::string("\x00\r\n\x01", 4));
    EXPECT_TRUE(CUtils::WriteBytesToFile(W("b"), "more", true));
    EXPECT_EQ(ReadFile(root_ / "b"), std::string("\x00\r\n\x01more", 8));
    EXPECT_TRUE(CUtils::WriteBytesToFile(W("b"), "new", false));
    EXPECT_EQ(ReadFile(root_ / "b"), "new");
    // The folder above the file is not created.
    EXPECT_FALSE(CUtils::WriteBytesToFile(W("missing/b"), "x", false));
    EXPECT_FALSE(CUtils::WriteBytesToFile(W(""), "x", false));
}

TEST_F(FileContents, AFailedWriteIsNoSuccess)
{
    // /dev/full takes the open and refuses every byte.
    std::locale locale;
    EXPECT_FALSE(CUtils::WriteBytesToFile(L"/dev/full", std::string(10000, 'x'), false));
    // One byte may wait in a buffer until the file is flushed or closed, so the result has to
    // cover that step too.
    EXPECT_FALSE(CUtils::WriteBytesToFile(L"/dev/full", "x", true));
    EXPECT_FALSE(CUtils::WriteStringToFile(L"/dev/full", L"text", locale, false));
    EXPECT_FALSE(CUtils::AppendStringToFile(L"/dev/full", "line\n"));
    EXPECT_FALSE(CUtils::AppendStringToFile(std::string("/dev/full"), "line\n"));
    // A device that accepts the bytes gives success, so the failures above come from the refused
    // write.
    EXPECT_TRUE(CUtils::WriteBytesToFile(L"/dev/null", "x", false));
}

TEST_F(FileContents, AppendWritesLineEndsAsCrLf)
{
    EXPECT_TRUE(CUtils::AppendStringToFile(W("log.txt"), "one\ntwo\n"));
    EXPECT_TRUE(CUtils::AppendStringToFile(N(W("log.txt")), "three\r\n"));
    // Each LF gets a CR in front, even where one is already there: "three\r\n" ends as CR CR LF.
    EXPECT_EQ(ReadFile(root_ / "log.txt"), "one\r\ntwo\r\nthree\r\r\n");
    EXPECT_FALSE(CUtils::AppendStringToFile(W("no/log.txt"), "x"));
    EXPECT_FALSE(CUtils::AppendStringToFile(N(W("no/log.txt")), "x"));
}

TEST_F(FileContents, FileContainsString)
{
    WriteFile(root_ / "u8", "first line\r\nsecond \xC4\x8D line\n");
    const std::wstring cz = {L's', L'e', L'c', L'o', L'n', L'd', L' ', 0x10D};
    struct Case
    {
        std::wstring text;
        bool found;
    };
    // A UTF-8 file is searched line by line, so a text that spans a line end is not found. The
    // empty text is.
    const Case cases[] = {
        {L"first", true},           {cz, true},         {L"line\nsecond", false},
        {L"line\r\nsecond", false}, {L"absent", false}, {L"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUtils::FileContainsString(W("u8"), c.text), c.found) << N(c.text);

    // python starts this file with FF FE, which is not valid UTF-8, so the text can be found only
    // by the UTF-16 reading.
    const std::wstring u16 = PythonWrites("u16", "alpha\nbeta gamma", "utf-16");
    EXPECT_TRUE(CUtils::FileContainsString(u16, L"beta gamma"));
    EXPECT_TRUE(CUtils::FileContainsString(u16, L"alpha\nbeta")) << "the UTF-16 reading is searched whole";
    EXPECT_FALSE(CUtils::FileContainsString(u16, L"delta"));

    EXPECT_FALSE(CUtils::FileContainsString(W("missing"), L"x"));
    // The empty text is found even when there is no file, so a true result does not prove that the
    // file exists.
    EXPECT_TRUE(CUtils::FileContainsString(W("missing"), L""));
}
