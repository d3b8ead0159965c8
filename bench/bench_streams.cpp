// Throughput of the stream layers on 64 MB (KORVEL_BENCH_STREAMS_MB changes
// that): SHA-256, AES in counter mode both ways, raw deflate at level 6 and
// inflate, each through our hash and transformation streams and through
// mbedTLS and zlib called directly in the same program. Five repetitions in
// random interleaving; the ratios of the medians (ours / theirs) and their
// spread are printed at the end.
#include "BenchSupport.h"
#include "Streams/OutputStream.h"
#include "Streams/RijndaelTransformation.h"
#include "Streams/Sha.h"
#include "Streams/StringStreams.h"
#include "Streams/TransformationStreams.h"
#include "Streams/ZlibTransformation.h"

#include <benchmark/benchmark.h>
#include <mbedtls/aes.h>
#include <mbedtls/sha256.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Measures each stream layer beside a direct call of the library function that does the same work,
// on the same bytes. Data() makes the plain text once, and Compressed() and Encrypted() derive the
// input of the reading benchmarks from it. Writing benchmarks push Data() through in steps of
// kPiece, and reading ones pull until the end and, for inflate, compare the total with the plain
// size. The benchmarks come in pairs, BM_Korvel_X and BM_Direct_X, and main names each X so that
// the reporter can form the ratios.
constexpr size_t kPiece = 65536;

// Text-like bytes that deflate to about a third.
const std::string& Data()
{
    // Built on first use and then shared. The fixed seed gives each benchmark, and each run, the
    // same bytes.
    static const std::string data = [] {
        size_t megabytes = 64;
        if (const char* env = std::getenv("KORVEL_BENCH_STREAMS_MB"))
            megabytes = static_cast<size_t>(std::atoi(env));
        std::string out;
        // A shift by 20 multiplies by 1048576, so 64 becomes 67108864 bytes.
        out.reserve(megabytes << 20);
        std::mt19937 random(42);
        static const char* const words[] = {"wall ", "slab ",  "beam ", "column ", "roof ",     "window ",
                                            "door ", "stair ", "0.25 ", "12.5 ",   "material ", "layer\n"};
        while (out.size() < (megabytes << 20)) {
            out += words[random() % 12];
            // About one word in seven is followed by a random capital, which breaks up the repeats
            // that deflate would otherwise find.
            if (random() % 7 == 0)
                out += static_cast<char>('A' + random() % 26);
        }
        // The loop stops after the word that crosses the target; this cuts the surplus, so the
        // size is exact.
        out.resize(megabytes << 20);
        return out;
    }();
    return data;
}

// Drops the bytes and counts them, which keeps the cost of a destination out of the measurement.
class NullOutputStream : public OutputStream
{
public:
    void Write(const char*, uint64_t size) override { written += size; }
    uint64_t written = 0;
};

void Account(benchmark::State& state)
{
    // Counts plain bytes for each benchmark, inflate included, so the rates on both sides of a
    // pair share one base.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Data().size()));
}

// Hands Data() to f in order, in pieces of kPiece; the last may be shorter. 64 MB makes 1024
// calls, and empty data makes none.
template <typename F>
void Pieces(F&& f)
{
    const std::string& data = Data();
    for (size_t at = 0; at < data.size(); at += kPiece)
        f(data.data() + at, std::min(kPiece, data.size() - at));
}

// Both sides of the AES pairs use this key: 32 bytes for our class, 256 bits for mbedTLS.
const uint8_t kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

void BM_Korvel_Sha256(benchmark::State& state)
{
    for (auto _ : state) {
        Sha256 sha;
        Pieces([&](const char* p, size_t n) {
            // The narrowing to 32 bits loses nothing, as a piece is at most 65536 bytes.
            sha.Update(reinterpret_cast<const uint8_t*>(p), static_cast<uint32_t>(n));
        });
        uint8_t out[32];
        sha.Finish(out, 32);
        benchmark::DoNotOptimize(out);
    }
    Account(state);
}

void BM_Direct_Sha256(benchmark::State& state)
{
    for (auto _ : state) {
        mbedtls_sha256_context sha;
        mbedtls_sha256_init(&sha);
        // The 0 selects SHA-256; 1 would select SHA-224.
        mbedtls_sha256_starts_ret(&sha, 0);
        Pieces([&](const char* p, size_t n) {
            mbedtls_sha256_update_ret(&sha, reinterpret_cast<const unsigned char*>(p), n);
        });
        unsigned char out[32];
        mbedtls_sha256_finish_ret(&sha, out);
        mbedtls_sha256_free(&sha);
        benchmark::DoNotOptimize(out);
    }
    Account(state);
}

