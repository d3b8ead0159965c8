#pragma once

// A test of the companion: its own product root, a bound main thread, and a
// host that starts empty and is emptied again afterwards.
#include "host/api/HostControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ostreltest {

inline const kvhost::ModuleId kCompanion{0x32345265u, 0x6DD5511Eu};

class CompanionTest : public kvtest::RootedTest
{
protected:
    void SetUp() override
    {
        kvtest::RootedTest::SetUp();
        kvhost::control::BindMainThread();
        kvhost::control::Reset();
        kvhost::control::SetSettings(kvhost::control::Settings{});
        kvhost::SetGuidSeed(7);
    }
    void TearDown() override
    {
        EXPECT_TRUE(kvhost::control::Violations().empty());
        kvhost::control::Reset();
        kvhost::ClearGuidSeed();
        kvtest::RootedTest::TearDown();
    }

    static std::string Sample() { return std::string(KORVEL_SOURCE_DIR) + "/platform/host/samples/sample-house.json"; }
    static std::string OstrelPath() { return kvtest::BinPath("Ostrel.so"); }

    // Loads the companion module into the host over a new project.
    void LoadOstrel()
    {
        kvhost::control::NewProject();
        const auto reports = kvhost::control::LoadModules({OstrelPath()});
        ASSERT_EQ(reports.size(), 1u);
        ASSERT_TRUE(reports[0].loaded) << reports[0].message;
    }

    static std::vector<std::string> Said(const std::string& text)
    {
        std::vector<std::string> lines;
        for (const std::string& l : kvhost::control::TranscriptLines())
            if (l.find(text) != std::string::npos)
                lines.push_back(l);
        return lines;
    }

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

inline int32_t Call(const char (&code)[5], const Params& params, char* result = nullptr)
{
    return kvhost::CallCommand(kCompanion, kvhost::FourCC(code), 2, params.get(), result, true);
}

} // namespace ostreltest
