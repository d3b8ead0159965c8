#pragma once

#include "browser/CefBase.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Typed values of the engine's process messages: lists and dictionaries of
// booleans, integers, doubles, texts, bytes and nested containers.
enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST,
};
using CefValueType = cef_value_type_t;

enum cef_process_id_t { PID_BROWSER = 0, PID_RENDERER = 1 };
using CefProcessId = cef_process_id_t;

class CefBinaryValue : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefBinaryValue> Create(const void* data, size_t size)
    {
        CefRefPtr<CefBinaryValue> value = new CefBinaryValue();
        if (data && size)
            value->bytes_.assign(static_cast<const char*>(data), size);
        return value;
    }
    size_t GetSize() const { return bytes_.size(); }
    size_t GetData(void* buffer, size_t size, size_t offset) const
    {
        if (!buffer || offset >= bytes_.size())
            return 0;
        size_t count = std::min(size, bytes_.size() - offset);
        bytes_.copy(static_cast<char*>(buffer), count, offset);
        return count;
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    IMPLEMENT_REFCOUNTING(CefBinaryValue);
};

class CefListValue;
class CefDictionaryValue;

namespace cefstand {
// One slot of a list or dictionary.
struct ValueSlot
{
    CefValueType type = VTYPE_NULL;
    bool flag = false;
    int integer = 0;
    double number = 0;
    CefString text;
    CefRefPtr<CefBinaryValue> binary;
    CefRefPtr<CefDictionaryValue> dictionary;
    CefRefPtr<CefListValue> list;
};
} // namespace cefstand

class CefListValue : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefListValue> Create() { return new CefListValue(); }
    size_t GetSize() const { return slots_.size(); }
    bool SetSize(size_t size) { slots_.resize(size); return true; }
    bool Clear() { slots_.clear(); return true; }
    CefValueType GetType(size_t index) const { return index < slots_.size() ? slots_[index].type : VTYPE_INVALID; }
    bool GetBool(size_t index) const { return At(index, VTYPE_BOOL).flag; }
    int GetInt(size_t index) const { return At(index, VTYPE_INT).integer; }
    double GetDouble(size_t index) const { return At(index, VTYPE_DOUBLE).number; }
    CefString GetString(size_t index) const { return At(index, VTYPE_STRING).text; }
    CefRefPtr<CefBinaryValue> GetBinary(size_t index) const { return At(index, VTYPE_BINARY).binary; }
    CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) const { return At(index, VTYPE_DICTIONARY).dictionary; }
    CefRefPtr<CefListValue> GetList(size_t index) const { return At(index, VTYPE_LIST).list; }

    bool SetNull(size_t index) { return Slot(index, VTYPE_NULL), true; }
    bool SetBool(size_t index, bool value) { return Slot(index, VTYPE_BOOL).flag = value, true; }
    bool SetInt(size_t index, int value) { return Slot(index, VTYPE_INT).integer = value, true; }
    bool SetDouble(size_t index, double value) { return Slot(index, VTYPE_DOUBLE).number = value, true; }
    bool SetString(size_t index, const CefString& value) { return Slot(index, VTYPE_STRING).text = value, true; }
    bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) { return Slot(index, VTYPE_BINARY).binary = value, true; }
    bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value)
    {
        return Slot(index, VTYPE_DICTIONARY).dictionary = value, true;
    }
    bool SetList(size_t index, CefRefPtr<CefListValue> value) { return Slot(index, VTYPE_LIST).list = value, true; }

private:
    const cefstand::ValueSlot& At(size_t index, CefValueType type) const
    {
        static const cefstand::ValueSlot empty;
        return index < slots_.size() && slots_[index].type == type ? slots_[index] : empty;
    }
    cefstand::ValueSlot& Slot(size_t index, CefValueType type)
    {
        if (index >= slots_.size())
            slots_.resize(index + 1); // the indexes before stay null
        slots_[index] = cefstand::ValueSlot();
        slots_[index].type = type;
        return slots_[index];
    }
    std::vector<cefstand::ValueSlot> slots_;
    IMPLEMENT_REFCOUNTING(CefListValue);
};

class CefDictionaryValue : public CefBaseRefCounted
{
public:
    using KeyList = std::vector<CefString>;
    static CefRefPtr<CefDictionaryValue> Create() { return new CefDictionaryValue(); }
    size_t GetSize() const { return slots_.size(); }
    bool HasKey(const CefString& key) const { return slots_.count(key) != 0; }
    bool GetKeys(KeyList& keys) const
    {
        keys.clear();
        for (const auto& entry : slots_)
            keys.push_back(entry.first);
        return true;
    }
    bool Remove(const CefString& key) { return slots_.erase(key) != 0; }
    CefValueType GetType(const CefString& key) const
    {
        auto it = slots_.find(key);
        return it == slots_.end() ? VTYPE_INVALID : it->second.type;
    }
    bool GetBool(const CefString& key) const { return At(key, VTYPE_BOOL).flag; }
    int GetInt(const CefString& key) const { return At(key, VTYPE_INT).integer; }
    double GetDouble(const CefString& key) const { return At(key, VTYPE_DOUBLE).number; }
    CefString GetString(const CefString& key) const { return At(key, VTYPE_STRING).text; }
    CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) const { return At(key, VTYPE_BINARY).binary; }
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
    bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value)
    {
        return Slot(key, VTYPE_BINARY).binary = value, true;
    }
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value)
    {
        return Slot(key, VTYPE_DICTIONARY).dictionary = value, true;
    }
    bool SetList(const CefString& key, CefRefPtr<CefListValue> value) { return Slot(key, VTYPE_LIST).list = value, true; }

private:
    const cefstand::ValueSlot& At(const CefString& key, CefValueType type) const
    {
        static const cefstand::ValueSlot empty;
        auto it = slots_.find(key);
        return it != slots_.end() && it->second.type == type ? it->second : empty;
    }
    cefstand::ValueSlot& Slot(const CefString& key, CefValueType type)
    {
        auto& slot = slots_[key];
        slot = cefstand::ValueSlot();
        slot.type = type;
        return slot;
    }
    std::map<CefString, cefstand::ValueSlot> slots_;
    IMPLEMENT_REFCOUNTING(CefDictionaryValue);
};

class CefProcessMessage : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString& name)
    {
        CefRefPtr<CefProcessMessage> message = new CefProcessMessage();
        message->name_ = name;
        message->arguments_ = CefListValue::Create();
        return message;
    }
    CefString GetName() const { return name_; }
    CefRefPtr<CefListValue> GetArgumentList() const { return arguments_; }

private:
    CefString name_;
    CefRefPtr<CefListValue> arguments_;
    IMPLEMENT_REFCOUNTING(CefProcessMessage);
};
