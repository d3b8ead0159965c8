// Image links stay inside the drawing's folder or the textures folder; the
// editor-style fixtures read into documents equal to their golden dumps.
#include "DocumentJson.h"
#include "Foundation/Config.h"
#include "ReadHelpers.h"
#include "support/LoggedErrors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// The tests build paths as UTF-8 strings, while the reader takes wide ones.
std::wstring W(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

std::string Narrow(const std::wstring& s) { return CUtils::WstringToStringUTF8(s); }

// KORVEL_SOURCE_DIR must be defined by the build as a string, so that the fixtures are found from
// any working directory.
const std::string kData = std::string(KORVEL_SOURCE_DIR) + "/korvel_common/tests/Documents/data";

// Lays out a drawing folder "plans" with pictures, a "textures" folder beside it and a file next
// to both that no link may reach. Resolve then reads a one-image drawing and returns the path the
// reader settled on.
class ImageLinks : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        drawing_ = dir_ / "plans";
        fs::create_directories(drawing_ + "/pics");
        kvtest::WriteFile(drawing_ + "/pics/a.png", "png");
        kvtest::WriteFile(drawing_ + "/b.png", "png");
        kvtest::WriteFile(dir_ / "secret.txt", "secret");
        fs::create_directories(dir_ / "textures");
        kvtest::WriteFile(dir_ / "textures/t.png", "png");
        // This link sits in the drawing folder but points out of it, and the next one points back
        // inside. Together they show that the target of a link decides, not the place of its name.
        fs::create_symlink(dir_ / "secret.txt", drawing_ + "/link.png");
        fs::create_symlink(drawing_ + "/pics/a.png", drawing_ + "/good-link.png");
    }

    // The file path the reader gives the image of that link.
    std::string Resolve(const std::string& link)
    {
        const std::string svg = drawing_ + "/plan.svg";
        // Each call overwrites the same drawing. The link goes into the attribute unescaped, so a
        // case must not contain quotes, ampersands or angle brackets.
        kvtest::WriteFile(svg, "<svg xmlns:xlink=\"x\"><image xlink:href=\"" + link + "\"/></svg>");
        CDocumentXMLParser reader;
        // Set before Parse, because the image paths are already resolved when Parse returns.
        reader.SetTexturesFolder(W(dir_ / "textures"));
        reader.Parse(W(svg), nullptr);
        EXPECT_EQ(reader.GetDocuments().size(), 1u);
        // The check above does not stop the function, so this guards the access below. "(none)"
        // differs from the empty path of a refused link, so a missing image cannot pass for one.
        if (reader.GetDocuments().empty() || reader.GetDocuments()[0]->topElements.empty())
            return "(none)";
        auto* image = dynamic_cast<CACImage*>(reader.GetDocuments()[0]->topElements[0]);
        EXPECT_EQ(image->GetAttribute("xlink:href"), link); // kept as written
        return Narrow(image->filePath);
    }

    // Expected paths go through canonical, as the temporary folder may itself lie behind a link.
    // It throws for a missing file, so it is used only for files SetUp has made.
    std::string Real(const std::string& path) { return fs::canonical(path).string(); }

    kvtest::TempDir dir_;
    std::string drawing_;
};

// Backslashes work as separators, in allowed and refused links alike. "../textures/t.png" leaves
// the drawing folder but is allowed because it lands in the textures folder. A missing file, a
// folder and an empty link all give an empty path.
TEST_F(ImageLinks, ResolveOnlyInsideAllowedFolders)
{
    struct Case
    {
        std::string link;
        std::string expected; // empty: no readable path
    } cases[] = {
        {"pics/a.png", Real(drawing_ + "/pics/a.png")},
        {"pics\\a.png", Real(drawing_ + "/pics/a.png")},
        {"b.png", Real(drawing_ + "/b.png")},
        {"pics/../b.png", Real(drawing_ + "/b.png")},
        {drawing_ + "/b.png", Real(drawing_ + "/b.png")},
        {dir_ / "textures/t.png", Real(dir_ / "textures/t.png")},
        {"../textures/t.png", Real(dir_ / "textures/t.png")},
        {"good-link.png", Real(drawing_ + "/pics/a.png")},
        {"../secret.txt", ""},
        {"..\\secret.txt", ""},
        {dir_ / "secret.txt", ""},
        {"link.png", ""},
        {"/etc/passwd", ""},
        {"missing.png", ""},
        {"pics", ""},
        {"", ""},
    };
    // Must exist before the loop to catch what the reader logs there.
    kvtest::LoggedErrors log;
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.link), c.expected) << c.link;
    EXPECT_TRUE(log.Contains("image link outside the drawing's folder ignored"));
}

