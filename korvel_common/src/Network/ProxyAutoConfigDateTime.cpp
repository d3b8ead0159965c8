#include "Network/ProxyAutoConfigDateTime.h"

#include "Foundation/KVException.h"

#include <ctime>
#include <string>

namespace PacDateTime {
namespace {

const wchar_t* const kWeekdays[] = {L"SUN", L"MON", L"TUE", L"WED", L"THU", L"FRI", L"SAT"};
const wchar_t* const kMonths[] = {L"JAN", L"FEB", L"MAR", L"APR", L"MAY", L"JUN",
                                  L"JUL", L"AUG", L"SEP", L"OCT", L"NOV", L"DEC"};

std::tm BreakDown(int64_t now, bool gmt)
{
    const std::time_t seconds = static_cast<std::time_t>(now);
    std::tm parts{};
    if (gmt)
        gmtime_r(&seconds, &parts);
    else
        localtime_r(&seconds, &parts);
    return parts;
}

[[noreturn]] void Invalid(const wchar_t* message, const PacValue& value)
{
    throw KVException(std::wstring(message) + value.GetText());
}

int Weekday(const PacValue& value)
{
    for (int i = 0; i < 7; ++i)
        if (value.GetText() == kWeekdays[i])
            return i;
    return -1;
}

int Month(const PacValue& value)
{
    for (int i = 0; i < 12; ++i)
        if (value.GetText() == kMonths[i])
            return i;
    Invalid(L"Invalid month value: ", value);
}

int Ranged(const PacValue& value, int low, int high, const wchar_t* message)
{
    const int number = value.IsInteger() ? value.ToInt(-1) : -1;
    if (!value.IsInteger() || number < low || number > high)
        Invalid(message, value);
    return number;
}

int Day(const PacValue& value) { return Ranged(value, 1, 31, L"Invalid day value: "); }
int Hour(const PacValue& value) { return Ranged(value, 0, 24, L"Invalid hour value: "); }
int MinuteOrSecond(const PacValue& value) { return Ranged(value, 0, 59, L"Invalid minute or second value: "); }
int Year(const PacValue& value)
{
    const int number = value.IsInteger() ? value.ToInt(-1) : -1;
    if (!value.IsInteger() || number < 1000)
        Invalid(L"Invalid year value: ", value);
    return number;
}

// From first to last inclusive; a first value after the last wraps around.
bool InCircularRange(int current, int first, int last)
{
    if (first <= last)
        return first <= current && current <= last;
    return current >= first || current <= last;
}

// The values without a final "GMT", which selects UTC.
std::vector<PacValue> Values(const std::vector<PacValue>& arguments, bool& gmt)
{
    gmt = !arguments.empty() && arguments.back().GetText() == L"GMT";
    std::vector<PacValue> values(arguments.begin(), arguments.end() - (gmt ? 1 : 0));
    return values;
}

void CheckCount(size_t count, const char* function)
{
    if (count != 1 && count != 2 && count != 4 && count != 6)
        throw KVException(std::string("Incorrect arguments to ") + function + " method");
}

// Lexicographic comparison of equal-length tuples.
template <size_t N>
int Compare(const int (&a)[N], const int (&b)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// From start to end inclusive when start comes strictly first, else the
// window wraps over its period's end.
template <size_t N>
bool InWindow(const int (&current)[N], const int (&start)[N], const int (&end)[N])
{
    if (Compare(start, end) < 0)
        return Compare(start, current) <= 0 && Compare(current, end) <= 0;
    return Compare(current, start) >= 0 || Compare(current, end) <= 0;
}

} // namespace

PacValue WeekdayRange(const std::vector<PacValue>& arguments, int64_t now)
{
    if (arguments.empty())
        throw KVException("Too few arguments to weekdayRange method");
    const bool gmt = arguments.size() >= 3 && arguments[2].GetText() == L"GMT";
    const int first = Weekday(arguments[0]);
    if (first < 0)
        Invalid(L"wd1 has invalid value of ", arguments[0]);
    const int today = BreakDown(now, gmt).tm_wday;
    if (arguments.size() < 2 || !arguments[1].IsTrue())
        return PacValue::FromBool(today == first);
    const int last = Weekday(arguments[1]);
    if (last < 0)
        Invalid(L"wd2 has invalid value of ", arguments[1]);
    return PacValue::FromBool(InCircularRange(today, first, last));
}

PacValue DateRange(const std::vector<PacValue>& arguments, int64_t now)
{
    bool gmt = false;
    const std::vector<PacValue> v = Values(arguments, gmt);
    CheckCount(v.size(), "dateRange");
    const std::tm t = BreakDown(now, gmt);
    const int year = t.tm_year + 1900;
    const int month = t.tm_mon;
    const int day = t.tm_mday;

    if (v.size() <= 2) {
        // The first value tells the kind of both.
        enum
        {
            kDay,
            kYear,
            kMonth
        } kind = kMonth;
        if (v[0].IsInteger())
            kind = v[0].ToInt(-1) < 32 ? kDay : kYear;
        auto read = [&](const PacValue& value) {
            return kind == kDay ? Day(value) : kind == kYear ? Year(value) : Month(value);
        };
        const int current = kind == kDay ? day : kind == kYear ? year : month;
        const int first = read(v[0]);
        if (v.size() == 1)
            return PacValue::FromBool(current == first);
        const int last = read(v[1]);
        if (kind == kYear)
            return PacValue::FromBool(first <= current && current <= last);
        return PacValue::FromBool(InCircularRange(current, first, last));
    }
    if (v.size() == 4) {
        if (v[0].IsInteger()) {
            const int start[2] = {Month(v[1]), Day(v[0])};
            const int end[2] = {Month(v[3]), Day(v[2])};
            const int current[2] = {month, day};
            return PacValue::FromBool(InWindow(current, start, end));
        }
        const int start[2] = {Year(v[1]), Month(v[0])};
        const int end[2] = {Year(v[3]), Month(v[2])};
        const int current[2] = {year, month};
        return PacValue::FromBool(Compare(start, current) <= 0 && Compare(current, end) <= 0);
    }
    const int start[3] = {Year(v[2]), Month(v[1]), Day(v[0])};
    const int end[3] = {Year(v[5]), Month(v[4]), Day(v[3])};
    const int current[3] = {year, month, day};
    return PacValue::FromBool(Compare(start, current) <= 0 && Compare(current, end) <= 0);
}

PacValue TimeRange(const std::vector<PacValue>& arguments, int64_t now)
{
    bool gmt = false;
    const std::vector<PacValue> v = Values(arguments, gmt);
    CheckCount(v.size(), "timeRange");
    const std::tm t = BreakDown(now, gmt);

    if (v.size() == 1)
        return PacValue::FromBool(t.tm_hour == Hour(v[0]));
    if (v.size() == 2)
        return PacValue::FromBool(InCircularRange(t.tm_hour, Hour(v[0]), Hour(v[1])));
    if (v.size() == 4) {
        const int start[2] = {Hour(v[0]), MinuteOrSecond(v[1])};
        const int end[2] = {Hour(v[2]), MinuteOrSecond(v[3])};
        const int current[2] = {t.tm_hour, t.tm_min};
        return PacValue::FromBool(InWindow(current, start, end));
    }
    const int start[3] = {Hour(v[0]), MinuteOrSecond(v[1]), MinuteOrSecond(v[2])};
    const int end[3] = {Hour(v[3]), MinuteOrSecond(v[4]), MinuteOrSecond(v[5])};
    const int current[3] = {t.tm_hour, t.tm_min, t.tm_sec > 59 ? 59 : t.tm_sec};
    return PacValue::FromBool(InWindow(current, start, end));
}

} // namespace PacDateTime
