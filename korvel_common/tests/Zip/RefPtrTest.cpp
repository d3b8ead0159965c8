#include "Zip/RefPtr.h"
#include "Streams/OutputStream.h"

#include <gtest/gtest.h>

#include <utility>

TEST(RefPtr, TheLastHolderDeletesTheStream)
{
    struct Probe : OutputStream
    {
        explicit Probe(int& deaths) : deaths_(deaths) {}
        ~Probe() override { ++deaths_; }
        void Write(const char*, uint64_t) override {}
        int& deaths_;
    };
    int deaths = 0;
    {
        RefPtr<OutputStream> a(new Probe(deaths));
        RefPtr<OutputStream> b = a;
        EXPECT_EQ(a.UseCount(), 2);
        RefPtr<OutputStream> c = std::move(b);
        EXPECT_FALSE(b);
        a.reset();
        EXPECT_EQ(deaths, 0);
        EXPECT_EQ(c.UseCount(), 1);
    }
    EXPECT_EQ(deaths, 1);
}
