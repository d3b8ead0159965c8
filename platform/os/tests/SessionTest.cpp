/*
 * Checks the answers of the session queries: the UI language, the user name and the computer name.
 * The language can come from a locale name, from the environment or from an explicit setting,
 * while the two names come from the system or from an override. Overrides outlive a single call,
 * so the tests for these values reset them first and reset them again before comparing with the
 * system's own answer. The expected names are taken from the id and uname commands at run time, so
 * no machine's names are written here.
 */
#include "os/Session.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using kvtest::TrimNewlines;
using EnvScope = kvtest::ScopedEnv;

// The region chooses the variant of a language, and letter case, the separator and the text after
// a dot or @ play no part: DE_de and de_DE.UTF-8 both give 0x0407. A bare language gets its
// default region, so en gives the same 0x0409 as en_US. Names without a known language give 0, not
// a fallback.
TEST(SessionTest, LocaleNamesGiveWindowsLanguageIds)
{
    struct Case
    {
        const char* name;
        uint16_t id;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de-AT", 0x0c07},
        {"de_CH", 0x0807},
        {"DE_de", 0x0407},
        {"cs_CZ.UTF-8", 0x0405},
        {"cs", 0x0405},
        {"sl_SI", 0x0424},
        {"sk_SK", 0x041b},
        {"en_US.UTF-8", 0x0409},
        {"en_GB.UTF-8@euro", 0x0809},
        {"en", 0x0409},
        {"pl_PL", 0x0415},
        {"C", 0},
        {"POSIX", 0},
        {"C.UTF-8", 0},
        {"", 0},
        {"xx_YY", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kvos::LanguageIdFromLocaleName(c.name), c.id) << c.name;
}

TEST(SessionTest, UiLanguageFollowsTheEnvironmentUntilSet)
{
    kvos::ResetUiLanguage();
    // Both variables outrank LANG, so they must be absent before LANG alone can be observed.
    EnvScope all("LC_ALL", std::nullopt);
    EnvScope messages("LC_MESSAGES", std::nullopt);
    {
        EnvScope lang("LANG", std::string("de_DE.UTF-8"));
        EXPECT_EQ(kvos::UiLanguageId(), 0x0407);
        EnvScope msg("LC_MESSAGES", std::string("sl_SI.UTF-8"));
        EXPECT_EQ(kvos::UiLanguageId(), 0x0424);
        EnvScope empty("LC_ALL", std::string("")); // empty counts as unset
        EXPECT_EQ(kvos::UiLanguageId(), 0x0424);
        // LC_ALL now has two scopes in this block. They are undone in reverse order at its end,
        // which leaves it unset again for the loop below.
        EnvScope over("LC_ALL", std::string("cs_CZ"));
        EXPECT_EQ(kvos::UiLanguageId(), 0x0405);
    }
    // LanguageIdFromLocaleName gives 0 for C and POSIX; the fallback to 0x0409 belongs to
    // UiLanguageId.
    for (const char* neutral : {"C", "POSIX", "tlh_KX"}) {
        EnvScope lang("LANG", std::string(neutral));
        EXPECT_EQ(kvos::UiLanguageId(), 0x0409) << neutral;
    }
    {
        EnvScope lang("LANG", std::nullopt);
        EXPECT_EQ(kvos::UiLanguageId(), 0x0409);
    }

    // LANG stays German to the end, so the last check can tell a return to the environment
    // (0x0407) from the fallback (0x0409).
    EnvScope lang("LANG", std::string("de_DE.UTF-8"));
    kvos::SetUiLanguageId(0x0405);
    EXPECT_EQ(kvos::UiLanguageId(), 0x0405);
    EXPECT_TRUE(kvos::SetUiLanguage("sl-SI"));
    EXPECT_EQ(kvos::UiLanguageId(), 0x0424);
    // A name that is not recognised is refused and leaves the language set before it in force.
    EXPECT_FALSE(kvos::SetUiLanguage("nowhere"));
    EXPECT_EQ(kvos::UiLanguageId(), 0x0424);
    kvos::ResetUiLanguage();
    EXPECT_EQ(kvos::UiLanguageId(), 0x0407);
}

TEST(SessionTest, UserNameIsTheOneTheSystemReports)
{
    kvos::ResetUserName();
    const kvtest::ProcessResult id = kvtest::Run({"id", "-un"});
    ASSERT_EQ(id.exitCode, 0);
    EXPECT_EQ(kvos::UserName(), TrimNewlines(id.out));

    kvos::SetUserName("Jan Nov\xC3\xA1k");
    EXPECT_EQ(kvos::UserName(), "Jan Nov\xC3\xA1k");
    // An empty name is an override in its own right and does not bring the system's name back;
    // that takes ResetUserName.
    kvos::SetUserName(""); // a session whose name cannot be read
    EXPECT_EQ(kvos::UserName(), "");
    kvos::ResetUserName();
    EXPECT_EQ(kvos::UserName(), TrimNewlines(id.out));
}

TEST(SessionTest, ComputerNameIsTheHostName)
{
    kvos::ResetComputerName();
    const kvtest::ProcessResult uname = kvtest::Run({"uname", "-n"});
    ASSERT_EQ(uname.exitCode, 0);
    const std::string host = TrimNewlines(uname.out);
    EXPECT_EQ(kvos::ComputerDnsName(), host);
    // Without a dot, find gives npos and substr returns the whole name, so the check also holds on
    // hosts with a short name.
    EXPECT_EQ(kvos::ComputerName(), host.substr(0, host.find('.')));

    kvos::SetComputerName("drafting-07.office.example");
    EXPECT_EQ(kvos::ComputerDnsName(), "drafting-07.office.example");
    EXPECT_EQ(kvos::ComputerName(), "drafting-07");
    kvos::ResetComputerName();
    EXPECT_EQ(kvos::ComputerDnsName(), host);
}

} // namespace
