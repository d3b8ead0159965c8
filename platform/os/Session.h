#pragma once

#include "os/Backend.h"

#include <cstdint>
#include <string>

// Facts of the logged-in session that Windows reports and POSIX has no one
// call for: the user-interface language, the user's name and the computer's
// name. Each answers from the environment until a caller sets it (tests,
// korvel-host); a set value holds for the whole process until reset.
namespace kvos {

// --- User-interface language ---

// The user's default user-interface language as a Windows language id:
// primary language in the low 10 bits, sub-language above (0x0409 en-US,
// 0x0407 de-DE, 0x0405 cs-CZ). From LC_ALL, LC_MESSAGES or LANG (the first
// that is set and not empty); "C", "POSIX", unset and unknown names give en-US.
KVOS_API uint16_t UiLanguageId();
KVOS_API void SetUiLanguageId(uint16_t languageId);
// Sets the language from a locale name such as de_DE.UTF-8, de-AT or sl;
// false (nothing changed) when the name is not one we know.
KVOS_API bool SetUiLanguage(const std::string& localeName);
KVOS_API void ResetUiLanguage();

// The Windows language id of a locale name (language, optional region, any
// ".codeset" or "@modifier" ignored); 0 when the language is not known.
KVOS_API uint16_t LanguageIdFromLocaleName(const std::string& localeName);

// --- User and computer names (UTF-8) ---

// The name of the user the process runs as (the password database, else
// $USER, else $LOGNAME); empty when it cannot be found. A name set to empty
// text stands for a session whose name cannot be read.
KVOS_API std::string UserName();
KVOS_API void SetUserName(const std::string& name);
KVOS_API void ResetUserName();

// The computer's fully qualified DNS name (the host name as the system has
// it) and its short name (the part before the first "."); empty when unknown.
KVOS_API std::string ComputerDnsName();
KVOS_API std::string ComputerName();
KVOS_API void SetComputerName(const std::string& dnsName);
KVOS_API void ResetComputerName();

} // namespace kvos
