#include "Elements/TStringId.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

#include <cstdio>

template <int N>
void TStringIdBase<N>::Set(const char* text)
{
    if (!text) {
        id_[0] = '\0';
        return;
    }
    const size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(N))
        throw KVException(0, "Too long string ID");
    bool nullId = true;
    for (const char* p = text; *p; ++p)
        if (*p != '0' && *p != '-' && *p != '{' && *p != '}') {
            nullId = false;
            break;
        }
    if (nullId) {
        id_[0] = '\0';
        return;
    }
    std::memcpy(id_, text, length + 1);
}

template <int N>
void TStringIdBase<N>::Set(int value)
{
    if (value == 0) {
        id_[0] = '\0';
        return;
    }
    std::snprintf(id_, N, "%d", value);
}

template <int N>
TStringIdBase<N>::operator int() const
{
    return static_cast<int>(CUtils::ToLongLong(id_, 10, 0));
}

template class TStringIdBase<40>;
template class TStringIdBase<80>;

namespace {

template <int N>
void ReadValue(const Json::Value& value, TStringIdBase<N>& id)
{
    if (value.isNumeric() && !value.isBool()) {
        id.Set(value.asInt());
        return;
    }
    // Read into a copy first so a refused text leaves the id untouched.
    const std::string text = value.asString();
    id.Set(text.c_str());
}

} // namespace

void ReadStringIdValue(const Json::Value& value, TStringIdBase<40>& id) { ReadValue(value, id); }
void ReadStringIdValue(const Json::Value& value, TStringIdBase<80>& id) { ReadValue(value, id); }

void ReadStringIdMember(const Json::Value& in, const char* key, TStringIdBase<40>& id)
{
    if (in.isMember(key))
        ReadValue(in[key], id);
}

void ReadStringIdMember(const Json::Value& in, const char* key, TStringIdBase<80>& id)
{
    if (in.isMember(key))
        ReadValue(in[key], id);
}
