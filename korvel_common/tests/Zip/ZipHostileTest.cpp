/*
 * Feeds damaged or unusual ZIP archives to ZipFile and checks that each ends in a known error or
 * in readable members. Python scripts write the archives, so that header fields can be set freely.
 * Most cases are table rows: a row's script is appended to kBuilder, Outcome walks the resulting
 * file, and its text is compared with the row's expected text. Two further tests look at what is
 * left on disk, one after a refused extraction and one after a save.
 */
#include "ZipTestHelpers.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <map>

using namespace ziptest;

namespace {

class ZipHostile : public kvtest::RootedTest
{
protected:
    std::string Path(const std::string& name) { return root_ / name; }
};

// Builds an archive by hand: put() writes a local header with its data,
// ref() a central header naming it (any field may be overridden), finish()
// the end records. Lets a case lie in exactly one place.
const char* const kBuilder = R"(
import sys, struct, zlib
local = bytearray(); central = bytearray(); entries = 0
def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
def put(name, data, method=8, lextra=b'', lelen=None):
    raw = deflate(data) if method == 8 else data
    at = len(local)
    local.extend(struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, method, 0, 0x21, zlib.crc32(data), len(raw),
                             len(data), len(name), len(lextra) if lelen is None else lelen) + name + lextra + raw)
    return dict(offset=at, crc=zlib.crc32(data), cs=len(raw), us=len(data), method=method)
def aes_put(name, data, password=b'kvzp', vendor=1):
    # A WinZip AES-256 member (AE-1 keeps the CRC, AE-2 stores 0); the
    # cipher is openssl's, one counter block at a time.
    import hashlib, hmac, subprocess
    salt = bytes(range(16))
    km = hashlib.pbkdf2_hmac('sha1', password, salt, 1000, 66)
    comp = deflate(data)
    blocks = b''.join((i + 1).to_bytes(16, 'little') for i in range((len(comp) + 15) // 16))
    stream = subprocess.run(['openssl', 'enc', '-aes-256-ecb', '-nopad', '-K', km[:32].hex()], input=blocks,
                            capture_output=True, check=True).stdout
    enc = bytes(a ^ b for a, b in zip(comp, stream))
    raw = salt + km[64:] + enc + hmac.new(km[32:64], enc, hashlib.sha1).digest()[:10]
    crc = zlib.crc32(data) if vendor == 1 else 0
    extra = struct.pack('<HHHHBH', 0x9901, 7, vendor, 0x4541, 3, 8)
    at = len(local)
    local.extend(struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 1, 99, 0, 0x21, crc, len(raw), len(data), len(name),
                             len(extra)) + name + extra + raw)
    return dict(offset=at, crc=crc, cs=len(raw), us=len(data), method=99, extra=extra)
def ref(name, m, extra=b'', elen=None, **over):
    global entries
    f = dict(m); f.update(over)
    central.extend(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, f['method'], 0, 0x21, f['crc'], f['cs'],
                               f['us'], len(name), len(extra) if elen is None else elen, 0, 0, 0, 0, f['offset'])
                   + name + extra)
    entries += 1
def finish(zip64count=None, disks=1):
    cd = len(local)
    out = local + central
    if zip64count is None:
        out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, entries, entries, len(central), cd, 0)
    else:
        z = len(out)
        out += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, zip64count, zip64count, len(central), cd)
        out += struct.pack('<IIQI', 0x07064b50, 0, z, disks)
        out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    open(sys.argv[1], 'wb').write(out)
)";

// "OPEN <code>" when the archive does not open, else per file member
// "name=ok" or "name=<code>:<message>", in iteration order.
std::string Outcome(const std::string& path)
{
    std::string result;
    // The outer Catch covers the constructor and the walk itself, so an error in either discards
    // the results gathered so far and leaves only the OPEN text. Code 1 stands for nothing thrown.
    const Thrown opened = Catch([&] {
        ZipFile zip(W(path), nullptr, false, false, false);
        TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
        TZipFileIteratorEntry e;
        while (it.NextEntry(e)) {
            // A Catch of its own for each member keeps one bad member from ending the walk: the
            // row with false sizes for both a and b expects an error for each. The data is read
            // through although it is discarded, because size and CRC errors concern the whole of
            // it.
            const Thrown r = Catch([&] {
                std::unique_ptr<InputStream> in(e.GetUncompressedData());
                Streams::ReadStream(*in);
            });
            // Every result ends in a space, and an empty message still keeps its colon: x failing
            // with -18 and no text gives "x=-18: ".
            result +=
                N(e.folder + e.name) + "=" + (r.code == 1 ? "ok" : std::to_string(r.code) + ":" + r.message) + " ";
        }
    });
    return opened.code == 1 ? result : "OPEN " + std::to_string(opened.code);
}

