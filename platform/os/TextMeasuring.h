#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <string>

// Measuring text with the system's font machinery: a screen drawing context,
// fonts made from a face, a height and a few switches, and the rectangle a
// text would cover. There is no font rasteriser behind it: every character
// advances by a fixed share of the font height, so widths are the same on
// every machine. Made and released objects are counted for tests.
namespace kvos {

struct ScreenContextRecord;
struct FontRecord;
using ScreenContext = ScreenContextRecord*;
using FontHandle = FontRecord*;

enum class FontQuality
{
    Default,
    Draft,
    Proof,
    Antialiased,
    ClearType
};
enum class FontPitch
{
    Default,
    Fixed,
    Variable
};

struct FontRequest
{
    std::wstring face;      // UTF-16
    int32_t height = 0;     // pixels; negative means the character height
    int32_t width = 0;      // 0: the face's own proportions
    int32_t escapement = 0; // tenths of a degree
    int32_t orientation = 0;
    int32_t weight = 0; // 0: any weight, 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    FontQuality quality = FontQuality::Default;
    FontPitch pitch = FontPitch::Default;
};

struct TextRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Horizontal advance of one character as a share of the font height
// (variable pitch; fixed pitch advances by the same share for every
// character, a blank included).
constexpr double kCharacterAdvance = 0.5;
// The height of the font a fresh context holds.
constexpr int32_t kDefaultFontHeight = 16;

// The context of the whole screen; every one obtained must be released.
KVOS_API ScreenContext GetScreenContext();
KVOS_API void ReleaseScreenContext(ScreenContext context);

// Null for a request without a face name.
KVOS_API FontHandle CreateFontFor(const FontRequest& request);
KVOS_API void DeleteFont(FontHandle font);
// Returns the font the context held before (null for its default font).
KVOS_API FontHandle SelectFont(ScreenContext context, FontHandle font);

// The rectangle the text covers when drawn from (0, 0) with the selected
// font: one row per line (LF, CR or CR LF end a line), as wide as the widest
// line. An empty text or a null context covers nothing.
KVOS_API TextRect CalculateTextRect(ScreenContext context, const std::wstring& text);

// Live counts and totals since the process started.
struct TextMeasuringCounts
{
    int64_t contextsObtained = 0;
    int64_t contextsReleased = 0;
    int64_t fontsCreated = 0;
    int64_t fontsDeleted = 0;
};
KVOS_API TextMeasuringCounts GetTextMeasuringCounts();

} // namespace kvos
