#pragma once

#include "Addon/CustomDataHandler.h"

#include <cstdint>

class KorvelUserData;

namespace vanteo {

// "project_data" beside the project file and in the project's module data;
// "addon_data" "user_data" from the add-on's preferences.
class AddonCustomDataHandler : public CustomDataHandler
{
public:
    AddonCustomDataHandler(AddonBase& addon, const std::string& identifier);

    void HandleRequest(HTTPRequest& request) override;
    void HandleProjectData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                           const std::string* body) override;
    void HandleAddonData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                         const std::string* body) override;

private:
    AddonBase& addon_;
};

// The preferences the host keeps for the add-on, as user data.
int32_t ReadAddonPreferences(KorvelUserData& data);

} // namespace vanteo
