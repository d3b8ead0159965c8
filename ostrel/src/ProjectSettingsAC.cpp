/*
 * Keeps a settings document in step with the open project. Loading copies the project's autotexts
 * and place into the document's properties, so the host's values win there; destroying a modified
 * store pushes the properties back and saves the document as module data. LoadProperties works
 * once and then returns at once until InvalidateProperties clears loaded_, and SetModified is what
 * arms the write in the destructor.
 */
#include "ProjectSettingsAC.h"

#include "ModuleDocument.h"
#include "Utils/CUtils.h"

#include "host/api/HostApi.h"
#include "host/api/ProjectEnvironment.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace ostrel {

const char16_t* const kProjectSettingsName = u"PROJECT_SETTINGS";

namespace {

constexpr int32_t kAllAutotexts = 7;

// "%.17Lf" with a decimal point whatever the process locale.
std::string Fixed17(double value) { return CUtils::FromDoubleFixed(value, 17); }

bool SetText(KorvelXMLProperties& properties, const std::string& name, const std::string& value)
{
    return properties.SetUniquePropertyValue(name.c_str(), value.c_str(), false);
}

// A missing or empty property gives back current, so a value that was never stored does not
// displace the host's.
double ReadReal(KorvelXMLProperties& properties, const char* name, double current)
{
    std::string text;
    if (!properties.HasUniquePropertyValue(name, &text) || text.empty())
        return current;
    return CUtils::ToDouble(text.c_str(), false, current);
}

int32_t ReadInt(KorvelXMLProperties& properties, const char* name, int32_t current)
{
    std::string text;
    if (!properties.HasUniquePropertyValue(name, &text) || text.empty())
        return current;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The number must run to the end of the text: "60" gives 60, while "60min" stops at the "m"
    // and keeps current.
    return end && *end == 0 ? static_cast<int32_t>(value) : current;
}

} // namespace

// A GUID that is already there and not empty is kept, so repeated loads do not give the project a
// new one.
bool EnsureSettingsGuid(KorvelXMLProperties& properties)
{
    std::string current;
    if (properties.HasUniquePropertyValue("GUID", &current) && !current.empty())
        return false;
    const kvhost::Guid guid = kvhost::NewGuid();
    std::string text = guid.ToText();
    if (text.empty())
        text.assign(reinterpret_cast<const char*>(guid.bytes.data()), guid.bytes.size());
    return properties.SetUniquePropertyValue("GUID", text.c_str(), false);
}

ProjectSettingsAC::~ProjectSettingsAC()
{
    if (!modified_)
        return;
    // A destructor is noexcept by default, so an exception leaving this body would end the
    // process.
    try {
        WriteBackToHost();
        // A block that could not be read stays as it was: it may be a later
        // version's, and this store never saw its content.
        if (!readFailed_)
            WriteModuleDocument(userData_, kProjectSettingsName);
    } catch (...) {}
}

void ProjectSettingsAC::LoadProperties()
{
    if (loaded_)
        return;
    const int32_t rc = ReadModuleDocument(userData_, kProjectSettingsName);
    // A project without a block is the normal first use and goes on to the mirroring below.
    // Another failure falls back to defaults and skips both the mirroring and the write; loaded_
    // is still set, so the read is not tried again on every call.
    if (rc != kvhost::NoError && rc != kvhost::APIERR_NOMODULEDATA) {
        userData_.MakeDefault();
        readFailed_ = true;
        loaded_ = true;
        return;
    }
    KorvelXMLProperties properties = userData_.GetProperties();
    bool changed = false;
    std::vector<kvhost::ProjectInfoEntryRecord> texts;
    if (kvhost::GetProjectInfoEntries(kAllAutotexts, texts) == kvhost::NoError) {
        for (const kvhost::ProjectInfoEntryRecord& t : texts) {
            const std::string key = kvhost::ToUtf8(t.key);
            if (key.empty())
                continue;
            // An empty autotext removes its property. WriteBackToHost reads a missing property as
            // the empty text, so the two directions agree.
            if (!t.value.empty())
                changed |= SetText(properties, key, kvhost::ToUtf8(t.value));
            else
                changed |= properties.ClearUniqueProperty(key.c_str());
        }
    }
    kvhost::PlaceRecord place;
    if (kvhost::GetPlace(place) == kvhost::NoError) {
        changed |= SetText(properties, "PLACE_LONGITUDE", Fixed17(place.longitude));
        changed |= SetText(properties, "PLACE_LATITUDE", Fixed17(place.latitude));
        changed |= SetText(properties, "PLACE_ALTITUDE", Fixed17(place.altitude));
        changed |= SetText(properties, "PLACE_NORTH", Fixed17(place.north));
        changed |= SetText(properties, "PLACE_TIMEZONE", std::to_string(place.timeZone));
    }
    changed |= EnsureSettingsGuid(properties);
    if (changed)
        WriteModuleDocument(userData_, kProjectSettingsName);
    loaded_ = true;
}

