// The Drovik edition's constants, as its build sees them.
#define KV_EDITION_DROVIK 1
#include "Editions.h"

#include <gtest/gtest.h>

TEST(Editions, DrovikHasItsBrandAndIdentifier)
{
    EXPECT_FALSE(vanteo::kPelluraEdition);
    EXPECT_TRUE(vanteo::kDrovikEdition);
    EXPECT_STRNE(vanteo::kBrandName, "");
    EXPECT_STREQ(vanteo::kBrandIdentifier, "01582a43");
}
