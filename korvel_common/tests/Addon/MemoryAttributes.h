#pragma once

// An attribute handler of the tests' own that keeps attributes and their
// user data in memory.
#include "Addon/AttributeHandlerBase.h"
#include "UserData/KorvelUserData.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace addontest {

class MemoryAttributes : public AttributeHandlerBase
{
public:
    struct Entry
    {
        std::string name;
        std::string userData; // serialized, empty when none
    };
    std::map<std::pair<int, std::string>, Entry> entries;
    int lists = 0;

    void Add(TAttributeType type, const std::string& id, const std::string& name,
             const std::vector<std::pair<const char*, const char*>>& unique)
    {
        Entry e{name, std::string()};
        if (!unique.empty()) {
            KorvelUserData data;
            for (const auto& u : unique)
                data.GetProperties().SetUniquePropertyValue(u.first, u.second, false);
            data.Serialize(e.userData);
        }
        entries[{type, id}] = e;
    }
    std::string Unique(TAttributeType type, const std::string& id, const char* name)
    {
        KorvelUserData data;
        if (GetAttributeUserData(type, id, data) != 0)
            return "(none)";
        return data.GetProperties().GetUniquePropertyValue(name, "(absent)");
    }

    int GetAttribute(TAttributeType type, const std::string& id, int32_t, Json::Value& out) override
    {
        auto it = entries.find({type, id});
        if (it == entries.end())
            return 4;
        out = Json::Value(Json::objectValue);
        out["id"] = id;
        out["name"] = it->second.name;
        return 0;
    }
    int HandleSetAttribute(TAttributeType, std::string&, const Json::Value&) override { return 1; }
    int ListAttributes(TAttributeType type, int32_t flags, Json::Value& out) override
    {
        ++lists;
        EXPECT_EQ(flags, kFilterUserData);
        out["attributes"] = Json::Value(Json::objectValue);
        for (auto& [key, e] : entries) {
            if (key.first != type)
                continue;
            Json::Value a;
            a["name"] = e.name;
            if (!e.userData.empty()) {
                KorvelUserData data;
                data.ReadFromMemory(e.userData.c_str());
                data.ToJson(a["user_data"]);
            }
            out["attributes"][key.second] = a;
        }
        return 0;
    }
    void GetSupportedAttributeTypes(std::set<TAttributeType>& types) override
    {
        types = {kAttributePen, kAttributeSandwich, kAttributeBuildingMaterial};
    }
    int GetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data) override
    {
        auto it = entries.find({type, id});
        if (it == entries.end() || it->second.userData.empty())
            return 4;
        return data.ReadFromMemory(it->second.userData.c_str());
    }
    int SetAttributeUserData(TAttributeType type, const std::string& id, KorvelUserData& data) override
    {
        auto it = entries.find({type, id});
        if (it == entries.end())
            return 4;
        data.Serialize(it->second.userData);
        return 0;
    }
};

} // namespace addontest
