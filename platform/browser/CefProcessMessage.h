#pragma once

#include "browser/CefBase.h"

#include <cstdint>
#include <string>
#include <vector>

enum cef_process_id_t
{
    PID_BROWSER = 0,
    PID_RENDERER = 1
};

enum cef_value_type_t
{
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST
};

class CefDictionaryValue; // browser/CefValues.h

// A list of plain values; what crosses between processes is always a copy.
class KVCEF_API CefListValue : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefListValue> Create();
    size_t GetSize() const { return values_.size(); }
    bool SetSize(size_t size);
    cef_value_type_t GetType(size_t index) const;
    bool SetNull(size_t index);
    bool SetBool(size_t index, bool value);
    bool SetInt(size_t index, int value);
    bool SetDouble(size_t index, double value);
    bool SetString(size_t index, const CefString& value);
    bool SetBinary(size_t index, const std::string& bytes);
    bool GetBool(size_t index) const;
    int GetInt(size_t index) const;
    double GetDouble(size_t index) const;
    CefString GetString(size_t index) const;
    std::string GetBinary(size_t index) const;
    CefRefPtr<CefListValue> Copy() const;
    // Nested containers (browser/CefValues.h).
    bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value);
    bool SetList(size_t index, CefRefPtr<CefListValue> value);
    CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) const;
    CefRefPtr<CefListValue> GetList(size_t index) const;

private:
    struct Value
    {
        cef_value_type_t type = VTYPE_NULL;
        bool flag = false;
        int number = 0;
        double real = 0;
        CefString text;
        std::string bytes;
        CefRefPtr<CefBaseRefCounted> container; // dictionary or list
    };
    Value* At(size_t index);
    Value& Plain(size_t index, cef_value_type_t type); // the value at index, emptied, of this type
    const Value* At(size_t index) const;
    std::vector<Value> values_;
    IMPLEMENT_REFCOUNTING(CefListValue);
};

class KVCEF_API CefProcessMessage : public CefBaseRefCounted
{
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString& name);
    const CefString& GetName() const { return name_; }
    CefRefPtr<CefListValue> GetArgumentList() const { return arguments_; }
    CefRefPtr<CefProcessMessage> Copy() const;

private:
    CefString name_;
    CefRefPtr<CefListValue> arguments_;
    IMPLEMENT_REFCOUNTING(CefProcessMessage);
};
