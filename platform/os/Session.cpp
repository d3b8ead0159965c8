#include "os/Session.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace kvos {
namespace {

constexpr uint16_t kEnglishUnitedStates = 0x0409;

// Primary language ids as Windows numbers them.
struct PrimaryLanguage
{
    const char* code;
    uint16_t primary;
};
constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07}, {"el", 0x08},
    {"en", 0x09}, {"es", 0x0a}, {"fi", 0x0b}, {"fr", 0x0c}, {"he", 0x0d}, {"hu", 0x0e}, {"is", 0x0f}, {"it", 0x10},
    {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1a}, {"sk", 0x1b}, {"sq", 0x1c}, {"sv", 0x1d}, {"th", 0x1e}, {"tr", 0x1f}, {"uk", 0x22},
    {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
};

// Regions whose sub-language is not the language's default one.
struct RegionalLanguage
{
    const char* code;
    uint16_t id;
};
constexpr RegionalLanguage kRegionalLanguages[] = {
    {"zh-TW", 0x0404}, {"zh-CN", 0x0804}, {"zh-HK", 0x0c04}, {"zh-SG", 0x1004}, {"de-CH", 0x0807}, {"de-AT", 0x0c07},
    {"de-LU", 0x1007}, {"de-LI", 0x1407}, {"en-GB", 0x0809}, {"en-AU", 0x0c09}, {"en-CA", 0x1009}, {"en-NZ", 0x1409},
    {"en-IE", 0x1809}, {"es-MX", 0x080a}, {"es-ES", 0x0c0a}, {"fr-BE", 0x080c}, {"fr-CA", 0x0c0c}, {"fr-CH", 0x100c},
    {"it-CH", 0x0810}, {"nl-BE", 0x0813}, {"pt-BR", 0x0416}, {"pt-PT", 0x0816}, {"sv-FI", 0x081d},
};

struct Overrides
{
    std::mutex lock;
    std::optional<uint16_t> uiLanguage;
    std::optional<std::string> userName;
    std::optional<std::string> computerName;
};

Overrides& State()
{
    static Overrides state;
    return state;
}

std::string EnvironmentLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value)
            return value;
    }
    return {};
}

std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return {};
    return name;
}

} // namespace

uint16_t LanguageIdFromLocaleName(const std::string& localeName)
{
    // "de_AT.UTF-8@euro" and "de-AT" both name language de, region AT.
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    std::string language, region;
    const size_t cut = name.find_first_of("_-");
    language = name.substr(0, cut);
    if (cut != std::string::npos)
        region = name.substr(cut + 1);
    for (char& c : language)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : region)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    if (!region.empty()) {
        const std::string full = language + "-" + region;
        for (const auto& entry : kRegionalLanguages) {
            if (full == entry.code)
                return entry.id;
        }
    }
    for (const auto& entry : kPrimaryLanguages) {
        if (language == entry.code)
            return static_cast<uint16_t>((0x01 << 10) | entry.primary);
    }
    return 0;
}

uint16_t UiLanguageId()
{
    {
        std::lock_guard<std::mutex> hold(State().lock);
        if (State().uiLanguage)
            return *State().uiLanguage;
    }
    const uint16_t id = LanguageIdFromLocaleName(EnvironmentLocale());
    return id != 0 ? id : kEnglishUnitedStates;
}

void SetUiLanguageId(uint16_t languageId)
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().uiLanguage = languageId;
}

bool SetUiLanguage(const std::string& localeName)
{
    const uint16_t id = LanguageIdFromLocaleName(localeName);
    if (id == 0)
        return false;
    SetUiLanguageId(id);
    return true;
}

void ResetUiLanguage()
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().uiLanguage.reset();
}

std::string UserName()
{
    {
        std::lock_guard<std::mutex> hold(State().lock);
        if (State().userName)
            return *State().userName;
    }
    // getpwuid_r: the plain form shares one buffer between threads.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    for (const char* name : {"USER", "LOGNAME"}) {
        if (const char* value = std::getenv(name); value && *value)
            return value;
    }
    return {};
}

void SetUserName(const std::string& name)
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().userName = name;
}

void ResetUserName()
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().userName.reset();
}

std::string ComputerDnsName()
{
    {
        std::lock_guard<std::mutex> hold(State().lock);
        if (State().computerName)
            return *State().computerName;
    }
    return HostName();
}

std::string ComputerName()
{
    const std::string dns = ComputerDnsName();
    return dns.substr(0, dns.find('.'));
}

void SetComputerName(const std::string& dnsName)
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().computerName = dnsName;
}

void ResetComputerName()
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().computerName.reset();
}

} // namespace kvos
