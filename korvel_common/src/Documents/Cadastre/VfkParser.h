#pragma once

// Reads the map blocks of a Czech cadastre exchange file (VFK) into VfkData.
#include "Documents/Cadastre/VfkData.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>
#include <string_view>

class MKVProgressListener;

class KORVEL_API VfkParser
{
public:
    static constexpr int kMaxFields = 64;
    // A list grows by at most this many missing points for one row.
    static constexpr int64_t kMaxOrdinalGap = 64;

    struct Fields
    {
        std::string_view items[kMaxFields];
        int count = 0;

        // Empty beyond the row or for position -1.
        std::string_view operator[](int position) const
        {
            return position >= 0 && position < count ? items[position] : std::string_view();
        }
    };

    // False when the file cannot be read or is empty, a block lacks a
    // required column, or the listener stops the reading.
    static bool Parse(const std::wstring& path, VfkData& data, MKVProgressListener* listener);
    static bool ParseFile(const std::wstring& path, VfkData& data, MKVProgressListener* listener);

    // Cuts at every ";" (quotes are not special); the first kMaxFields
    // fields are kept.
    static void SplitFields(std::string_view line, Fields& fields);
    static uint64_t HashId(std::string_view field);
    static int GetBlockCode(std::string_view name);
    // The field whose name (up to its first space) is name; -1 when none.
    static int FindColumn(const Fields& definition, std::string_view name);
    // Connection code (3, 4, 11, 15, 16, 152, 17) and its parameter.
    static void ParseConnection(std::string_view field, int32_t& code, double& parameter);
    static std::string ConvertText(const std::string& text, const std::string& codePage);

    // Positions of the label columns of a block; -1 for an absent column.
    struct LabelColumns
    {
        int type = -1, text = -1, angle = -1, size = -1, reference = -1, x = -1, y = -1;
    };
    // codePage null keeps the text's bytes.
    static VfkLabel ParseLabel(const Fields& row, const LabelColumns& columns, const std::string* codePage);

    // Numbers as the C library reads them in the classic locale: leading
    // blanks skipped, reading stops at the first character that does not fit.
    static double ToNumber(std::string_view field);
    static int64_t ToInteger(std::string_view field);
    // The field without its first and last characters when it has two.
    static std::string_view Stripped(std::string_view field);
};
