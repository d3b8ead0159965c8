// The built-in functions of proxy auto-config scripts, called as a script
// calls them; the date and time windows against an injected clock.
#include "Foundation/KVException.h"
#include "Network/NetAddress.h"
#include "Network/ProxyAutoConfigEngine.h"
#include "Utils/CUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Results are compared as UTF-8, so they match the narrow literals in the tables and print
// readably on failure.
std::string N(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

// Passes every argument as text, numbers included; the functions under test do the conversion.
std::vector<PacValue> Args(std::initializer_list<const char*> texts)
{
    std::vector<PacValue> values;
    for (const char* t : texts)
        values.emplace_back(CUtils::StringUTF8ToWstring(t));
    return values;
}

// Returns the result as text, in which true reads "1", false "0" and the null value "null".
std::string Call(PacScriptEngine& engine, const wchar_t* name, std::initializer_list<const char*> texts)
{
    return N(engine.Call(name, Args(texts)).GetText());
}

// Returns the message of the KVException thrown by the call, or an empty string if the call
// succeeds. Other exception types pass through and fail the test.
std::string FailureOf(PacScriptEngine& engine, const wchar_t* name, std::initializer_list<const char*> texts)
{
    try {
        engine.Call(name, Args(texts));
    } catch (const KVException& e) {
        return e.what();
    }
    return "";
}

// One row of the table: a call and either its answer or its failure. Exactly one of result and
// message is set.
struct BuiltinCase
{
    // Also holds the operators "==" and "+", which the engine offers under these names like
    // functions.
    const wchar_t* function;
    std::vector<const char*> args;
    const char* result; // nullptr: fails with message
    const char* message;
};

// googletest finds this by argument-dependent lookup and uses it to show a failing row as a call,
// such as isPlainHostName("intranet"), instead of raw bytes. It has to stay in the namespace of
// BuiltinCase.
void PrintTo(const BuiltinCase& c, std::ostream* os)
{
    *os << CUtils::WstringToStringUTF8(c.function) << "(";
    for (size_t i = 0; i < c.args.size(); ++i)
        *os << (i ? ", " : "") << '"' << c.args[i] << '"';
    *os << ")";
}

class PacBuiltins : public ::testing::TestWithParam<BuiltinCase>
{};

// Runs once per row. A fresh engine each time keeps one row from influencing the next.
TEST_P(PacBuiltins, AnswerOrFailure)
{
    const BuiltinCase& c = GetParam();
    PacScriptEngine engine;
    std::vector<PacValue> values;
    for (const char* t : c.args)
        values.emplace_back(CUtils::StringUTF8ToWstring(t));
    if (c.result) {
        EXPECT_EQ(N(engine.Call(c.function, values).GetText()), c.result);
    } else {
        try {
            engine.Call(c.function, values);
            // Without this a call that wrongly succeeds would pass unnoticed, as the check in the
            // handler would never run.
            ADD_FAILURE() << "no exception";
        } catch (const KVException& e) {
            // Compares the characters; a plain EXPECT_EQ on two C strings would compare pointers.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

const BuiltinCase kBuiltins[] = {
    {L"isPlainHostName", {""}, "0", nullptr},
    {L"isPlainHostName", {"intranet"}, "1", nullptr},
    {L"isPlainHostName", {"www.example.com"}, "0", nullptr},
    {L"isPlainHostName", {}, nullptr, "Missing host argument"},
    {L"dnsDomainLevels", {"www.example.com"}, "2", nullptr},
    {L"dnsDomainLevels", {"intranet"}, "0", nullptr},
    {L"dnsDomainLevels", {}, nullptr, "Missing host argument"},
    {L"dnsDomainIs", {".example.com", ".example.com"}, "1", nullptr},
    {L"dnsDomainIs", {"www.example.com", ".example.com"}, "1", nullptr},
    {L"dnsDomainIs", {"example.com", ".example.com"}, "0", nullptr},
    {L"dnsDomainIs", {"www.Example.com", ".example.com"}, "0", nullptr},
    {L"dnsDomainIs", {"www"}, nullptr, "Missing host and domain argument"},
    {L"localHostOrDomainIs", {"www", "www.example.com"}, "1", nullptr},
    {L"localHostOrDomainIs", {"www.example.com", "www.example.com"}, "1", nullptr},
    {L"localHostOrDomainIs", {"www.other.com", "www.example.com"}, "0", nullptr},
    {L"localHostOrDomainIs", {"ww", "www.example.com"}, "0", nullptr},
    {L"localHostOrDomainIs", {"www"}, nullptr, "Missing host and domain argument"},
    {L"shExpMatch", {"anything at all", "*"}, "1", nullptr},
    {L"shExpMatch", {"", "*"}, "1", nullptr},
    {L"shExpMatch", {"www.example.com", "*.example.*"}, "1", nullptr},
    {L"shExpMatch", {"a.b", "a?b"}, "1", nullptr},
    {L"shExpMatch", {"ab", "a?b"}, "0", nullptr},
    {L"shExpMatch", {"a", "a**"}, "1", nullptr},
    {L"shExpMatch", {"www.example.com", "*.EXAMPLE.com"}, "0", nullptr},
    {L"shExpMatch", {"x"}, nullptr, "Incorrect arguments to shExpMatch method"},
    {L"isInNet", {"10.1.2.3", "10.0.0.0", "255.0.0.0"}, "1", nullptr},
    {L"isInNet", {"11.1.2.3", "10.0.0.0", "255.0.0.0"}, "0", nullptr},
    {L"isInNet", {"192.168.7.9", "192.168.7.0", "255.255.255.0"}, "1", nullptr},
    {L"isInNet", {"192.168.8.9", "192.168.7.0", "255.255.255.0"}, "0", nullptr},
    {L"isInNet", {"localhost", "127.0.0.0", "255.0.0.0"}, "1", nullptr},
    {L"isInNet", {"", "127.0.0.0", "255.0.0.0"}, "0", nullptr},
    {L"isInNet", {"10.1.2.3", "10.0.0.0"}, nullptr, "Incorrect arguments to isInNet method"},
    {L"isInNet", {"::1", "127.0.0.0", "255.0.0.0"}, nullptr, "Only IPv4 supported"},
    {L"dnsResolve", {"200.129.255.1"}, "200.129.255.1", nullptr},
    {L"dnsResolve", {"localhost"}, "127.0.0.1", nullptr},
    {L"dnsResolve", {""}, "null", nullptr},
    {L"dnsResolve", {"::1"}, "null", nullptr},
    {L"dnsResolve", {}, nullptr, "Missing host argument"},
    {L"isResolvable", {"localhost"}, "1", nullptr},
    {L"isResolvable", {""}, "0", nullptr},
    {L"substring", {"www.example.com", "4"}, "example.com", nullptr},
    {L"substring", {"www.example.com", "4", "11"}, "example", nullptr},
    {L"substring", {"www.example.com", "11", "4"}, "example", nullptr},
    {L"substring", {"abc", "7"}, "", nullptr},
    {L"substring", {"abc", "-2", "2"}, "ab", nullptr},
    {L"substring", {"abc", "x"}, "abc", nullptr},
    {L"substring", {"abc"}, nullptr, "Too few arguments to substring method"},
    {L"==", {"a", "a"}, "1", nullptr},
    {L"==", {"a", "A"}, "0", nullptr},
    {L"==", {"a"}, nullptr, "Incorrect arguments to equals method"},
    {L"+", {"ab", "cd"}, "abcd", nullptr},
    {L"+", {"1", "2"}, "12", nullptr},
    {L"+", {"a", "b", "c"}, nullptr, "Incorrect arguments to concat (add) method"},
};

// The generated tests are numbered by position in the table, so a row inserted in the middle
// shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Table, PacBuiltins, ::testing::ValuesIn(kBuiltins));

// The expected address depends on the machine, so it is taken from the same list of local IPv4
// addresses that the network code reports.
TEST(PacBuiltinsAddresses, MyIpAddressIsDottedWithoutPrefix)
{
    PacScriptEngine engine;
    const std::string address = Call(engine, L"myIpAddress", {"ignored"});
    const std::vector<Network::NetAddress> own = Network::Utils::GetLocalAddresses(Network::NetAddress::IPv4);
    // A machine without a local IPv4 address is a valid case: the function then answers with an
    // empty text.
    if (own.empty()) {
        EXPECT_EQ(address, "");
        return;
    }
    Network::NetAddress first = own.front();
    // With the port at 0 the text is expected to be the bare address, which the search for a colon
    // below confirms.
    first.SetPort(0);
    EXPECT_EQ(address, first.ToString());
    EXPECT_EQ(address.find(':'), std::string::npos);
}

// A failed look-up gives a null value that counts as false, although its text "null" is not empty;
// isResolvable has to report the same outcome as "0".
TEST(PacBuiltinsAddresses, IsResolvableFollowsDnsResolve)
{
    PacScriptEngine engine;
    const PacValue unresolved = engine.Call(L"dnsResolve", Args({""}));
    EXPECT_EQ(unresolved.GetKind(), PacValue::Null);
    EXPECT_FALSE(unresolved.IsTrue());
    EXPECT_EQ(Call(engine, L"isResolvable", {""}), "0");
    EXPECT_EQ(Call(engine, L"isResolvable", {"127.0.0.1"}), "1");
    EXPECT_EQ(Call(engine, L"dnsResolve", {"127.0.0.1"}), "127.0.0.1");
}

// Each look-up runs on a thread of its own that deletes itself when done;
// one script with many of them must leave nothing behind that is still used.
TEST(PacBuiltinsAddresses, ScriptWithManyLookUpsRunsClean)
{
    // Builds a script with 64 look-ups in a row. Each returns early if its own look-up fails, so a
    // result such as "PROXY missed17:1" names the one that went wrong, and "DIRECT" means that all
    // 64 succeeded.
    std::wstring script = L"function FindProxyForURL(url, host) {\n";
    for (int i = 0; i < 64; ++i)
        script += L"  if (isResolvable(host) == \"0\") return \"PROXY missed" + std::to_wstring(i) + L":1\";\n";
    script += L"  return \"DIRECT\";\n}\n";
    // Five rounds make 320 look-ups. Each round destroys its engine right after the last of them,
    // when a look-up thread may still be finishing.
    for (int round = 0; round < 5; ++round) {
        PacScriptEngine engine;
        EXPECT_EQ(N(engine.Evaluate(script, L"http://localhost/", L"localhost")), "DIRECT");
    }
}

// The clock of the date and time windows; each case sets the moment as
// local time (or UTC) from its fields.
class PacClock : public ::testing::Test
{
protected:
    // Saves the time zone of the process and sets a fixed one, so the results do not depend on the
    // machine.
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        // An unset variable and an empty one are different states, so a flag records which it was.
        // The value is copied because setenv may invalidate the pointer that getenv returned.
        hadTz_ = tz != nullptr;
        if (tz)
            oldTz_ = tz;
        // A zone two hours ahead of UTC all year, so local and UTC differ.
        setenv("TZ", "XXX-2", 1);
        // Makes the C library take over the changed variable. In the POSIX notation above the sign
        // is reversed: -2 lies east of UTC.
        tzset();
    }
    // Restores the zone even after a failed check, because the environment is shared with the
    // other tests in this process.
    void TearDown() override
    {
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Freezes the engine's clock at the given local time. Month and day count from 1 here, while
    // std::tm counts months from 0 and years from 1900.
    void SetLocal(int year, int month, int day, int hour, int minute, int second = 0)
    {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        // A negative value lets mktime work out itself whether daylight saving time applies.
        t.tm_isdst = -1;
        // mktime reads the fields in the zone set by SetUp: 3 June 2024 01:00 becomes 2 June 23:00
        // UTC.
        const int64_t when = static_cast<int64_t>(std::mktime(&t));
        // The lambda holds a copy of the moment, since the engine calls it after this method has
        // returned.
        engine_.SetClock([when] { return when; });
    }

    // Calls a window function against the frozen clock; a bad argument still throws, which is what
    // FailureOf is for.
    bool Is(const wchar_t* function, std::initializer_list<const char*> texts)
    {
        return engine_.Call(function, Args(texts)).IsTrue();
    }

    PacScriptEngine engine_;
    bool hadTz_ = false;
    std::string oldTz_;
};

// A range includes both of its end days and may run over the end of the week; a single name stands
// for that day alone.
TEST_F(PacClock, WeekdayRange)
{
    SetLocal(2024, 6, 1, 12, 0); // a Saturday
    // FRI to MON wraps, so it covers Saturday but not the Wednesday below.
    EXPECT_TRUE(Is(L"weekdayRange", {"FRI", "MON"}));
    EXPECT_FALSE(Is(L"weekdayRange", {"MON"}));
    EXPECT_TRUE(Is(L"weekdayRange", {"SAT"}));
    SetLocal(2024, 6, 5, 12, 0); // a Wednesday
    EXPECT_FALSE(Is(L"weekdayRange", {"FRI", "MON"}));
    EXPECT_TRUE(Is(L"weekdayRange", {"MON", "FRI"}));
    SetLocal(2024, 6, 3, 12, 0); // a Monday
    EXPECT_TRUE(Is(L"weekdayRange", {"MON"}));
    // Day names are matched with case, and the message tells which of the two arguments was
    // refused.
    EXPECT_EQ(FailureOf(engine_, L"weekdayRange", {"mon"}), "wd1 has invalid value of mon");
    EXPECT_EQ(FailureOf(engine_, L"weekdayRange", {"MON", "Fri"}), "wd2 has invalid value of Fri");
    EXPECT_EQ(FailureOf(engine_, L"weekdayRange", {}), "Too few arguments to weekdayRange method");
    // Monday 01:00 local is still Sunday in UTC.
    SetLocal(2024, 6, 3, 1, 0);
    EXPECT_TRUE(Is(L"weekdayRange", {"MON"}));
    // A closing "GMT" switches the same moment to UTC, where it is Sunday 23:00.
    EXPECT_TRUE(Is(L"weekdayRange", {"SUN", "SUN", "GMT"}));
}

// The form of an argument decides what it means: a name is a month, a small number a day, a
// four-digit number a year. Months and days may wrap, years may not.
TEST_F(PacClock, DateRange)
{
    SetLocal(2024, 1, 15, 12, 0);
    EXPECT_TRUE(Is(L"dateRange", {"JAN"}));
    EXPECT_TRUE(Is(L"dateRange", {"DEC", "JAN"}));
    EXPECT_TRUE(Is(L"dateRange", {"15"}));
    EXPECT_TRUE(Is(L"dateRange", {"2024"}));
    EXPECT_TRUE(Is(L"dateRange", {"2020", "2025"}));
    // Years do not repeat, so a reversed range is empty instead of wrapping.
    EXPECT_FALSE(Is(L"dateRange", {"2025", "2020"}));
    // Covers the 28th to the month's end and the 1st to the 14th, so the 15th falls just outside;
    // with 15 as its end the next range includes it.
    EXPECT_FALSE(Is(L"dateRange", {"28", "14"})); // wraps over the month's end
    EXPECT_TRUE(Is(L"dateRange", {"28", "15"}));
    SetLocal(2024, 12, 31, 12, 0);
    EXPECT_TRUE(Is(L"dateRange", {"DEC", "JAN"}));
    // Day and month together wrap over the new year: 31 December lies inside, and 10 June further
    // down does not.
    EXPECT_TRUE(Is(L"dateRange", {"1", "DEC", "15", "JAN"}));
    SetLocal(2024, 6, 10, 12, 0);
    EXPECT_FALSE(Is(L"dateRange", {"DEC", "JAN"}));
    EXPECT_FALSE(Is(L"dateRange", {"1", "DEC", "15", "JAN"}));
    EXPECT_TRUE(Is(L"dateRange", {"1", "JUN", "15", "JUN"}));
    EXPECT_TRUE(Is(L"dateRange", {"MAY", "2024", "JUL", "2024"}));
    EXPECT_FALSE(Is(L"dateRange", {"JUL", "2024", "AUG", "2025"}));
    // With equal ends the range is that one day, as both ends belong to it.
    EXPECT_TRUE(Is(L"dateRange", {"10", "JUN", "2024", "10", "JUN", "2024"}));
    EXPECT_FALSE(Is(L"dateRange", {"11", "JUN", "2024", "1", "JAN", "2025"}));
    // Three arguments fit none of the forms, unless the last one is "GMT".
    EXPECT_EQ(FailureOf(engine_, L"dateRange", {"1", "2", "3"}), "Incorrect arguments to dateRange method");
    EXPECT_EQ(FailureOf(engine_, L"dateRange", {"Jan"}), "Invalid month value: Jan");
    EXPECT_EQ(FailureOf(engine_, L"dateRange", {"0"}), "Invalid day value: 0");
    EXPECT_EQ(FailureOf(engine_, L"dateRange", {"2024", "999"}), "Invalid year value: 999");
    // 1 January 01:00 local is still the last day of the year in UTC.
    SetLocal(2025, 1, 1, 1, 0);
    EXPECT_TRUE(Is(L"dateRange", {"JAN"}));
    // The moment is 31 December 2024 23:00 in UTC, so month and year both differ from the local
    // ones.
    EXPECT_TRUE(Is(L"dateRange", {"DEC", "GMT"}));
    EXPECT_TRUE(Is(L"dateRange", {"2024", "GMT"}));
}

// Takes hours, hours with minutes, or hours with minutes and seconds, and a range whose end is
// before its start runs over midnight.
TEST_F(PacClock, TimeRange)
{
    SetLocal(2024, 3, 4, 23, 0);
    // 22 to 6 holds at 23:00 and at 5:00, but not at noon.
    EXPECT_TRUE(Is(L"timeRange", {"22", "6"}));
    SetLocal(2024, 3, 4, 5, 0);
    EXPECT_TRUE(Is(L"timeRange", {"22", "6"}));
    EXPECT_TRUE(Is(L"timeRange", {"5"}));
    SetLocal(2024, 3, 4, 12, 0);
    EXPECT_FALSE(Is(L"timeRange", {"22", "6"}));
    SetLocal(2024, 3, 4, 12, 15);
    EXPECT_TRUE(Is(L"timeRange", {"8", "30", "17", "0"}));
    SetLocal(2024, 3, 4, 8, 29);
    EXPECT_FALSE(Is(L"timeRange", {"8", "30", "17", "0"}));
    // This range leaves out only the time between 8:28 and 8:45, and 8:29 is in that gap. Moving
    // the end to 8:29 brings it in, so the end minute counts as inside.
    EXPECT_FALSE(Is(L"timeRange", {"8", "45", "8", "28"})); // wraps over midnight
    EXPECT_TRUE(Is(L"timeRange", {"8", "45", "8", "29"}));
    SetLocal(2024, 3, 4, 8, 29, 45);
    // At 8:29:45 the seconds decide: an end at second 59 includes the moment, an end at second 40
    // does not.
    EXPECT_TRUE(Is(L"timeRange", {"8", "29", "30", "8", "29", "59"}));
    EXPECT_FALSE(Is(L"timeRange", {"8", "29", "30", "8", "29", "40"}));
    // The empty text means that no exception was thrown: 45 and 59 are valid minutes, while 60 in
    // the next check is not.
    EXPECT_EQ(FailureOf(engine_, L"timeRange", {"8", "45", "9", "59"}), "");
    EXPECT_EQ(FailureOf(engine_, L"timeRange", {"8", "60", "9", "0"}), "Invalid minute or second value: 60");
    EXPECT_EQ(FailureOf(engine_, L"timeRange", {"25"}), "Invalid hour value: 25");
    EXPECT_EQ(FailureOf(engine_, L"timeRange", {"1", "2", "3", "4", "5"}), "Incorrect arguments to timeRange method");
    EXPECT_EQ(FailureOf(engine_, L"timeRange", {}), "Incorrect arguments to timeRange method");
    // 08:29 local is 06:29 UTC.
    EXPECT_TRUE(Is(L"timeRange", {"6", "GMT"}));
    // The local hour 8 must not match once "GMT" is given.
    EXPECT_FALSE(Is(L"timeRange", {"8", "GMT"}));
}

// Window functions called from inside a script have to use the injected clock too, not the system
// time.
TEST_F(PacClock, ScriptsReadTheSameClock)
{
    SetLocal(2024, 6, 1, 23, 30); // Saturday night
    // At Saturday 23:30 only the weekday test holds, as 0 to 6 has not begun. On Tuesday at noon
    // both fail and the script falls through to the proxy.
    const std::wstring script = L"function FindProxyForURL(url, host) {\n"
                                L"  if (weekdayRange(\"SAT\", \"SUN\") || timeRange(\"0\", \"6\")) return \"DIRECT\";\n"
                                L"  return \"PROXY office:8080\";\n}";
    EXPECT_EQ(engine_.Evaluate(script, L"http://a/", L"a"), L"DIRECT");
    // The same engine is used again, so this also shows that a new clock takes effect for a script
    // that has already run.
    SetLocal(2024, 6, 4, 12, 0);
    EXPECT_EQ(engine_.Evaluate(script, L"http://a/", L"a"), L"PROXY office:8080");
}

} // namespace
