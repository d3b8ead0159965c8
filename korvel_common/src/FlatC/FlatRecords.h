#pragma once

// Records the flat C interface fills or reads in a foreign side's memory;
// their layouts are the foreign side's, so each is checked here.
#include "Foundation/KorvelExport.h"
#include "Foundation/Version.h"
#include "UserData/ElementSynchronisationInfo.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace FlatC {

#pragma pack(push, 2)
struct LanguageRecord
{
    char16_t shortCode[3];
    char16_t fullCode[6];
    char16_t displayName[64];
    int32_t windowsId;
    char16_t osxId[32];
};
#pragma pack(pop)

static_assert(sizeof(LanguageRecord) == 214, "the language record is 214 bytes");
static_assert(offsetof(LanguageRecord, fullCode) == 6 && offsetof(LanguageRecord, displayName) == 18 &&
                  offsetof(LanguageRecord, windowsId) == 146 && offsetof(LanguageRecord, osxId) == 150,
              "the language record's fields lie where the foreign side reads them");

#pragma pack(push, 1)
struct ProgressStateRecord
{
    const char16_t* caption;
    const char16_t* phaseText;
    int32_t phaseCount;
    double minimum;
    double maximum;
    double value;
};
#pragma pack(pop)

static_assert(sizeof(ProgressStateRecord) == 44, "the progress state record is 44 bytes, packed");
static_assert(offsetof(ProgressStateRecord, phaseCount) == 16 && offsetof(ProgressStateRecord, minimum) == 20 &&
                  offsetof(ProgressStateRecord, value) == 36,
              "the progress state record's fields");

static_assert(sizeof(KVVersion) == 28, "the add-on version record is 28 bytes");
static_assert(sizeof(ElementSynchronisationInfo) == 408, "the synchronisation record is 408 bytes");

// Copies the text into a field of `capacity` wide characters, terminator
// included; a longer text is cut before the first character that does not fit.
KORVEL_API void PutWideText(char16_t* field, size_t capacity, const std::wstring& text);

struct OffsetRecord
{
    double x, y, z;
};

} // namespace FlatC
