#include "Elements/ElementValues.h"
#include "Elements/ElementSections.h"
#include "Elements/TStringId.h"
#include "Foundation/KVException.h"

#include "support/Json.h"
#include "support/Thrown.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <type_traits>

namespace {

using kvtest::ParseJson;
using kvtest::ThrownText;

using kvtest::SameJson;

#define EXPECT_JSON(a, b) EXPECT_TRUE(SameJson(a, b)) << (a).toStyledString() << "\nexpected\n" << (b).toStyledString()

static_assert(sizeof(TStringId) == 40 && sizeof(TLongStringId) == 80, "ids hold their bytes inline");
static_assert(std::is_trivially_copyable_v<TStringId> && std::is_trivially_copyable_v<TElementRelation>);
static_assert(std::is_trivially_copyable_v<TBool3> && std::is_trivially_copyable_v<TRange> &&
              std::is_trivially_copyable_v<TGrossNet> && std::is_trivially_copyable_v<TLayerQuantity>);
static_assert(sizeof(TBool3) == 4 && sizeof(TRange) == 16 && sizeof(TGrossNet) == 16);

TEST(StringIds, LengthLimitsCountBytes)
{
    TStringId id;
    id.Set(std::string(39, 'a').c_str());
    EXPECT_EQ(id.Length(), 39);
    EXPECT_EQ(ThrownText<KVException>([&] { id.Set(std::string(40, 'b').c_str()); }), "Too long string ID");
    EXPECT_EQ(std::string(id.c_str()), std::string(39, 'a')) << "a refused text leaves the id";
    // 20 two-byte letters are 40 bytes.
    std::string wide;
    for (int i = 0; i < 20; ++i)
        wide += "\xC3\xA1";
    EXPECT_EQ(ThrownText<KVException>([&] { TStringId t(wide.c_str()); }), "Too long string ID");

    TLongStringId longId;
    longId.Set(std::string(79, 'x').c_str());
    EXPECT_EQ(longId.Length(), 79);
    EXPECT_EQ(ThrownText<KVException>([&] { longId = std::string(80, 'y').c_str(); }), "Too long string ID");
    EXPECT_EQ(longId.Length(), 79);
}

TEST(StringIds, NullIdsInEverySpellingAreEmpty)
{
    struct Case
    {
        const char* text;
        const char* stored;
    } cases[] = {
        {"00000000-0000-0000-0000-000000000000", ""},
        {"{00000000-0000-0000-0000-000000000000}", ""},
        {"0", ""},
        {"-", ""},
        {"", ""},
        {"{}", ""},
        {nullptr, ""},
        {"{00000000-0000-0000-0000-000000000001}", "{00000000-0000-0000-0000-000000000001}"},
        {"10", "10"},
        {"a", "a"},
        {"-0-1", "-0-1"},
    };
    for (const Case& c : cases) {
        TStringId id("previous");
        id.Set(c.text);
        EXPECT_STREQ(id.c_str(), c.stored) << (c.text ? c.text : "(null)");
        EXPECT_EQ(static_cast<bool>(id), *c.stored != '\0');
    }
}

TEST(StringIds, NumbersAndConversions)
{
    TStringId id(0);
    EXPECT_TRUE(id.IsEmpty());
    id = -42;
    EXPECT_STREQ(id.c_str(), "-42");
    EXPECT_EQ(static_cast<int>(id), -42);
    TLongStringId big(2147483647);
    EXPECT_STREQ(big.c_str(), "2147483647");
    TLongStringId small(-2147483647 - 1);
    EXPECT_STREQ(small.c_str(), "-2147483648");

    struct Case
    {
        const char* text;
        int number;
    } numbers[] = {{"12abc", 12}, {"abc", 0}, {"", 0}, {"7", 7}};
    for (const Case& c : numbers)
        EXPECT_EQ(static_cast<int>(TStringId(c.text)), c.number) << c.text;

    Json::Value v = TStringId("a b");
    EXPECT_EQ(v, Json::Value("a b"));
    Json::Value empty = TStringId();
    EXPECT_EQ(empty, Json::Value(""));
    Json::Value object(Json::objectValue);
    object["id"] = TStringId("x");
    EXPECT_EQ(object["id"].asString(), "x");
    EXPECT_TRUE(TStringId("x") == "x");
    EXPECT_TRUE(TStringId("x") != TStringId("y"));
}

TEST(StringIds, MemberRuleOfTheReaders)
{
    struct Case
    {
        const char* json;
        const char* stored;
    } cases[] = {
        {R"({"id": 7.9})", "7"},     {R"({"id": -3})", "-3"},       {R"({"id": 0})", ""},
        {R"({"id": true})", "true"}, {R"({"id": false})", "false"}, {R"({"id": null})", ""},
        {R"({"id": "abc"})", "abc"}, {R"({"other": 1})", "old"},    {R"({"id": "0"})", ""},
    };
    for (const Case& c : cases) {
        TStringId id("old");
        ReadStringIdMember(ParseJson(c.json), "id", id);
        EXPECT_STREQ(id.c_str(), c.stored) << c.json;
    }
    TStringId id("old");
    EXPECT_THROW(ReadStringIdMember(ParseJson(R"({"id": [1]})"), "id", id), Json::LogicError);
    EXPECT_THROW(ReadStringIdMember(ParseJson(R"({"id": {}})"), "id", id), Json::LogicError);
    const Json::Value tooLong = ParseJson("{\"id\": \"" + std::string(40, 'z') + "\"}");
    EXPECT_EQ(ThrownText<KVException>([&] { ReadStringIdMember(tooLong, "id", id); }), "Too long string ID");
    EXPECT_STREQ(id.c_str(), "old");
    TLongStringId longId;
    ReadStringIdMember(tooLong, "id", longId);
    EXPECT_EQ(longId.Length(), 40);
}

TEST(ValueTypes, Bool3RangeAndGrossNet)
{
    TBool3 unset;
    EXPECT_FALSE(unset.IsSet());
    EXPECT_FALSE(static_cast<bool>(unset));
    TBool3 no(false);
    EXPECT_TRUE(no.IsSet());
    EXPECT_FALSE(static_cast<bool>(no));
    TBool3 yes(true);
    EXPECT_TRUE(yes.IsSet() && static_cast<bool>(yes));
    EXPECT_EQ(TBool3(kBool3NotSet).value, kBool3NotSet);
    TBool3 copy(yes);
    EXPECT_EQ(copy.value, kBool3True);

    TRange r;
    r.Set(5, 2);
    EXPECT_EQ(r.min, 2);
    EXPECT_EQ(r.max, 5);
    r = 3.5;
    EXPECT_EQ(r.min, 3.5);
    EXPECT_EQ(r.max, 3.5);
    Json::Value range;
    r.Set(1, 4).ToJson(range);
    EXPECT_JSON(range, ParseJson(R"({"min": 1, "max": 4})"));

    TGrossNet a;
    Json::Value gn;
    a.Set(10, 8).ToJson(gn);
    EXPECT_JSON(gn, ParseJson(R"({"gross": 10, "net": 8})"));
    TGrossNet b;
    b.Set(1, 2);
    a.Swap(b);
    EXPECT_EQ(a.gross, 1);
    EXPECT_EQ(a.net, 2);
    EXPECT_EQ(b.gross, 10);
    EXPECT_EQ(b.net, 8);
}

TEST(SharedSections, RelationsAreWrittenAndNeverRead)
{
    TElementPlacement placement;
    Json::Value none(Json::objectValue);
    placement.ToJson(none);
    EXPECT_FALSE(none.isMember("relations"));

    for (int type : {0, 1, 2, 3, 4, 7, -1})
        placement.AddRelation({type, TStringId(("e" + std::to_string(type)).c_str())});
    Json::Value out(Json::objectValue);
    placement.ToJson(out);
    EXPECT_EQ(out, ParseJson(R"({"relations": [
        {"type": "begin", "id": "e0"}, {"type": "end", "id": "e1"}, {"type": "reference line", "id": "e2"},
        {"type": "reference line endpoints", "id": "e3"}, {"type": "intersection", "id": "e4"},
        {"type": "unknown", "id": "e7"}, {"type": "unknown", "id": "e-1"}]})"));
    placement.SetFromJson(ParseJson(R"({"relations": []})"));
    EXPECT_EQ(placement.relations.size(), 7u);
}

