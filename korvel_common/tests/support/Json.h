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

} // namespace kvtest
