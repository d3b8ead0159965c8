// Reading, converting and printing a large user-data document against the
// XML library's own parse and print of the same text: the ratio is what the
// views cost on top of the library.
#include "BenchSupport.h"
#include "UserDataPayload.h"

#include "UserData/KorvelUserData.h"

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <tinyxml.h>

#include <string>

namespace {

// Compares the full path through KorvelUserData (read, convert to JSON, serialize) with a bare
// TinyXML parse and print of the same text. Document() makes that text once and the benchmarks
// share it. A third benchmark times the JSON conversion alone and stays out of the ratio that main
// asks for.
const std::string& Document()
{
    static const std::string text = benchpayload::UserDataDocument();
    return text;
}

void BM_Korvel_ReadJsonPrint(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        // A new object in each iteration, so the cost of building and freeing the tree is measured
        // too, as it is for TiXmlDocument.
        KorvelUserData data;
        // ReadFromMemory returns 0 on success.
        if (data.ReadFromMemory(text.c_str()) != 0)
            state.SkipWithError("the document did not parse");
        Json::Value json(Json::objectValue);
        data.ToJson(json);
        std::string out;
        data.Serialize(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(json);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Korvel_ReadJsonPrint)->Unit(benchmark::kMillisecond);

// Despite its name it makes no JSON; the suffix has to equal that of the Korvel benchmark for the
// two to be paired.
void BM_TinyXML_ReadJsonPrint(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        TiXmlDocument doc;
        doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        TiXmlPrinter printer;
        // Prints without indentation and line breaks.
        printer.SetStreamPrinting();
        doc.Accept(&printer);
        benchmark::DoNotOptimize(printer.Str().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TinyXML_ReadJsonPrint)->Unit(benchmark::kMillisecond);

// The JSON side alone, on a document read once.
void BM_Korvel_ToJsonOnly(benchmark::State& state)
{
    KorvelUserData data;
    // Read before the loop, so only ToJson and the JSON value's own life are timed.
    data.ReadFromMemory(Document().c_str());
    for (auto _ : state) {
        Json::Value json(Json::objectValue);
        data.ToJson(json);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_Korvel_ToJsonOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Only ReadJsonPrint has a partner on both sides, so it is the only name listed.
    kvbench::RatioReporter reporter("BM_TinyXML_", {"ReadJsonPrint"}, 13, 1);
    return kvbench::RunWithRatios(argc, argv, reporter, [] {
        char headline[160];
        std::snprintf(headline, sizeof headline,
                      "Korvel read + JSON + print / TinyXML parse + print on %.1f MB of user data "
                      "(above 1: what the views add)",
                      static_cast<double>(Document().size()) / 1e6);
        return std::string(headline);
    });
}
