// Time to write a JSON answer: our JsonWriter against the JSON library's
// stream writer with the same settings (compact, as the web answers are),
// on the 150 KB answer of the HTTP comparison and on 10,000 wall records.
// The bytes of both are checked equal before any timing; the ratios of our
// time to the library's are printed at the end.
#include "BenchSupport.h"
#include "compare/BenchPayload.h"

#include "Utils/JsonWriter.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What an element route answers for a wall: identity, geometry, a few
// properties, as the add-on core's element lists carry them.
Json::Value Walls(int count)
{
    Json::Value list(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value w(Json::objectValue);
        w["guid"] = "6B29FC40-CA47-1067-B31D-" + std::to_string(100000000000LL + i);
        w["type"] = "wall";
        w["name"] = "Wand " + std::to_string(i) + " \xE2\x80\x93 Au\xC3\x9F" "en";
        Json::Value& start = w["begin"];
        start["x"] = 1234.5678 + i * 0.37;
        start["y"] = -98.125 + i * 0.011;
        start["z"] = 0.0;
        Json::Value& end = w["end"];
        end["x"] = 1239.1 + i * 0.37;
        end["y"] = -98.125 + i * 0.013;
        end["z"] = 0.0;
        w["height"] = 2.75;
        w["thickness"] = 0.3 + (i % 5) * 0.05;
        w["layer"] = i % 17;
        w["story"] = i % 4;
        w["visible"] = i % 9 != 0;
        w["material"] = "Concrete C30/37";
        list.append(w);
    }
    return list;
}

struct Payloads
{
    Json::Value large = benchpayload::Large();
    Json::Value walls = Walls(10000);
};

const Payloads& Inputs()
{
    static const Payloads payloads;
    return payloads;
}

std::unique_ptr<Json::StreamWriter> LibraryWriter()
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

// The library's writer made once, into a string stream: its best case.
void Library(benchmark::State& state, const Json::Value& value)
{
    const std::unique_ptr<Json::StreamWriter> writer = LibraryWriter();
    size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        writer->write(value, &out);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void Ours(benchmark::State& state, const Json::Value& value)
{
    const JsonWriter writer(JsonWriter::Compact());
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = writer.Write(value);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// As an answer goes out: in pieces of 65529 bytes.
void OursStreamed(benchmark::State& state, const Json::Value& value)
{
    const JsonWriter writer(JsonWriter::Compact());
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        writer.Write(value, 65529, [&](const char* data, size_t size) {
            benchmark::DoNotOptimize(data);
            bytes += size;
            return true;
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// As the JSON route sends it: runs of four pieces of 65529 bytes.
void OursPieces(benchmark::State& state, const Json::Value& value)
{
    const JsonWriter writer(JsonWriter::Compact());
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        writer.WritePieces(value, 65529, 4, [&](const char* data, size_t size, bool) {
            benchmark::DoNotOptimize(data);
            bytes += size;
            return true;
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Korvel_Answer150K(benchmark::State& state) { Ours(state, Inputs().large); }
void BM_Korvel_Answer150KPieces(benchmark::State& state) { OursPieces(state, Inputs().large); }
void BM_Jsoncpp_Answer150K(benchmark::State& state) { Library(state, Inputs().large); }
void BM_Korvel_Walls10000(benchmark::State& state) { Ours(state, Inputs().walls); }
void BM_Jsoncpp_Walls10000(benchmark::State& state) { Library(state, Inputs().walls); }
void BM_Korvel_Walls10000Streamed(benchmark::State& state) { OursStreamed(state, Inputs().walls); }
void BM_Jsoncpp_Walls10000Streamed(benchmark::State& state) { Library(state, Inputs().walls); }

BENCHMARK(BM_Korvel_Answer150K)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Korvel_Answer150KPieces)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Jsoncpp_Answer150K)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Korvel_Walls10000)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Jsoncpp_Walls10000)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Korvel_Walls10000Streamed)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Jsoncpp_Walls10000Streamed)->Unit(benchmark::kMillisecond)->MinTime(0.3);

} // namespace

int main(int argc, char** argv)
{
    kvbench::RatioReporter reporter("BM_Jsoncpp_", {"Answer150K", "Walls10000", "Walls10000Streamed"}, 18, 3);
    std::vector<char*> args = kvbench::WithDefaults(argc, argv, kvbench::Interleaved());
    int count = static_cast<int>(args.size()) - 1;
    return kvbench::RunWithRatios(count, args.data(), reporter, [] {
        const Payloads& in = Inputs();
        const JsonWriter writer(JsonWriter::Compact());
        const std::unique_ptr<Json::StreamWriter> library = LibraryWriter();
        size_t sizes[2] = {};
        int k = 0;
        for (const Json::Value* v : {&in.large, &in.walls}) {
            std::ostringstream reference;
            library->write(*v, &reference);
            if (writer.Write(*v) != reference.str()) {
                std::fprintf(stderr, "bench_json: our text differs from the library's\n");
                std::exit(1);
            }
            sizes[k++] = reference.str().size();
        }
        char headline[160];
        std::snprintf(headline, sizeof headline,
                      "JsonWriter / library stream writer (answer %zu bytes, walls %zu bytes; same bytes; "
                      "below 1: ours is faster)",
                      sizes[0], sizes[1]);
        return std::string(headline);
    });
}
