#pragma once

// A test of the companion: its own product root, a bound main thread, and a
// host that starts empty and is emptied again afterwards.
#include "StandInHost.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"
#include "host/api/HostControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ostreltest {

inline const kvhost::ModuleId kCompanion{0x32345265u, 0x6DD5511Eu};

class CompanionTest : public hosttest::StandInHostTest
{
protected:
    CompanionTest() : StandInHostTest(7) {}

    static std::string Sample() { return hosttest::SampleHouse(); }
    static std::string OstrelPath() { return kvtest::BinPath("Ostrel.so"); }

    // Loads the companion module into the host over a new project.
    void LoadOstrel()
    {
        kvhost::control::NewProject();
        ASSERT_TRUE(hosttest::LoadModule(OstrelPath()));
    }

    // The companion over the sample house, attributes changed without undo,
    // and the anchorage plug-in's stand-in where Runvane looks for plug-ins.
    void OpenSampleWithAnchorPlugin()
    {
        kvhost::control::Settings relaxed;
        relaxed.attributesNeedUndo = false;
        ASSERT_TRUE(kvhost::control::SetSettings(relaxed));
        LoadOstrel();
        std::string error;
        ASSERT_EQ(kvhost::control::OpenProject(Sample(), error), 0) << error;
        const std::string plugins = CUtils::WstringToStringUTF8(CUtils::GetKvSystemDirPath() + L"Plugin");
        std::filesystem::create_directories(plugins);
        std::filesystem::copy_file(std::string(OSTREL_TEST_PLUGINS) + "/Plugin_AnchorComputer.so",
                                   plugins + "/Plugin_AnchorComputer.so",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    static std::vector<std::string> Said(const std::string& text) { return hosttest::Said(text); }

    static kvhost::Guid NewElement(int32_t type, int32_t composite = 0)
    {
        kvhost::Element e;
        kvhost::GetElementDefaults(type, e);
        if (composite)
            e.fields["composite"] = composite;
        EXPECT_EQ(kvhost::CallUndoableCommand(u"New element", [&] { return kvhost::CreateElement(e); }), 0);
        return e.header.guid;
    }
};

// A parameter list of the host, freed with the object.
class Params
{
public:
    Params() { kvhost::ParamListCreate(&list_); }
    ~Params() { kvhost::ParamListFree(list_); }
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;

    Params& Text(const std::string& name, const std::string& text)
    {
        kvhost::CommandParam p;
        p.kind = kvhost::Param_Text;
        p.name = name;
        p.text = text;
        kvhost::ParamListAdd(list_, p);
        return *this;
    }
    Params& Int(const std::string& name, int32_t value)
    {
        kvhost::CommandParam p;
        p.kind = kvhost::Param_Integer;
        p.name = name;
        p.integer = value;
        kvhost::ParamListAdd(list_, p);
        return *this;
    }
    kvhost::ParamList* get() const { return list_; }

private:
    kvhost::ParamList* list_ = nullptr;
};

// A result block of the host's allocator, freed with the object.
class Block
{
public:
    explicit Block(size_t size) : ptr_(kvhost::MemAllocPtr(size, true)) {}
    ~Block() { kvhost::MemFreePtr(ptr_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    char* get() const { return ptr_; }

private:
    char* ptr_;
};

// A point of a record: [a, b].
inline Json::Value Pair(double a, double b)
{
    Json::Value v(Json::arrayValue);
    v.append(a);
    v.append(b);
    return v;
}

// The user data of a follower tied by the record (its Target set to the follower).
inline std::string TieDocument(const kvhost::Guid& self, ElementSynchronisationInfo info)
{
    KorvelUserData doc;
    info.target = self.ToText().c_str();
    info.ToXml(doc.GetData("ElementSynchronisation"));
    std::string text;
    doc.Serialize(text);
    return text;
}

// Makes the element and ties it in one step, as the main add-on does.
inline ::testing::AssertionResult MakeTied(kvhost::Element& e, const ElementSynchronisationInfo& tie)
{
    const int32_t rc = kvhost::CallUndoableCommand(u"Follower", [&] {
        if (int32_t r = kvhost::CreateElement(e))
            return r;
        return kvhost::SetElementUserData(e.header.guid,
                                          kvhost::UserData{1, 0x5757, 12, TieDocument(e.header.guid, tie)});
    });
    if (rc != 0)
        return ::testing::AssertionFailure() << "tying failed: " << rc;
    return ::testing::AssertionSuccess();
}

inline int32_t Call(const char (&code)[5], const Params& params, char* result = nullptr)
{
    return kvhost::CallCommand(kCompanion, kvhost::FourCC(code), 2, params.get(), result, true);
}

} // namespace ostreltest