struct Case
{
    const char* what;
    const char* script; // after the builder
    // Compared as a whole, so the trailing space and the member order count. The order is that of
    // the walk, not of the script: the row that lists off, cs and all expects all first.
    const char* outcome;
};

// The overlap rows rest on exact sizes. A local record is 30 bytes plus name, extra field and
// data, so b with 100 stored bytes takes 30 + 1 + 100 = 131, and adding 131 to a's compressed size
// makes a cover b completely. With an extra length of 150, a's 100 bytes of data would run from
// 181 to 281, though b starts at 131. In the wrong-CRC AES row only the central CRC changes; the
// authentication code still matches, so the CRC comparison has to reject the member.
const Case kCases[] = {
    {"one local header named by many central headers",
     "m = put(b'z', b'\\0' * 100000)\nfor i in range(300): ref(b'm%03d' % i, m)\nfinish()", "OPEN -18"},
    {"a local header inside another member's data",
     "a = put(b'a', b'x' * 1000, 0)\nb = put(b'b', b'y' * 100, 0)\nref(b'a', a, cs=a['cs'] + 131)\nref(b'b', "
     "b)\nfinish()",
     "OPEN -18"},
    {"a local extra field that reaches into the next member",
     "a = put(b'a', b'x' * 100, 0, lelen=150)\nb = put(b'b', b'y' * 300, 0)\nref(b'a', a)\nref(b'b', b)\nfinish()",
     "OPEN -18"},
    {"a local name that reaches into the next member",
     "a = put(b'a', b'x' * 100, 0)\nb = put(b'b', b'y' * 300, 0)\nlocal[26:28] = struct.pack('<H', 120)\n"
     "ref(b'a', a)\nref(b'b', b)\nfinish()",
     "OPEN -18"},
    {"uncompressed size declared smaller than the data",
     "m = put(b'big', b'\\0' * 1000000)\nref(b'big', m, us=10)\nfinish()",
     "big=-1380004:Already verified and some data available "},
    {"uncompressed size declared larger than the data",
     "m = put(b'a', b'abc' * 100)\nref(b'a', m, us=0xFFFFFFF0)\nn = put(b'b', b'abc')\nref(b'b', n, "
     "us=0xFFFFFFFF)\nfinish()",
     "a=-1380004:Verification failed b=-1380004:Verification failed "},
    {"stored member whose compressed size is too small",
     "m = put(b's', b'q' * 1000, 0)\nref(b's', m, cs=500)\nfinish()", "s=-1380004:Verification failed "},
    {"extra field length running past the directory", "m = put(b'e', b'data')\nref(b'e', m, elen=0xFFFF)\nfinish()",
     "OPEN -18"},
    {"inner extra field whose length runs past its header is ignored",
     "m = put(b'e', b'data')\nref(b'e', m, extra=struct.pack('<HH', 0x7075, 0xFFFF))\nfinish()", "e=ok "},
    {"saturated size without room in the ZIP64 field",
     "m = put(b'z', b'data')\nref(b'z', m, cs=0xFFFFFFFF, extra=struct.pack('<HH', 1, 0))\nfinish()", "OPEN -18"},
    {"ZIP64 field holding only the saturated values, in order",
     "a = put(b'off', b'offset only')\nref(b'off', a, offset=0xFFFFFFFF, extra=struct.pack('<HHQ', 1, 8, "
     "a['offset']))\n"
     "b = put(b'cs', b'compressed only')\nref(b'cs', b, cs=0xFFFFFFFF, extra=struct.pack('<HHQ', 1, 8, b['cs']))\n"
     "c = put(b'all', b'all three')\nref(b'all', c, us=0xFFFFFFFF, cs=0xFFFFFFFF, offset=0xFFFFFFFF,\n"
     "    extra=struct.pack('<HHQQQ', 1, 24, c['us'], c['cs'], c['offset']))\nfinish()",
     "all=ok cs=ok off=ok "},
    {"AES member whose AES field is cut short",
     "m = put(b'x', b'data')\nref(b'x', m, method=99, extra=struct.pack('<HH', 0x9901, 3) + b'\\x02\\x00A')\nfinish()",
     "OPEN -18"},
    {"AE-1 member with its CRC", "m = aes_put(b'x', b'secret ' * 300)\nref(b'x', m, extra=m['extra'])\nfinish()",
     "x=ok "},
    {"AE-1 member with a wrong CRC fails",
     "m = aes_put(b'x', b'secret ' * 300)\nref(b'x', m, extra=m['extra'], crc=m['crc'] ^ 1)\nfinish()",
     "x=-1380004:Verification failed "},
    {"ZIP64 end record announcing 2^62 members", "m = put(b'x', b'data')\nref(b'x', m)\nfinish(1 << 62)", "OPEN -18"},
    {"ZIP64 end record announcing fewer members than follow",
     "m = put(b'x', b'data')\nref(b'x', m)\nn = put(b'y', b'more')\nref(b'y', n)\nfinish(1)", "x=ok "},
    {"ZIP64 locator counting 0 disks, as some writers do", "m = put(b'x', b'data')\nref(b'x', m)\nfinish(1, 0)",
     "x=ok "},
    {"local extra length running past the file", "m = put(b'x', b'data', lelen=0xFFFF)\nref(b'x', m)\nfinish()",
     "x=-18: "},
};

} // namespace

