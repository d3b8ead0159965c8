// The companion's table load over a project of followers, and the face
// collection over walls' 3D models, in the stand-in host; time per element
// and the ratio between the sizes (1 is linear).
#include "Anchorage.h"
#include "ElementSync.h"

#include "UserData/KorvelUserData.h"
#include "host/api/HostControl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

using namespace kvhost;

namespace {

void MakeProject(int elements, std::vector<Guid>& walls)
{
    control::Reset();
    control::NewProject();
    walls.clear();
    CallUndoableCommand(u"Project", [&] {
        Guid parent;
        for (int i = 0; i < elements; ++i) {
            Element e;
            GetElementDefaults(i % 2 == 0 ? ElementType_Wall : ElementType_Object, e);
            if (i % 2 == 0) {
                Json::Value b(Json::arrayValue), t(Json::arrayValue);
                b.append(i * 1.0);
                b.append(0.0);
                t.append(i * 1.0);
                t.append(5.0);
                e.fields["begin"] = b;
                e.fields["end"] = t;
            }
            CreateElement(e);
            if (i % 2 == 0) {
                parent = e.header.guid;
                walls.push_back(parent);
                continue;
            }
            KorvelUserData doc;
            ElementSynchronisationInfo info;
            info.target = e.header.guid.ToText().c_str();
            info.parent = parent.ToText().c_str();
            info.sync_position = ElementSynchronisationInfo::kSyncCartesian;
            info.ToXml(doc.GetData("ElementSynchronisation"));
            std::string text;
            doc.Serialize(text);
            SetElementUserData(e.header.guid, UserData{1, 0x5757, 12, text});
        }
        return 0;
    });
}

std::map<std::string, double> gPerItem;

void BM_LoadSynchronisationTable(benchmark::State& state)
{
    std::vector<Guid> walls;
    MakeProject(static_cast<int>(state.range(0)), walls);
    for (auto _ : state)
        ostrel::LoadSynchronisationTable();
    benchmark::DoNotOptimize(ostrel::SynchronisationTable().size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CollectElementFaces(benchmark::State& state)
{
    // A wall's model has six polygons.
    std::vector<Guid> walls;
    MakeProject(static_cast<int>(state.range(0) / 6 * 2), walls);
    std::vector<Poly3D> faces;
    for (auto _ : state) {
        faces.clear();
        for (const Guid& g : walls)
            ostrel::CollectElementFaces(g, faces, nullptr, nullptr);
    }
    benchmark::DoNotOptimize(faces.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LoadSynchronisationTable)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_CollectElementFaces)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(0.3);

class PerItem : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                gPerItem[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
};

} // namespace

int main(int argc, char** argv)
{
    control::BindMainThread();
    benchmark::Initialize(&argc, argv);
    PerItem reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto show = [](const char* name, int small, int large, const char* what) {
        const std::string a = std::string(name) + "/" + std::to_string(small) + "/min_time:0.300";
        const std::string b = std::string(name) + "/" + std::to_string(large) + "/min_time:0.300";
        if (!gPerItem.count(a) || !gPerItem.count(b))
            return;
        const double perSmall = gPerItem[a] / small, perLarge = gPerItem[b] / large;
        std::printf("%s: %.3f us and %.3f us per %s; ratio %.2f (linear is 1)\n", name, perSmall * 1e6, perLarge * 1e6,
                    what, perLarge / perSmall);
    };
    show("BM_LoadSynchronisationTable", 1000, 10000, "element");
    show("BM_CollectElementFaces", 10000, 100000, "polygon");
    benchmark::Shutdown();
    control::Reset();
    return 0;
}
