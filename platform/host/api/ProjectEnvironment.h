#pragma once

// The project's information entries as the host lists them, its geographic
// place, its coordinate offset and its list of linked libraries.
#include "host/api/HostExport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvhost {

// Kind 7: the project-information entries.
constexpr int32_t kProjectInfoEntries = 7;

struct ProjectInfoEntryRecord
{
    std::u16string display; // what the host's dialog calls it
    std::u16string key;
    std::u16string value;
};

// APIERR_BADPARS for another kind.
KVHOST_API int32_t GetProjectInfoEntries(int32_t kind, std::vector<ProjectInfoEntryRecord>& entries);
// Sets the entry of the key (made when missing); an empty value clears it.
KVHOST_API int32_t SetProjectInfoEntryByKey(const std::u16string& key, const std::u16string& value);

struct PlaceRecord
{
    double longitude = 0.0;
    double latitude = 0.0;
    double altitude = 0.0;
    double north = 0.0;
    int32_t timeZone = 0;   // minutes from UTC
    int32_t summerTime = 0; // minutes added in summer
    friend bool operator==(const PlaceRecord&, const PlaceRecord&) = default;
};

KVHOST_API int32_t GetPlace(PlaceRecord& place);
KVHOST_API int32_t ChangePlace(const PlaceRecord& place);

KVHOST_API int32_t GetProjectOffset(double& x, double& y, double& z);

struct LibraryRecord
{
    std::u16string name;
    std::u16string location; // a folder
    int32_t kind = 1;        // 1: a local folder
    bool flags[4] = {false, false, false, false};
};

KVHOST_API int32_t GetLibraries(std::vector<LibraryRecord>& libraries);
// The list becomes the project's libraries; a folder that does not exist is refused.
KVHOST_API int32_t SetLibraries(const std::vector<LibraryRecord>& libraries);
KVHOST_API int32_t ReloadLibraries();

// --- IFC export ---
struct IfcTranslatorRecord
{
    int32_t id = 0;
    std::u16string name;
};

// The project's IFC export translators ("ifc_translators" of the project
// file, else the one the host brings: 1 "General Translator").
KVHOST_API int32_t GetIfcExportTranslators(std::vector<IfcTranslatorRecord>& translators);

// The file type of an IFC file: 35 for host versions 27 and 28, 41 for 21 to 26.
KVHOST_API int32_t IfcFileType(int32_t hostVersion);

struct SaveRequest
{
    int32_t fileType = 0;
    std::u16string location;
    int32_t translatorId = 0; // 0: no translator chosen
    int32_t ifcOption = 0;    // the value after the translator
};

// Saves the project as IFC (the file type of the host version) through the
// translator: a small IFC2X3 file, or IFC4 when the translator's name says
// so. A cancel by the person gives -7004.
KVHOST_API int32_t SaveProjectAs(const SaveRequest& request);

namespace control {

KVHOST_API void SetIfcTranslators(const std::vector<IfcTranslatorRecord>& translators);
// The next save is cancelled by the person.
KVHOST_API void CancelNextSave();
// The saves asked for, in order.
KVHOST_API std::vector<SaveRequest> Saves();

// The changing calls above in order ("SetProjectInfoEntryByKey <key>",
// "ChangePlace", "SetLibraries <n>", "ReloadLibraries").
KVHOST_API std::vector<std::string> EnvironmentChanges();
KVHOST_API void ClearEnvironmentChanges();
// Makes a call of the list above (by its name, e.g. "GetLibraries") answer
// the code until it is set to 0 again.
KVHOST_API void SetCallFailure(const std::string& call, int32_t code);

} // namespace control
} // namespace kvhost
