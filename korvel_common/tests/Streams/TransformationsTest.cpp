/*
 * Checks the zlib and AES transformations against independent programs: python3 for deflate and
 * counter mode, openssl for ECB and CBC. Most data goes through the transformation streams, which
 * cut it into blocks and finish it on Flush. Other tests call Transform directly to pin down what
 * the streams rely on: how much input a call takes, how much room it needs and which negative code
 * it returns. In those calls room is both the space offered and the count produced, so it is set
 * again before each call.
 */
#include "Foundation/KVException.h"
#include "StreamTestHelpers.h"
#include "Streams/RijndaelTransformation.h"
#include "Streams/Streams.h"
#include "Streams/StringStreams.h"
#include "Streams/TransformationStreams.h"
#include "Streams/ZlibTransformation.h"

#include <gtest/gtest.h>

using namespace streamtest;

namespace {

// The mode arrives as sys.argv[1]; exactly "raw" selects a window of -15, and anything else gives
// zlib framing.
const char* kCompress = "import sys,zlib\n"
                        "raw = sys.argv[1] == 'raw'\n"
                        "c = zlib.compressobj(6, zlib.DEFLATED, -15 if raw else 15)\n"
                        "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush())\n";

// zlib.decompress raises an error on an incomplete stream, so python3 then exits with a failure
// code and RunPython reports it.
const char* kDecompress = "import sys,zlib\n"
                          "raw = sys.argv[1] == 'raw'\n"
                          "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read(), -15 if raw else 15))\n";

std::string RunPython(const char* script, const std::string& mode, const std::string& input)
{
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", script, mode}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Writes the data in steps of piece, which must not be 0 or the loop would never advance. Empty
// data is never written, so the result then comes from Flush alone.
std::string Deflate(const std::string& data, bool raw, size_t piece)
{
    std::string out;
    {
        StringOutputStream sink(out);
        TransformationOutputStream z(sink, new ZlibTransformation(true, raw));
        for (size_t i = 0; i < data.size(); i += piece)
            z.Write(data.data() + i, std::min(piece, data.size() - i));
        z.Flush();
    }
    return out;
}

// The stream takes its own copy of compressed, which is left unchanged, but the non-const
// reference means callers must pass a named string. The default piece gives up to 1048576 bytes
// per read.
std::string Inflate(std::string& compressed, bool raw, size_t piece = 1 << 20, bool zeroReads = false)
{
    TricklingStream source(compressed, piece, zeroReads);
    TransformationInputStream z(source, new ZlibTransformation(false, raw));
    return Streams::ReadStream(z);
}

// The WinZip AES keystream computed independently: AES-ECB (python3
// cryptography) over the little-endian counter 1, 2, 3, ...
std::string ReferenceCounterMode(const std::string& key, const std::string& data)
{
    // The counter is the block number plus one: offset 0 uses 1, offset 16 uses 2. zip stops at
    // the shorter side, so a last part block takes only as many keystream bytes as it needs.
    const char* script = "import sys\n"
                         "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                         "key = bytes.fromhex(sys.argv[1]); data = sys.stdin.buffer.read()\n"
                         "enc = Cipher(algorithms.AES(key), modes.ECB()).encryptor()\n"
                         "out = bytearray()\n"
                         "for i in range(0, len(data), 16):\n"
                         "    ks = enc.update((i // 16 + 1).to_bytes(16, 'little'))\n"
                         "    out += bytes(a ^ b for a, b in zip(data[i:i+16], ks))\n"
                         "sys.stdout.buffer.write(bytes(out))\n";
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", script, Hex(key)}, data);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

} // namespace

TEST(ZlibTransformationTest, DeflateIsReadByPythonBothFramings)
{
    // Lengths 16 and 17 sit at the edge where the transformation starts to treat its input
    // differently; the last input joins bytes that hardly compress to a long run that compresses
    // well.
    const std::string inputs[] = {
        "", "a", std::string(16, 'q'), std::string(17, 'q'), Pattern(1024), Pattern(70000) + std::string(50000, 'z')};
    for (bool raw : {false, true})
        for (const std::string& data : inputs)
            for (size_t piece : {size_t(1), size_t(1000), size_t(1) << 20}) {
                // Single byte writes are skipped only for the 120000 byte input, which keeps the
                // test short; the 1024 byte one still gets them.
                if (piece == 1 && data.size() > 2000)
                    continue;
                const std::string compressed = Deflate(data, raw, piece);
                EXPECT_EQ(RunPython(kDecompress, raw ? "raw" : "zlib", compressed), data)
                    << "raw " << raw << " size " << data.size() << " piece " << piece;
            }
}

TEST(ZlibTransformationTest, InflateReadsPythonOutputBothFramings)
{
    for (bool raw : {false, true})
        for (size_t size : {size_t(0), size_t(5), size_t(4096), size_t(300000)}) {
            // Half noise and half one repeated letter, so the inflater meets both dense data and
            // long matches.
            const std::string data = Pattern(size) + std::string(size, 'r');
            std::string compressed = RunPython(kCompress, raw ? "raw" : "zlib", data);
            EXPECT_EQ(Inflate(compressed, raw), data) << "raw " << raw << " size " << size;
            EXPECT_EQ(Inflate(compressed, raw, 3), data) << "short source reads, raw " << raw;
            EXPECT_EQ(Inflate(compressed, raw, 500, true), data) << "reads of 0 bytes are not the end, raw " << raw;
        }
}

TEST(ZlibTransformationTest, TruncatedCompressedDataIsAnError)
{
    const std::string data = Pattern(50000);
    for (bool raw : {false, true}) {
        const std::string compressed = RunPython(kCompress, raw ? "raw" : "zlib", data);
        // With zlib framing, the last byte belongs to the checksum. Cutting it leaves the data
        // itself complete, yet the stream must still be refused. A cut at 1 leaves not even the
        // two byte header.
        for (size_t cut : {compressed.size() / 2, compressed.size() - 1, size_t(1)}) {
            std::string truncated = compressed.substr(0, cut);
            bool failed = false;
            try {
                Inflate(truncated, raw);
            } catch (const KVException&) {
                // Any KVException counts here, whatever its code or message, since the cuts fall
                // in different parts of the stream.
                failed = true;
            }
            EXPECT_TRUE(failed) << "raw " << raw << " cut at " << cut << " of " << compressed.size();
        }
    }
}

TEST(ZlibTransformationTest, HoldBackAndFinishRules)
{
    ZlibTransformation z(true, true);
    std::string input = Pattern(100);
    uint8_t out[1024];
    int32_t room = sizeof out;
    const int32_t consumed = z.Transform(reinterpret_cast<const uint8_t*>(input.data()), 100, out, &room);
    // Of 100 bytes offered, the call must leave 4 to 8 untaken. Callers have to offer the rest
    // again, so they must go by the return value and not by what they passed.
    EXPECT_LE(consumed, 96);
    EXPECT_GE(consumed, 92);

    ZlibTransformation sixteen(true, true);
    room = sizeof out;
    // Exactly 16 bytes are all taken. A new object is used because the first one already carries
    // compressor state.
    EXPECT_EQ(sixteen.Transform(reinterpret_cast<const uint8_t*>(input.data()), 16, out, &room), 16);

    ZlibTransformation ten(true, true);
    room = sizeof out;
    EXPECT_EQ(ten.Transform(reinterpret_cast<const uint8_t*>(input.data()), 10, out, &room), 10);
    // room now holds the number of bytes produced, which is the length of the finished stream.
    EXPECT_EQ(RunPython(kDecompress, "raw", std::string(reinterpret_cast<char*>(out), room)), input.substr(0, 10))
        << "a call with fewer than 16 bytes finishes the raw stream";

    room = 15;
    // Errors come back as negative return values, not exceptions; with 15 bytes of room the call
    // returns -9.
    EXPECT_EQ(ten.Transform(out, 0, out, &room), -9);
}

TEST(RijndaelTransformationTest, CounterModeMatchesAnIndependentKeystream)
{
    for (size_t keyLength : {16u, 24u, 32u}) {
        const std::string key = Pattern(keyLength, 99);
        const std::string data = Pattern(1000, 5);
        RijndaelTransformation enc(true, RijndaelTransformation::kModeCounter,
                                   reinterpret_cast<const uint8_t*>(key.data()), static_cast<int32_t>(keyLength));
        std::string out;
        {
            StringOutputStream sink(out);
            // The transformation is passed by reference and stays with the test, unlike the
            // pointer form, which is given an object made with new.
            TransformationOutputStream stream(sink, enc);
            stream.WriteString(data);
            stream.Flush();
        }
        // 1000 bytes are 62 blocks and 8 bytes, so the part block at the end is compared too. Hex
        // keeps a mismatch readable.
        EXPECT_EQ(Hex(out), Hex(ReferenceCounterMode(key, data))) << "key " << keyLength;

        // Decryption needs an object of its own, because enc has already moved its counter on.
        RijndaelTransformation dec(false, RijndaelTransformation::kModeCounter,
                                   reinterpret_cast<const uint8_t*>(key.data()), static_cast<int32_t>(keyLength));
        StringInputStream source(out);
        TransformationInputStream back(source, dec);
        EXPECT_EQ(Streams::ReadStream(back), data);
    }
}

// Past 255 blocks the little-endian counter carries into its second byte.
TEST(RijndaelTransformationTest, CounterCarriesIntoTheNextByte)
{
    const std::string key = Pattern(32, 17);
    // 4805 bytes need 301 counter values. Block 256 is the first to need the second byte: its
    // counter starts with the bytes 00 01.
    const std::string data = Pattern(300 * 16 + 5, 18);
    RijndaelTransformation enc(true, RijndaelTransformation::kModeCounter, reinterpret_cast<const uint8_t*>(key.data()),
                               32);
    std::string out;
    {
        StringOutputStream sink(out);
        TransformationOutputStream stream(sink, enc);
        stream.WriteString(data);
        stream.Flush();
    }
    EXPECT_EQ(Hex(out), Hex(ReferenceCounterMode(key, data)));
}

TEST(RijndaelTransformationTest, PartBlockUsesACounterAndStaysInsideTheOutput)
{
    const std::string key = Pattern(32, 3);
    const std::string data = Pattern(32, 4);
    // Twelve filler bytes complete the second block, so the reference spends counter 2 there as
    // the transformation does. The rest of the data then lands at offset 32, under counter 3.
    const std::string expected = ReferenceCounterMode(key, data.substr(0, 16) + data.substr(16, 4) +
                                                               std::string(12, '\0') + data.substr(20, 12));
    RijndaelTransformation ctr(true, RijndaelTransformation::kModeCounter, reinterpret_cast<const uint8_t*>(key.data()),
                               32);
    // 20 bytes into room for exactly 20, guarded by marker bytes.
    uint8_t out[20 + 12];
    // Writing the second block whole would reach byte 32 and overwrite the markers from byte 20
    // on.
    std::memset(out, 0xA5, sizeof out);
    int32_t room = 20;
    EXPECT_EQ(ctr.Transform(reinterpret_cast<const uint8_t*>(data.data()), 20, out, &room), 20);
    EXPECT_EQ(room, 20);
    for (size_t i = 20; i < sizeof out; ++i)
        EXPECT_EQ(out[i], 0xA5) << "byte " << i << " past the given room was written";
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), 20)), Hex(expected.substr(0, 20)));

    uint8_t next[16];
    room = 16;
    EXPECT_EQ(ctr.Transform(reinterpret_cast<const uint8_t*>(data.data()) + 20, 12, next, &room), 12);
    // The 12 unused keystream bytes of counter 2 are dropped, not saved for the next call. This is
    // why a caller may pass a part block only at the very end.
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(next), 12)), Hex(expected.substr(32, 12)))
        << "the next call starts at counter 3";

    // Reset sets the counter back to 1, so the first block encrypts to the same bytes as before.
    ctr.Reset();
    room = 16;
    uint8_t again[16];
    ctr.Transform(reinterpret_cast<const uint8_t*>(data.data()), 16, again, &room);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(again), 16)), Hex(expected.substr(0, 16)));

    room = 15;
    // One byte of output would fit into 15, yet the call returns -10, while 20 bytes of room were
    // accepted above.
    EXPECT_EQ(ctr.Transform(again, 1, again, &room), -10);
}

