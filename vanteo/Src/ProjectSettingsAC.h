#pragma once

#include "Foundation/LocalizedStringCode.h"
#include "UserData/ProjectSettings.h"

namespace vanteo {

// The project's settings: the host's project-information entries, its place
// and a project GUID, kept as the module data "PROJECT_SETTINGS" through the
// companion and written back into the host when changed.
class ProjectSettingsAC : public ProjectSettingsImpl
{
public:
    ProjectSettingsAC() = default;
    ~ProjectSettingsAC() override;

    void LoadProperties() override;
    void SetModified() override { modified_ = true; }
    bool GetProjectOffset(Point3DKV& offset) override;
    void InvalidateProperties() override { loaded_ = false; }

    // False after a read of the stored settings failed: nothing is written back then.
    bool WritesBack() const { return writeBack_; }

    // What the start-up registers; null when memory runs out.
    static ProjectSettingsImpl* Create();

private:
    void WriteBack();

    bool writeBack_ = true;
};

// A Yes/No question; true for Yes.
bool ShowYesNoQuestion(LocalizedStringCode message, LocalizedStringCode title);

} // namespace vanteo
