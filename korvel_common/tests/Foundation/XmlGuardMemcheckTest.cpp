// TinyXML is a system library without the sanitizers' instrumentation, so
// its reads past a text are seen by valgrind: a probe program reads each file
// through the parse guard under it.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

kvtest::ProcessResult UnderValgrind(const std::string& mode, const std::string& file)
{
    return kvtest::Run({"valgrind", "-q", "--error-exitcode=99", kvtest::BinPath("xml_guard_probe"), mode, file});
}

TEST(XmlGuardMemcheck, TextsEndingInsideAUtf8SequenceAreReadWithinTheirBytes)
{
    if (!kvtest::HaveProgram("valgrind"))
        GTEST_SKIP() << "valgrind is not installed";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::vector<std::string> texts = {
        declaration + "<Catalogue><Fill Name=\"A\">\xE2",
        declaration + "<Catalogue><Fill Name=\"A\">\xF0\x9F",
        declaration + "<Catalogue><Fill Name=\"\xE2",
        "\xEF\xBB\xBF<Catalogue>\xC5",
        declaration + std::string("<Catalogue>\xE2\0\0<Fill/>", 17),
    };
    kvtest::TempDir dir;
    bool tinyxmlOverReads = false;
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string file = dir / ("cut" + std::to_string(i) + ".xml");
        kvtest::WriteFile(file, texts[i]);
        const kvtest::ProcessResult guarded = UnderValgrind("guarded", file);
        EXPECT_EQ(guarded.exitCode, 0) << guarded.err;
        EXPECT_EQ(guarded.err.find("Invalid read"), std::string::npos) << guarded.err;
        EXPECT_NE(guarded.out, "parsed\n"); // each is cut short
        if (i == 0) {
            // The checker does see TinyXML's own loader step past the block.
            const kvtest::ProcessResult raw = UnderValgrind("tinyxml", file);
            tinyxmlOverReads = raw.exitCode == 99 && raw.err.find("Invalid read") != std::string::npos;
        }
    }
    EXPECT_TRUE(tinyxmlOverReads) << "valgrind no longer sees TinyXML read past a cut text";
}

} // namespace
