// The functions that proxy auto-config scripts call, and the two operators
// "+" and "==" that are looked up in the same table.
#include "Network/ProxyAutoConfigEngine.h"

#include "Foundation/KVException.h"
#include "Network/NetAddress.h"
#include "Network/ProxyAutoConfigDateTime.h"
#include "Network/ProxyAutoConfigDns.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

using Arguments = std::vector<PacValue>;

// The number a text stands for in the script's language; NaN when none.
double ToNumber(const PacValue& value)
{
    if (value.GetKind() != PacValue::Text)
        return static_cast<double>(value.ToInt(0));
    const std::wstring& text = value.GetText();
    size_t begin = 0;
    size_t end = text.size();
    auto blank = [](wchar_t c) {
        return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f' || c == 0xA0 ||
               c == 0xFEFF || c == 0x2028 || c == 0x2029;
    };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    if (begin == end)
        return 0;
    std::string ascii;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] > 0x7F)
            return std::numeric_limits<double>::quiet_NaN();
        ascii += static_cast<char>(text[i]);
    }
    if (ascii.size() > 2 && ascii[0] == '0' && (ascii[1] == 'x' || ascii[1] == 'X')) {
        double result = 0;
        for (size_t i = 2; i < ascii.size(); ++i) {
            const char c = ascii[i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return std::numeric_limits<double>::quiet_NaN();
            result = result * 16 + digit;
        }
        return result;
    }
    bool negative = false;
    std::string body = ascii;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.erase(0, 1);
    }
    if (body == "Infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    // Only the plain decimal form; from_chars does not read "inf" or "nan" then.
    for (const char c : body)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return std::numeric_limits<double>::quiet_NaN();
    double result = 0;
    const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), result);
    if (ec != std::errc() || ptr != body.data() + body.size())
        return std::numeric_limits<double>::quiet_NaN();
    return negative ? -result : result;
}

PacValue Add(const Arguments& args)
{
    if (args.size() != 2)
        throw KVException("Incorrect arguments to concat (add) method");
    // Numbers and booleans add up; as soon as a text takes part, the two join.
    if (args[0].GetKind() != PacValue::Text && args[1].GetKind() != PacValue::Text)
        return PacValue::FromNumber(static_cast<int64_t>(args[0].ToInt(0)) + args[1].ToInt(0));
    return PacValue(args[0].ToScriptText() + args[1].ToScriptText());
}

PacValue Equals(const Arguments& args)
{
    if (args.size() != 2)
        throw KVException("Incorrect arguments to equals method");
    const PacValue& a = args[0];
    const PacValue& b = args[1];
    if (a.GetKind() == b.GetKind())
        return PacValue::FromBool(a.GetText() == b.GetText());
    // Null equals only null: not "", not "null", not 0.
    if (a.GetKind() == PacValue::Null || b.GetKind() == PacValue::Null)
        return PacValue::FromBool(false);
    // Mixed kinds compare as numbers (NaN equals nothing).
    return PacValue::FromBool(ToNumber(a) == ToNumber(b));
}

// A position as the script's language reads it: whole part, NaN as 0,
// kept within 0..length.
size_t Position(const PacValue& value, size_t length)
{
    const double number = ToNumber(value);
    if (std::isnan(number) || number <= 0)
        return 0;
    if (number >= static_cast<double>(length))
        return length;
    return static_cast<size_t>(number);
}

PacValue Substring(const Arguments& args)
{
    if (args.size() < 2)
        throw KVException("Too few arguments to substring method");
    if (args[0].GetKind() == PacValue::Null)
        throw KVException("Cannot call substring of null");
    const std::wstring& text = args[0].GetText();
    size_t start = Position(args[1], text.size());
    size_t end = args.size() > 2 ? Position(args[2], text.size()) : text.size();
    if (start > end)
        std::swap(start, end);
    return PacValue(text.substr(start, end - start));
}

PacValue IsPlainHostName(const Arguments& args)
{
    if (args.empty())
        throw KVException("Missing host argument");
    const std::wstring& host = args[0].GetText();
    return PacValue::FromBool(!host.empty() && host.find(L'.') == std::wstring::npos);
}

PacValue DnsDomainIs(const Arguments& args)
{
    if (args.size() < 2)
        throw KVException("Missing host and domain argument");
    const std::wstring& host = args[0].GetText();
    const std::wstring& domain = args[1].GetText();
    return PacValue::FromBool(host.size() >= domain.size() &&
                              host.compare(host.size() - domain.size(), domain.size(), domain) == 0);
}

