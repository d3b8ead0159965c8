#include "browser/CefTask.h"
#include "browser/Testing.h"

#include <gtest/gtest.h>

TEST(BrowserEngine, PostsNothingBeforeInitialize)
{
    EXPECT_FALSE(CefPostTask(TID_UI, CefCreateClosureTask([] {})));
    EXPECT_FALSE(CefCurrentlyOn(TID_UI));
}
