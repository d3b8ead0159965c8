// KVC7 with the companion module loaded, the sample house open and the
// anchorage plug-in's stand-in run by Runvane.
#include "CompanionTestSupport.h"

#include "Utils/CUtils.h"
#include "host/api/ProjectEnvironment.h"

#include <filesystem>

using namespace kvhost;
using namespace ostreltest;

namespace {

const char* kAnchorPart = "{103E8D2C-8230-42E1-9597-46F84CCE28C0}-{B21C2BBA-BBC9-4F68-B749-1FC567147332}";

// Each test starts with the sample project open and the plug-in in place. dump_ is the file the
// plug-in writes its request to, so its presence also tells whether the plug-in ran.
class Anchorage : public CompanionTest
{
protected:
    void SetUp() override
    {
        CompanionTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenSampleWithAnchorPlugin());
        dump_ = root_ / "request.json";
    }
    // Builds the request around dump_. The extra text is spliced in just before the closing brace,
    // so it must bring its own leading comma, as in ,"error":1.
    std::string IoData(const std::string& extra = "") const
    {
        return "{\"composites\":[{\"id\":1},{\"id\":-3}],\"dump\":\"" + dump_ + "\"" + extra + "}";
    }
    std::string dump_;
};

} // namespace

TEST_F(Anchorage, ComputeSendsTheFacesAndAnswersOneByte)
{
    Block answer(65536);
    // Filled with another byte beforehand, so that the zero found below must have been written by
    // the command.
    std::memset(answer.get(), 'Q', 16);
    ASSERT_EQ(Call("KVC7", Params().Text("operation", "compute_anchorage").Text("io_data", IoData()).Int("addon_id", 3),
                   answer.get()),
              0);
    EXPECT_EQ(answer.get()[0], 0); // the empty result text
    ASSERT_TRUE(kvtest::FileExists(dump_));
    // The skip stands after the checks that need no Python, so those count on every machine.
    if (!kvtest::HaveProgram("python3"))
        GTEST_SKIP() << "python3 is missing";
    // The script gets the dump's path as its first argument, and a failed assert ends it with a
    // nonzero exit code. An anchor_def of -1 marks the slab's faces, which must include one with a
    // nearly vertical normal; the other faces belong to walls, so their normals must have no z
    // part.
    const char* check = R"(
import json, sys
r = json.load(open(sys.argv[1]))
assert 'composites' in r, r.keys()
faces = r['data']['geometry']
assert faces, 'no faces'
defs = {f['anchor_def'] for f in faces}
assert -1 in defs and 1 in defs and 0 in defs, defs
for f in faces:
    assert set(f['normal']) == {'x', 'y', 'z'}, f['normal']
    assert len(f['outline']) >= 3
    assert 'material' not in f
    assert f['flags'] == 0 and not f['is_curved'] and not f['is_invisible']
    if f['anchor_def'] != -1:
        assert abs(f['normal']['z']) < 1e-9, f['normal']    # walls: horizontal normals
        assert 'holes' not in f or all(len(h) >= 3 for h in f['holes'])
slab = [f for f in faces if f['anchor_def'] == -1]
assert any(abs(f['normal']['z']) > 0.99 for f in slab), 'slab top or bottom missing'
print('ok', len(faces))
)";
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", check, dump_});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST_F(Anchorage, ApplyRunsOneStepAndBadInputStopsEarly)
{
    // Counted before the call, since opening the sample may have left steps of its own.
    const size_t steps = control::UndoSteps().size();
    ASSERT_EQ(Call("KVC7", Params().Text("operation", "apply_anchorage").Text("io_data", IoData())), 0);
    ASSERT_EQ(control::UndoSteps().size(), steps + 1);
    EXPECT_EQ(control::UndoSteps().back(), u"Create anchorage");
    int32_t layer = 0;
    // With no "target_layer" given, the command falls back to this layer name, as it falls back to
    // "Create anchorage" for the step.
    EXPECT_EQ(SearchAttribute(AttributeKind_Layer, u"ETICS - Anchors", layer), 0);
    // Named by the caller, even in wind-load mode.
    ASSERT_EQ(Call("KVC7", Params()
                               .Text("operation", "apply_anchorage")
                               .Text("io_data", IoData())
                               .Int("wind_load", 1)
                               .Text("cmd_create_anchors", "Anchors!")
                               .Text("target_layer", "Wind")),
              0);
    EXPECT_EQ(control::UndoSteps().back(), u"Anchors!");
    EXPECT_EQ(SearchAttribute(AttributeKind_Layer, u"Wind", layer), 0);

    // A plug-in that fails is a failure, and nothing is applied.
    const size_t before = control::UndoSteps().size();
    // The added "error" member makes the plug-in fail; the unchanged step count then shows that
    // the failure came before any edit was recorded.
    EXPECT_EQ(Call("KVC7", Params().Text("operation", "apply_anchorage").Text("io_data", IoData(",\"error\":1"))),
              APIERR_GENERAL);
    EXPECT_EQ(control::UndoSteps().size(), before);

    // A wrongly kinded "wind_area" stops the command before the plug-in runs.
    std::filesystem::remove(dump_);
    EXPECT_EQ(
        Call("KVC7", Params().Text("operation", "compute_anchorage").Text("io_data", IoData()).Text("wind_area", "3")),
        APIERR_BADPARS);
    EXPECT_FALSE(kvtest::FileExists(dump_));
    // The same "wind_area" of 3 is accepted as an integer, so it was the kind of the parameter,
    // not its value, that was refused above.
    EXPECT_EQ(Call("KVC7", Params()
                               .Text("operation", "compute_anchorage")
                               .Text("io_data", IoData())
                               .Int("composites", 1)
                               .Int("wind_area", 3)),
              0);
    // io_data that is not JSON: the plug-in runs on what the reader made of it.
    EXPECT_EQ(Call("KVC7", Params().Text("operation", "compute_anchorage").Text("io_data", "{not json")), 0);
    // The interactive operation returns 0 even with a "wind_area" that computing refuses.
    EXPECT_EQ(Call("KVC7", Params().Text("operation", "interactive").Text("wind_area", "x")), 0);
}

