#pragma once

#include "Foundation/KorvelExport.h"
#include "UserData/ElementSynchronisationInfo.h"
#include "UserData/KorvelXMLProperties.h"
#include "UserData/KorvelXMLPropertySets.h"

#include <json/value.h>
#include <tinyxml.h>

#include <string>

// The user data of an element, an attribute or the project: a small XML
// document
//   <KorvelUserData version="1.0"><Properties>...</Properties>
//   <CustomProperties>sections...</CustomProperties></KorvelUserData>
// and its JSON form for the web API. Views handed out point into the
// document and live until it is cleared, replaced or destroyed.
class KORVEL_API KorvelUserData
{
public:
    // Parse results are this plus the XML library's error number.
    static constexpr int kParseErrorBase = 123000;

    KorvelUserData();
    KorvelUserData(const KorvelUserData& other);
    KorvelUserData& operator=(const KorvelUserData& other);
    virtual ~KorvelUserData();

    // Replaces the document by the UTF-8 text. 0 on success (an empty or
    // blank text too), else 123000 plus the XML library's error number.
    virtual int ReadFromMemory(const char* text);
    // The last parse error's description, empty when there is none.
    virtual const char* GetLastParseErrorMsg() const;
    // One line, no declaration; the empty text for a document never built.
    virtual void Serialize(std::string& out) const;
    // size holds the capacity on entry and the text's length on return; -1
    // (nothing copied) when the capacity is too small. No zero is written.
    virtual int Serialize(char* buffer, int& size) const;
    // True when no property exists and no section holds anything.
    virtual bool IsDefault() const;
    // Back to an empty document.
    virtual void MakeDefault();

    void CloneTo(KorvelUserData& other) const;

    // The section (created when missing). An empty or null name throws
    // std::runtime_error "Illegal empty user data name".
    TiXmlElement* GetData(const char* name);
    // True when the section exists with an attribute or a child element.
    bool HasData(const char* name) const;
    void ClearData(const char* name);
    // The first section, or null; walk on with NextSiblingElement().
    TiXmlElement* GetFirstData() const;

    KorvelXMLProperties GetProperties();
    KorvelXMLPropertySets GetPropertySets();
    bool HasElementSynchronisation() const;
    ElementSynchronisationInfo GetElementSynchronisation(const char* target);

    // Writes "properties", "psets", "ifc_properties" and one member per
    // other section; returns the number of those other sections.
    int ToJson(Json::Value& out);
    // Applies "properties" (unique values), "psets", "ifc_properties" and
    // "element_synchronisation"; the JSON library's errors pass through.
    void SetFromJson(const Json::Value& in);

    // IfcProperties gives ifc_properties; with plural, Box gives boxes.
    static std::string ToJsonName(const char* name, bool plural);
    static bool IsPluralName(const char* name, const char* candidate);
    // The generic conversion of a section into JSON (all values are texts).
    static void SectionToJson(const TiXmlElement* element, Json::Value& out);

    TiXmlDocument& GetDocument() { return document_; }
    const TiXmlDocument& GetDocument() const { return document_; }

protected:
    void EnsureStructure();

private:
    void Reset();

    TiXmlDocument document_;
    TiXmlElement* root_ = nullptr;
    TiXmlElement* properties_ = nullptr;
    TiXmlElement* customProperties_ = nullptr;
};
