#include "ProjectSettingsAC.h"

#include "ACUtils.h"
#include "Companion.h"
#include "Foundation/LogSite.h"
#include "QuestionDialog.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"
#include "host/api/ProjectEnvironment.h"

#include <charconv>
#include <new>
#include <stdexcept>
#include <vector>

namespace vanteo {
namespace {

constexpr LogSite kLog("ProjectSettingsAC.cpp");
const std::u16string kModuleData = u"PROJECT_SETTINGS";

// The shortest text that reads back as the same number.
std::string RealText(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

struct PlaceNames
{
    const char* name;
    double kvhost::PlaceRecord::*field;
};

const PlaceNames kPlaceReals[] = {
    {"PLACE_LONGITUDE", &kvhost::PlaceRecord::longitude},
    {"PLACE_LATITUDE", &kvhost::PlaceRecord::latitude},
    {"PLACE_ALTITUDE", &kvhost::PlaceRecord::altitude},
    {"PLACE_NORTH", &kvhost::PlaceRecord::north},
};

} // namespace

ProjectSettingsImpl* ProjectSettingsAC::Create()
{
    try {
        return new ProjectSettingsAC();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ProjectSettingsAC::LoadProperties()
{
    if (loaded_)
        return;
    userData_.MakeDefault();
    const int32_t read = ReadModuleUserData(kModuleData, userData_);
    if (read != 0 && read != static_cast<int32_t>(kvhost::APIERR_NOMODULEDATA)) {
        // Stored settings that cannot be read must not be replaced by what
        // this object would write back.
        kLog.Error(__LINE__, "ProjectSettingsAC::Load",
                   TFormatPackage("Reading PROJECT_SETTINGS failed: {0}; not written back", read));
        userData_.MakeDefault();
        writeBack_ = false;
        loaded_ = true;
        return;
    }
    KorvelXMLProperties properties = userData_.GetProperties();
    bool changed = false;

    std::vector<kvhost::ProjectInfoEntryRecord> entries;
    if (kvhost::GetProjectInfoEntries(kvhost::kProjectInfoEntries, entries) == 0) {
        for (const auto& entry : entries) {
            const std::string key = kvhost::ToUtf8(entry.key);
            try {
                if (entry.value.empty())
                    changed = properties.ClearUniqueProperty(key.c_str()) || changed;
                else
                    changed = properties.SetUniquePropertyValue(key.c_str(), kvhost::ToUtf8(entry.value)) || changed;
            } catch (const std::exception& e) {
                kLog.Error(__LINE__, "ProjectSettingsAC::Load",
                           TFormatPackage("Project information {0} not kept: {1}", key, std::string(e.what())));
            }
        }
    }

    kvhost::PlaceRecord place;
    if (kvhost::GetPlace(place) == 0) {
        for (const PlaceNames& p : kPlaceReals)
            changed = properties.SetUniquePropertyValue(p.name, RealText(place.*p.field)) || changed;
        changed = properties.SetUniquePropertyValue("PLACE_TIMEZONE", std::to_string(place.timeZone)) || changed;
    }

    if (properties.GetUniquePropertyValue("GUID", "").empty()) {
        properties.SetUniquePropertyValue("GUID", CACUtils::CreateGuid().ToText());
        changed = true;
    }

    if (changed) {
        const int32_t rc = WriteModuleUserData(kModuleData, userData_);
        if (rc != 0)
            kLog.Error(__LINE__, "ProjectSettingsAC::Load", TFormatPackage("Storing PROJECT_SETTINGS failed: {0}", rc));
    }
    loaded_ = true;
}

void ProjectSettingsAC::WriteBack()
{
    KorvelXMLProperties properties = userData_.GetProperties();
    std::vector<kvhost::ProjectInfoEntryRecord> entries;
    if (kvhost::GetProjectInfoEntries(kvhost::kProjectInfoEntries, entries) == 0)
        for (const auto& entry : entries) {
            const std::string value = properties.GetUniquePropertyValue(kvhost::ToUtf8(entry.key).c_str(), "");
            if (kvhost::ToHostString(value) != entry.value)
                kvhost::SetProjectInfoEntryByKey(entry.key, kvhost::ToHostString(value));
        }

    kvhost::PlaceRecord current;
    if (kvhost::GetPlace(current) == 0) {
        kvhost::PlaceRecord wanted = current;
        for (const PlaceNames& p : kPlaceReals)
            wanted.*p.field = properties.GetUniquePropertyValue(p.name, current.*p.field);
        wanted.timeZone = properties.GetUniquePropertyValue("PLACE_TIMEZONE", static_cast<int>(current.timeZone));
        if (!(wanted == current))
            kvhost::ChangePlace(wanted);
    }

    const int32_t rc = WriteModuleUserData(kModuleData, userData_);
    if (rc != 0)
        kLog.Error(__LINE__, "ProjectSettingsAC::~ProjectSettingsAC",
                   TFormatPackage("Storing PROJECT_SETTINGS failed: {0}", rc));
}

ProjectSettingsAC::~ProjectSettingsAC()
{
    if (!modified_ || !writeBack_)
        return;
    try {
        WriteBack();
    } catch (...) {
        // a destructor reports nothing
    }
}

bool ProjectSettingsAC::GetProjectOffset(Point3DKV& offset)
{
    double x = 0, y = 0, z = 0;
    if (kvhost::GetProjectOffset(x, y, z) != 0) {
        offset = Point3DKV();
        return false;
    }
    offset = Point3DKV{x, y, 0.0};
    return true;
}

bool ShowYesNoQuestion(LocalizedStringCode message, LocalizedStringCode title)
{
    QuestionDialog dialog(true);
    dialog.SetTitle(GetLocalizedText(title));
    dialog.SetMessage(GetLocalizedText(message));
    dialog.SetIcon(L"korvel_icon.png");
    dialog.SetButtonSet(1);
    return dialog.Run() == 0;
}

} // namespace vanteo