void BM_Korvel_AesCtr(benchmark::State& state)
{
    for (auto _ : state) {
        NullOutputStream sink;
        TransformationOutputStream out(
            sink, new RijndaelTransformation(true, RijndaelTransformation::kModeCounter, kKey, 32));
        Pieces([&](const char* p, size_t n) { out.Write(p, n); });
        // Flushed before the count is read, because out is destroyed only at the end of the
        // iteration, after that point.
        out.Flush();
        benchmark::DoNotOptimize(sink.written);
    }
    Account(state);
}

void BM_Direct_AesCtr(benchmark::State& state)
{
    // Allocated outside the loop so that it is not timed. Counter mode gives as many bytes as it
    // takes, so one piece is enough room.
    std::vector<unsigned char> out(kPiece);
    for (auto _ : state) {
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        mbedtls_aes_setkey_enc(&aes, kKey, 256);
        // counter, block and offset carry the key stream from one call to the next and so live
        // outside the lambda. A full piece is 4096 blocks of 16 bytes, after which offset is back
        // at 0.
        unsigned char counter[16] = {};
        unsigned char block[16] = {};
        size_t offset = 0;
        Pieces([&](const char* p, size_t n) {
            mbedtls_aes_crypt_ctr(&aes, n, &offset, counter, block, reinterpret_cast<const unsigned char*>(p),
                                  out.data());
        });
        mbedtls_aes_free(&aes);
        benchmark::DoNotOptimize(out.data());
    }
    Account(state);
}

void BM_Korvel_Deflate6(benchmark::State& state)
{
    uint64_t compressed = 0;
    for (auto _ : state) {
        NullOutputStream sink;
        TransformationOutputStream out(sink, new ZlibTransformation(true, true));
        Pieces([&](const char* p, size_t n) { out.Write(p, n); });
        out.Flush();
        // Each iteration has a new sink, so this is the output of one pass and not a sum.
        compressed = sink.written;
    }
    state.counters["ratio_out_in"] = static_cast<double>(compressed) / static_cast<double>(Data().size());
    Account(state);
}

void BM_Direct_Deflate6(benchmark::State& state)
{
    std::vector<unsigned char> out(kPiece * 2);
    uint64_t compressed = 0;
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits mean raw deflate, without zlib header or checksum, over a 32 KB
        // window.
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        compressed = 0;
        const std::string& data = Data();
        // The <= matters for empty data only: one call with n = 0 must still finish the stream.
        // Otherwise the last piece sets Z_FINISH and leaves the loop; with 64 MB that is at =
        // 67043328.
        for (size_t at = 0; at <= data.size(); at += kPiece) {
            const size_t n = at < data.size() ? std::min(kPiece, data.size() - at) : 0;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
            z.avail_in = static_cast<uInt>(n);
            const int flush = at + n >= data.size() ? Z_FINISH : Z_NO_FLUSH;
            // A completely filled buffer may mean that more output is pending, so deflate is
            // called again until some room is left over.
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, flush);
                compressed += out.size() - z.avail_out;
            } while (z.avail_out == 0);
            if (flush == Z_FINISH)
                break;
        }
        deflateEnd(&z);
    }
    state.counters["ratio_out_in"] = static_cast<double>(compressed) / static_cast<double>(Data().size());
    Account(state);
}

