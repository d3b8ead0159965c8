/*
 * Checks text measuring against a simple, predictable font model: each character is half the font
 * height wide, and each line is one font height tall. A context is obtained, a font is created and
 * selected into it, text is measured, and then the fonts are deleted and the context is released.
 * The second test compares the library's counters around such a sequence to show that each object
 * made is also given back.
 */
#include "os/TextMeasuring.h"

#include <gtest/gtest.h>

#include <string>

namespace {

kvos::FontRequest Request(const std::wstring& face, int32_t height)
{
    kvos::FontRequest r;
    r.face = face;
    r.height = height;
    r.quality = kvos::FontQuality::ClearType;
    r.pitch = kvos::FontPitch::Variable;
    return r;
}

TEST(TextMeasuring, WidthsFollowTheSelectedFont)
{
    kvos::ScreenContext dc = kvos::GetScreenContext();
    ASSERT_NE(dc, nullptr);
    kvos::FontHandle font = kvos::CreateFontFor(Request(L"Arial", 20));
    ASSERT_NE(font, nullptr);
    // SelectFont answers the font that was selected before. A fresh context has none, so the first
    // answer is null.
    EXPECT_EQ(kvos::SelectFont(dc, font), nullptr);
    // At height 20 a character is 10 wide. For "ab\ncdef" the longer line has 4 characters, giving
    // 4 * 10 = 40, and two lines give 2 * 20 = 40. Empty text has no line at all, so its height is
    // 0 and not 20.
    struct Case
    {
        const wchar_t* text;
        int32_t right, bottom;
    } cases[] = {
        {L"abcd", 40, 20},          {L"", 0, 0}, {L"a", 10, 20}, {L"ab\ncdef", 40, 40}, // the widest line
        {L"ab\r\ncdef\rx", 40, 60},                                                     // CR LF is one line end
        {L"\U0001F600x", 20, 20}, // a surrogate pair is one character
        {L"abc", 30, 20},
    };
    for (const Case& k : cases) {
        const kvos::TextRect r = kvos::CalculateTextRect(dc, k.text);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        // The length identifies the failing case in the message, as the text itself is a wide
        // string.
        EXPECT_EQ(r.right, k.right) << std::wstring(k.text).size();
        EXPECT_EQ(r.bottom, k.bottom) << std::wstring(k.text).size();
    }
    // A negative height is the character height; the default font is 16.
    kvos::FontHandle negative = kvos::CreateFontFor(Request(L"Arial", -30));
    EXPECT_EQ(kvos::SelectFont(dc, negative), font);
    // Height -30 is used as 30, so two characters give 2 * 15 = 30.
    EXPECT_EQ(kvos::CalculateTextRect(dc, L"ab").right, 30);
    // Selecting null goes back to the default font, where two characters give 2 * 8 = 16. It also
    // takes the font out of the context before it is deleted.
    kvos::SelectFont(dc, nullptr);
    EXPECT_EQ(kvos::CalculateTextRect(dc, L"ab").right, 16);
    EXPECT_EQ(kvos::CalculateTextRect(nullptr, L"ab").right, 0);
    kvos::DeleteFont(font);
    kvos::DeleteFont(negative);
    kvos::ReleaseScreenContext(dc);
}

TEST(TextMeasuring, MadeAndReleasedObjectsAreCounted)
{
    // The counters run for the whole process and include the work of other tests, so only the
    // differences are compared.
    const kvos::TextMeasuringCounts before = kvos::GetTextMeasuringCounts();
    kvos::ScreenContext dc = kvos::GetScreenContext();
    kvos::FontHandle a = kvos::CreateFontFor(Request(L"Arial", 12));
    kvos::FontHandle none = kvos::CreateFontFor(Request(L"", 12)); // no face: no font
    EXPECT_EQ(none, nullptr);
    // Deleting a null font, like releasing a null context below, is allowed and not counted;
    // otherwise the differences would be 2.
    kvos::DeleteFont(none);
    kvos::DeleteFont(a);
    kvos::ReleaseScreenContext(dc);
    kvos::ReleaseScreenContext(nullptr);
    const kvos::TextMeasuringCounts after = kvos::GetTextMeasuringCounts();
    EXPECT_EQ(after.contextsObtained - before.contextsObtained, 1);
    EXPECT_EQ(after.contextsReleased - before.contextsReleased, 1);
    EXPECT_EQ(after.fontsCreated - before.fontsCreated, 1);
    EXPECT_EQ(after.fontsDeleted - before.fontsDeleted, 1);
}

} // namespace