TEST(SharedSections, LayersWriteOnlyWhatIsSet)
{
    TCompositeQuantities q;
    Json::Value none(Json::objectValue);
    q.ToJson(none);
    EXPECT_EQ(none, Json::Value(Json::objectValue));
    EXPECT_FALSE(q.HasLayers());

    TLayerQuantity& first = q.AddLayer();
    first.volume = 1.5;
    first.component = -1;
    TLayerQuantity second;
    second.volume = 2;
    second.surface = 3;
    second.building_material = "12";
    q.AddLayer(second);
    q.AddLayer();
    EXPECT_EQ(q.GetLayersCount(), 3);
    EXPECT_EQ(q.GetLayer(1).surface, 3);
    Json::Value out(Json::objectValue);
    out["volume"] = 9;
    q.ToJson(out);
    EXPECT_JSON(out, ParseJson(R"({"volume": 9, "layers": [
        {"volume": 1.5},
        {"volume": 2, "surface": 3, "building_material": "12", "component": 0},
        {"volume": 0, "component": 0}]})"));
}

TEST(SharedSections, StructureReferenceBothWays)
{
    struct Case
    {
        int type;
        const char* json;
    } written[] = {
        {0, R"({"structure_type": "basic", "building_material": "5"})"},
        {1, R"({"structure_type": "composite", "composite": "5"})"},
        {2, R"({"structure_type": "profile", "profile": "5"})"},
        {9, R"({"structure_type": "basic", "building_material": "5"})"},
    };
    for (const Case& c : written) {
        TStructureRef ref{c.type, TStringId("5")};
        Json::Value out(Json::objectValue);
        ref.ToJson(out);
        EXPECT_EQ(out, ParseJson(c.json)) << c.type;
        TStructureRef back{7, TStringId("old")};
        back.SetFromJson(out);
        EXPECT_EQ(back.structure_type, c.type == 9 ? 0 : c.type);
        EXPECT_STREQ(back.id.c_str(), "5");
    }

    TStructureRef ref{2, TStringId("p")};
    ref.SetFromJson(ParseJson(R"({"composite": "x"})"));
    EXPECT_EQ(ref.structure_type, 2) << "no structure_type, nothing changes";
    ref.SetFromJson(ParseJson(R"({"structure_type": "composite"})"));
    EXPECT_EQ(ref.structure_type, 1);
    EXPECT_TRUE(ref.id.IsEmpty());
    ref.SetFromJson(ParseJson(R"({"structure_type": "profile", "profile": 12})"));
    EXPECT_STREQ(ref.id.c_str(), "12");
    EXPECT_EQ(ThrownText<KVException>([&] { ref.SetFromJson(ParseJson(R"({"structure_type": "Basic"})")); }),
              "Invalid structure type: Basic");
    EXPECT_EQ(ref.structure_type, 2);
    EXPECT_STREQ(ref.id.c_str(), "12");
    const Json::Value tooLong =
        ParseJson("{\"structure_type\": \"basic\", \"building_material\": \"" + std::string(45, '1') + "\"}");
    EXPECT_EQ(ThrownText<KVException>([&] { ref.SetFromJson(tooLong); }), "Too long string ID");
    EXPECT_EQ(ref.structure_type, 2);
}

