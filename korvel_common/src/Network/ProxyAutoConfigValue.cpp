#include "Network/ProxyAutoConfigValue.h"

#include <limits>

namespace {

// The leading decimal integer of the text; false when there is none or it
// does not fit 64 bits.
bool LeadingInteger(const std::wstring& text, int64_t& out)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9')
        return false;
    // Accumulate as a negative number so that the minimum fits too.
    int64_t value = 0;
    const int64_t limit = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const int digit = text[i] - L'0';
        if (value < (limit + digit) / 10)
            return false;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == limit)
            return false;
        value = -value;
    }
    out = value;
    return true;
}

} // namespace

PacValue PacValue::FromBool(bool value)
{
    PacValue result(value ? L"1" : L"0");
    result.kind_ = Boolean;
    return result;
}

PacValue PacValue::FromNumber(int64_t value)
{
    PacValue result(std::to_wstring(value));
    result.kind_ = Number;
    return result;
}

PacValue PacValue::MakeNull()
{
    PacValue result(L"null");
    result.kind_ = Null;
    return result;
}

bool PacValue::IsTrue() const
{
    switch (kind_) {
    case Null: return false;
    case Boolean: return text_ == L"1";
    case Number: return !text_.empty() && text_ != L"0" && text_ != L"-0" && text_ != L"NaN";
    case Text: break;
    }
    return !text_.empty();
}

bool PacValue::IsInteger() const
{
    int64_t value = 0;
    return LeadingInteger(text_, value);
}

int PacValue::ToInt(int def) const
{
    int64_t value = 0;
    if (!LeadingInteger(text_, value))
        return def;
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

std::wstring PacValue::ToScriptText() const
{
    if (kind_ == Boolean)
        return text_ == L"1" ? L"true" : L"false";
    return text_;
}
