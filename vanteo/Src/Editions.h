#pragma once

#include "Addon/PartnerBrands.h"
#include "Foundation/LocalizedStringCode.h"

#include <cstdint>
#include <string>
#include <vector>

// The editions differ only in these constants. The maker's edition is the
// default; a partner edition is chosen with the CMake option
// KORVEL_VANTEOS_EDITION (PELLURA or DROVIK).
#ifndef KV_EDITION_PELLURA
#define KV_EDITION_PELLURA 0
#endif
#ifndef KV_EDITION_DROVIK
#define KV_EDITION_DROVIK 0
#endif

namespace vanteo {

constexpr bool kPelluraEdition = KV_EDITION_PELLURA != 0;
constexpr bool kDrovikEdition = KV_EDITION_DROVIK != 0;

constexpr const char* kBrandName = kPelluraEdition ? "Pellura" : kDrovikEdition ? "Drovik" : "";
constexpr const char* kBrandIdentifier = kPelluraEdition  ? Korvan::kPelluraBrand
                                         : kDrovikEdition ? Korvan::kDrovikBrand
                                                          : "";
constexpr int kPaletteVersion = 3;

// The module's identifier and the companion's.
constexpr uint32_t kDeveloperId = 0x32345265;
constexpr uint32_t kLocalId = 0x5F454F85;
constexpr uint32_t kCompanionLocalId = 0x6DD5511E;

// Commands handled here, not by the browser.
constexpr int16_t kMenuSurveyPoint = 32515;
constexpr int16_t kMenuThermalExport = 32510;
constexpr int16_t kMenuSigning = 32527;
constexpr int16_t kMenuPaletteToggle = 32590;
constexpr int16_t kMenuPartnerIfcUpload = 32524;
constexpr int16_t kMenuAnchorage = 32511;
constexpr int16_t kMenuPelluraFilter = 32581;
constexpr int16_t kMenuPelluraShowHide = 32585;
constexpr int16_t kMenuPelluraRemoteSupport = 32586;
constexpr int16_t kMenuPelluraMySupport = 32587;

// The Pellura partner's support pages: its remote-support page, and its site,
// under which the support login page lies.
constexpr const char* kPelluraRemoteSupportPage = "https://support.pellura.example/remote-support";
constexpr const char* kPelluraSupportSite = "https://support.pellura.example";

struct MenuRow
{
    int16_t menuId;
    int16_t promptId;
    int32_t position;
    int command;
    LocalizedStringCode itemText;
    LocalizedStringCode promptText;
};

// All 13 rows in registration order.
const std::vector<MenuRow>& AllMenuRows();
// The rows a host version registers: without the survey point for 21 to 24.
std::vector<MenuRow> MenuRows(int hostVersion);
// The row's command, 0 when no row has that id.
int GetMenuCommand(int16_t menuId);

} // namespace vanteo
