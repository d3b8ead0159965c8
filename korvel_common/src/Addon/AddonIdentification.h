#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

// Who an add-on is, as the plug-in manager, the item-version check and the
// web service see it.
class KORVEL_API AddonIdentification
{
public:
    virtual std::wstring GetAddonName() = 0;
    virtual std::string GetPluginServerUrl() = 0;
    virtual std::string GetBrandGuid() = 0;
    virtual std::wstring GetSoftware() = 0;
    virtual std::wstring GetBuildType() = 0;

protected:
    ~AddonIdentification() = default;
};
