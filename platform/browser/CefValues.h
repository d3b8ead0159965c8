/*
 * Holds typed values under text keys, so that structured data can travel as one object. Each key
 * maps to a slot that carries a type tag and room for every kind of value. Setters go through one
 * helper that empties the slot and tags it anew, and typed getters go through another that checks
 * the tag first. A getter therefore never converts or fails: a missing key or another type reads
 * as the default. Nested containers are held by reference, so a tree is built by storing one
 * dictionary in another.
 */
#pragma once

#include "browser/CefBase.h"
#include "browser/CefProcessMessage.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// Dictionaries of typed values inside process messages: booleans, integers,
// doubles, texts, bytes and nested containers.
using CefValueType = cef_value_type_t;
using CefProcessId = cef_process_id_t;

// Declared ahead because a slot points to a dictionary while a dictionary holds slots by value.
class CefDictionaryValue;

namespace cefstand {
// Only the field that matches the type carries the value; the others keep their defaults.
struct ValueSlot
{
    CefValueType type = VTYPE_NULL;
    bool flag = false;
    int integer = 0;
    double number = 0;
    CefString text;
    std::string bytes;
    CefRefPtr<CefDictionaryValue> dictionary;
    CefRefPtr<CefListValue> list;
};
} // namespace cefstand

class CefDictionaryValue : public CefBaseRefCounted
{
public:
    using KeyList = std::vector<CefString>;
    static CefRefPtr<CefDictionaryValue> Create() { return new CefDictionaryValue(); }
    size_t GetSize() const { return slots_.size(); }
    bool HasKey(const CefString& key) const { return slots_.count(key) != 0; }
    bool GetKeys(KeyList& keys) const
    {
        // Whatever the caller's list held before is dropped, so an empty dictionary gives an empty
        // list.
        keys.clear();
        keys.reserve(slots_.size());
        for (const auto& entry : slots_)
            keys.push_back(entry.first);
        return true;
    }
    bool Remove(const CefString& key) { return slots_.erase(key) != 0; }
    CefValueType GetType(const CefString& key) const
    {
        auto it = slots_.find(key);
        // A missing key gives VTYPE_INVALID, while a key stored by SetNull gives VTYPE_NULL.
        return it == slots_.end() ? VTYPE_INVALID : it->second.type;
    }
    bool GetBool(const CefString& key) const { return At(key, VTYPE_BOOL).flag; }
    int GetInt(const CefString& key) const { return At(key, VTYPE_INT).integer; }
    double GetDouble(const CefString& key) const { return At(key, VTYPE_DOUBLE).number; }
    CefString GetString(const CefString& key) const { return At(key, VTYPE_STRING).text; }
    std::string GetBinary(const CefString& key) const { return At(key, VTYPE_BINARY).bytes; }
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) const
    {
        return At(key, VTYPE_DICTIONARY).dictionary;
    }
    CefRefPtr<CefListValue> GetList(const CefString& key) const { return At(key, VTYPE_LIST).list; }

    bool SetNull(const CefString& key) { return Slot(key, VTYPE_NULL), true; }
    // The assignment binds tighter than the comma, so the value is stored first and the result is
    // true even when that value is false.
    bool SetBool(const CefString& key, bool value) { return Slot(key, VTYPE_BOOL).flag = value, true; }
    bool SetInt(const CefString& key, int value) { return Slot(key, VTYPE_INT).integer = value, true; }
    bool SetDouble(const CefString& key, double value) { return Slot(key, VTYPE_DOUBLE).number = value, true; }
    bool SetString(const CefString& key, const CefString& value) { return Slot(key, VTYPE_STRING).text = value, true; }
    bool SetString(const CefString& key, CefString&& value) // takes the text over
    {
        return Slot(key, VTYPE_STRING).text = std::move(value), true;
    }
    bool SetBinary(const CefString& key, const std::string& bytes)
    {
        return Slot(key, VTYPE_BINARY).bytes = bytes, true;
    }
    // Stores the reference, not a copy: later changes to the given dictionary show through this
    // one as well.
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value)
    {
        return Slot(key, VTYPE_DICTIONARY).dictionary = value, true;
    }
    bool SetList(const CefString& key, CefRefPtr<CefListValue> value)
    {
        return Slot(key, VTYPE_LIST).list = value, true;
    }

private:
    // The type must match exactly: after SetInt with 3, GetInt gives 3 but GetDouble gives 0.
    const cefstand::ValueSlot& At(const CefString& key, CefValueType type) const
    {
        // Static, so the reference returned for a miss stays valid after the call.
        static const cefstand::ValueSlot empty;
        auto it = slots_.find(key);
        return it != slots_.end() && it->second.type == type ? it->second : empty;
    }
    cefstand::ValueSlot& Slot(const CefString& key, CefValueType type)
    {
        cefstand::ValueSlot& slot = slots_[key];
        // Resetting first frees the old text or bytes and drops the reference to an old nested
        // container when a key changes type.
        slot = cefstand::ValueSlot();
        slot.type = type;
        return slot;
    }
    std::map<CefString, cefstand::ValueSlot> slots_; // keys listed sorted
    IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

// One value of any kind; the engine's preferences take one.
class CefValue : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefValue> Create() { return new CefValue(); }
    // Derived from the pointer alone, so setting a null dictionary turns the value back to
    // VTYPE_NULL.
    CefValueType GetType() const { return dictionary_ ? VTYPE_DICTIONARY : VTYPE_NULL; }
    bool SetDictionary(CefRefPtr<CefDictionaryValue> value)
    {
        dictionary_ = value;
        return true;
    }
    CefRefPtr<CefDictionaryValue> GetDictionary() const { return dictionary_; }

private:
    CefRefPtr<CefDictionaryValue> dictionary_;
    IMPLEMENT_REFCOUNTING(CefValue);
};
