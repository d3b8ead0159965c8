#pragma once

// Real non-C locales for the tests of text and number conversions: the
// installed one when the machine has it, else compiled with localedef into a
// temporary folder and found through LOCPATH.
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

// Sets one environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    virtual ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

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

} // namespace kvtest
