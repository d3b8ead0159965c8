#pragma once

// Real non-C locales for the tests that text and numbers ignore the process
// locale: the installed one when the machine has it, else compiled with
// localedef into a temporary folder and found through LOCPATH.
#include "support/TestSupport.h"

#include <locale.h>

#include <cstdlib>
#include <memory>
#include <string>

// glibc leaks a little on each locale load while LOCPATH is set; the leak
// checker (when present) looks away for that while.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace kvtest {

// LOCPATH for compiled test locales.
class LocalePathEnv : public ScopedEnv
{
public:
    explicit LocalePathEnv(const std::string& folder) : ScopedEnv("LOCPATH", folder)
    {
        if (__lsan_disable)
            __lsan_disable();
    }
    ~LocalePathEnv() override
    {
        if (__lsan_enable)
            __lsan_enable();
    }
};

inline bool LocaleUsable(const std::string& name)
{
    locale_t loc = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
    if (!loc)
        return false;
    freelocale(loc);
    return true;
}

// A locale source (de_DE) with a character set (UTF-8) made usable. Sets
// LOCPATH (kept in `env`) when it had to be compiled. Empty text when neither
// works; the caller then skips.
inline std::string PrepareLocale(const TempDir& dir, const std::string& source, const std::string& charset,
                                 std::unique_ptr<ScopedEnv>& env)
{
    const std::string name = source + "." + charset;
    if (LocaleUsable(name))
        return name;
    if (!HaveProgram("localedef"))
        return std::string();
    Run({"localedef", "-i", source, "-f", charset, dir / name});
    if (!FileExists(dir / name))
        return std::string();
    env = std::make_unique<LocalePathEnv>(dir.path());
    return LocaleUsable(name) ? name : std::string();
}

// Switches the process to a locale with a decimal comma for its lifetime:
// an installed one, else de_DE compiled into a temporary folder.
class CommaLocale
{
public:
    CommaLocale()
    {
        const char* previous = setlocale(LC_ALL, nullptr);
        previous_ = previous ? previous : "C";
        for (const char* name : {"de_DE.UTF-8", "cs_CZ.UTF-8", "fr_FR.UTF-8"})
            if (setlocale(LC_ALL, name)) {
                active_ = true;
                return;
            }
        const std::string made = PrepareLocale(dir_, "de_DE", "UTF-8", locPath_);
        active_ = !made.empty() && setlocale(LC_ALL, made.c_str()) != nullptr;
    }
    // The old locale comes back while LOCPATH still holds (members go after the body).
    ~CommaLocale() { setlocale(LC_ALL, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_ && *localeconv()->decimal_point == ','; }

private:
    TempDir dir_;
    std::unique_ptr<ScopedEnv> locPath_;
    std::string previous_;
    bool active_ = false;
};

} // namespace kvtest
