#pragma once

#include "Foundation/KorvelExport.h"

#include <json/value.h>
#include <tinyxml.h>

#include <cstdint>
#include <string>

// A view over an element whose child elements are named values (the unique
// properties). It owns no XML; copies are further views on the same element.
class KORVEL_API KorvelXMLUniqueProperties
{
public:
    // The child elements of node itself are the properties.
    explicit KorvelXMLUniqueProperties(TiXmlNode* node);
    KorvelXMLUniqueProperties(const KorvelXMLUniqueProperties& other) = default;
    KorvelXMLUniqueProperties& operator=(const KorvelXMLUniqueProperties& other) = default;
    virtual ~KorvelXMLUniqueProperties() = default;

    TiXmlElement* GetRootNode() const { return root_; }
    // Removes every child node of the root.
    virtual void Clear();
    virtual bool IsEmpty() const;
    TiXmlElement* GetFirstUniqueProperty() const;

    bool HasUniquePropertyValue(const char* name) const;
    // As above; out (when not null) gets the value read with default 0, 0.0,
    // 0 or the empty text.
    bool HasUniquePropertyValue(const char* name, int* out) const;
    bool HasUniquePropertyValue(const char* name, double* out) const;
    bool HasUniquePropertyValue(const char* name, int64_t* out) const;
    bool HasUniquePropertyValue(const char* name, std::string* out) const;
    bool HasUniquePropertyValue(const char* name, std::wstring* out) const;

    // The text, or def when the property is absent.
    std::string GetUniquePropertyValue(const char* name, const char* def) const;
    std::string GetUniquePropertyValue(const char* name, const std::string& def) const;
    std::wstring GetUniquePropertyValue(const char* name, const wchar_t* def) const;
    std::wstring GetUniquePropertyValue(const char* name, const std::wstring& def) const;
    // The value, or def when absent or unreadable. Integers take the leading
    // number (12abc is 12); reals need the whole text (a decimal comma is
    // accepted when there is no point).
    int GetUniquePropertyValue(const char* name, int def) const;
    double GetUniquePropertyValue(const char* name, double def) const;
    int64_t GetUniquePropertyValue(const char* name, int64_t def) const;

    // Each returns false when the property already held exactly that text
    // (nothing changes then), true otherwise. Missing properties are
    // appended. Reals are written with 15 significant digits.
    bool SetUniquePropertyValue(const char* name, const char* value, bool cdata = false);
    bool SetUniquePropertyValue(const char* name, const std::string& value, bool cdata = false);
    bool SetUniquePropertyValue(const char* name, const std::wstring& value);
    bool SetUniquePropertyValue(const char* name, int value);
    bool SetUniquePropertyValue(const char* name, double value);
    bool SetUniquePropertyValue(const char* name, int64_t value);
    bool SetUniquePropertyAttribute(const char* name, const char* attribute, const char* value);
    // True when one was removed.
    bool ClearUniqueProperty(const char* name);

    // out[name] = text for each property (raw names; attributes not written).
    virtual void ToJson(Json::Value& out) const;
    // Strings are set, integral numbers as integers, other numbers as
    // reals, null removes; {"value": v, k: w...} also sets attributes.
    virtual void SetFromJson(const Json::Value& in);

protected:
    virtual void InitUnique();
    void SetPropertyJsonValue(const char* name, const Json::Value& v);
    TiXmlElement* FindUnique(const char* name) const;
    // InitUnique, then the property found or appended.
    TiXmlElement* UniqueElement(const char* name, bool* created);

    TiXmlElement* root_ = nullptr;
    TiXmlElement* unique_ = nullptr;
};

// The Properties element of user data: unique values under Unique, lists of
// values under Multiple.
class KORVEL_API KorvelXMLProperties : public KorvelXMLUniqueProperties
{
public:
    explicit KorvelXMLProperties(TiXmlNode* properties);
    KorvelXMLProperties(const KorvelXMLProperties& other) = default;
    KorvelXMLProperties& operator=(const KorvelXMLProperties& other) = default;

    // Removes everything under Properties.
    void Clear() override;
    bool IsEmpty() const override;

    void AddPropertyValue(const char* name, const std::wstring& value);
    void AddPropertyValue(const char* name, const std::string& value);
    void AddPropertyValue(const char* name, int value);
    void AddPropertyValue(const char* name, int64_t value);
    int GetPropertiesCount(const char* name) const;
    // The index-th value (from 0): empty text or 0 when there is none.
    std::wstring GetPropertyStringValue(const char* name, int index) const;
    int GetPropertyIntValue(const char* name, int index) const;
    int64_t GetPropertyLongValue(const char* name, int index) const;
    void RemovePropertyValue(const char* name, int index);
    void ClearProperty(const char* name);
    TiXmlElement* GetFirstNonUniqueProperty() const;

    // out["unique"] holds the unique values and, as arrays, the multiple ones.
    void ToJson(Json::Value& out) const override;
    // Applies in["unique"]; "multiple" is not applied.
    void SetFromJson(const Json::Value& in) override;

protected:
    void InitUnique() override;
    void InitMultiple();
    TiXmlElement* FindValue(const char* name, int index) const;

    TiXmlElement* multiple_ = nullptr;
};
