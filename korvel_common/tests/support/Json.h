#pragma once

// JSON text read into a value, for the tests of what the library writes or reads.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

namespace kvtest {

// The value of the text; the test fails when the text is not JSON.
inline Json::Value ParseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
    return value;
}

// Equal as JSON texts are: numbers by value, whatever their storage type
// (1 and 1.0 alike).
inline bool SameJson(const Json::Value& a, const Json::Value& b)
{
    if (a.isNumeric() && b.isNumeric())
        return a.asDouble() == b.asDouble();
    if (a.type() != b.type())
        return false;
    if (a.isArray()) {
        if (a.size() != b.size())
            return false;
        for (Json::ArrayIndex i = 0; i < a.size(); ++i)
            if (!SameJson(a[i], b[i]))
                return false;
        return true;
    }
    if (a.isObject()) {
        if (a.getMemberNames() != b.getMemberNames())
            return false;
        for (const std::string& name : a.getMemberNames())
            if (!SameJson(a[name], b[name]))
                return false;
        return true;
    }
    return a == b;
}

} // namespace kvtest
