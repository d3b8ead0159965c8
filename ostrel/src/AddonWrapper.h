#pragma once

#include "Addon/AddonIdentification.h"

#include <cstdint>
#include <map>
#include <string>

// The identity of one add-on that calls the companion's commands, as it
// announced itself with KVC0.
class AddonWrapper : public AddonIdentification
{
public:
    std::wstring GetAddonName() override;
    std::string GetPluginServerUrl() override;
    std::string GetBrandGuid() override;
    std::wstring GetSoftware() override;
    std::wstring GetBuildType() override;

    std::u16string addonName;
    std::u16string serverUrl;
    std::u16string brand;
};

// Callers by their integer add-on id; entries are made on first use and kept.
using AddonWrapperTable = std::map<int32_t, AddonWrapper>;
