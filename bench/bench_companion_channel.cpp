// KVC1 set and get of element user data through the host's command channel
// and the companion module, against a plain copy of the same bytes.
#include "BenchSupport.h"

#include "host/api/HostControl.h"

#include <cstring>
#include <string>

using namespace kvhost;

namespace {

const ModuleId kCompanion{0x32345265u, 0x6DD5511Eu};

struct Fixture
{
    Guid element;
    std::string packed;
    bool ready = false;
};

Fixture& F()
{
    static Fixture f;
    return f;
}

std::string Packed(const Guid& g)
{
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint8_t b : g.bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 7) {
            out.push_back(static_cast<char>(0x80 | ((acc >> (bits - 7)) & 0x7F)));
            bits -= 7;
            acc &= (1u << bits) - 1;
        }
    }
    if (bits)
        out.push_back(static_cast<char>(0x80 | ((acc << (7 - bits)) & 0x7F)));
    return out;
}

std::string Document(size_t size)
{
    std::string text(size, 'x');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

ParamList* List(const char* operation, const std::string* data)
{
    ParamList* list = nullptr;
    ParamListCreate(&list);
    CommandParam p;
    p.kind = Param_Text;
    p.name = "operation";
    p.text = operation;
    ParamListAdd(list, p);
    p.name = "guid";
    p.text = F().packed;
    ParamListAdd(list, p);
    if (data) {
        p.name = "data";
        p.text = *data;
        ParamListAdd(list, p);
    }
    return list;
}

void SetAndGet(benchmark::State& state, size_t size)
{
    if (!F().ready) {
        state.SkipWithError("the companion module did not load");
        return;
    }
    const std::string doc = Document(size);
    char* block = MemAllocPtr(size + 1);
    for (auto _ : state) {
        ParamList* set = List("set", &doc);
        int32_t rc = CallCommand(kCompanion, FourCC("KVC1"), 2, set, nullptr, true);
        ParamListFree(set);
        ParamList* get = List("get", nullptr);
        rc |= CallCommand(kCompanion, FourCC("KVC1"), 2, get, block, true);
        ParamListFree(get);
        if (rc != 0) {
            state.SkipWithError("the channel answered an error");
            break;
        }
        benchmark::DoNotOptimize(block[size / 2]);
    }
    MemFreePtr(block);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * size));
}

void PlainCopy(benchmark::State& state, size_t size)
{
    const std::string doc = Document(size);
    std::string stored;
    std::string back(size + 1, '\0');
    for (auto _ : state) {
        stored = doc;                                  // what the set keeps
        std::memcpy(back.data(), stored.data(), size); // what the get hands back
        back[size] = 0;
        benchmark::DoNotOptimize(back[size / 2]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * size));
}

void BM_Korvel_SetGet64K(benchmark::State& s) { SetAndGet(s, 64 * 1024); }
void BM_Copy_SetGet64K(benchmark::State& s) { PlainCopy(s, 64 * 1024); }
void BM_Korvel_SetGet1M(benchmark::State& s) { SetAndGet(s, 1024 * 1024); }
void BM_Copy_SetGet1M(benchmark::State& s) { PlainCopy(s, 1024 * 1024); }

BENCHMARK(BM_Korvel_SetGet64K)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Copy_SetGet64K)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Korvel_SetGet1M)->Unit(benchmark::kMicrosecond)->MinTime(0.3);
BENCHMARK(BM_Copy_SetGet1M)->Unit(benchmark::kMicrosecond)->MinTime(0.3);

} // namespace

int main(int argc, char** argv)
{
    kvbench::RatioReporter reporter("BM_Copy_", {"SetGet64K", "SetGet1M"}, 12, 3);
    std::vector<char*> args = kvbench::WithDefaults(argc, argv, kvbench::Interleaved());
    int count = static_cast<int>(args.size()) - 1;
    return kvbench::RunWithRatios(count, args.data(), reporter, [&] {
        control::BindMainThread();
        control::NewProject();
        std::string self = argv[0];
        const std::string folder = self.substr(0, self.find_last_of('/') + 1);
        const auto reports = control::LoadModules({folder + "Ostrel.so"});
        Element object;
        GetElementDefaults(ElementType_Object, object);
        CallUndoableCommand(u"Bench", [&] { return CreateElement(object); });
        F().element = object.header.guid;
        F().packed = Packed(object.header.guid);
        F().ready = !reports.empty() && reports[0].loaded;
        return std::string("KVC1 set and get through the companion against a plain copy (ratio, 1 is equal):");
    });
}
