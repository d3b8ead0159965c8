// Our side of bench/compare/attribute_import_compare.sh: a catalogue of COUNT
// attributes (a quarter each of vector fills, surface materials, building
// materials with property sets and folders, wall composites of two skins
// set as favourites) read by the catalogue reader and imported through the
// import's attribute creator into the stand-in host, with the companion
// module (Ostrel.so beside this program) keeping the user data; then
// imported again by a fresh creator, which finds and reuses everything.
// Prints "read MS ITEMS", then for each phase ("first", "again") a line
// "kind PHASE KIND MS COUNT CPU_MS" per kind and "PHASE MS PEAK_KB HEAP_KB OK
// REUSED OTHER CPU_MS" (MS on the wall clock, CPU_MS processor time): PEAK_KB is the growth of the peak resident set during the
// phase, HEAP_KB the heap still in use after it, against before it; OK counts
// the answers 0, REUSED those of an existing attribute.
// usage: attribute_import_bench_korvel COUNT
#include "Catalogue/CMaterialXMLParser.h"
#include "Catalogue/CatalogueRecords.h"
#include "Foundation/MKVProgressListener.h"
#include "Import/ACAttributeCreator.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"
#include "host/api/HostControl.h"
#include "host/api/HostErrors.h"

#include <malloc.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

class NullProgress : public MKVProgressListener
{
public:
    bool SetProgressValue(double, double, double) override { return true; }
    double GetCurrentProgressPercentage() override { return 0; }
};

long StatusKb(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, length, key) == 0)
            return std::atol(line.c_str() + length);
    return 0;
}

// The peak resident set starts again from the current one.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

long HeapKb() { return static_cast<long>(mallinfo2().uordblks / 1024); }

void WriteCatalogue(const std::string& path, int count)
{
    const int each = count / 4;
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Catalogue>\n<Fills>\n";
    for (int i = 1; i <= each; ++i)
        out << "<Fill Name=\"Kv_Fill " << i << "\"><Index>" << i
            << "</Index><Flags>SectionFill DrawingFill</Flags><Pattern>FF00FF00FF00FF00</Pattern>"
               "<XSpace>0.1</XSpace><YSpace>0.2</YSpace><VectorFillData><OffsetedFillLine><Frequency>1</Frequency>"
               "<Angle>"
            << (i % 90)
            << "</Angle><OffsetLine>0.5</OffsetLine><Offset><X>1</X><Y>2</Y></Offset>"
               "<LinePartLen>0.1</LinePartLen><LinePartLen>0.2</LinePartLen></OffsetedFillLine>"
               "</VectorFillData></Fill>\n";
    out << "</Fills>\n";
    for (int i = 1; i <= each; ++i)
        out << "<Material Name=\"Material " << i << "\" Category=\"Walls/Group " << (i % 20) << "\"><Index>" << i
            << "</Index><FillIndex>" << i
            << "</FillIndex><FillColor>12</FillColor><XSize>1.5</XSize><Name>texture.jpg</Name>"
               "<TextStatus>0</TextStatus><ImageAttributes><AmbientReflection>50</AmbientReflection>"
               "<Shine>2500</Shine></ImageAttributes></Material>\n";
    out << "<BuildingMaterials>\n";
    for (int i = 1; i <= each; ++i)
        out << "<BuildingMaterial Category=\"Wall/Group " << (i % 20) << "\"><Name>Building material " << i
            << "</Name><Index>" << i << "</Index><CutMaterial>" << i << "</CutMaterial><CutFill>" << i
            << "</CutFill><CutFillOrientation>BuildingMaterialFitToSkin</CutFillOrientation>"
               "<CollisionDetection>true</CollisionDetection><dozazeVU>dz-"
            << i << "</dozazeVU><Version>7</Version><ThermalConductivity>0.5</ThermalConductivity><Density>"
            << (1000 + i) << "</Density><HeatCapacity>840</HeatCapacity><Properties>"
            << "<Pset Name=\"Fire\" Description=\"Fire data\"><Property Title=\"Class\">A" << (i % 3)
            << "</Property></Pset><Pset><Property Name=\"Maker\">maker " << i
            << "</Property></Pset></Properties></BuildingMaterial>\n";
    out << "</BuildingMaterials>\n";
    for (int j = 1; j <= each; ++j) {
        out << "<CompositeWall Name=\"Wall " << j << "\"><dozazeVU>cw-" << j << "</dozazeVU><Index>" << j
            << "</Index><Flags>CompositeWall</Flags><TotalThickness>0.3</TotalThickness>"
               "<AddToFavorites>1</AddToFavorites>";
        for (int k = 0; k < 2; ++k)
            out << "<Skin><BuildingMaterialIndex>" << ((j + k - 1) % each + 1)
                << "</BuildingMaterialIndex><FillThickness>0." << (k + 1)
                << "</FillThickness><FlagBits>SkinIsCore</FlagBits></Skin>";
        out << "<SkinFaceLine><Pen>3</Pen><LineType>1</LineType></SkinFaceLine></CompositeWall>\n";
    }
    out << "</Catalogue>\n";
}

