#include "Foundation/KVException.h"
#include "StreamTestHelpers.h"
#include "Streams/Crc32.h"
#include "Streams/HMAC.h"
#include "Streams/MD5.h"
#include "Streams/Sha.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace streamtest;

namespace {

std::string Digest(MHash& hash, const std::string& data, size_t piece)
{
    for (size_t i = 0; i < data.size(); i += piece)
        hash.Update(reinterpret_cast<const uint8_t*>(data.data()) + i,
                    static_cast<uint32_t>(std::min(piece, data.size() - i)));
    std::string out(static_cast<size_t>(hash.GetDigestSize()), '\0');
    hash.Finish(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint32_t>(out.size()));
    return out;
}

std::unique_ptr<MHash> Make(const std::string& name)
{
    if (name == "sha1")
        return std::make_unique<Sha1>();
    if (name == "sha256")
        return std::make_unique<Sha256>();
    return std::make_unique<Sha512>();
}

} // namespace

TEST(HashesTest, ShaFamilyMatchesHashlibAndOpensslDgst)
{
    const std::string inputs[] = {"", "abc", Pattern(63), Pattern(64), Pattern(127), Pattern(128), Pattern(100000)};
    for (const char* name : {"sha1", "sha256", "sha512"})
        for (const std::string& data : inputs) {
            const std::string hashlib = Trim(Python(std::string("import sys,hashlib; print(hashlib.") + name +
                                                        "(sys.stdin.buffer.read()).hexdigest())",
                                                    data));
            for (size_t piece : {size_t(1), size_t(7), size_t(1) << 20}) {
                if (piece == 1 && data.size() > 1000)
                    continue;
                auto hash = Make(name);
                EXPECT_EQ(Hex(Digest(*hash, data, piece)), hashlib) << name << " size " << data.size();
                hash->Reset();
                EXPECT_EQ(Hex(Digest(*hash, data, piece)), hashlib) << name << " after Reset";
            }
            const kvtest::ProcessResult r = kvtest::Run({"openssl", "dgst", std::string("-") + name, "-r"}, data);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out.substr(0, r.out.find(' ')), hashlib) << name;
        }
}

TEST(HashesTest, TooSmallOutputsAreRefused)
{
    struct Case
    {
        const char* name;
        uint32_t room;
        const char* message;
    };
    const Case cases[] = {{"sha1", 19, "Too small output size for SHA1"},
                          {"sha256", 31, "Too small output size for SHA256"},
                          {"sha512", 63, "Too small output size for SHA512"}};
    for (const Case& c : cases) {
        auto hash = Make(c.name);
        uint8_t out[64];
        try {
            hash->Finish(out, c.room);
            FAIL() << c.name;
        } catch (const KVException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    Crc32 crc;
    uint8_t out[4];
    try {
        crc.Finish(out, 3);
        FAIL();
    } catch (const KVException& e) {
        EXPECT_STREQ(e.what(), "Ivalid CRC output buffer length");
    }
}

TEST(HashesTest, HmacMatchesPythonHmacForShortAndLongKeys)
{
    for (const char* name : {"sha1", "sha256", "sha512"})
        for (size_t keyLength : {0u, 20u, 32u, 64u, 100u, 128u, 129u, 200u}) {
            const std::string key = Pattern(keyLength, 11);
            const std::string data = Pattern(1000, 12);
            const kvtest::ProcessResult r =
                kvtest::Run({"python3", "-c",
                             std::string("import sys,hmac,hashlib; k=bytes.fromhex(sys.argv[1])\n") +
                                 "print(hmac.new(k, sys.stdin.buffer.read(), hashlib." + name + ").hexdigest())",
                             Hex(key)},
                            data);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            auto inner = Make(name);
            HMAC hmac(inner.get(), reinterpret_cast<const uint8_t*>(key.data()), static_cast<int32_t>(keyLength));
            EXPECT_EQ(Hex(Digest(hmac, data, 33)), Trim(r.out)) << name << " key " << keyLength;
            hmac.Reset();
            EXPECT_EQ(Hex(Digest(hmac, data, 1000)), Trim(r.out)) << name << " after Reset";
        }
}

TEST(HashesTest, Crc32CheckValuesAndZlibAgreement)
{
    const std::string digits = "123456789";
    Crc32 ieee;
    ieee.Update(reinterpret_cast<const uint8_t*>(digits.data()), 9);
    EXPECT_EQ(ieee.Value(), 0xCBF43926u);
    uint8_t out[4];
    ieee.Finish(out, 4);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), 4)), "cbf43926");

    Crc32 castagnoli(Crc32::kCastagnoli);
    castagnoli.Update(reinterpret_cast<const uint8_t*>(digits.data()), 9);
    EXPECT_EQ(castagnoli.Value(), 0x839206E3u);
    castagnoli.Finish(out, 4);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), 4)), "839206e3");

    const std::string data = Pattern(70000);
    Crc32 big;
    big.Update(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
    EXPECT_EQ(std::to_string(big.Value()),
              Trim(Python("import sys,zlib; print(zlib.crc32(sys.stdin.buffer.read()))", data)));

    big.Update(nullptr, 5);
    big.Reset();
    EXPECT_EQ(big.Value(), 0u);
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : digits)
        c = Crc32::UpdateCRC(c, static_cast<uint8_t>(ch));
    EXPECT_EQ(~c, 0xCBF43926u);
}

TEST(HashesTest, Md5MatchesHashlib)
{
    for (size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 100000u}) {
        const std::string data = Pattern(size, 21);
        MD5 md5;
        for (size_t i = 0; i < data.size(); i += 37)
            md5.Update(reinterpret_cast<const uint8_t*>(data.data()) + i,
                       static_cast<uint32_t>(std::min<size_t>(37, data.size() - i)));
        md5.Finalize();
        EXPECT_EQ(std::string(md5.digestText),
                  Trim(Python("import sys,hashlib; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest())", data)))
            << size;
    }
    MD5 empty;
    empty.Finalize();
    EXPECT_STREQ(empty.digestText, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(HashesTest, Crc32InPiecesEqualsOneStep)
{
    // The running value carries over between updates of any size.
    const std::string data = Pattern(100003, 7);
    Crc32 whole;
    whole.Update(reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
    Crc32 pieces;
    size_t at = 0;
    for (size_t step = 1; at < data.size(); step = step * 3 + 1) {
        const size_t n = std::min(step, data.size() - at);
        pieces.Update(reinterpret_cast<const uint8_t*>(data.data() + at), static_cast<uint32_t>(n));
        at += n;
    }
    pieces.Update(reinterpret_cast<const uint8_t*>(data.data()), 0);
    EXPECT_EQ(pieces.Value(), whole.Value());
    EXPECT_EQ(std::to_string(pieces.Value()),
              Trim(Python("import sys,zlib; print(zlib.crc32(sys.stdin.buffer.read()))", data)));
}
