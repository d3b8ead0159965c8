// The host document creator on the stand-in host: the pen look-up that reads
// the pen table on every call against one over a table read once, 10k and
// 100k lines through the creator against bare creations, and the walk of a
// package of nested archives against unzip -q of it. Medians of interleaved
// repetitions; with KV_SUMMARY set, the 100k and package rows also go into
// the summary table of make bench.
#include "BenchSupport.h"

#include "Addon.h"
#include "Addon/ProgressWindow.h"
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "FileProcessor.h"
#include "Import/ACDocumentCreator.h"
#include "Utils/CUtils.h"
#include "host/api/Drawing.h"
#include "host/api/HostControl.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

constexpr int kLines = 100000;

// Lines or attributes left by an earlier row would change the cost of the next, so the project is
// replaced, then given one layer and one model pen table. RivalLines names layer 1 outright and
// relies on that layer being there.
void FreshProject()
{
    kvhost::control::NewProject();
    kvhost::Attribute layer;
    layer.header.kind = kvhost::AttributeKind_Layer;
    layer.header.name = u"Layer";
    kvhost::CreateAttribute(layer);
    kvhost::Attribute pens = kvhost::control::StandardPenTable(u"Pens", kvhost::PenTable_InModel);
    kvhost::CreateAttribute(pens);
}

// Channels stay within 0 to 1: i = 20 gives 3/16, 20/28 and 6/6. The periods 17, 29 and 7 share no
// factor, so a colour comes back after 3,451 calls and consecutive look-ups differ.
vanteo::PenColor Colour(int i) { return {(i % 17) / 16.0, (i % 29) / 28.0, (i % 7) / 6.0}; }

void BM_Korvel_FindNearestPen(benchmark::State& state)
{
    FreshProject();
    vanteo::ACAttributeCreator creator;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(creator.FindNearestPen(Colour(i++)));
}
BENCHMARK(BM_Korvel_FindNearestPen);