void ProjectSettingsAC::SetModified() { modified_ = true; }

bool ProjectSettingsAC::GetProjectOffset(Point3DKV& offset)
{
    // Cleared first, so a failure leaves a zero offset; z stays zero on success too, as only x and
    // y are read.
    offset = Point3DKV{};
    std::string bytes;
    // Two 8-byte reals are needed, x at byte 0 and y at byte 8; a shorter answer counts as no
    // offset.
    if (kvhost::GetEnvironmentBytes(kvhost::FourCC("GOFS"), bytes) != kvhost::NoError || bytes.size() < 16)
        return false;
    std::memcpy(&offset.x, bytes.data(), 8);
    std::memcpy(&offset.y, bytes.data() + 8, 8);
    return true;
}

void ProjectSettingsAC::InvalidateProperties() { loaded_ = false; }

int32_t ProjectSettingsAC::WriteBackToHost()
{
    KorvelXMLProperties properties = userData_.GetProperties();
    std::vector<kvhost::ProjectInfoEntryRecord> texts;
    if (kvhost::GetProjectInfoEntries(kAllAutotexts, texts) == kvhost::NoError) {
        for (const kvhost::ProjectInfoEntryRecord& t : texts) {
            const std::string key = kvhost::ToUtf8(t.key);
            if (key.empty())
                continue;
            const std::u16string stored =
                kvhost::ToHostString(properties.GetUniquePropertyValue(key.c_str(), std::string()));
            // Only entries that differ are set, so unchanged autotexts cause no edit in the host.
            if (stored != t.value)
                kvhost::SetProjectInfoEntryByKey(t.key, stored);
        }
    }
    kvhost::PlaceRecord now;
    int32_t rc = kvhost::GetPlace(now);
    if (rc != kvhost::NoError)
        return rc;
    // Starting from the host's record keeps its values where ReadReal and ReadInt find no
    // property, and lets the comparison below tell whether anything is to be changed.
    kvhost::PlaceRecord wanted = now;
    wanted.longitude = ReadReal(properties, "PLACE_LONGITUDE", now.longitude);
    wanted.latitude = ReadReal(properties, "PLACE_LATITUDE", now.latitude);
    wanted.altitude = ReadReal(properties, "PLACE_ALTITUDE", now.altitude);
    wanted.north = ReadReal(properties, "PLACE_NORTH", now.north);
    wanted.timeZone = ReadInt(properties, "PLACE_TIMEZONE", now.timeZone);
    if (std::memcmp(&wanted, &now, sizeof(wanted)) != 0)
        rc = kvhost::ChangePlace(wanted);
    return rc;
}

// The caller receives an object made with new and owns it; a failed construction comes back as
// null instead of an exception.
ProjectSettingsImpl* CreateProjectSettingsAC()
{
    try {
        return new ProjectSettingsAC();
    } catch (...) {
        return nullptr;
    }
}

} // namespace ostrel
