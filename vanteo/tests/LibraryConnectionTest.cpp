// Library folders connected to the stand-in host's project, and layer images
// moved between folders made in the test.
#include "LibraryConnection.h"
#include "Utils/CUtils.h"
#include "host/api/HostControl.h"
#include "host/api/ProjectEnvironment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using namespace kvhost;

namespace {

// Starts each test on a new project in a fresh host, with a root folder for the libraries. The
// base class is set up first and torn down last, so that root_ exists throughout.
class Libraries : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        control::Reset();
        control::BindMainThread();
        control::NewProject();
        // The tests compare the list of changes exactly, so anything recorded while the project
        // was being set up must not remain in it.
        control::ClearEnvironmentChanges();
    }
    void TearDown() override
    {
        // Checked before Reset() starts the host afresh.
        EXPECT_TRUE(control::Violations().empty());
        control::Reset();
        kvtest::RootedTest::TearDown();
    }
    // Makes one folder directly below the root and returns its path as the wide string that the
    // library functions take. The result of mkdir is not looked at, so a folder that is already
    // there is fine.
    std::wstring Folder(const std::string& name)
    {
        const std::string path = root_ / name;
        mkdir(path.c_str(), 0755);
        return CUtils::StringUTF8ToWstring(path);
    }
    static std::vector<LibraryRecord> Linked()
    {
        std::vector<LibraryRecord> list;
        EXPECT_EQ(GetLibraries(list), 0);
        return list;
    }
    static std::vector<std::u16string> Reports() { return control::ReportLines(); }
};

} // namespace

TEST_F(Libraries, ANewFolderIsLinkedOnceAndALinkedOneOnlyReloads)
{
    const std::wstring textures = Folder("textures");
    const std::wstring objects = Folder("objects");
    // Folders and names belong together by position.
    EXPECT_EQ(vanteo::ConnectLibraryFolders({textures, objects}, {"Korvel_textures", "Korvel_objects"}, false), 0);
    auto list = Linked();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, u"Korvel_textures");
    EXPECT_EQ(list[0].location, ToHostString(CUtils::WstringToStringUTF8(textures)));
    EXPECT_EQ(list[0].kind, 1);
    EXPECT_TRUE(list[0].flags[0]);
    // Of the four flags only the first is set.
    EXPECT_FALSE(list[0].flags[1] || list[0].flags[2] || list[0].flags[3]);
    // Both folders go to the host in a single call with a list of two, not in one call each.
    EXPECT_EQ(control::EnvironmentChanges(), (std::vector<std::string>{"SetLibraries 2"}));
    EXPECT_EQ(Reports(), (std::vector<std::u16string>{u"OK lib is connected."}));

    // Without force a linked folder changes nothing but a reload.
    control::ClearEnvironmentChanges();
    EXPECT_EQ(vanteo::ConnectLibraryFolder(textures, "Korvel_textures", false), 0);
    EXPECT_EQ(Linked().size(), 2u);
    EXPECT_EQ(control::EnvironmentChanges(), (std::vector<std::string>{"ReloadLibraries"}));
    EXPECT_EQ(Reports().back(), u"OK lib is connected.");

    // An empty name list only reloads.
    control::ClearEnvironmentChanges();
    // Force is true here and still makes no difference, since there is nothing to append.
    EXPECT_EQ(vanteo::ConnectLibraryFolders({}, {}, true), 0);
    EXPECT_EQ(control::EnvironmentChanges(), (std::vector<std::string>{"ReloadLibraries"}));

    // With force it is appended once more.
    EXPECT_EQ(vanteo::ConnectLibraryFolder(textures, "Korvel_textures", true), 0);
    // Two were linked before, and the forced one makes three, so the same folder is now in the
    // list twice.
    EXPECT_EQ(Linked().size(), 3u);
}