PacValue LocalHostOrDomainIs(const Arguments& args)
{
    if (args.size() < 2)
        throw KVException("Missing host and domain argument");
    const std::wstring& host = args[0].GetText();
    const std::wstring& full = args[1].GetText();
    // The host itself, or its first labels followed by the rest of the name:
    // "www" matches "www.example.com" but not "wwwx.example.com".
    if (host == full)
        return PacValue::FromBool(true);
    const std::wstring prefix = host + L".";
    return PacValue::FromBool(full.size() > prefix.size() && full.compare(0, prefix.size(), prefix) == 0);
}

PacValue DnsDomainLevels(const Arguments& args)
{
    if (args.empty())
        throw KVException("Missing host argument");
    int64_t dots = 0;
    for (const wchar_t c : args[0].GetText())
        dots += c == L'.';
    return PacValue::FromNumber(dots);
}

// "*" stands for any run of characters, "?" for one character; everything
// else for itself. Linear backtracking over the last star only.
bool ShellMatch(const std::wstring& text, const std::wstring& pattern)
{
    size_t t = 0;
    size_t p = 0;
    size_t starPattern = std::wstring::npos;
    size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starPattern = ++p;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (starPattern != std::wstring::npos) {
            p = starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

PacValue ShExpMatch(const Arguments& args)
{
    if (args.size() != 2)
        throw KVException("Incorrect arguments to shExpMatch method");
    return PacValue::FromBool(ShellMatch(args[0].GetText(), args[1].GetText()));
}

PacValue MyIpAddress(const Arguments&)
{
    const std::vector<Network::NetAddress> addresses = Network::Utils::GetLocalAddresses(Network::NetAddress::IPv4);
    if (addresses.empty())
        return PacValue();
    PacDns::IPv4 bytes;
    std::copy(addresses.front().GetBytes(), addresses.front().GetBytes() + 4, bytes.begin());
    return PacValue(PacDns::ToDotted(bytes));
}

} // namespace

void PacScriptEngine::RegisterBuiltins()
{
    functions_[L"+"] = &Add;
    functions_[L"=="] = &Equals;
    functions_[L"substring"] = &Substring;
    functions_[L"isPlainHostName"] = &IsPlainHostName;
    functions_[L"dnsDomainIs"] = &DnsDomainIs;
    functions_[L"localHostOrDomainIs"] = &LocalHostOrDomainIs;
    functions_[L"dnsDomainLevels"] = &DnsDomainLevels;
    functions_[L"shExpMatch"] = &ShExpMatch;
    functions_[L"myIpAddress"] = &MyIpAddress;

    functions_[L"dnsResolve"] = [this](const Arguments& args) {
        if (args.empty())
            throw KVException("Missing host argument");
        const std::vector<PacDns::IPv4> addresses = PacDns::ResolveIPv4(args[0].GetText(), lookupTimeoutMs_);
        // Null, as the script's language has it: it differs from "" in "==" and in "+".
        return addresses.empty() ? PacValue::MakeNull() : PacValue(PacDns::ToDotted(addresses.front()));
    };
    functions_[L"isResolvable"] = [this](const Arguments& args) {
        return PacValue::FromBool(Call(L"dnsResolve", args).IsTrue());
    };
    functions_[L"isInNet"] = [this](const Arguments& args) {
        if (args.size() != 3)
            throw KVException("Incorrect arguments to isInNet method");
        // A host that did not resolve is in no network.
        if (args[0].GetKind() == PacValue::Null)
            return PacValue::FromBool(false);
        if (PacDns::IsIPv6Literal(args[0].GetText()))
            throw KVException("Only IPv4 supported");
        // A pattern or mask that is not an address is looked up like the host.
        auto single = [this](const PacValue& value, PacDns::IPv4& out) {
            if (PacDns::ParseDotted(value.GetText(), out))
                return true;
            const std::vector<PacDns::IPv4> found = PacDns::ResolveIPv4(value.GetText(), lookupTimeoutMs_);
            if (found.empty())
                return false;
            out = found.front();
            return true;
        };
        PacDns::IPv4 pattern;
        PacDns::IPv4 mask;
        if (!single(args[1], pattern) || !single(args[2], mask))
            return PacValue::FromBool(false);
        // Any address of the host inside the network will do; none at all is outside.
        for (const PacDns::IPv4& address : PacDns::ResolveIPv4(args[0].GetText(), lookupTimeoutMs_)) {
            bool inside = true;
            for (int i = 0; i < 4; ++i)
                inside = inside && (address[i] & mask[i]) == (pattern[i] & mask[i]);
            if (inside)
                return PacValue::FromBool(true);
        }
        return PacValue::FromBool(false);
    };
    functions_[L"weekdayRange"] = [this](const Arguments& args) { return PacDateTime::WeekdayRange(args, Now()); };
    functions_[L"dateRange"] = [this](const Arguments& args) { return PacDateTime::DateRange(args, Now()); };
    functions_[L"timeRange"] = [this](const Arguments& args) { return PacDateTime::TimeRange(args, Now()); };
}
