#include "PartnerIfc.h"

#include "ACUtils.h"
#include "Addon.h"
#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "QuestionDialog.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"
#include "host/api/ProjectEnvironment.h"

#include <vector>

namespace vanteo {

const char* const kPartnerTranslator = "DROVIK IFC2x3";

namespace {

constexpr int kNotConfigured = -101;
constexpr int kTranslatorHelp = -100;
constexpr int kAborted = -7004;

std::wstring W(const std::u16string& text) { return ToWString(text); }

} // namespace

std::string PartnerUploadRoute(const std::wstring& archiveName)
{
    return "project/upload/" + CUtils::Base64Encode(CUtils::WstringToStringUTF8(archiveName));
}

std::wstring ExportPartnerIfc(Addon&)
{
    std::u16string folder;
    if (const int32_t rc = kvhost::GetSpecialFolder(kvhost::SpecialFolder::Temporary, folder))
        throw KVException(rc, "Can't get the temporary folder");
    const std::wstring path =
        W(folder) + L"/" + CUtils::StringUTF8ToWstring(CUtils::GetRandomASCIIString(8, 62)) + L".ifc";

    kvhost::ApplicationInfo app;
    kvhost::GetApplicationInfo(app);
    kvhost::SaveRequest save;
    save.fileType = kvhost::IfcFileType(app.version);
    save.location = ToUniString(path);
    if (app.version > 22) {
        std::vector<kvhost::IfcTranslatorRecord> translators;
        if (const int32_t rc = kvhost::GetIfcExportTranslators(translators))
            throw KVException(rc, "Can't get IFC export translator");
        const kvhost::IfcTranslatorRecord* chosen = nullptr;
        for (const auto& t : translators)
            if (kvhost::ToUtf8(t.name) == kPartnerTranslator) {
                chosen = &t;
                break;
            }
        if (!chosen) {
            if (translators.empty())
                throw KVException(0, "No IFC Translator available");
            chosen = &translators.front();
            std::wstring question =
                LocalizationManager::GetW(LocalizedStringCode::STR_DROVIK_TRANSLATOR_MISSING_QUESTION);
            CUtils::ReplaceAllSubstrings(question, L"{0}", W(chosen->name));
            const LocalizedStringCode buttons[] = {LocalizedStringCode::btn_continue, LocalizedStringCode::import,
                                                   LocalizedStringCode::STR_CANCEL};
            const int answer = ShowQuestion(question, LocalizedStringCode::STR_MENU_EXPORT_DROVIK, buttons, 3);
            if (answer == 2)
                throw KVException(0, LocalizationManager::Get(LocalizedStringCode::STR_ABORTED_BY_USER));
            if (answer == 1)
                throw KVException(kTranslatorHelp, "");
        }
        save.translatorId = chosen->id;
        save.ifcOption = 2;
    }
    {
        // Scale 100 on the floor plan while the host writes the file.
        TACUseScale scale(100);
        TACUseDatabase database(1);
        TACUseScale again(100);
        const int32_t rc = kvhost::SaveProjectAs(save);
        if (rc == kAborted)
            throw KVException(0, LocalizationManager::Get(LocalizedStringCode::STR_ABORTED_BY_USER));
        if (rc != 0)
            throw KVException(rc, LocalizationManager::Get(LocalizedStringCode::IFC_EXPORT_NOT_POSSIBLE));
    }
    return path;
}

void ExportAndUploadPartnerIfc(Addon& addon, const PartnerPages& pages)
{
    const std::wstring setting = Config()().GetProperty("drovik_is_contractual_partner");
    if (setting != L"on" && setting != L"off")
        throw KVException(kNotConfigured, "Settings not configured");
    const std::wstring exported = ExportPartnerIfc(addon);
    const std::wstring archive =
        addon.DecorateIfcExport(exported, LocalizationManager::GetW(LocalizedStringCode::STR_MENU_EXPORT_DROVIK), true);
    pages.route(PartnerUploadRoute(CUtils::GetFileNameFromPath(archive)));
}

void RunPartnerIfcUpload(Addon& addon, const PartnerPages* given)
{
    PartnerPages pages;
    if (given)
        pages = *given;
    if (!pages.command)
        pages.command = [&addon](int command) { return addon.ExecuteAddonCommand(command); };
    if (!pages.route)
        pages.route = [&addon](const std::string& route) { return addon.ExecuteAddonCustomCommand(route); };
    try {
        ExportAndUploadPartnerIfc(addon, pages);
    } catch (const KVException& e) {
        switch (e.GetErrorCode()) {
        case kNotConfigured:
            addon.ShowAlert(LocalizationManager::GetW(LocalizedStringCode::STR_DROVIK_EXPORT_NOT_CONFIGURED),
                            LocalizationManager::GetW(LocalizedStringCode::STR_MENU_EXPORT_DROVIK));
            pages.command(7456784);
            break;
        case kTranslatorHelp: pages.command(9246789); break;
        case kAborted: WriteReportMessage(LocalizationManager::Get(LocalizedStringCode::STR_ABORTED_BY_USER)); break;
        default: WriteReportMessage(CUtils::WstringToStringUTF8(e.FormatMsg())); break;
        }
    }
}

} // namespace vanteo