void BM_Rival_FindNearestPen(benchmark::State& state)
{
    FreshProject();
    vanteo::ACAttributeCreator creator;
    vanteo::PenTable table;
    // Read before the loop, so the timed part is the scan alone; moving it inside would make this
    // row pay for the table on each look-up too.
    creator.GetPens(table);
    int i = 0;
    for (auto _ : state) {
        const vanteo::PenColor c = Colour(i++);
        double best = 1e35;
        int answer = vanteo::kFallbackPen;
        for (int p = 0; p < kvhost::kPensPerTable; ++p) {
            const vanteo::PenColor& q = table.pens[p].color;
            const double d = std::sqrt((q.red - c.red) * (q.red - c.red) + (q.green - c.green) * (q.green - c.green) +
                                       (q.blue - c.blue) * (q.blue - c.blue));
            // Strictly less, so of two pens equally near the one earlier in the table wins. The
            // start value of 1e35 lets the first ordinary distance replace the fallback pen.
            if (d < best)
                best = d, answer = table.pens[p].index;
        }
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_Rival_FindNearestPen);

// Lines through the creator at two sizes: a per-line cost that grows from
// 10k to 100k shows something quadratic.
void KorvelLines(benchmark::State& state, int kLines)
{
    CKVDummyProgressListener progress;
    for (auto _ : state) {
        state.PauseTiming();
        FreshProject();
        auto document = std::make_unique<CACDocument>(L"lines");
        for (int i = 0; i < kLines; ++i) {
            auto* line = new CACLine(document.get());
            line->startX = i, line->endX = i + 1, line->endY = 1;
            document->topElements.push_back(line);
        }
        vanteo::CACDocumentCreator creator;
        std::string name;
        TACTransformation t;
        double maxText = 0;
        CDocumentCreatorBase::TextureList textures;
        // From here to the end of the body the clock runs, so the time covers CreateDocument and
        // also the destruction of the document, the creator and the textures declared above.
        state.ResumeTiming();
        creator.CreateDocument(*document, name, 1.0, t, false, false, maxText, textures, progress, 0, {});
    }
}
void BM_Korvel_Lines10k(benchmark::State& state) { KorvelLines(state, kLines / 10); }
// Five runs of 10,000 lines here against one of 100,000 below. The fixed counts also bound the
// paused set-up, which is repeated for each iteration.
BENCHMARK(BM_Korvel_Lines10k)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_Korvel_Lines100k(benchmark::State& state) { KorvelLines(state, kLines); }
BENCHMARK(BM_Korvel_Lines100k)->Unit(benchmark::kMillisecond)->Iterations(1);

void RivalLines(benchmark::State& state, int kLines)
{
    for (auto _ : state) {
        state.PauseTiming();
        FreshProject();
        state.ResumeTiming();
        // All lines go into a single undoable command, so its fixed cost is spread over kLines,
        // which here is the parameter and not the constant of the same name.
        kvhost::CallUndoableCommand(u"Lines", [kLines] {
            for (int i = 0; i < kLines; ++i) {
                kvhost::Element line;
                line.header.type = kvhost::ElementType_Line;
                line.header.layer = 1;
                line.fields["begC"][0] = double(i), line.fields["begC"][1] = 0.0;
                line.fields["endC"][0] = double(i + 1), line.fields["endC"][1] = 1.0;
                // A non-zero code ends the loop and becomes the command's result; zero means the
                // line was created.
                if (int32_t rc = kvhost::CreateDrawingElement(line, {}, nullptr))
                    return rc;
            }
            return 0;
        });
    }
}
void BM_Rival_Lines10k(benchmark::State& state) { RivalLines(state, kLines / 10); }
BENCHMARK(BM_Rival_Lines10k)->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_Rival_Lines100k(benchmark::State& state) { RivalLines(state, kLines); }
BENCHMARK(BM_Rival_Lines100k)->Unit(benchmark::kMillisecond)->Iterations(1);

// A package of 50 drawings in nested archives: 5 inner archives of 10 each.
std::string PackageArchive()
{
    // The lambda runs on the first call and later calls return the stored path, so Python starts
    // once per process.
    static const std::string archive = [] {
        const std::string dir = std::filesystem::temp_directory_path().string() + "/korvel-bench-import";
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/package.zip";
        // Each drawing holds 40 lines. The names run from d0_0.svg to d4_9.svg without a repeat,
        // so all 50 can be unpacked into one folder. ZipFile stores entries uncompressed by
        // default, so neither side spends time inflating.
        const std::string script = "import io, sys, zipfile\n"
                                   "svg = '<svg>' + ''.join('<line x1=\"%d\" y1=\"0\" x2=\"%d\" y2=\"5\"/>' % (i, i + "
                                   "1) for i in range(40)) + '</svg>'\n"
                                   "with zipfile.ZipFile(sys.argv[1], 'w') as outer:\n"
                                   "    for k in range(5):\n"
                                   "        b = io.BytesIO()\n"
                                   "        with zipfile.ZipFile(b, 'w') as inner:\n"
                                   "            for i in range(10):\n"
                                   "                inner.writestr('d%d_%d.svg' % (k, i), svg)\n"
                                   "        outer.writestr('part%d.zip' % k, b.getvalue())\n";
        const std::string command = "python3 -c \"" + [&] {
            std::string quoted;
            for (char c : script) {
                // These four characters keep a special meaning inside the shell's double quotes.
                // With a backslash before each, x1="%d" reaches Python unchanged instead of ending
                // the -c argument early.
                if (c == '"' || c == '\\' || c == '$' || c == '`')
                    quoted += '\\';
                quoted += c;
            }
            return quoted;
        }() + "\" " + path;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not make the package\n");
        return path;
    }();
    return archive;
}

// Emptying the folder first drops whatever an earlier run unpacked, and copy_file throws if its
// target already exists. The archive itself lies one level up, so remove_all leaves it alone.
std::string FreshFolder(const char* name)
{
    const std::string dir = std::filesystem::temp_directory_path().string() + "/korvel-bench-import/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(PackageArchive(), dir + "/package.zip");
    return dir;
}

// One walk of the package in DIR, the main thread running what it posts.
size_t Walk(vanteo::Addon& addon, const std::string& dir)
{
    std::atomic<bool> done{false};
    vanteo::ProcessResult result;
    std::thread worker([&] {
        addon.GetFileProcessor()->ProcessFilesOfDirectory(result, CUtils::StringUTF8ToWstring(dir), 0, nullptr);
        // Set before the empty post: the loop below tests it after being woken. The other way
        // round, it could wake, still read false and wait once more.
        done = true;
        kvhost::control::PostToMainThread([] {}); // the end is seen at once, not at the next poll
    });
    // This thread has to keep running posted work while the worker walks; going straight to join
    // would leave that work undone.
    while (!done)
        kvhost::control::RunPendingFor(5);
    // The worker writes result through a reference to this frame, so it must have ended before the
    // message is read and the frame goes away.
    worker.join();
    return result.message.size();
}

std::string UnzipCommand(const std::string& dir)
{
    // The outer archive is unpacked first because the loop's part*.zip matches the five files it
    // yields. With -o unzip overwrites without a prompt that would stall the run. The cd affects
    // just the shell that std::system starts.
    return "cd " + dir + " && unzip -q package.zip && for z in part*.zip; do unzip -q -o \"$z\"; done";
}

// Each side runs once untimed first, so both start warm (ours has loaded its
// texts, as a running add-on has).
void BM_Korvel_Package50(benchmark::State& state)
{
    vanteo::Addon addon;
    addon.InitAddon(nullptr, "archicad", "", nullptr, false);
    addon.SetFileProcessor(std::make_unique<vanteo::FileProcessor>(addon));
    FreshProject();
    Walk(addon, FreshFolder("walk"));
    for (auto _ : state) {
        state.PauseTiming();
        FreshProject();
        const std::string dir = FreshFolder("walk");
        state.ResumeTiming();
        benchmark::DoNotOptimize(Walk(addon, dir));
    }
}
BENCHMARK(BM_Korvel_Package50)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Rival_Package50(benchmark::State& state)
{
    // If no archive exists yet in this process, this pass also builds it, which keeps Python out
    // of the timed loop.
    benchmark::DoNotOptimize(std::system(UnzipCommand(FreshFolder("unzip")).c_str()));
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = FreshFolder("unzip");
        state.ResumeTiming();
        benchmark::DoNotOptimize(std::system(UnzipCommand(dir).c_str()));
    }
}
BENCHMARK(BM_Rival_Package50)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

