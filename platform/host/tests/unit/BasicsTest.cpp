// The host's error table, guids and texts.
#include "HostTestSupport.h"

#include <set>

using namespace kvhost;

TEST(HostErrors, TableHoldsEveryCodeOnceWithItsText)
{
    // The count pins the size of the table, so a code added to it or taken out needs a new number
    // here; the rows below only sample names and texts.
    EXPECT_EQ(ErrorCodeCount(), 73);
    struct Row
    {
        int32_t code;
        const char* name;
        const char* text;
    } rows[] = {
        {APIERR_GENERAL, "APIERR_GENERAL", "General error code."},
        {APIERR_CANCEL, "APIERR_CANCEL", "The operation has been canceled by the user[in case of a long process."},
        {APIERR_BADPARS, "APIERR_BADPARS", "The passed parameters are inconsistent."},
        {APIERR_NOUSERDATA, "APIERR_NOUSERDATA", nullptr},
        {APIERR_MODULNOTINSTALLED, "APIERR_MODULNOTINSTALLED",
         "The referenced add-on is not installed. For more details see the Communication Manager."},
        {APIERR_NOTSUPPORTED, "APIERR_NOTSUPPORTED",
         "The command is not supported by the server application. It is not environment dependent. The server "
         "application cannot execute the command generally."},
        {APIERR_COMMANDFAILED, "APIERR_COMMANDFAILED",
         "The invoked undoable command threw an exception. Can be returned by ACAPI_CallUndoableCommand."},
        {APIERR_NEEDSUNDOSCOPE, "APIERR_NEEDSUNDOSCOPE",
         "The called command should be encapsulated in a ACAPI_CallUndoableCommand scope."},
        {APIERR_MISSINGDEF, "APIERR_MISSINGDEF",
         "The originating library part file is missing. The document name is still filled."},
    };
    // A row with a null text does not pin the wording: it only asks that the code has some text
    // other than the one for unknown codes.
    for (const Row& r : rows) {
        EXPECT_STREQ(ErrorName(r.code), r.name);
        if (r.text)
            EXPECT_STREQ(ErrorText(r.code), r.text) << r.name;
        else
            EXPECT_STRNE(ErrorText(r.code), "Unknown error code.") << r.name;
    }
    // This is 0x8106038C read as a signed 32-bit number; the set top bit makes it negative.
    EXPECT_EQ(APIERR_COMMANDFAILED, -2130312308);
    // Zero counts as unknown for ErrorText although ErrorName below calls it "NoError". The last
    // value is the test add-ons' own "does not fit" code, which the host's table does not know.
    for (int32_t unknown : {0, Code(0x81060004), Code(0x810603EB), 0x2AA6CD7B})
        EXPECT_STREQ(ErrorText(unknown), "Unknown error code.") << unknown;
    EXPECT_STREQ(ErrorName(0), "NoError");
}

