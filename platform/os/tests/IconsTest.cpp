// Icons from the images of real icon files (icotool, ImageMagick) and the
// icons of windows.
#include "os/Icons.h"
#include "os/Windows.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class Icons : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!kvtest::HaveProgram("icotool") || !kvtest::HaveProgram("convert"))
            GTEST_SKIP() << "icotool and convert are needed";
        kvos::win::ResetWindows();
    }
    std::string Png(int size, const char* colour)
    {
        const std::string path = dir_ / (std::to_string(size) + colour + ".png");
        EXPECT_EQ(kvtest::Run({"convert", "-size", std::to_string(size) + "x" + std::to_string(size),
                               std::string("xc:") + colour, "PNG32:" + path})
                      .exitCode,
                  0);
        return path;
    }
    std::string Ico(const std::vector<std::string>& arguments)
    {
        const std::string path = dir_ / ("icon" + std::to_string(++made_) + ".ico");
        std::vector<std::string> argv = {"icotool", "-c", "-o", path};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        EXPECT_EQ(kvtest::Run(argv).exitCode, 0);
        return path;
    }
    kvtest::TempDir dir_;
    int made_ = 0;
};

} // namespace

TEST_F(Icons, BitmapAndPngImagesOfIconFilesDecode)
{
    const std::string ico = kvtest::ReadFile(Ico({Png(16, "red"), "-r", Png(48, "blue")}));
    const std::vector<std::string> images = kvtest::IcoImages(ico);
    ASSERT_EQ(images.size(), 2u);
    struct Case
    {
        size_t image;
        const char* format;
        int size;
    };
    for (const Case& c : {Case{0, "bmp", 16}, Case{1, "png", 48}}) {
        kvos::win::IconHandle icon = kvos::win::CreateIconFromImage(images[c.image], 32, 32);
        ASSERT_NE(icon, nullptr) << c.format;
        kvos::win::IconInfo info;
        ASSERT_TRUE(kvos::win::GetIconInfo(icon, info));
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.imageWidth, c.size);
        EXPECT_EQ(info.imageHeight, c.size);
        EXPECT_EQ(info.width, 32);
        EXPECT_EQ(info.image, images[c.image]);
        EXPECT_TRUE(kvos::win::DestroyIcon(icon));
        EXPECT_FALSE(kvos::win::IsIcon(icon));
        EXPECT_FALSE(kvos::win::DestroyIcon(icon));
    }
    // Cut images, a PNG signature before garbage, an HTML page: no icon.
    const std::string bad[] = {images[0].substr(0, images[0].size() / 2), images[1].substr(0, 40),
                               std::string("\x89PNG\r\n\x1a\n", 8) + "garbage", "<html>404</html>", ""};
    for (const std::string& image : bad)
        EXPECT_EQ(kvos::win::CreateIconFromImage(image, 16, 16), nullptr) << image.size();
}

TEST_F(Icons, IconFilesLoadTheImageNearestTheDefaultSize)
{
    kvos::win::IconHandle icon = kvos::win::LoadIconFile(Ico({Png(16, "red"), Png(32, "green"), Png(48, "blue")}));
    ASSERT_NE(icon, nullptr);
    kvos::win::IconInfo info;
    ASSERT_TRUE(kvos::win::GetIconInfo(icon, info));
    EXPECT_EQ(info.imageWidth, 32);
    kvos::win::DestroyIcon(icon);
    EXPECT_EQ(kvos::win::LoadIconFile(dir_ / "missing.ico"), nullptr);
    kvtest::WriteFile(dir_ / "page.ico", "<html></html>");
    EXPECT_EQ(kvos::win::LoadIconFile(dir_ / "page.ico"), nullptr);
}

TEST_F(Icons, SettingAWindowIconAnswersThePreviousOne)
{
    const std::string ico = kvtest::ReadFile(Ico({Png(16, "red")}));
    kvos::win::IconHandle a = kvos::win::CreateIconFromImage(kvtest::IcoImages(ico)[0], 16, 16);
    kvos::win::IconHandle b = kvos::win::CreateIconFromImage(kvtest::IcoImages(ico)[0], 16, 16);
    void* window = kvos::win::CreateWindow("w");
    EXPECT_EQ(kvos::win::SetWindowIcon(window, kvos::win::kIconSmall, a), nullptr);
    EXPECT_EQ(kvos::win::SetWindowIcon(window, kvos::win::kIconSmall, b), a);
    EXPECT_EQ(kvos::win::WindowIcon(window, kvos::win::kIconSmall), b);
    EXPECT_EQ(kvos::win::WindowIcon(window, kvos::win::kIconBig), nullptr);
    EXPECT_EQ(kvos::win::SetWindowIcon(window, kvos::win::kIconBig, a), nullptr);
    EXPECT_EQ(kvos::win::WindowIcon(window, kvos::win::kIconBig), a);
    kvos::win::DestroyWindow(window);
    EXPECT_EQ(kvos::win::SetWindowIcon(window, kvos::win::kIconSmall, a), nullptr);
    EXPECT_EQ(kvos::win::WindowIcon(window, kvos::win::kIconSmall), nullptr);
    kvos::win::DestroyIcon(a);
    kvos::win::DestroyIcon(b);
}
