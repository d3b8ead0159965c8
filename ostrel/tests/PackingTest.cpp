// The 7-bit form of binary parameters against a python3 codec, the module
// folder, and the host error names.
#include "ApiErrorTexts.h"
#include "CommandParams.h"
#include "ErrorReport.h"
#include "ModuleFolder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace ostrel;

namespace {

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string FromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// An independent codec: the bit string of the bytes in groups of seven.
const char* kPython = R"(
import sys
def pack(b):
    bits = ''.join(format(x, '08b') for x in b)
    bits += '0' * (-len(bits) % 7)
    return bytes(0x80 | int(bits[i:i+7], 2) for i in range(0, len(bits), 7))
def unpack(t, n):
    bits = ''.join(format(c & 0x7f, '07b') for c in t)
    return bytes(int(bits[i*8:i*8+8], 2) for i in range(n))
for line in sys.stdin:
    kind, data = line.split()
    raw = bytes.fromhex(data)
    if kind == 'p':
        print(pack(raw).hex())
    else:
        print(unpack(raw, 16).hex())
)";

} // namespace

TEST(Packing, TheKnownVectors)
{
    const unsigned char zeros[16] = {};
    EXPECT_EQ(PackBytes(zeros, 16), std::string(19, '\x80'));
    unsigned char ones[16];
    std::fill(std::begin(ones), std::end(ones), 0xFF);
    EXPECT_EQ(PackBytes(ones, 16), std::string(18, '\xFF') + "\xE0");
    unsigned char counting[16];
    for (int i = 0; i < 16; ++i)
        counting[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(Hex(PackBytes(counting, 16)), "8080a0a098908a8683c28190d0ac988d8783e0");

    unsigned char back[16] = {};
    EXPECT_EQ(UnpackBytes(PackBytes(counting, 16), back, 16), 0);
    EXPECT_TRUE(std::equal(std::begin(back), std::end(back), std::begin(counting)));
}

TEST(Packing, TooLongAndTooShortTexts)
{
    unsigned char bytes[16];
    std::fill(std::begin(bytes), std::end(bytes), 0x55);
    // One character more than sixteen bytes need.
    EXPECT_EQ(UnpackBytes(std::string(20, '\x80'), bytes, 16), kTooManyCharacters);
    // A short text fills what it reaches; the rest keeps its value.
    std::fill(std::begin(bytes), std::end(bytes), 0x55);
    EXPECT_EQ(UnpackBytes(std::string(4, '\xFF'), bytes, 16), 0);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0x55);
    EXPECT_EQ(bytes[15], 0x55);
    EXPECT_EQ(UnpackBytes(std::string(), bytes, 16), 0);
}

TEST(Packing, BothWaysAgainstPython)
{
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    std::mt19937 random(1234);
    std::vector<std::string> guids;
    std::string input;
    for (int i = 0; i < 200; ++i) {
        std::string g(16, '\0');
        for (char& c : g)
            c = static_cast<char>(random() & 0xFF);
        guids.push_back(g);
        input += "p " + Hex(g) + "\n";
        input += "u " + Hex(PackBytes(reinterpret_cast<const unsigned char*>(g.data()), 16)) + "\n";
    }
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", kPython}, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 400u);
    for (size_t i = 0; i < guids.size(); ++i) {
        const std::string ours = PackBytes(reinterpret_cast<const unsigned char*>(guids[i].data()), 16);
        EXPECT_EQ(Hex(ours), lines[2 * i]);
        EXPECT_EQ(lines[2 * i + 1], Hex(guids[i])); // python reads our text back
        unsigned char back[16];
        ASSERT_EQ(UnpackBytes(FromHex(lines[2 * i]), back, 16), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 16), guids[i]);
    }
}

TEST(ModuleFolder, CutsAtTheLaterSeparator)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"C:\\Program Files\\Host\\Add-Ons\\Ostrel.apx", L"C:\\Program Files\\Host\\Add-Ons"},
        {L"/opt/korvel/bin/Ostrel.so", L"/opt/korvel/bin"},
        {L"/opt/a\\b/Ostrel.so", L"/opt/a\\b"},
        {L"C:/Host\\Add-Ons\\Ostrel.apx", L"C:/Host\\Add-Ons"},
        {L"Ostrel.so", L"Ostrel.so"},
        {L"/Ostrel.so", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutModuleFolder(c.path), c.folder) << std::wstring(c.path).size();
}

TEST(ErrorNames, TheTableAndTheOlderHosts)
{
    EXPECT_EQ(ApiErrorNameCount(), 73u);
    EXPECT_STREQ(GetApiErrorName(static_cast<int32_t>(0x81060387u), 28), "APIERR_NOTSUPPORTED");
    EXPECT_STREQ(GetApiErrorName(static_cast<int32_t>(0x810600CFu), 28), "APIERR_NOTEDITABLE");
    EXPECT_STREQ(GetApiErrorName(static_cast<int32_t>(0x810603EAu), 28), "APIERR_MISSINGDEF");
    EXPECT_STREQ(GetApiErrorName(0, 28), "Unknown Error");
    EXPECT_STREQ(GetApiErrorName(static_cast<int32_t>(0x81069999u), 28), "Unknown Error");
    for (int v = 21; v <= 28; ++v) {
        const bool older = v <= 23;
        EXPECT_STREQ(GetApiErrorName(static_cast<int32_t>(0x81060134u), v),
                     older ? "APIERR_BADPROPERTYFORELEM" : "APIERR_BADPROPERTY");
        EXPECT_STREQ(GetApiErrorName(static_cast<int32_t>(0x81060135u), v),
                     older ? "APIERR_BADCLASSIFICATIONFORELEM" : "APIERR_BADCLASSIFICATION");
        EXPECT_STREQ(GetApiErrorName(static_cast<int32_t>(0x81060068u), v), "APIERR_BADPARS");
    }
    // Every named code has its text, and the texts use "[" for commas.
    ApiErrorTexts texts;
    EXPECT_EQ(texts.Size(), 73u);
    EXPECT_EQ(texts.GetText(static_cast<int32_t>(0x81060068u)), "The passed parameters are inconsistent.");
    EXPECT_EQ(texts.GetText(static_cast<int32_t>(0x810600DCu)),
              "Attempt to get user data assigned to an element[but there isn't any.");
    EXPECT_EQ(texts.GetText(0), "Unknown error code.");
    EXPECT_EQ(texts.GetText(static_cast<int32_t>(0x81069999u)), "Unknown error code.");
}