TEST_F(Anchorage, RemoveDeletesAnchorsOnAHiddenLockedLayerAndRestoresIt)
{
    // Without the anchor library part among the libraries: -1.
    EXPECT_EQ(Call("KVC7", Params().Text("operation", "remove_anchors")), -1);
    // KVC6 connects the embedded library that holds the anchor part, so the same removal that gave
    // -1 now finds the part and ends with 0.
    ASSERT_EQ(Call("KVC6", Params()), 0);
    EXPECT_EQ(Call("KVC7", Params().Text("operation", "remove_anchors")), 0); // no anchors: no step
    Attribute layer;
    layer.header.kind = AttributeKind_Layer;
    layer.header.name = u"Anchors";
    ASSERT_EQ(CreateAttribute(layer), 0);
    std::vector<Guid> anchors;
    Guid other;
    ASSERT_EQ(CallUndoableCommand(u"Anchors",
                                  [&] {
                                      // Two anchors and one object of another part go on the same
                                      // layer. The third must survive, which shows that removal
                                      // goes by library part and not by layer.
                                      for (int i = 0; i < 3; ++i) {
                                          Element a;
                                          GetElementDefaults(ElementType_Object, a);
                                          a.header.layer = layer.header.index;
                                          a.fields["library_part"]["own"] = i < 2 ? kAnchorPart : "{OTHER}";
                                          if (int32_t rc = CreateElement(a))
                                              return rc;
                                          (i < 2 ? anchors.push_back(a.header.guid) : void(other = a.header.guid));
                                      }
                                      // The cast gives this return the type of rc; a lambda
                                      // without a declared return type needs all its returns to
                                      // agree.
                                      return static_cast<int32_t>(NoError);
                                  }),
              0);
    // Then the layer is hidden and locked (and carries a bit of its own).
    ASSERT_EQ(GetAttribute(AttributeKind_Layer, layer.header.index, layer), 0);
    // Set only after the objects exist. The value is 0x0103: two bits the removal has to lift for
    // its work, and one it has to carry through untouched.
    layer.header.flags = 0x0003 | 0x0100;
    ASSERT_EQ(ModifyAttribute(layer), 0);
    const size_t steps = control::UndoSteps().size();
    ASSERT_EQ(Call("KVC7", Params().Text("operation", "remove_anchors")), 0);
    Element e;
    // The host answers APIERR_BADID for an element that is gone.
    for (const Guid& g : anchors)
        EXPECT_EQ(GetElement(g, e), APIERR_BADID);
    EXPECT_EQ(GetElement(other, e), 0);
    // Unlocking the layer, deleting and locking it again must together make a single step for the
    // user to undo.
    EXPECT_EQ(control::UndoSteps().size(), steps + 1);
    EXPECT_EQ(control::UndoSteps().back(), u"Remove anchors");
    Attribute after;
    ASSERT_EQ(GetAttribute(AttributeKind_Layer, layer.header.index, after), 0);
    EXPECT_EQ(after.header.flags, 0x0103); // hidden and locked again
}
