// The Pellura edition's constants, as its build sees them.
#define KV_EDITION_PELLURA 1
#include "Editions.h"

#include <gtest/gtest.h>

TEST(Editions, PelluraHasItsBrandAndIdentifier)
{
    EXPECT_TRUE(vanteo::kPelluraEdition);
    EXPECT_FALSE(vanteo::kDrovikEdition);
    EXPECT_STRNE(vanteo::kBrandName, "");
    EXPECT_STREQ(vanteo::kBrandIdentifier, "9b62d560");
}
