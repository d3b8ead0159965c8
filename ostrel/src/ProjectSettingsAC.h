#pragma once

#include "UserData/ProjectSettings.h"

namespace ostrel {

// The settings of the open project, kept in the companion's module data
// "PROJECT_SETTINGS" and mirrored with the project's autotexts and location.
class ProjectSettingsAC : public ProjectSettingsImpl
{
public:
    ProjectSettingsAC() = default;
    ~ProjectSettingsAC() override;

    void LoadProperties() override;
    void SetModified() override;
    bool GetProjectOffset(Point3DKV& offset) override;
    void InvalidateProperties() override;

    // Autotexts and location from the settings; the location step's code.
    int32_t WriteBackToHost();
    // Whether the stored block could not be read (and so is never replaced).
    bool ReadFailed() const { return readFailed_; }

private:
    bool readFailed_ = false;
};

// Adds a fresh "GUID" when the document has none; whether it did.
bool EnsureSettingsGuid(KorvelXMLProperties& properties);

// The factory the framework makes its settings stores with.
ProjectSettingsImpl* CreateProjectSettingsAC();

extern const char16_t* const kProjectSettingsName; // "PROJECT_SETTINGS"

} // namespace ostrel
