#pragma once

// A test of the import's creators on the stand-in host: its own product
// root, a bound main thread, a new project with its first layer, attributes
// made outside undo steps allowed, as the creators' operations are called
// here one by one, outside the undo step the import wraps them in.
#include "Addon/ProgressWindow.h"
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "StandInHost.h"
#include "host/api/Drawing.h"
#include "host/api/HostControl.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace importtest {

// The layer the import puts its elements on.
inline kvhost::Attribute KorvelLayer()
{
    kvhost::Attribute layer;
    layer.header.kind = kvhost::AttributeKind_Layer;
    layer.header.name = u"Korvel Layer";
    return layer;
}

// The project's first layer, made as the project is set up (outside the
// undo history), whatever the host's undo rule is.
inline int32_t AddKorvelLayer()
{
    const kvhost::control::Settings strict = kvhost::control::GetSettings();
    kvhost::control::Settings relaxed = strict;
    relaxed.attributesNeedUndo = false;
    kvhost::control::SetSettings(relaxed);
    kvhost::Attribute layer = KorvelLayer();
    const int32_t rc = kvhost::CreateAttribute(layer);
    kvhost::control::SetSettings(strict);
    return rc;
}

class ImportTest : public hosttest::StandInHostTest
{
protected:
    ImportTest() : StandInHostTest(11) { hostSettings_.attributesNeedUndo = false; }

    void SetUp() override
    {
        StandInHostTest::SetUp();
        kvhost::control::NewProject();
        kvhost::Attribute layer = KorvelLayer();
        ASSERT_EQ(kvhost::CreateAttribute(layer), 0);
        ASSERT_EQ(layer.header.index, 1);
    }
    void TearDown() override
    {
        EXPECT_EQ(kvhost::control::LiveBlocks(), 0);
        EXPECT_EQ(kvhost::LiveRegularizedPolygons(), 0);
        StandInHostTest::TearDown();
    }

    // The test companion loaded, over a new project.
    static void LoadCompanion()
    {
        ASSERT_TRUE(hosttest::LoadModule(std::string(VANTEOS_TEST_ADDONS) + "/KvCompanionTest.so"));
        kvhost::control::NewProject();
    }
    // The same, and the new project's first layer made again.
    static void LoadCompanionWithLayer()
    {
        ASSERT_NO_FATAL_FAILURE(LoadCompanion());
        kvhost::Attribute layer = KorvelLayer();
        ASSERT_EQ(kvhost::CreateAttribute(layer), 0);
    }

    static std::vector<kvhost::Element> Elements(int32_t type)
    {
        std::vector<kvhost::Guid> guids;
        kvhost::GetElementList(type, guids);
        std::vector<kvhost::Element> out;
        for (const kvhost::Guid& g : guids) {
            kvhost::Element e;
            kvhost::GetElement(g, e);
            out.push_back(e);
        }
        return out;
    }
    static std::vector<std::string> Reports()
    {
        std::vector<std::string> out;
        for (const auto& line : kvhost::control::ReportLines())
            out.push_back(kvhost::ToUtf8(line));
        return out;
    }
    // Runs the body as one undo step, as the document creation does.
    static int32_t InStep(const std::function<int32_t()>& body)
    {
        return kvhost::CallUndoableCommand(u"Test step", body);
    }
    static void AddPenTable(const std::u16string& name = u"Model pens", int32_t flags = kvhost::PenTable_InModel)
    {
        kvhost::Attribute table = kvhost::control::StandardPenTable(name, flags);
        ASSERT_EQ(kvhost::CreateAttribute(table), 0);
    }
};

// Subpath segments from a compact list.
inline TACPathSegment Seg(int32_t kind, double x, double y, double arc = 0.0)
{
    TACPathSegment s;
    s.kind = kind;
    s.x = x;
    s.y = y;
    s.arcAngle = arc;
    return s;
}

inline CACPath* MakePath(CACDocument& document, const std::vector<std::vector<TACPathSegment>>& subPaths,
                         bool insideCrop = true)
{
    auto* path = new CACPath(&document);
    for (const auto& segments : subPaths) {
        TACSubPath sub;
        sub.segments = segments;
        sub.insideCrop = insideCrop;
        path->subPaths.push_back(sub);
        path->segmentCount += static_cast<int32_t>(segments.size());
        for (const TACPathSegment& s : segments)
            if (s.kind == TACPathSegment::kArc || (s.kind == TACPathSegment::kClose && s.arcAngle != 0.0))
                ++path->arcCount;
    }
    return path;
}

} // namespace importtest
