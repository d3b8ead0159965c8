#include "os/TextMeasuring.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace kvos {

struct ScreenContextRecord
{
    FontHandle selected = nullptr;
};

struct FontRecord
{
    FontRequest request;
};

namespace {

std::atomic<int64_t> contextsObtained{0};
std::atomic<int64_t> contextsReleased{0};
std::atomic<int64_t> fontsCreated{0};
std::atomic<int64_t> fontsDeleted{0};

// Surrogate pairs are one character.
int64_t CharactersOf(const std::wstring& text, size_t from, size_t to)
{
    int64_t count = 0;
    for (size_t i = from; i < to; ++i) {
        const wchar_t c = text[i];
        if (c >= 0xDC00 && c <= 0xDFFF && i > from && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF)
            continue;
        ++count;
    }
    return count;
}

} // namespace

ScreenContext GetScreenContext()
{
    ++contextsObtained;
    return new ScreenContextRecord;
}

void ReleaseScreenContext(ScreenContext context)
{
    if (context == nullptr)
        return;
    ++contextsReleased;
    delete context;
}

FontHandle CreateFontFor(const FontRequest& request)
{
    if (request.face.empty())
        return nullptr;
    ++fontsCreated;
    auto* font = new FontRecord;
    font->request = request;
    return font;
}

void DeleteFont(FontHandle font)
{
    if (font == nullptr)
        return;
    ++fontsDeleted;
    delete font;
}

FontHandle SelectFont(ScreenContext context, FontHandle font)
{
    if (context == nullptr)
        return nullptr;
    FontHandle previous = context->selected;
    context->selected = font;
    return previous;
}

TextRect CalculateTextRect(ScreenContext context, const std::wstring& text)
{
    TextRect rect;
    if (context == nullptr || text.empty())
        return rect;
    double height = kDefaultFontHeight;
    double advance = kCharacterAdvance;
    if (const FontRecord* font = context->selected) {
        height = std::fabs(double(font->request.height));
        if (font->request.width > 0)
            advance = double(font->request.width) / std::max(height, 1.0);
    }
    int64_t widest = 0;
    int64_t lines = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != L'\n' && text[i] != L'\r')
            continue;
        widest = std::max(widest, CharactersOf(text, start, i));
        ++lines;
        if (i + 1 < text.size() && text[i] == L'\r' && text[i + 1] == L'\n')
            ++i;
        start = i + 1;
    }
    const double width = std::ceil(double(widest) * advance * height);
    rect.right = width > 2147483647.0 ? 2147483647 : int32_t(width);
    const double rows = double(lines) * height;
    rect.bottom = rows > 2147483647.0 ? 2147483647 : int32_t(rows);
    return rect;
}

TextMeasuringCounts GetTextMeasuringCounts()
{
    TextMeasuringCounts counts;
    counts.contextsObtained = contextsObtained.load();
    counts.contextsReleased = contextsReleased.load();
    counts.fontsCreated = fontsCreated.load();
    counts.fontsDeleted = fontsDeleted.load();
    return counts;
}

} // namespace kvos
