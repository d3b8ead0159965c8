#pragma once

#include "Foundation/Allocator.h"
#include "Foundation/KorvelExport.h"
#include "UserData/KorvelUserData.h"
#include "Utils/Point3DKV.h"

#include <json/value.h>
#include <tinyxml.h>

#include <string>

// The named settings of the host project (text values under text names).
// The framework never knows where the host keeps them: a store made by the
// registered factory holds them in memory as the unique properties of a user
// data document, and its subclass loads and saves them.
class KORVEL_API ProjectSettingsImpl : public KVAllocated
{
public:
    using Factory = ProjectSettingsImpl* (*)();

    // Replaces the factory for the rest of the process. Register it during
    // start-up, before any handle is made.
    static void RegisterFactory(Factory factory);
    static Factory GetFactory();

    ProjectSettingsImpl() = default;
    ProjectSettingsImpl(const ProjectSettingsImpl&) = delete;
    ProjectSettingsImpl& operator=(const ProjectSettingsImpl&) = delete;
    virtual ~ProjectSettingsImpl();

    // Fills the store from the host project unless already loaded.
    virtual void LoadProperties() = 0;
    // Remembers that the store differs from the host project.
    virtual void SetModified() = 0;
    // False when the offset is not known.
    virtual bool GetProjectOffset(Point3DKV& offset) = 0;
    // The next access loads again.
    virtual void InvalidateProperties() = 0;

    // The empty text for an absent setting.
    std::wstring GetProperty(const char* name);
    // The default unless the whole text is a 32-bit decimal integer.
    int GetPropertyAsInt(const char* name, int def);
    // The default unless the text starts with a number; 0 when the number
    // does not take the whole text.
    double GetPropertyAsDouble(const char* name, double def);
    // Each returns whether the stored text changed (and then marks the store
    // modified). Reals are written "%.17Lf" (1.5 gives 1.50000000000000000).
    bool SetProperty(const char* name, const std::wstring& value);
    bool SetProperty(const char* name, int value);
    bool SetProperty(const char* name, double value);
    // One setting per child element: its name and its text.
    void SetProperties(const TiXmlElement* element);

    // out becomes one flat object of strings.
    void DumpPropertiesToJSON(Json::Value& out);
    // Merges the members that are not arrays or objects; returns whether any
    // setting changed.
    bool LoadPropertiesFromJSON(const Json::Value& in);

    KorvelUserData& GetUserData() { return userData_; }
    bool IsLoaded() const { return loaded_; }
    bool IsModified() const { return modified_; }

protected:
    bool Store(const char* name, const std::string& utf8);

    KorvelUserData userData_;
    bool loaded_ = false;
    bool modified_ = false;
};

// Keeps values in memory only, for as long as the store lives; used when
// no factory was registered.
class KORVEL_API ProjectSettingsDummy : public ProjectSettingsImpl
{
public:
    void LoadProperties() override {}
    void SetModified() override {}
    bool GetProjectOffset(Point3DKV& offset) override;
    void InvalidateProperties() override { loaded_ = false; }
};

// A new ProjectSettingsDummy; null when it cannot be allocated.
KORVEL_API ProjectSettingsImpl* CreateDefaultProjectSettings();

// A short-lived handle over a store of its own, made by the factory.
class KORVEL_API ProjectSettings
{
public:
    // Throws KVException when the factory gives no store.
    ProjectSettings();
    ~ProjectSettings();
    ProjectSettings(const ProjectSettings&) = delete;
    ProjectSettings& operator=(const ProjectSettings&) = delete;

    ProjectSettingsImpl& operator*() const { return *store_; }
    ProjectSettingsImpl* operator->() const { return store_; }
    ProjectSettingsImpl& Get() const { return *store_; }

private:
    ProjectSettingsImpl* store_ = nullptr;
};
