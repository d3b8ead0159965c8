#include "Network/JsonAnswerCache.h"
#include "Network/URI.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace {

JsonAnswerCache::Text TextOf(const std::string& text) { return std::make_shared<const std::string>(text); }

} // namespace

// An answer is found only for its own request at the count it was made at;
// a new count drops every answer.
TEST(JsonAnswerCache, AnswersHoldOnlyAtTheirCountAndForTheirRequest)
{
    JsonAnswerCache cache;
    EXPECT_EQ(cache.Find("a", 1), nullptr);
    cache.Put("a", 1, TextOf("[1]"));
    cache.Put("b", 1, TextOf("[2]"));
    ASSERT_NE(cache.Find("a", 1), nullptr);
    EXPECT_EQ(*cache.Find("a", 1), "[1]");
    EXPECT_EQ(*cache.Find("b", 1), "[2]");
    EXPECT_EQ(cache.Find("c", 1), nullptr);

    EXPECT_EQ(cache.Find("a", 2), nullptr);
    EXPECT_EQ(cache.Count(), 0u);
    // Back at the old count nothing comes back either.
    EXPECT_EQ(cache.Find("b", 1), nullptr);

    // A text made at a count newer than the kept ones replaces them all.
    cache.Put("a", 3, TextOf("[3]"));
    cache.Put("b", 4, TextOf("[4]"));
    EXPECT_EQ(cache.Find("a", 4), nullptr);
    EXPECT_EQ(*cache.Find("b", 4), "[4]");
    cache.Put("b", 4, TextOf("[5]"));
    EXPECT_EQ(*cache.Find("b", 4), "[5]");
    EXPECT_EQ(cache.Count(), 1u);
}

TEST(JsonAnswerCache, TheNewestAnswersStayWithinTheBounds)
{
    JsonAnswerCache cache(3, 10);
    cache.Put("a", 1, TextOf("aaaa"));
    cache.Put("b", 1, TextOf("bbbb"));
    cache.Put("c", 1, TextOf("cc")); // 10 bytes
    EXPECT_EQ(cache.Count(), 3u);
    cache.Put("d", 1, TextOf("d")); // past 3 answers: a goes
    EXPECT_EQ(cache.Find("a", 1), nullptr);
    EXPECT_NE(cache.Find("b", 1), nullptr);
    cache.Put("e", 1, TextOf("eeeeeeee")); // past 10 bytes: b and c go, d (1 byte) fits beside it
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.Find("c", 1), nullptr);
    EXPECT_NE(cache.Find("d", 1), nullptr);
    EXPECT_NE(cache.Find("e", 1), nullptr);
    cache.Put("f", 1, TextOf("ffffffffffff")); // larger than the room: not kept
    EXPECT_EQ(cache.Find("f", 1), nullptr);
    EXPECT_NE(cache.Find("e", 1), nullptr);
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0u);
}

// Requests that differ anywhere in path, names or values have keys of their
// own, also where joining the parts would give the same text; the order of
// the query does not matter.
TEST(JsonAnswerCache, DifferentRequestsHaveDifferentKeys)
{
    const char* const targets[] = {
        "/element/wall",
        "/element/wall?array=1",
        "/element/wall?array=0",
        "/element/wall?array=1&geometry=1",
        "/element/slab?array=1",
        "/element/wall?arr=ay1",
        "/element/wall?a=rray1",
        "/element/wall?array=1%26geometry%3D1",
        "/element/wall?array=",
        "/element/wall?%C3%A9=1",
        "/element/wall?%C3%A8=1",
        "/element/wall/3F2504E0-4F89-11D3-9A0C-0305E82C3301",
    };
    std::set<std::string> keys;
    for (const char* target : targets)
        EXPECT_TRUE(keys.insert(JsonAnswerCache::KeyOf(URI(std::string(target)))).second) << target;
    EXPECT_EQ(JsonAnswerCache::KeyOf(URI(std::string("/element/wall?array=1&geometry=1"))),
              JsonAnswerCache::KeyOf(URI(std::string("/element/wall?geometry=1&array=1"))));
}
