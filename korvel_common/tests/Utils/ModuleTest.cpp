/*
 * Checks how CUtils derives the module path, folder and id and the user and computer names, then
 * how it splits a command line and looks options up. The module cases push an override through a
 * static setter and read the derived value through a getter, so that state would outlive a test
 * body if the fixture did not clear it. The command-line cases share no state.
 */
#include "Utils/FilesTestSupport.h"

#include "os/Session.h"

#include <stdexcept>

namespace {

// Each case sets the module path of its own; the override is dropped after.
class Module : public ::testing::Test
{
protected:
    // Runs even when a fatal assertion ends the test body early, so no later test sees a stale
    // override.
    void TearDown() override
    {
        CUtils::SetModuleFilePath(L"");
        kvos::ResetUserName();
        kvos::ResetComputerName();
    }
};

} // namespace

TEST_F(Module, FilePathIsTheLibraryUnlessSet)
{
    const std::wstring own = CUtils::GetModuleFilePath();
    const std::string narrow = CUtils::WstringToStringUTF8(own);
    EXPECT_NE(narrow.find("libKorvel_Common"), std::string::npos) << narrow;
    EXPECT_EQ(narrow[0], '/');
    EXPECT_TRUE(kvtest::FileExists(narrow));
    EXPECT_EQ(CUtils::GetModuleDirPath(), own.substr(0, own.rfind(L'/')));

    // The path is plain text here and needs no real file. With no separator, as in plain.dll, the
    // folder getter returns the whole text.
    CUtils::SetModuleFilePath(L"C:\\a/b.dll");
    EXPECT_EQ(CUtils::GetModuleFilePath(), L"C:\\a/b.dll");
    EXPECT_EQ(CUtils::GetModuleDirPath(), L"C:\\a");
    CUtils::SetModuleFilePath(L"plain.dll");
    EXPECT_EQ(CUtils::GetModuleDirPath(), L"plain.dll");
    CUtils::SetModuleFilePath(L"");
    EXPECT_EQ(CUtils::GetModuleFilePath(), own);
}

TEST_F(Module, ModuleIdFromTheFolderPath)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* id;
        const wchar_t* withSuffix;
    };
    // The id comes from a known word in the folder path, the suffix from the same folder name
    // without its blank, with V24 turned into v24. Where two nested folders hold the same word,
    // the bare outer one decides, so no year follows. In the acad row the id has seven letters, so
    // seven of the folder name's nine characters are skipped and 24 is left.
    const Case cases[] = {
        {L"/opt/Graphisoft/ArchiCAD 27/Add-Ons/Revit/v.so", L"ArchiCAD", L"ArchiCAD27"},
        {L"C:\\Program Files\\ArchiCAD 27\\Add-Ons\\v.apx", L"ArchiCAD", L"ArchiCAD27"},
        {L"/opt/Allplan 2024/v.so", L"Allplan", L"Allplan2024"},
        {L"/opt/SketchUp/SketchUp 2023/Plugins/v.so", L"SketchUp", L"SketchUp"},
        {L"/opt/Korvel.tools.bundle/Contents/v.so", L"Revit", L"Revit.bundle"},
        {L"/opt/Autodesk/Revit 2024/v.so", L"Revit", L"Revit2024"},
        // The suffix starts after the identifier's length, not the word's.
        {L"/opt/acad 2024/x/v.so", L"AutoCAD", L"AutoCAD24"},
        {L"/opt/ZWCAD 2024/v.so", L"ZWCAD", L"ZWCAD2024"},
        {L"/opt/BricsCAD V24/v.so", L"bricscad", L"bricscadv24"},
        {L"/opt/korvel/v.so", L"KorvelTools", L"KorvelTools"},
        {L"v.so", L"KorvelTools", L"KorvelTools"},
    };
    for (const Case& c : cases) {
        CUtils::SetModuleFilePath(c.path);
        EXPECT_EQ(CUtils::GetModuleId(false), c.id) << CUtils::WstringToStringUTF8(c.path);
        EXPECT_EQ(CUtils::GetModuleId(true), c.withSuffix) << CUtils::WstringToStringUTF8(c.path);
    }
}

