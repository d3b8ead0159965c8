#pragma once

#include "browser/CefBase.h"
#include "browser/CefProcessMessage.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

// Dictionaries of typed values inside process messages: booleans, integers,
// doubles, texts, bytes and nested containers.
using CefValueType = cef_value_type_t;
using CefProcessId = cef_process_id_t;

class CefDictionaryValue;

namespace cefstand {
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
    bool HasKey(const CefString& key) const { return Find(key) != slots_.end(); }
    bool GetKeys(KeyList& keys) const
    {
        keys.clear();
        keys.reserve(slots_.size());
        for (const auto& entry : slots_)
            keys.push_back(entry.first);
        return true;
    }
    bool Remove(const CefString& key)
    {
        auto it = Find(key);
        if (it == slots_.end())
            return false;
        slots_.erase(it);
        return true;
    }
    CefValueType GetType(const CefString& key) const
    {
        auto it = Find(key);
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
    bool SetBool(const CefString& key, bool value) { return Slot(key, VTYPE_BOOL).flag = value, true; }
    bool SetInt(const CefString& key, int value) { return Slot(key, VTYPE_INT).integer = value, true; }
    bool SetDouble(const CefString& key, double value) { return Slot(key, VTYPE_DOUBLE).number = value, true; }
    bool SetString(const CefString& key, const CefString& value) { return Slot(key, VTYPE_STRING).text = value, true; }
    bool SetString(const CefString& key, CefString&& value) // takes the text over
    {
        return Slot(key, VTYPE_STRING).text = std::move(value), true;
    }
    bool SetBinary(const CefString& key, const std::string& bytes) { return Slot(key, VTYPE_BINARY).bytes = bytes, true; }
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value)
    {
        return Slot(key, VTYPE_DICTIONARY).dictionary = value, true;
    }
    bool SetList(const CefString& key, CefRefPtr<CefListValue> value) { return Slot(key, VTYPE_LIST).list = value, true; }

private:
    // One block, kept in key order (keys mostly come in that order, so they
    // go in at the end); up to a few keys are found by a look at each.
    using Slots = std::vector<std::pair<CefString, cefstand::ValueSlot>>;
    static constexpr size_t kFewKeys = 16;
    static bool KeyLess(const Slots::value_type& entry, const CefString& key) { return entry.first < key; }

    Slots::const_iterator Find(const CefString& key) const
    {
        // Texts of another length are passed over at once. A key is mostly
        // asked for its type and then for its value: the last one found is
        // looked at first, then the one after it (keys read in their order).
        if (slots_.size() <= kFewKeys) {
            const size_t last = found_.load(std::memory_order_relaxed);
            if (last < slots_.size() && slots_[last].first == key)
                return slots_.begin() + static_cast<std::ptrdiff_t>(last);
            if (last + 1 < slots_.size() && slots_[last + 1].first == key) {
                found_.store(last + 1, std::memory_order_relaxed);
                return slots_.begin() + static_cast<std::ptrdiff_t>(last + 1);
            }
            auto it = std::find_if(slots_.begin(), slots_.end(), [&](const auto& entry) { return entry.first == key; });
            if (it != slots_.end())
                found_.store(static_cast<size_t>(it - slots_.begin()), std::memory_order_relaxed);
            return it;
        }
        auto it = std::lower_bound(slots_.begin(), slots_.end(), key, KeyLess);
        return it != slots_.end() && it->first == key ? it : slots_.end();
    }
    Slots::iterator Find(const CefString& key)
    {
        auto it = static_cast<const CefDictionaryValue*>(this)->Find(key);
        return slots_.begin() + (it - slots_.cbegin());
    }
    const cefstand::ValueSlot& At(const CefString& key, CefValueType type) const
    {
        static const cefstand::ValueSlot empty;
        auto it = Find(key);
        return it != slots_.end() && it->second.type == type ? it->second : empty;
    }
    cefstand::ValueSlot& Slot(const CefString& key, CefValueType type)
    {
        // A key after the last one is new: it goes in at the end, unlooked for.
        if (slots_.empty() || slots_.back().first < key) {
            if (slots_.empty()) // room for the usual few keys, in a block small enough to come and go fast
                slots_.reserve(6);
            slots_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::tuple<>());
            slots_.back().second.type = type;
            return slots_.back().second;
        }
        auto it = Find(key);
        if (it != slots_.end())
            it->second = cefstand::ValueSlot();
        else
            it = slots_.emplace(std::lower_bound(slots_.begin(), slots_.end(), key, KeyLess), std::piecewise_construct,
                                std::forward_as_tuple(key), std::tuple<>());
        it->second.type = type;
        return it->second;
    }
    Slots slots_;
    mutable std::atomic<size_t> found_{0}; // read by any thread that reads the values
    IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

// One value of any kind; the engine's preferences take one.
class CefValue : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefValue> Create() { return new CefValue(); }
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
