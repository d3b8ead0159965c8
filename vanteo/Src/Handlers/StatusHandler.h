#pragma once

#include "Addon/StatusHandlerBase.h"

#include <functional>

namespace vanteo {

// The status routes with the host's selection, pens and facts.
class StatusHandler : public StatusHandlerBase
{
public:
    explicit StatusHandler(AddonBase& addon);

    bool DoGetSelection(Json::Value& out, bool details) override;
    void DoSetSelection(const Json::Value& selection) override;
    bool DoGetPens(Json::Value& out) override;
    bool DoGetAddonInfo(Json::Value& out) override;
    void ReloadLocalizations() override;

    // What refreshes the menu texts after a reload (the add-on's entry sets it).
    static void SetMenuTextsUpdater(std::function<void()> updater);

private:
    void ReadHostFacts();

    Json::Value hostFacts_;
    bool hostFactsRead_ = false;
};

} // namespace vanteo
