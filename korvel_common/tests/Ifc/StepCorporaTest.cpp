// The public IFC samples: read, write, read, write gives the same bytes
// twice, keeps every record, and web-ifc reads our output as the original.
#include "Ifc/StepFile.h"
#include "StepTestHelpers.h"
#include "Streams/StringStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace steptest;

namespace {

const char* const kSamples[] = {"AC20-FZK-Haus.ifc", "IfcOpenHouse_IFC4.ifc", "Sample_entities.ifc"};

// Compares the two lists index by index and calls itself for nested lists and functions. A failed
// ASSERT leaves only the current call, so the caller goes on with its next argument and may report
// more.
void ExpectSameArguments(const std::vector<StepArgument>& a, const std::vector<StepArgument>& b,
                         const std::string& where)
{
    ASSERT_EQ(a.size(), b.size()) << where;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].type, b[i].type) << where << " #" << i;
        switch (a[i].type) {
        case StepArgument::String:
        case StepArgument::Constant: ASSERT_EQ(a[i].text, b[i].text) << where; break;
        case StepArgument::Integer:
        case StepArgument::Reference: ASSERT_EQ(a[i].intValue, b[i].intValue) << where; break;
        case StepArgument::Real:
            // The tolerance is relative: 350 may differ by 3.5e-10, while a zero has to come back
            // as exactly zero.
            ASSERT_NEAR(a[i].realValue, b[i].realValue, 1e-12 * std::fabs(a[i].realValue)) << where;
            break;
        case StepArgument::Function: ASSERT_EQ(a[i].text, b[i].text) << where; [[fallthrough]];
        case StepArgument::List: ExpectSameArguments(a[i].items, b[i].items, where); break;
        default: break;
        }
    }
}

class StepCorporaTest : public ::testing::TestWithParam<const char*>
{};

TEST_P(StepCorporaTest, RoundTripIsStable)
{
    KVTEST_NEED_CORPORA();
    kvtest::TempDir dir;
    const std::string original = kvtest::Corpus(std::string("ifc/") + GetParam());
    const std::string first = dir / "first.ifc";
    const std::string second = dir / "second.ifc";

    StepFile a(Wide(original));
    {
        std::string bytes;
        StringOutputStream out(bytes);
        a.Write(out);
        kvtest::WriteFile(first, bytes);
    }
    // The second model is read from our own output. Bytes are compared between the two outputs
    // only, since Write has its own layout and number format.
    StepFile b(Wide(first));
    {
        std::string bytes;
        StringOutputStream out(bytes);
        b.Write(out);
        kvtest::WriteFile(second, bytes);
    }
    EXPECT_EQ(kvtest::Run({"cmp", first, second}).exitCode, 0);

    ASSERT_EQ(a.GetHeaderRecords().size(), b.GetHeaderRecords().size());
    ASSERT_EQ(a.GetDataRecords().size(), b.GetDataRecords().size());
    for (size_t i = 0; i < a.GetDataRecords().size(); ++i) {
        const StepRecord& ra = a.GetDataRecords()[i];
        const StepRecord& rb = b.GetDataRecords()[i];
        ASSERT_EQ(ra.referenceNumber, rb.referenceNumber);
        ASSERT_EQ(ra.entityName, rb.entityName);
        ExpectSameArguments(ra.arguments, rb.arguments, "#" + std::to_string(ra.referenceNumber));
    }
    EXPECT_EQ(a.GetTrailingText(), b.GetTrailingText());
    EXPECT_EQ(a.GetFileSchema(), b.GetFileSchema());

    // Every data line of the original is one record, in the same order.
    const std::string text = kvtest::ReadFile(original);
    // Counts the line breaks directly followed by #, so a sample must start each record on a new
    // line. Two records in "\n#1=A();\n#2=B();" give 2; going on from p + 1 keeps the search from
    // finding the same one again.
    size_t records = 0;
    for (size_t p = text.find("\n#"); p != std::string::npos; p = text.find("\n#", p + 1))
        ++records;
    EXPECT_EQ(a.GetDataRecords().size(), records);

    if (WebIfcFolder().empty())
        GTEST_SKIP() << "web-ifc is not installed (scripts/install-deps)";
    const kvtest::ProcessResult peer = Node("compare_models.js", {original, first});
    EXPECT_EQ(peer.exitCode, 0) << peer.out << peer.err;
    EXPECT_EQ(peer.out.substr(0, 5), "same ") << peer.out;
}