TEST_F(ImageLinks, ConfiguredTexturesFolderByDefault)
{
    // Without a folder set, the configuration's textures folder is allowed.
    Config config;
    std::wstring textures;
    // When the configuration cannot be read, the test falls back to the default folder under the
    // program data path, where it expects the reader to look as well.
    try {
        textures = config().GetTexturesDir();
    } catch (const std::exception&) {
        textures = Config::GetProgramDataKorvelPath() + L"/Korvel textures";
    }
    fs::create_directories(Narrow(textures));
    kvtest::WriteFile(Narrow(textures) + "/c.png", "png");
    const std::string svg = drawing_ + "/plan.svg";
    kvtest::WriteFile(svg, "<svg><image xlink:href=\"" + Narrow(textures) + "/c.png\"/></svg>");
    // This constructor parses at once, which leaves no moment to set a textures folder, so the
    // configured one applies.
    CDocumentXMLParser reader(W(svg), nullptr);
    ASSERT_EQ(reader.GetDocuments().size(), 1u);
    auto* image = dynamic_cast<CACImage*>(reader.GetDocuments()[0]->topElements.at(0));
    EXPECT_EQ(Narrow(image->filePath), Real(Narrow(textures) + "/c.png"));
}

void CheckGolden(const std::string& fixture, const std::string& golden)
{
    CDocumentXMLParser reader(W(kData + "/" + fixture), nullptr);
    Json::Value all(Json::arrayValue);
    kvtest::DumpOptions options;
    // The image paths in the documents are canonical, so the folder must be too, or the prefix
    // would not match and the machine's path would stay in the dump.
    options.drawingFolder = fs::canonical(kData).string();
    for (CACDocument* d : reader.GetDocuments())
        all.append(kvtest::DocumentJson(d, options));
    const std::string text = kvtest::JsonText(all);
    const std::string goldenPath = kData + "/" + golden;
    // With the variable set, the golden file in the source tree is overwritten first and the
    // comparison below then reads the new text. Such a run proves nothing about the content; the
    // changed file has to be looked at.
    if (std::getenv("KORVEL_UPDATE_GOLDEN") != nullptr)
        kvtest::WriteFile(goldenPath, text);
    EXPECT_EQ(text, kvtest::ReadFile(goldenPath)) << "set KORVEL_UPDATE_GOLDEN=1 to rewrite " << golden;
}

TEST(DrawingGolden, EditorStyleFixture) { CheckGolden("editor.svg", "editor.json"); }

TEST(DrawingGolden, TwoSheetsFixture)
{
    CheckGolden("two-sheets.svg", "two-sheets.json");
    CDocumentXMLParser reader(W(kData + "/two-sheets.svg"), nullptr);
    // One file gives two documents here, which the golden file holds as an array of two.
    ASSERT_EQ(reader.GetDocuments().size(), 2u);
}

TEST(DrawingGolden, FixturesAreWellFormedForXmllint)
{
    if (!kvtest::HaveProgram("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    // Looks at the files directly in the folder, not in subfolders.
    for (const auto& entry : fs::directory_iterator(kData)) {
        if (entry.path().extension() != ".svg")
            continue;
        // With --noout xmllint prints no document, and a malformed file shows as an exit code
        // other than 0.
        auto r = kvtest::Run({"xmllint", "--noout", entry.path().string()});
        EXPECT_EQ(r.exitCode, 0) << entry.path() << "\n" << r.err;
    }
}

} // namespace
