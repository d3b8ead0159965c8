// A full disk seen through the file output stream: the C library may accept
// bytes it later fails to write, so the loss must still be reported.
#include "Foundation/KVException.h"
#include "Streams/FileStreams.h"
#include "support/FileSizeLimit.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>

namespace {

class FileOutputFailure : public kvtest::RootedTest
{};

TEST_F(FileOutputFailure, LostBytesAreReportedOnceAndTheStreamStaysUsable)
{
    const std::string path = root_ / "out.bin";
    FileOutputStream out(kvtest::W(path), FileOutputStream::kTruncate);
    {
        kvtest::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok());
        const std::string big(1 << 20, 'x');
        EXPECT_THROW(out.Write(big.data(), big.size()), KVException);
        // The failure is not repeated for writes that can succeed again.
        limit.Lift();
        EXPECT_NO_THROW(out.Write("tail", 4));
        EXPECT_NO_THROW(out.Flush());
    }
    out.Close();
    EXPECT_LT(kvtest::ReadFile(path).size(), static_cast<size_t>(1 << 20));
}

TEST_F(FileOutputFailure, ABufferedWriteThatCannotBeFlushedFailsTheFlushOrClose)
{
    const std::string path = root_ / "small.bin";
    FileOutputStream out(kvtest::W(path), FileOutputStream::kTruncate);
    kvtest::FileSizeLimit limit(10);
    ASSERT_TRUE(limit.ok());
    EXPECT_NO_THROW(out.Write("more than ten bytes of text", 27)); // still in the buffer
    bool reported = false;
    try {
        out.Flush();
    } catch (const KVException&) {
        reported = true;
    }
    try {
        out.Close();
    } catch (const KVException&) {
        reported = true;
    }
    EXPECT_TRUE(reported);
}

} // namespace