TEST_F(Libraries, HostFailuresWriteTheirReportLineAndReturnTheCode)
{
    const std::wstring textures = Folder("textures");
    // The current list is read before anything is written, so a failure here leaves the
    // environment untouched, as the empty list of changes shows.
    control::SetCallFailure("GetLibraries", APIERR_GENERAL);
    EXPECT_EQ(vanteo::ConnectLibraryFolder(textures, "Korvel_textures", false), APIERR_GENERAL);
    EXPECT_EQ(Reports(), (std::vector<std::u16string>{u"Error in APIEnv_GetLibrariesID"}));
    EXPECT_TRUE(control::EnvironmentChanges().empty());
    // Has to be lifted before the next part, which reads the list itself and again through
    // Linked().
    control::SetCallFailure("GetLibraries", 0);

    // The host refuses a folder that does not exist.
    const std::wstring missing = CUtils::StringUTF8ToWstring(root_ / "missing");
    EXPECT_EQ(vanteo::ConnectLibraryFolder(missing, "Korvel_objects", false), APIERR_BADPARS);
    EXPECT_EQ(Reports().back(), u"Cannot connect libraries.");
    EXPECT_TRUE(Linked().empty());

    // An empty list goes straight to the reload, so this reaches the reload's failure alone. It
    // writes the same line as a refused folder but returns its own code.
    control::SetCallFailure("ReloadLibraries", APIERR_NOTSUPPORTED);
    EXPECT_EQ(vanteo::ConnectLibraryFolders({}, {}, false), APIERR_NOTSUPPORTED);
    EXPECT_EQ(Reports().back(), u"Cannot connect libraries.");
}

TEST_F(Libraries, OnlyLowerCaseLayerAndOrthoPngImagesMove)
{
    const std::wstring from = Folder("objects");
    const std::wstring to = Folder("textures");
    const std::string f = CUtils::WstringToStringUTF8(from), t = CUtils::WstringToStringUTF8(to);
    // Only the first two names fit. The others each miss by one thing: a capital in the prefix, a
    // capital extension, no underscore after ortho, no known prefix, and a different ending after
    // .png.
    for (const char* name :
         {"layer1.png", "ortho_a.png", "Layer2.png", "layer3.PNG", "ortho.png", "wall.png", "layer4.png.txt"})
        kvtest::WriteFile(f + "/" + name, std::string("image ") + name);
    kvtest::WriteFile(t + "/ortho_a.png", "old");
    vanteo::MoveLayerImages(from, to);
    // A folder's entries come in no fixed order, so both sides are compared sorted.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(sorted(kvtest::FolderEntries(t)), (std::vector<std::string>{"layer1.png", "ortho_a.png"}));
    EXPECT_EQ(kvtest::ReadFile(t + "/ortho_a.png"), "image ortho_a.png") << "a file there is replaced";
    // The two moved files are gone from the source, so they were not merely copied.
    EXPECT_EQ(sorted(kvtest::FolderEntries(f)),
              (std::vector<std::string>{"Layer2.png", "layer3.PNG", "layer4.png.txt", "ortho.png", "wall.png"}));
}

TEST_F(Libraries, AFailedCopyLeavesTheSourceInPlace)
{
    const std::wstring from = Folder("objects");
    const std::string f = CUtils::WstringToStringUTF8(from);
    kvtest::WriteFile(f + "/layer1.png", "image");
    // The folders above it do not exist either, so the copy cannot create its target.
    const std::wstring nowhere = CUtils::StringUTF8ToWstring(root_ / "no/such/folder");
    testing::internal::CaptureStderr();
    vanteo::MoveLayerImages(from, nowhere);
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the text up to the target path is compared.
    EXPECT_NE(err.find("Failed to copy file: " + f + "/layer1.png to "), std::string::npos) << err;
    // The source may be removed only after its copy has succeeded; otherwise the image would be
    // lost.
    EXPECT_TRUE(kvtest::FileExists(f + "/layer1.png"));

    testing::internal::CaptureStderr();
    // This folder is never made. A missing folder is reported like one without files, and nothing
    // is thrown.
    vanteo::MoveLayerImages(CUtils::StringUTF8ToWstring(root_ / "empty-folder"), from);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("No files found in directory: "), std::string::npos);
}
