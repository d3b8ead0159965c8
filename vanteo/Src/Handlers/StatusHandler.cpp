#include "StatusHandler.h"

#include "ACUtils.h"
#include "Addon/AddonBase.h"
#include "Foundation/KVException.h"
#include "Import/ACAttributeCreator.h"

namespace vanteo {
namespace {

std::function<void()>& Updater()
{
    static std::function<void()> updater;
    return updater;
}

} // namespace

StatusHandler::StatusHandler(AddonBase& addon) : StatusHandlerBase(addon)
{
    addon.RegisterRequestHandler(*this, L"selection", 0);
    addon.RegisterRequestHandler(*this, L"pens", 0);
    ReadHostFacts();
}

void StatusHandler::SetMenuTextsUpdater(std::function<void()> updater) { Updater() = std::move(updater); }

bool StatusHandler::DoGetSelection(Json::Value& out, bool details)
{
    return CACUtils::GetSelectionInfo(out, ~uint64_t(0), details) == 0;
}

void StatusHandler::DoSetSelection(const Json::Value& selection)
{
    const int32_t err = CACUtils::SetSelection(selection);
    if (err != 0)
        throw KVException(err, "Failed to set selection");
}

bool StatusHandler::DoGetPens(Json::Value& out)
{
    // The import's pen reads: the pens of the pen table in use.
    ACAttributeCreator creator;
    PenTable pens;
    if (creator.GetPens(pens) != 0 || !pens.pensRead)
        return StatusHandlerBase::DoGetPens(out);
    creator.PensToJson(pens, out);
    return true;
}

bool StatusHandler::DoGetAddonInfo(Json::Value& out)
{
    StatusHandlerBase::DoGetAddonInfo(out);
    if (GetAddon().IsCurrentThreadMain())
        ReadHostFacts();
    if (!hostFactsRead_)
        return false;
    for (const std::string& name : hostFacts_.getMemberNames())
        out[name] = hostFacts_[name];
    return true;
}

void StatusHandler::ReadHostFacts()
{
    // The add-on info is also asked for off the main thread (the plug-in
    // manager's start), where the host answers nothing; there the facts
    // read at start or at the last main-thread request stand in.
    hostFacts_ = Json::Value(Json::objectValue);
    hostFacts_["SERVER"] = "ArchiCAD";
    kvhost::ApplicationInfo info;
    if (kvhost::GetApplicationInfo(info) != 0)
        return;
    if (info.kind != kvhost::ApplicationKind_Host)
        hostFacts_["SERVER"] = "3D Engine";
    int32_t release = 0;
    std::u16string partner;
    kvhost::GetApplicationRelease(release, partner);
    hostFacts_["SERVER_VERSION"] = info.version;
    hostFacts_["SERVER_RELEASE"] = release;
    hostFacts_["SERVER_BUILD"] = info.build;
    hostFacts_["SERVER_LANGUAGE"] = kvhost::ToUtf8(info.language);
    hostFacts_["SERVER_PARTNER_ID"] = kvhost::ToUtf8(partner);
    hostFactsRead_ = true;
}

void StatusHandler::ReloadLocalizations()
{
    StatusHandlerBase::ReloadLocalizations();
    if (Updater())
        Updater()();
}

} // namespace vanteo
