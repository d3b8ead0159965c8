// IFC data kept in an element's user data that cannot be written as JSON: the
// element route answers with the error, and the add-on keeps serving.
#include "ApiFixture.h"

#include "UserData/KorvelUserData.h"

#include <tinyxml.h>

namespace {

const char* const kWall01 = "9B9907F0-7F42-5BC7-982E-174ABFF4BDE5";

// User data of the companion's form whose IFC section holds the one property.
std::string UserDataWithIfcProperty(const char* property)
{
    KorvelUserData doc;
    TiXmlDocument set;
    set.Parse((std::string("<IFCPropertySet><Name>S</Name>") + property + "</IFCPropertySet>").c_str());
    doc.GetData("IfcProperties")->InsertEndChild(*set.RootElement());
    std::string text;
    doc.Serialize(text);
    return text;
}

class IfcUserDataAnswers : public apitest::ApiFixture
{};

} // namespace

TEST_F(IfcUserDataAnswers, AnEnumerationWithoutItemsIsAnsweredAsAnError)
{
    kvhost::Guid wall;
    ASSERT_TRUE(kvhost::Guid::FromText(kWall01, wall));
    const std::string empty = UserDataWithIfcProperty(
        R"(<IFCProperty Type="EnumeratedValue"><Name>Pick</Name><IFCValueType PrimitiveType="string">IfcLabel</IFCValueType></IFCProperty>)");
    ASSERT_EQ(
        kvhost::CallUndoableCommand(u"Data",
                                    [&] {
                                        return kvhost::SetElementUserData(wall, kvhost::UserData{1, 0x5757, 12, empty});
                                    }),
        0);
    const auto [status, body] = Curl("GET", std::string("element/wall/") + kWall01 + "?user_data=1");
    EXPECT_EQ(status, 500) << body;
    EXPECT_EQ(kvtest::ParseJson(body)["exception"].asString(), "Out of range index for EnumeratedValue Property");

    // The same item with one choice is written, and the add-on still answers.
    const std::string one = UserDataWithIfcProperty(
        R"(<IFCProperty Type="EnumeratedValue"><Name>Pick</Name><IFCValueType PrimitiveType="string">IfcLabel</IFCValueType><EnumerationValue>A</EnumerationValue></IFCProperty>)");
    ASSERT_EQ(
        kvhost::CallUndoableCommand(u"Data",
                                    [&] {
                                        return kvhost::SetElementUserData(wall, kvhost::UserData{1, 0x5757, 12, one});
                                    }),
        0);
    const auto [fine, fineBody] = Curl("GET", std::string("element/wall/") + kWall01 + "?user_data=1");
    EXPECT_EQ(fine, 200) << fineBody;
    EXPECT_EQ(kvtest::ParseJson(fineBody)["user_data"]["ifc_properties"]["psets"]["S"]["properties"]["Pick"]["value"]
                  .asString(),
              "A")
        << fineBody;
}