struct Tally
{
    long ok = 0, reused = 0, other = 0;
    int32_t firstOther = 0;
    void Add(int32_t code)
    {
        if (code == 0)
            ++ok;
        else if (code == kvhost::APIERR_ATTREXIST)
            ++reused;
        else if (other++ == 0)
            firstOther = code;
    }
};

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

// The process's processor time: on a busy machine it tells more than the wall clock.
double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The catalogue handler's order: fills, materials, building materials,
// composites. Each kind's line is flushed when it is done, so a run stopped
// from outside still tells what it finished.
void Import(const char* phase, const CMaterialXMLParser& parser)
{
    vanteo::ACAttributeCreator creator;
    Tally tally;
    std::wstring name, report;
    const long heapBefore = HeapKb();
    ResetPeak();
    const long rssBefore = StatusKb("VmRSS:");
    const auto start = Clock::now();
    const double cpuStart = CpuMs();
    auto kind = [&](const char* label, size_t count, const std::function<void(size_t)>& one) {
        const auto t = Clock::now();
        const double cpu = CpuMs();
        for (size_t i = 0; i < count; ++i)
            one(i);
        std::printf("kind %s %s %.3f %zu %.3f\n", phase, label, Ms(t), count, CpuMs() - cpu);
        std::fflush(stdout);
    };
    kind("fills", parser.GetFills().size(),
         [&](size_t i) { tally.Add(creator.CreateFill(*parser.GetFills()[i], name, 0)); });
    kind("materials", parser.GetMaterials().size(),
         [&](size_t i) { tally.Add(creator.CreateSurfaceMaterial(parser.GetMaterials()[i], name, 0)); });
    kind("building_materials", parser.GetBuildingMaterials().size(),
         [&](size_t i) { tally.Add(creator.CreateBuildingMaterial(parser.GetBuildingMaterials()[i], name, 0)); });
    kind("composites", parser.GetComposites().size(),
         [&](size_t i) { tally.Add(creator.CreateComposite(parser.GetComposites()[i], name, report, 0)); });
    const double total = Ms(start);
    const double cpuTotal = CpuMs() - cpuStart;
    const long peak = StatusKb("VmHWM:") - rssBefore;
    std::printf("%s %.3f %ld %ld %ld %ld %ld %.3f\n", phase, total, peak, HeapKb() - heapBefore, tally.ok, tally.reused,
                tally.other, cpuTotal);
    std::fflush(stdout);
    if (tally.other)
        std::fprintf(stderr, "%s: %ld attributes answered neither 0 nor \"exists\", the first %d\n", phase, tally.other,
                     tally.firstOther);
    if (!report.empty())
        std::fprintf(stderr, "%s: report: %.200s\n", phase, CUtils::WstringToStringUTF8(report).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::atoi(argv[1]) < 4) {
        std::fprintf(stderr, "usage: %s COUNT   (4 or more)\n", argv[0]);
        return 2;
    }
    const int count = std::atoi(argv[1]);
    char root[] = "/tmp/korvel-attribute-bench-XXXXXX";
    if (!mkdtemp(root))
        return 1;
    setenv("KORVEL_ROOT", root, 1);
    const std::string catalogue = std::string(root) + "/catalogue.xml";
    WriteCatalogue(catalogue, count);

    kvhost::control::BindMainThread();
    kvhost::control::Reset();
    kvhost::control::Settings settings;
    settings.attributesNeedUndo = false; // as the host allows it for the attribute creator
    kvhost::control::SetSettings(settings);
    const std::string self = argv[0];
    const auto reports = kvhost::control::LoadModules({self.substr(0, self.find_last_of('/') + 1) + "Ostrel.so"});
    if (reports.size() != 1 || !reports[0].loaded) {
        std::fprintf(stderr, "the companion did not load: %s\n", reports.empty() ? "" : reports[0].message.c_str());
        return 1;
    }
    kvhost::control::NewProject();
    kvhost::Attribute layer;
    layer.header.kind = kvhost::AttributeKind_Layer;
    layer.header.name = u"Korvel Layer";
    kvhost::CreateAttribute(layer);

    CMaterialXMLParser parser;
    NullProgress progress;
    const auto read = Clock::now();
    if (!parser.Parse(CUtils::StringUTF8ToWstring(catalogue), progress)) {
        std::fprintf(stderr, "the catalogue was not read\n");
        return 1;
    }
    const size_t items = parser.GetFills().size() + parser.GetMaterials().size() +
                         parser.GetBuildingMaterials().size() + parser.GetComposites().size();
    std::printf("read %.3f %zu\n", Ms(read), items);
    std::fflush(stdout);
    Import("first", parser);
    Import("again", parser);

    kvhost::control::UnloadModules();
    kvhost::control::Reset();
    std::filesystem::remove_all(root);
    return 0;
}