TEST(RijndaelTransformationTest, KeyLengthsAndBlockModes)
{
    // The key text has 40 bytes so that even the longest refused length stays inside it.
    const std::string key = Pattern(40);
    for (int32_t bad : {0, 20, 40}) {
        try {
            RijndaelTransformation t(true, 1, reinterpret_cast<const uint8_t*>(key.data()), bad);
            FAIL() << bad;
        } catch (const KVException& e) {
            EXPECT_STREQ(e.what(), "Invalid AES block size");
        }
    }

    // ECB and CBC agree with openssl for whole blocks.
    const std::string k = Pattern(16, 8);
    const std::string data = Pattern(64, 9);
    // By the openssl ciphers chosen below, mode 0 is CBC and mode 3 is ECB. Four whole blocks with
    // -nopad keep openssl from adding a padding block.
    for (int32_t mode : {0, 3}) {
        RijndaelTransformation enc(true, mode, reinterpret_cast<const uint8_t*>(k.data()), 16);
        uint8_t out[64];
        int32_t room = 64;
        EXPECT_EQ(enc.Transform(reinterpret_cast<const uint8_t*>(data.data()), 64, out, &room), 64);
        std::vector<std::string> argv = {"openssl", "enc", mode == 0 ? "-aes-128-cbc" : "-aes-128-ecb",
                                         "-nopad",  "-K",  Hex(k)};
        // Only CBC takes a starting vector; 32 hex zeros are 16 zero bytes. The constructor is
        // given none, so matching output shows that chaining starts from zeros.
        if (mode == 0)
            argv.insert(argv.end(), {"-iv", std::string(32, '0')});
        const kvtest::ProcessResult r = kvtest::Run(argv, data);
        // Stops the test if openssl fails, as its output would then be no reference.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), 64)), Hex(r.out)) << "mode " << mode;

        RijndaelTransformation dec(false, mode, reinterpret_cast<const uint8_t*>(k.data()), 16);
        uint8_t back[64];
        room = 64;
        EXPECT_EQ(dec.Transform(out, 64, back, &room), 64);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 64), data);
    }

    RijndaelTransformation other(true, 2, reinterpret_cast<const uint8_t*>(k.data()), 16);
    uint8_t out[16];
    int32_t room = 16;
    // Mode 2 is accepted by the constructor and refused only by Transform, which also sets room to
    // 0 so that no output is reported.
    EXPECT_EQ(other.Transform(out, 16, out, &room), -6);
    EXPECT_EQ(room, 0);
    uint8_t overlap[32] = {};
    // Blocks 4 bytes apart overlap in part and are refused. The same address for both is allowed
    // and returns the block size, 16, so a block can be processed in place.
    EXPECT_EQ(other.ProcessBlock(overlap + 4, overlap), -6);
    EXPECT_EQ(other.ProcessBlock(overlap, overlap), 16);
}
