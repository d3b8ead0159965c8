// Time to write a JSON answer: our JsonWriter against the JSON library's
// stream writer with the same settings (compact, as the web answers are),
// and against RapidJSON's Writer writing the same document from its own
// tree, on the 150 KB answer of the HTTP comparison and on 10,000 wall
// records. Before any timing our bytes are checked equal to the library's,
// and RapidJSON's text is read back as the same value (its numbers are the
// shortest that read back, so its text is a little shorter). The ratios of
// our time to the library's are printed at the end; the 150 KB rows against
// both go into make bench's summary. Beside them, informative: the least any
// writer on the library's public interface does for that value, which is to
// read every value and member name through it, ask each value for its three
// comments, and turn each double into "%.17g" text, writing nothing.
#include "BenchSupport.h"
#include "compare/BenchPayload.h"

#include "Utils/JsonWriter.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#if defined(KV_HAVE_RAPIDJSON)
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#endif

#include <charconv>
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
        w["name"] = "Wand " + std::to_string(i) +
                    " \xE2\x80\x93 Au\xC3\x9F"
                    "en";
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

#if defined(KV_HAVE_RAPIDJSON)
// The same document as RapidJSON's tree: members in the order ours writes.
rapidjson::Value ToRapid(const Json::Value& v, rapidjson::Document::AllocatorType& a)
{
    switch (v.type()) {
    case Json::intValue: return rapidjson::Value(static_cast<int64_t>(v.asLargestInt()));
    case Json::uintValue: return rapidjson::Value(static_cast<uint64_t>(v.asLargestUInt()));
    case Json::realValue: return rapidjson::Value(v.asDouble());
    case Json::booleanValue: return rapidjson::Value(v.asBool());
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        v.getString(&begin, &end);
        return rapidjson::Value(begin, static_cast<rapidjson::SizeType>(end - begin), a);
    }
    case Json::arrayValue: {
        rapidjson::Value out(rapidjson::kArrayType);
        for (const Json::Value& element : v)
            out.PushBack(ToRapid(element, a), a);
        return out;
    }
    case Json::objectValue: {
        rapidjson::Value out(rapidjson::kObjectType);
        for (auto it = v.begin(); it != v.end(); ++it) {
            const char* end = nullptr;
            const char* name = it.memberName(&end);
            out.AddMember(rapidjson::Value(name, static_cast<rapidjson::SizeType>(end - name), a), ToRapid(*it, a), a);
        }
        return out;
    }
    default: return rapidjson::Value();
    }
}

std::unique_ptr<rapidjson::Document> ToRapid(const Json::Value& v)
{
    auto doc = std::make_unique<rapidjson::Document>();
    rapidjson::Value root = ToRapid(v, doc->GetAllocator());
    static_cast<rapidjson::Value&>(*doc) = root.Move();
    return doc;
}

std::string RapidText(const rapidjson::Document& doc)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool Parse(const std::string& text, Json::Value& out)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}
#endif

struct Payloads
{
    Json::Value large = benchpayload::Large();
    Json::Value walls = Walls(10000);
#if defined(KV_HAVE_RAPIDJSON)
    std::unique_ptr<rapidjson::Document> rapidLarge = ToRapid(large);
    std::unique_ptr<rapidjson::Document> rapidWalls = ToRapid(walls);
#endif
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
        writer.WritePieces(value, 65529, 1, [&](const char* data, size_t size, bool) {
            benchmark::DoNotOptimize(data);
            bytes += size;
            return true;
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The reading a compact writer cannot leave out, and the digits of the
// doubles; nothing is written anywhere.
size_t ReadOnly(const Json::Value& v, char* digits)
{
    size_t seen = v.hasComment(Json::commentBefore) + v.hasComment(Json::commentAfterOnSameLine) +
                  v.hasComment(Json::commentAfter);
    switch (v.type()) {
    case Json::objectValue: {
        Json::ArrayIndex left = v.size();
        for (auto it = v.begin(); left > 0; ++it, --left) {
            const char* end = nullptr;
            const char* name = it.memberName(&end);
            seen += static_cast<size_t>(end - name) + ReadOnly(*it, digits);
        }
        break;
    }
    case Json::arrayValue:
        for (auto it = v.begin(); it != v.end(); ++it)
            seen += ReadOnly(*it, digits);
        break;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (v.getString(&begin, &end))
            seen += static_cast<size_t>(end - begin);
        break;
    }
    case Json::realValue:
        seen += static_cast<size_t>(
            std::to_chars(digits, digits + 32, v.asDouble(), std::chars_format::general, 17).ptr - digits);
        break;
    case Json::intValue: seen += static_cast<size_t>(v.asLargestInt() & 1); break;
    case Json::uintValue: seen += static_cast<size_t>(v.asLargestUInt() & 1); break;
    case Json::booleanValue: seen += v.asBool(); break;
    default: break;
    }
    return seen;
}

void Floor(benchmark::State& state, const Json::Value& value)
{
    char digits[32];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadOnly(value, digits));
        benchmark::ClobberMemory();
    }
}