TEST_F(ZipHostile, CraftedArchivesGiveCleanErrors)
{
    int n = 0;
    for (const Case& c : kCases) {
        // Adds the row's description to a failure report, which would otherwise show the same
        // source line for every row.
        SCOPED_TRACE(c.what);
        const std::string path = Path("case" + std::to_string(n++) + ".zip");
        // The builder has to come first because the row calls its functions. The path becomes
        // sys.argv[1], which finish() opens for writing.
        Python(std::string(kBuilder) + c.script + "\n", {path});
        EXPECT_EQ(Outcome(path), c.outcome);
    }
}

// Takes the archive of the table's first row through extraction: 300 directory entries share one
// member of 100000 zero bytes, so unpacking them all would write 30000000 bytes.
TEST_F(ZipHostile, UnzippingABombWritesNothing)
{
    const std::string path = Path("bomb.zip");
    Python(std::string(kBuilder) +
               "m = put(b'z', b'\\0' * 100000)\nfor i in range(300): ref(b'm%03d' % i, m)\nfinish()\n",
           {path});
    const std::string target = Path("out");
    EXPECT_FALSE(CUtils::UnzipFile(W(path), W(target), false));
    // m000 is the first name in the central directory. The local header's own name, z, is not
    // listed there.
    EXPECT_FALSE(kvtest::FileExists(target + "/m000"));
}

// A save that took the directory's offset for the end of the member data would find 0 here and
// lose the member stored behind it.
TEST_F(ZipHostile, ADirectoryAtTheStartKeepsItsMembersOnSave)
{
    // The central directory first, the member's local header behind it:
    // odd, but every member listed must survive a rewrite.
    const std::string path = Path("front.zip");
    // Written without kBuilder, whose finish() puts the directory after the local data. The
    // directory takes 46 + 4 = 50 bytes, so the member starts at 50, and its 30 + 4 + 9 = 43 bytes
    // put the end record at 93.
    Python(R"(
import sys, struct, zlib
name = b'keep'; data = b'kept data'
cd = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x21, zlib.crc32(data), len(data), len(data),
                 len(name), 0, 0, 0, 0, 0, 46 + len(name)) + name
lh = struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, zlib.crc32(data), len(data), len(data), len(name), 0)
end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(cd), 0, 0)
open(sys.argv[1], 'wb').write(cd + lh + name + data + end)
)",
           {path});
    {
        ZipFile zip(W(path), nullptr, false, false, false);
        EXPECT_EQ(ReadMember(zip, "keep"), "kept data");
        zip.AddFile(L"new", std::string("added"), false);
        // Closed explicitly so that the result can be checked, 0 being success. The block then
        // ends the object's life before the file is opened again.
        EXPECT_EQ(zip.Close(), 0);
    }
    ZipFile zip(W(path), nullptr, false, false, false);
    EXPECT_EQ(ReadMember(zip, "keep"), "kept data");
    EXPECT_EQ(ReadMember(zip, "new"), "added");
    ExpectToolsAccept(path);
}
