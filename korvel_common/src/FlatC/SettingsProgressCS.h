#pragma once

// The project-settings store and the progress window of the flat C
// interface: their host-side work is done by the foreign side's callbacks.
#include "Addon/ProgressWindow.h"
#include "FlatC/FlatCommon.h"
#include "FlatC/FlatRecords.h"
#include "UserData/ProjectSettings.h"

namespace FlatC {

using SettingsLoad = void (*)(int id);
using SettingsSave = void (*)(const char16_t* json, int id);
using SettingsOffset = bool (*)(OffsetRecord* offset);
using ProgressCallback = int (*)(ProgressStateRecord* state, int command);

class KORVEL_API ProjectSettingsCS : public ProjectSettingsImpl
{
public:
    static void SetCallbacks(SettingsLoad load, SettingsSave save, SettingsOffset offset);
    static ProjectSettingsImpl* Create();

    ~ProjectSettingsCS() override;
    void LoadProperties() override;
    void SetModified() override { modified_ = true; }
    bool GetProjectOffset(Point3DKV& offset) override;
    void InvalidateProperties() override { loaded_ = false; }

    // The save's completion code; -1 without a save callback.
    int Save();
};

class KORVEL_API CProgressWindowCS : public CProgressWindowBase, public KVAllocated
{
public:
    CProgressWindowCS(void* parentWindow, ProgressWindowHandler* handler, ProgressCallback callback);
    bool HandleProgressWindowCommand(CProgressWindowBase& window, Command command) override;

private:
    ProgressCallback callback_;
};

} // namespace FlatC