// Rival: the cached pen table, and bare host creations.
int main(int argc, char** argv)
{
    kvhost::control::BindMainThread();
    kvhost::control::Settings settings;
    // FreshProject creates its attributes outside any undoable command, so the host must not
    // demand one for them.
    settings.attributesNeedUndo = false;
    kvhost::control::SetSettings(settings);
    // These names have to match the row suffixes exactly: a renamed or added row needs its entry
    // changed here too.
    kvbench::RatioReporter reporter("BM_Rival_", {"FindNearestPen", "Lines10k", "Lines100k", "Package50"}, 16, 4);
    reporter.SummaryRow("Lines100k", "100,000 lines through the host document creator",
                        "the same lines created bare in one undo step", "<= 2");
    reporter.SummaryRow("Package50", "package of 50 drawings in nested archives",
                        "unzip -q of the package and of its inner archives", "<= 2");
    std::vector<char*> args = kvbench::WithDefaults(argc, argv, kvbench::Interleaved());
    // Leaves out the last entry of args, as argc leaves out the null that closes argv.
    int count = static_cast<int>(args.size()) - 1;
    return kvbench::RunWithRatios(count, args.data(), reporter, [] {
        return std::string(
            "Ratios: pen look-up reading the table per call / cached; 10k and 100k lines "
            "through the creator / bare creations; a package of 50 drawings in nested archives / unzip -q of it");
    });
}
