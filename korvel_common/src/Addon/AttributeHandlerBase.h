#pragma once

// The attribute routes attribute/<type>/(id) of the local web API: lists,
// reads, creates and updates the host project's attributes (pens, layers,
// fills, composites, building materials, ...). The host add-on's subclass
// reads and writes them.
#include "Elements/ElementTypes.h"
#include "Foundation/KorvelExport.h"
#include "Network/MHTTPRequestHandler.h"

#include <json/value.h>

#include <cstdint>
#include <set>
#include <string>

class AddonBase;
class HTTPRequest;
class KorvelUserData;

class KORVEL_API AttributeHandlerBase : public MHTTPRequestHandler
{
public:
    // Query flags of attribute reads.
    enum Flag : int32_t
    {
        kDetails = 1,
        kUserData = 2,
        kContents = 4, // "pens", "layers" or "definitions", by type
        kArray = 4096,
        kMissingPicture = 8192,
        kPresentPicture = 16384, // "missing_picture" below 1
        kFilterUserData = 32768,
        kUnfilteredUserData = 65536, // "filter_user_data" given as 0
    };

    AttributeHandlerBase();
    ~AttributeHandlerBase() override;

    AttributeHandlerBase(const AttributeHandlerBase&) = delete;
    AttributeHandlerBase& operator=(const AttributeHandlerBase&) = delete;

    // Fills the served types and registers their routes with the add-on's
    // server; once, from the add-on's InitServer.
    void Init(AddonBase& addon);

    void HandleRequest(HTTPRequest& request) override;

    // 0 on success, else a code the route passes on (500).
    virtual int GetAttribute(TAttributeType type, const std::string& id, int32_t flags, Json::Value& out) = 0;
    // An empty id creates an attribute; the host stores the new id in it.
    virtual int HandleSetAttribute(TAttributeType type, std::string& id, const Json::Value& attribute) = 0;
    virtual int ListAttributes(TAttributeType type, int32_t flags, Json::Value& out) = 0;
    virtual void GetSupportedAttributeTypes(std::set<TAttributeType>& types) = 0;
    virtual int GetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data) = 0;
    virtual int SetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data) = 0;

    // The flags a request's query asks for.
    static int32_t FlagsFromQuery(TAttributeType type, const class URI& uri);

    const std::set<TAttributeType>& GetServedTypes() const { return types_; }

protected:
    AddonBase* addon_ = nullptr;

private:
    // In the host's set and one of the types with routes (1 to 17).
    bool Served(TAttributeType type) const;

    std::set<TAttributeType> types_;
};