TEST(HostGuid, TextFormAndParsing)
{
    Guid g;
    // Byte i becomes i * 17, which is 0x11 * i: 00, 11, 22 up to FF. Every byte differs, so one in
    // the wrong place shows in the text.
    for (int i = 0; i < 16; ++i)
        g.bytes[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ(g.ToText(), "00112233-4455-6677-8899-AABBCCDDEEFF");
    // A null guid is written as an empty text, not as zeros, and the empty text in the cases below
    // parses back to null as a success.
    EXPECT_EQ(Guid{}.ToText(), "");

    struct Case
    {
        const char* text;
        bool ok;
        bool null;
    } cases[] = {
        {"00112233-4455-6677-8899-AABBCCDDEEFF", true, false},   {"00112233-4455-6677-8899-aabbccddeeff", true, false},
        {"{00112233-4455-6677-8899-AABBCCDDEEFF}", true, false}, {"", true, true},
        {"00112233-4455-6677-8899-AABBCCDDEEF", false, true},    {"00112233x4455-6677-8899-AABBCCDDEEFF", false, true},
        {"0011223G-4455-6677-8899-AABBCCDDEEFF", false, true},   {"not a guid", false, true},
    };
    // Lower case and braces must give the same guid as the plain form. A refused text, be it one
    // digit short, with a wrong separator or with a G among the digits, must leave the output null
    // and not half filled.
    for (const Case& c : cases) {
        Guid out;
        EXPECT_EQ(Guid::FromText(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out.IsNull(), c.null) << c.text;
        if (c.ok && !c.null) {
            EXPECT_EQ(out, g);
        }
    }
}

TEST(HostGuid, SeedMakesTheSourceDeterministic)
{
    SetGuidSeed(7);
    Guid a1 = NewGuid(), a2 = NewGuid();
    // Setting the same seed again restarts the sequence, so the same two guids must come in the
    // same order.
    SetGuidSeed(7);
    EXPECT_EQ(NewGuid(), a1);
    EXPECT_EQ(NewGuid(), a2);
    EXPECT_NE(a1, a2);
    // Goes back to the unseeded source for the loop below, and leaves no seed behind for later
    // tests.
    ClearGuidSeed();
    std::set<std::string> seen;
    // insert() reports false for a text already in the set, so a single repeat among the hundred
    // fails.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(seen.insert(NewGuid().ToText()).second);
}

TEST(HostText, Utf16RoundTripWithSurrogatePairs)
{
    const std::string utf8 = "a\xC4\x8D\xF0\x9F\x98\x80"; // a, c with caron, an emoji
    std::u16string wide = ToHostString(utf8);
    // One unit for the a, one for U+010D and two for U+1F600, which lies above U+FFFF and splits
    // into D83D and DE00.
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(wide[1], 0x010D);
    EXPECT_EQ(wide[2], 0xD83D);
    EXPECT_EQ(wide[3], 0xDE00);
    EXPECT_EQ(ToUtf8(wide), utf8);

    // A surrogate without its partner is refused: it becomes U+FFFD, never
    // the bytes of an encoded surrogate.
    struct Row
    {
        const char* name;
        std::u16string in;
        std::string out;
    };
    // Each stray half is replaced on its own, so a pair in the wrong order gives two replacement
    // characters. The expected "b" is a separate literal because the hex escape before it would
    // otherwise take the b as another digit.
    const Row rows[] = {
        {"lone lead at the end", {u'x', static_cast<char16_t>(0xD800)}, "x\xEF\xBF\xBD"},
        {"lone trail", {u'x', static_cast<char16_t>(0xDC00)}, "x\xEF\xBF\xBD"},
        {"lone trail between letters",
         {u'a', static_cast<char16_t>(0xDFFF), u'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"pair in the wrong order",
         {static_cast<char16_t>(0xDE00), static_cast<char16_t>(0xD83D)},
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lead before a letter", {static_cast<char16_t>(0xD83D), u'y'}, "\xEF\xBF\xBDy"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ToUtf8(row.in), row.out) << row.name;
}

TEST(HostTypes, OpeningCodeFollowsTheHostVersion)
{
    kvhost::control::Settings s;
    // The code is 72 from version 24 on and 74 at 23; at 22 there is none, which is told as 0.
    EXPECT_EQ(OpeningTypeCode(28), 72);
    EXPECT_EQ(OpeningTypeCode(24), 72);
    EXPECT_EQ(OpeningTypeCode(23), 74);
    EXPECT_EQ(OpeningTypeCode(22), 0);
    s.hostVersion = 23;
    ASSERT_TRUE(kvhost::control::SetSettings(s));
    EXPECT_EQ(ElementTypeFromName("opening"), 74);
    EXPECT_EQ(ElementTypeName(74), "opening");
    // At version 23 the later code names nothing, so a lookup must not accept both.
    EXPECT_EQ(ElementTypeName(72), "");
    s.hostVersion = 29;
    EXPECT_FALSE(kvhost::control::SetSettings(s));
    // The settings belong to the whole process and this test has no fixture to restore them. The
    // next check also relies on the default version, where 72 is the opening again.
    kvhost::control::SetSettings(kvhost::control::Settings{});
    EXPECT_EQ(ElementTypeName(72), "opening");
    EXPECT_EQ(ElementTypeFromName("tower"), 0);
}