// The data deflated (raw, level 6) and encrypted once, for the reading side.
const std::string& Compressed()
{
    // Made by zlib directly, so both inflate benchmarks read the same stream, whichever of them
    // runs first.
    static const std::string compressed = [] {
        const std::string& data = Data();
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        // The bound depends on the parameters given to deflateInit2 and so is asked for after it.
        // With that much room a single Z_FINISH call completes the stream.
        std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        z.avail_in = static_cast<uInt>(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        // Cuts the buffer from the worst-case size to the bytes really written.
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }();
    return compressed;
}

const std::string& Encrypted()
{
    // Holds the encrypted plain text, not the compressed one, so its decryption is measured
    // without inflate.
    static const std::string encrypted = [] {
        std::string out;
        StringOutputStream sink(out);
        {
            // The inner scope ends the layer before out is returned, so nothing can be written to
            // the string afterwards.
            TransformationOutputStream aes(
                sink, new RijndaelTransformation(true, RijndaelTransformation::kModeCounter, kKey, 32));
            Pieces([&](const char* p, size_t n) { aes.Write(p, n); });
            aes.Flush();
        }
        return out;
    }();
    return encrypted;
}

// Reads as the archive code does: pieces of 64 KiB until the end.
template <typename Stream>
uint64_t Drain(Stream& in)
{
    // Static, so the buffer is allocated on the first call and not in each timed iteration.
    static std::vector<char> piece(kPiece);
    uint64_t total = 0;
    for (;;) {
        const int64_t got = in.Read(piece.data(), piece.size());
        // Only a negative result ends the loop; a read of 0 bytes adds nothing and the loop goes
        // on.
        if (got < 0)
            return total;
        total += static_cast<uint64_t>(got);
    }
}

void BM_Korvel_Inflate(benchmark::State& state)
{
    // Fetched before the loop, so building the input is not timed if this is the first use.
    const std::string& compressed = Compressed();
    for (auto _ : state) {
        StringInputStream source(compressed.data(), compressed.size());
        TransformationInputStream in(source, new ZlibTransformation(false, true));
        const uint64_t total = Drain(in);
        // A stream that ends early would look fast; the size check turns it into a reported error.
        if (total != Data().size())
            state.SkipWithError("inflated size differs");
    }
    Account(state);
}

void BM_Direct_Inflate(benchmark::State& state)
{
    const std::string& compressed = Compressed();
    std::vector<unsigned char> out(kPiece);
    for (auto _ : state) {
        z_stream z{};
        // Must match the -15 used for deflating: raw data has no header to tell inflate the
        // format.
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
        z.avail_in = static_cast<uInt>(compressed.size());
        uint64_t total = 0;
        int rc = Z_OK;
        // Z_OK means there is more to do. The end of the stream and an error both leave the loop,
        // and the size check below tells them apart.
        while (rc == Z_OK) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            total += out.size() - z.avail_out;
        }
        inflateEnd(&z);
        if (total != Data().size())
            state.SkipWithError("inflated size differs");
    }
    Account(state);
}

void BM_Korvel_AesCtrDecrypt(benchmark::State& state)
{
    const std::string& encrypted = Encrypted();
    for (auto _ : state) {
        StringInputStream source(encrypted.data(), encrypted.size());
        TransformationInputStream in(source,
                                     new RijndaelTransformation(false, RijndaelTransformation::kModeCounter, kKey, 32));
        // Using the total keeps the compiler from dropping the reads.
        benchmark::DoNotOptimize(Drain(in));
    }
    Account(state);
}

void BM_Direct_AesCtrDecrypt(benchmark::State& state)
{
    const std::string& encrypted = Encrypted();
    std::vector<unsigned char> out(kPiece);
    for (auto _ : state) {
        mbedtls_aes_context aes;
        mbedtls_aes_init(&aes);
        // The encryption key schedule is right for decrypting too: counter mode encrypts the
        // counter and XORs the result with the data in both directions.
        mbedtls_aes_setkey_enc(&aes, kKey, 256);
        unsigned char counter[16] = {};
        unsigned char block[16] = {};
        size_t offset = 0;
        // Pieces() walks Data(), so the encrypted text needs its own loop with the same step.
        for (size_t at = 0; at < encrypted.size(); at += kPiece) {
            const size_t n = std::min(kPiece, encrypted.size() - at);
            mbedtls_aes_crypt_ctr(&aes, n, &offset, counter, block,
                                  reinterpret_cast<const unsigned char*>(encrypted.data() + at), out.data());
        }
        mbedtls_aes_free(&aes);
        benchmark::DoNotOptimize(out.data());
    }
    Account(state);
}

// What follows BM_Korvel_ and BM_Direct_ must be the same within a pair and appear in the list in
// main; a new pair needs both registrations and the list entry.
BENCHMARK(BM_Korvel_Sha256)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Direct_Sha256)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Korvel_AesCtr)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Direct_AesCtr)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Korvel_Deflate6)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Direct_Deflate6)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Korvel_Inflate)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Direct_Inflate)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Korvel_AesCtrDecrypt)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Direct_AesCtrDecrypt)->Unit(benchmark::kMillisecond)->MinTime(0.5);

} // namespace

int main(int argc, char** argv)
{
    kvbench::RatioReporter reporter("BM_Direct_", {"Sha256", "AesCtr", "AesCtrDecrypt", "Deflate6", "Inflate"}, 13, 0);
    std::vector<char*> args = kvbench::WithDefaults(argc, argv, kvbench::Interleaved());
    // args holds one entry more than there are arguments, as argv does with its closing null.
    int count = static_cast<int>(args.size()) - 1;
    return kvbench::RunWithRatios(count, args.data(), reporter, [] {
        // Builds both derived inputs here, along with the headline, rather than leaving them to
        // the first benchmark that needs them.
        Compressed();
        Encrypted();
        char headline[128];
        std::snprintf(headline, sizeof headline,
                      "Korvel layers / direct library calls on %.0f MB (below 1: ours is faster)",
                      static_cast<double>(Data().size()) / 1048576.0);
        return std::string(headline);
    });
}