TEST(SharedSections, SolidOperationsReadAndWrite)
{
    TSolidOperations ops;
    Json::Value empty(Json::objectValue);
    ops.ToJson(empty);
    EXPECT_EQ(empty, Json::Value(Json::objectValue));

    ops.SetFromJson(ParseJson(R"({"operators": [
        {"element": "a", "operation": "Add"},
        {"element": 5, "operation": "substract_up", "ignore_holes": true, "operator_attributes": "1"},
        {"operation": "subtract_down"}, {"operation": "subtract"}, {"operation": "add"}, {}],
        "targets": [{"element": "t"}]})"));
    ASSERT_EQ(ops.operators.size(), 6u);
    EXPECT_EQ(ops.operators[0].operation, TSolidInfo::kIntersect) << "names are case-sensitive";
    EXPECT_EQ(ops.operators[1].operation, TSolidInfo::kSubtractUp);
    EXPECT_TRUE(ops.operators[1].ignore_holes);
    EXPECT_STREQ(ops.operators[1].element.c_str(), "5");
    EXPECT_EQ(ops.operators[2].operation, TSolidInfo::kSubtractDown);
    EXPECT_EQ(ops.operators[3].operation, TSolidInfo::kSubtract);
    EXPECT_EQ(ops.operators[4].operation, TSolidInfo::kAdd);
    EXPECT_EQ(ops.operators[5].operation, TSolidInfo::kIntersect);
    ASSERT_EQ(ops.targets.size(), 1u);

    ops.operators[5].operation = 17;
    Json::Value out(Json::objectValue);
    ops.ToJson(out);
    EXPECT_EQ(out["operators"][1], ParseJson(R"({"element": "5", "operation": "substract_up",
        "ignore_holes": true, "operator_attributes": true})"));
    EXPECT_EQ(out["operators"][5]["operation"].asString(), "unknown");
    EXPECT_EQ(out["operators"][2]["element"], Json::Value(""));
    EXPECT_EQ(out["targets"][0], ParseJson(R"({"element": "t", "operation": "intersect",
        "ignore_holes": false, "operator_attributes": false})"));

    ops.SetFromJson(ParseJson(R"({"targets": []})"));
    EXPECT_EQ(ops.operators.size(), 6u);
    EXPECT_TRUE(ops.targets.empty());
    Json::Value afterEmpty(Json::objectValue);
    ops.ToJson(afterEmpty);
    EXPECT_FALSE(afterEmpty.isMember("targets"));

    // What the writer wrote reads back the same.
    TSolidOperations copy;
    copy.SetFromJson(out);
    Json::Value again(Json::objectValue);
    copy.ToJson(again);
    out["operators"][5]["operation"] = "intersect";
    EXPECT_EQ(again, out);
}

} // namespace
