#pragma once

#include "Foundation/KorvelExport.h"

#include <json/value.h>

#include <cstring>

// A fixed-capacity id held inside the object (no heap): UTF-8 bytes, at most
// N-1 of them, nul-terminated. Empty means "not set". Plain data: element
// records are copied whole across the flat C interface.
template <int N>
class KORVEL_API TStringIdBase
{
public:
    static constexpr int kCapacity = N;

    TStringIdBase() { id_[0] = '\0'; }

    // Throws KVException "Too long string ID" for N or more bytes and leaves
    // the id as it was. A text made only of '0', '-', '{' and '}' (a null
    // GUID in any spelling, "0", "") clears the id. Null clears it too.
    void Set(const char* text);
    // 0 clears the id; any other value is stored as its decimal text.
    void Set(int value);

    void Clear() { id_[0] = '\0'; }
    bool IsEmpty() const { return id_[0] == '\0'; }
    int Length() const { return static_cast<int>(std::strlen(id_)); }
    const char* c_str() const { return id_; }

    operator Json::Value() const { return Json::Value(id_); }
    explicit operator bool() const { return !IsEmpty(); }
    // The leading decimal number, 0 when there is none.
    operator int() const;
    operator const char*() const { return id_; }

    bool operator==(const TStringIdBase& other) const { return std::strcmp(id_, other.id_) == 0; }
    bool operator!=(const TStringIdBase& other) const { return !(*this == other); }
    bool operator==(const char* text) const { return std::strcmp(id_, text ? text : "") == 0; }
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator<(const TStringIdBase& other) const { return std::strcmp(id_, other.id_) < 0; }

protected:
    char id_[N];
};

extern template class KORVEL_API TStringIdBase<40>;
extern template class KORVEL_API TStringIdBase<80>;

// Ids of elements and attributes: at most 39 bytes.
class KORVEL_API TStringId : public TStringIdBase<40>
{
public:
    TStringId() = default;
    TStringId(const char* text) { Set(text); }
    TStringId(int value) { Set(value); }
    TStringId& operator=(const char* text)
    {
        Set(text);
        return *this;
    }
    TStringId& operator=(int value)
    {
        Set(value);
        return *this;
    }
};

// Longer ids (type names, parameter names): at most 79 bytes.
class KORVEL_API TLongStringId : public TStringIdBase<80>
{
public:
    TLongStringId() = default;
    TLongStringId(const char* text) { Set(text); }
    TLongStringId(int value) { Set(value); }
    TLongStringId& operator=(const char* text)
    {
        Set(text);
        return *this;
    }
    TLongStringId& operator=(int value)
    {
        Set(value);
        return *this;
    }
};

// The string-id member rule of the section readers: an absent key changes
// nothing; a number is taken as a 32-bit integer (a real is truncated); null
// clears; other values are taken as text (true gives "true"). Arrays and
// objects raise the JSON library's error. Too long texts throw as Set does.
KORVEL_API void ReadStringIdMember(const Json::Value& in, const char* key, TStringIdBase<40>& id);
KORVEL_API void ReadStringIdMember(const Json::Value& in, const char* key, TStringIdBase<80>& id);
// The value itself by the same rule (for values that are not members).
KORVEL_API void ReadStringIdValue(const Json::Value& value, TStringIdBase<40>& id);
KORVEL_API void ReadStringIdValue(const Json::Value& value, TStringIdBase<80>& id);
