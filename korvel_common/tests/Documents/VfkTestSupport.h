#pragma once

// Cadastre files written from text, read into a model, and their maps.
#include "Documents/Cadastre/VfkData.h"
#include "Documents/Cadastre/VfkParser.h"
#include "Documents/Cadastre/VfkSvgWriter.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <memory>
#include <string>

namespace kvtest {

inline std::wstring Wide(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

inline const std::string& VfkFixtures()
{
    static const std::string folder = std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Documents/data/vfk";
    return folder;
}

// Lines joined with CR LF into a file of the folder; returns its path.
inline std::string WriteVfk(const TempDir& dir, const std::string& name, const std::string& text)
{
    const std::string path = dir / name;
    WriteFile(path, text);
    return path;
}

// The standard block definitions the reader tests build rows for.
constexpr const char* kSobrDef = "&BSOBR;ID N30;SOURADNICE_Y N10.2;SOURADNICE_X N10.2\r\n";
constexpr const char* kSbpDef =
    "&BSBP;ID N30;BP_ID N30;PORADOVE_CISLO_BODU N38;OB_ID N30;HP_ID N30;DPM_ID N30;PARAMETRY_SPOJENI T100\r\n";
constexpr const char* kHpDef = "&BHP;ID N30;TYPPPD_KOD N10;PAR_ID_1 N30;PAR_ID_2 N30\r\n";

struct ReadModel
{
    std::unique_ptr<::VfkData> data = std::make_unique<::VfkData>();
    bool ok = false;
};

inline ReadModel ReadVfk(const TempDir& dir, const std::string& text, const std::string& name = "t.vfk")
{
    ReadModel model;
    model.ok = VfkParser::Parse(Wide(WriteVfk(dir, name, text)), *model.data, nullptr);
    return model;
}

// The map of a model as the writer writes it.
inline std::string MapOf(const TempDir& dir, const ::VfkData& data, int units = 1, bool center = false, double ox = 0,
                         double oy = 0)
{
    const std::string path = dir / "map.svg";
    EXPECT_TRUE(data.WriteSvg(Wide(path), units, center, ox, oy));
    return ReadFile(path);
}

} // namespace kvtest