#if defined(KV_HAVE_RAPIDJSON)
// RapidJSON's Writer over its own tree, into a buffer made per text as ours is.
void Rapid(benchmark::State& state, const rapidjson::Document& doc)
{
    size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
#endif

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
void BM_Floor_Answer150K(benchmark::State& state) { Floor(state, Inputs().large); }
void BM_Korvel_Walls10000(benchmark::State& state) { Ours(state, Inputs().walls); }
void BM_Jsoncpp_Walls10000(benchmark::State& state) { Library(state, Inputs().walls); }
void BM_Korvel_Walls10000Streamed(benchmark::State& state) { OursStreamed(state, Inputs().walls); }
void BM_Jsoncpp_Walls10000Streamed(benchmark::State& state) { Library(state, Inputs().walls); }
#if defined(KV_HAVE_RAPIDJSON)
void BM_Rapidjson_Answer150K(benchmark::State& state) { Rapid(state, *Inputs().rapidLarge); }
void BM_Rapidjson_Walls10000(benchmark::State& state) { Rapid(state, *Inputs().rapidWalls); }
#endif

BENCHMARK(BM_Korvel_Answer150K)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Korvel_Answer150KPieces)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Jsoncpp_Answer150K)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Floor_Answer150K)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Korvel_Walls10000)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Jsoncpp_Walls10000)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Korvel_Walls10000Streamed)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_Jsoncpp_Walls10000Streamed)->Unit(benchmark::kMillisecond)->MinTime(0.3);
#if defined(KV_HAVE_RAPIDJSON)
BENCHMARK(BM_Rapidjson_Answer150K)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Rapidjson_Walls10000)->Unit(benchmark::kMillisecond)->MinTime(0.3);
#endif

} // namespace

int main(int argc, char** argv)
{
    kvbench::RatioReporter reporter("BM_Jsoncpp_", {"Answer150K", "Walls10000", "Walls10000Streamed"}, 18, 3);
    reporter.SummaryRow("Answer150K", "JSON writer, 150 KB answer (compact)", "jsoncpp StreamWriterBuilder", "<= 0.25");
    reporter.SummaryRow("Answer150K", "JSON writer, 150 KB answer (compact)", "RapidJSON Writer, same document", "<= 2",
                        "BM_Rapidjson_Answer150K");
    reporter.SummaryRow("Answer150K", "JSON writer, 150 KB answer, against reading the value alone",
                        "the value read through jsoncpp's public interface, its doubles' digits made, nothing written,",
                        "what a writer on that interface cannot leave out", "BM_Floor_Answer150K");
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
#if defined(KV_HAVE_RAPIDJSON)
        for (const auto& [value, doc] :
             {std::make_pair(&in.large, in.rapidLarge.get()), std::make_pair(&in.walls, in.rapidWalls.get())}) {
            Json::Value back;
            if (!Parse(RapidText(*doc), back) || back != *value) {
                std::fprintf(stderr, "bench_json: RapidJSON's text does not read back as the value\n");
                std::exit(1);
            }
        }
#endif
        char headline[160];
        std::snprintf(headline, sizeof headline,
                      "JsonWriter / library stream writer (answer %zu bytes, walls %zu bytes; same bytes; "
                      "below 1: ours is faster)",
                      sizes[0], sizes[1]);
        return std::string(headline);
    });
}
