// Our side of bench/compare/catalogue_compare.py: a catalogue read by the
// catalogue reader, or read and imported into a new catalogue database.
//   catalogue_bench_korvel parse FILE
//   catalogue_bench_korvel import FILE DB     (prints the import seconds and
//       how it ran: "import", each building material's and composite's
//       savepoint inside one transaction for the whole import)
//   catalogue_bench_korvel schema DB          (an empty store, for the peer)
#include "Catalogue/CDBAccess.h"
#include "Catalogue/CMaterialXMLParser.h"
#include "Foundation/MKVProgressListener.h"
#include "Utils/CUtils.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

class Quiet : public MKVProgressListener
{
public:
    bool SetProgressValue(double, double, double) override { return true; }
    double GetCurrentProgressPercentage() override { return 0; }
};

class Errors : public MDBAccessListener
{
public:
    void OnDBMessage(int32_t level, const char* text) override
    {
        ++count;
        std::fprintf(stderr, "db %d: %s\n", level, text);
    }
    int count = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "schema") == 0) {
        Errors errors;
        CDBAccess store(CUtils::StringUTF8ToWstring(argv[2]), &errors);
        return store.IsOpen() ? 0 : 1;
    }
    const bool parse = argc == 3 && std::strcmp(argv[1], "parse") == 0;
    const bool import = argc == 4 && std::strcmp(argv[1], "import") == 0;
    if (!parse && !import) {
        std::fprintf(stderr, "usage: catalogue_bench_korvel parse FILE | import FILE DB | schema DB\n");
        return 2;
    }
    CMaterialXMLParser parser;
    Quiet quiet;
    if (parser.Parse(CUtils::StringUTF8ToWstring(argv[2]), quiet) == nullptr)
        return 1;
    if (parse) {
        std::printf("%zu fills, %zu materials, %zu building materials, %zu composites, %zu profiles\n",
                    parser.GetFills().size(), parser.GetMaterials().size(), parser.GetBuildingMaterials().size(),
                    parser.GetComposites().size(), parser.GetProfiles().size());
        return 0;
    }
    Errors errors;
    CDBAccess store(CUtils::StringUTF8ToWstring(argv[3]), &errors);
    const auto start = std::chrono::steady_clock::now();
    {
        CDBAccess::ImportTransaction transaction(store);
        for (const BuildingMaterialStruct& b : parser.GetBuildingMaterials())
            store.InsertBuildingMaterial(b, parser.GetMaterials(), L"");
        std::string name;
        for (const CompositeStruct& c : parser.GetComposites())
            store.InsertSandwich(c, parser.GetBuildingMaterials(), name);
        if (transaction.Commit() != 0)
            return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Savepoints of each operation inside one transaction for the whole import.
    std::printf("%.3f import\n", seconds);
    return errors.count == 0 ? 0 : 1;
}
