#pragma once

#include "Foundation/KorvelExport.h"

#include <map>
#include <string>
#include <utility>

namespace Json {
class Value;
}

// The properties of one section ("Vanteos") of the product's INI file, held
// in memory: keys lower-cased, typed reads with the caller's default, and
// writes that rewrite the whole file.
class KORVEL_API ConfigImpl
{
public:
    using Properties = std::map<std::wstring, std::wstring>;

    virtual ~ConfigImpl();

    // Loaded, no properties, section "Vanteos"; then the file is read again.
    void Reset();

    bool IsInitialized() const { return loaded_; }
    const std::wstring& GetConfigFile() const { return filePath_; }
    const Properties& GetProperties() const { return properties_; }

    // Empty text when the key is absent. The narrow key is widened byte by byte.
    std::wstring GetProperty(const std::wstring& key) const;
    std::wstring GetProperty(const std::string& key) const;

    // "1", "true", "on" / "0", "false", "off" in any case; else the default.
    bool GetBoolProperty(const std::string& key, bool defaultValue) const;
    // A leading base-10 number (its low 32 bits), else the boolean words as
    // 1 and 0, else the default. -999999 counts as no number.
    int GetIntProperty(const std::string& key, int defaultValue) const;

    // Stores the value and rewrites the file; true when the file was written.
    // An unchanged value returns false without touching the file. Narrow
    // texts are widened byte by byte (ASCII keys and values); UTF-8 text is
    // to be decoded by the caller and passed to the wide overload.
    bool SetProperty(const std::wstring& key, const std::wstring& value);
    bool SetProperty(const std::string& key, const std::string& value);
    bool SetProperty(const std::string& key, const std::wstring& value);
    bool SetPropertyToDefault(const std::wstring& key);
    bool SetPropertyToDefault(const std::string& key);

    // Folder-valued keys, each falling back to a folder of the product.
    std::wstring GetObjectsDir() const;
    std::wstring GetTexturesDir() const;
    std::wstring GetIFCDBFile() const;

    // The whole configuration as the settings page shows it; always true.
    bool ExportToJson(Json::Value& out) const;
    // Writes what the page sends back; true when a property was written.
    bool SetFromJson(const Json::Value& in, bool& proxyChanged, bool& langChanged, bool& pluginSettingsChanged);

protected:
    using Factory = ConfigImpl* (*)();

    // An empty path stands for the user data folder's "config.ini".
    explicit ConfigImpl(std::wstring path);
    ConfigImpl(); // a store without a file

    void Init();
    static void RegisterFactory(Factory factory);

private:
    friend class Config;

    std::wstring ConfiguredFolder(const char* key, const wchar_t* defaultName) const;

    std::wstring filePath_;
    Properties properties_;
    bool loaded_ = false;
    std::wstring sectionName_;
};

// The store of the product's configuration file.
class KORVEL_API Config_Default : public ConfigImpl
{
public:
    // Fixes the file once per process (an empty path: "config.ini" in the
    // user data folder, first copied there from the module folder's
    // template) and registers the factory that opens it.
    static void Initialize(const std::wstring& path);
    ~Config_Default() override;

protected:
    explicit Config_Default(std::wstring path) : ConfigImpl(std::move(path)) {}

private:
    friend ConfigImpl* CreateDefaultConfigImpl();
};

// A store without a file, in force until the default factory is registered.
class KORVEL_API Config_Dummy : public ConfigImpl
{
public:
    static void Initialize();
    ~Config_Dummy() override;

protected:
    Config_Dummy() = default;

private:
    friend ConfigImpl* CreateDummyConfigImpl();
};

// The accessor callers create for one operation; each one reads the file anew.
class KORVEL_API Config
{
public:
    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Throws std::runtime_error when the store was never reset.
    ConfigImpl& operator()();
    ConfigImpl* operator->() { return impl_; }

    // The product's folders.
    static std::wstring GetProgramDataKorvelPath();
    static std::wstring GetUserDataDir(); // with a trailing separator; fixed on first use
    static std::wstring GetCEFBinaryPath();
    static std::wstring GetDLLPath();
    static std::wstring GetLocalizationDirPath();
    static void SetCEFBinarySubfolder(const std::wstring& subfolder);
    static int GetMinidumpType();

private:
    ConfigImpl* impl_;
};

// True when the folder exists, or exists after it was created.
KORVEL_API bool EnsureDirectoryExists(const std::wstring& path);
// A folder (asFolder, given a trailing separator) or the folder of a file,
// made to exist. Empty text gives false; a bare file name gives true.
KORVEL_API bool EnsureFolderForPath(std::wstring& path, bool asFolder);