TEST_F(Module, PlatformUserAndComputer)
{
    EXPECT_EQ(CUtils::GetKVPlatform(), L"win");

    kvos::SetComputerName("build-17.example.test");
    EXPECT_EQ(CUtils::GetComputerDnsName(), "build-17.example.test");

    // A replaced character becomes Ux and its decimal code point: '.' is 46. UTF-8 is decoded
    // first, so the two bytes C5 99 give one Ux345.
    kvos::SetUserName("jan.novak");
    EXPECT_EQ(CUtils::GetOsUserId(), L"janUx46novak");
    kvos::SetUserName("Ji\xC5\x99\xC3\xAD"); // Jiří
    EXPECT_EQ(CUtils::GetOsUserId(), L"JiUx345Ux237");
    kvos::SetUserName("");
    EXPECT_EQ(CUtils::GetOsUserId(), L"dummy_user");
}

TEST(CommandLine, ParseCommandLine)
{
    using Args = std::vector<std::string>;
    struct Case
    {
        std::string text;
        Args args;
    };
    // A quote ends the token before it, so ab"c d"ef makes three. Only blanks split, not tabs, and
    // an unclosed quote runs to the end of the text.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"-a  \"x y\" -b", {"-a", "x y", "-b"}},
        {"\"\"", {}},
        {"ab\"c d\"ef", {"ab", "c d", "ef"}},
        {"-p \"unclosed rest of it", {"-p", "unclosed rest of it"}},
        {"a\tb c", {"a\tb", "c"}},
        {"\"\" x \"\"", {"x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUtils::ParseCommandLine(c.text), c.args) << c.text;
}

TEST(CommandLine, Parameters)
{
    const std::vector<std::string> args = {"-n", "12x", "-s", "text", "-bad", "x", "-big", "99999999999", "-flag"};
    const std::string* value = reinterpret_cast<const std::string*>(&args);
    EXPECT_TRUE(CUtils::GetParameterValue(args, "-s", value));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, "text");
    // True with a null value means the name is there but is the last token; false with null means
    // it is absent. Names are case-sensitive.
    EXPECT_TRUE(CUtils::GetParameterValue(args, "-flag", value));
    EXPECT_EQ(value, nullptr);
    EXPECT_FALSE(CUtils::GetParameterValue(args, "-S", value));
    EXPECT_EQ(value, nullptr);

    int n = 5;
    CUtils::ParseParameter(args, "-n", n);
    EXPECT_EQ(n, 12);
    n = 5;
    CUtils::ParseParameter(args, "-flag", n);
    EXPECT_EQ(n, 5);
    CUtils::ParseParameter(args, "-absent", n);
    EXPECT_EQ(n, 5);
    try {
        CUtils::ParseParameter(args, "-bad", n);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid stol argument");
    }
    // 99999999999 is above the int limit of 2147483647, so it has to be refused even where long
    // has 64 bits and could hold it.
    try {
        CUtils::ParseParameter(args, "-big", n);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "stol argument out of range");
    }
    // Both failed conversions left the caller's value alone.
    EXPECT_EQ(n, 5);
    CUtils::ParseParameter(std::vector<std::string>{"-n", "  -42"}, "-n", n);
    EXPECT_EQ(n, -42);

    std::string s = "unchanged";
    CUtils::ParseParameter(args, "-flag", s);
    EXPECT_EQ(s, "unchanged");
    CUtils::ParseParameter(args, "-s", s);
    EXPECT_EQ(s, "text");

    // For a bool the name's presence is enough, whatever follows it. The variable is reset each
    // time, or an earlier true would satisfy the next check.
    bool b = false;
    CUtils::ParseParameter(args, "-flag", b);
    EXPECT_TRUE(b);
    b = false;
    CUtils::ParseParameter(args, "-s", b);
    EXPECT_TRUE(b);
    b = false;
    CUtils::ParseParameter(args, "-none", b);
    EXPECT_FALSE(b);
}