INSTANTIATE_TEST_SUITE_P(Samples, StepCorporaTest, ::testing::ValuesIn(kSamples), [](const auto& info) {
    std::string name = info.param;
    // GoogleTest takes only letters, digits and underscores in these names: AC20-FZK-Haus.ifc is
    // cut at its first dot and becomes AC20_FZK_Haus. The names left after that must differ from
    // each other.
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
});

TEST(StepCorporaFacts, TagsAndSchema)
{
    KVTEST_NEED_CORPORA();
    StepFile ac20(Wide(kvtest::Corpus("ifc/AC20-FZK-Haus.ifc")));
    EXPECT_EQ(ac20.GetFileSchema(), "IFC4");
    const StepRecord* wall = ac20.NextRecord("IFCWALLSTANDARDCASE", nullptr);
    ASSERT_NE(wall, nullptr);
    ASSERT_GT(wall->arguments.size(), 7u);
    EXPECT_EQ(wall->arguments[7].text.size(), 37u);
    EXPECT_EQ(ac20.FindRecordByTag(wall->arguments[7].text), nullptr) << "37-character tags are not indexed";

    StepFile house(Wide(kvtest::Corpus("ifc/IfcOpenHouse_IFC4.ifc")));
    EXPECT_EQ(house.GetFileSchema(), "IFC4");
    EXPECT_EQ(StepFile(Wide(kvtest::Corpus("ifc/Sample_entities.ifc"))).GetFileSchema(), "IFC2X3");
    EXPECT_EQ(house.GetLastReferenceNumber(), house.GetDataRecords().back().referenceNumber);
}

// A cut or damaged sample fails with a message and no model; never a crash,
// a hang or a read past the data.
TEST(StepCorporaFacts, CutAndDamagedFilesFail)
{
    KVTEST_NEED_CORPORA();
    kvtest::TempDir dir;
    const std::string text = kvtest::ReadFile(kvtest::Corpus("ifc/Sample_entities.ifc"));
    // 7 is the length of ENDSEC;, so dataEnd lies just behind the last section end. The text up to
    // here is complete, and one byte less is not.
    const size_t dataEnd = text.rfind("ENDSEC;") + 7;
    // A fixed seed gives the same cuts and damage in each run, so a failure can be repeated.
    std::mt19937 random(22);
    // 13 is the length of the opening marker: 5 cuts inside it, 13 right behind it.
    std::vector<size_t> cuts = {1, 5, 13, 14, 20, dataEnd - 1, dataEnd + 3, text.size() - 3};
    // The remainder lies between 0 and dataEnd - 1, so each random cut loses at least the last
    // semicolon; 0 gives an empty file.
    for (int i = 0; i < 150; ++i)
        cuts.push_back(random() % dataEnd);
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        const std::string message = ParseError(dir, text.substr(0, cut));
        EXPECT_FALSE(message.empty()) << "a cut file is refused";
    }
    EXPECT_EQ(ParseError(dir, text.substr(0, dataEnd)), "") << "the end marker may be missing";

    // A char array, not a string literal: the zero byte is one of the choices, and sizeof counts
    // exactly the 15 listed bytes.
    const char junk[] = {'\0', '\x01', '\xFF', '\x80', '(', ')', ',', '\'', '#', '=', ';', '.', '$', '\\', '/'};
    int refused = 0;
    for (int i = 0; i < 300; ++i) {
        std::string damaged = text;
        const size_t at = random() % damaged.size();
        damaged[at] = junk[random() % sizeof junk];
        SCOPED_TRACE(at);
        // Every outcome is a model or a KVException; anything else escapes.
        if (!ParseError(dir, damaged).empty())
            ++refused;
    }
    // Damage inside a text can leave a readable file, so not all 300 need to fail. The lower bound
    // notices a parser that has begun to accept nearly everything.
    EXPECT_GT(refused, 50);
}

} // namespace
