/*
 * Checks PNGImage's reading, writing and pixel operations, using a separate coder in python3 so
 * that a mistake shared by its reader and writer cannot hide. Peer runs the script and Parse turns
 * the printed text into Pixels, which are compared with an Image. File cases work under the
 * fixture's root_ folder. The pure operations need no files: they build their input with Pattern
 * and compare single pixels through PixelAt. Refused input is checked by the exception text that
 * MessageOf returns.
 */
#include "Utils/PNGImage.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// An independent PNG coder (python3's zlib and struct): "make KIND PATH"
// writes a PNG of one colour layout and prints "width height" and the RGBA
// pixels it stands for in hex; "read PATH" decodes an 8-bit RGBA PNG and
// prints the same.
const char kPeer[] = R"PY(
import struct, sys, zlib

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

def png(width, height, depth, ctype, rows, extra=b''):
    raw = b''.join(b'\x00' + r for r in rows)
    ihdr = struct.pack('>IIBBBBB', width, height, depth, ctype, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + extra + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')

def make(kind, path):
    out = []
    if kind == 'palette':
        w, h = 3, 2
        pal = [(255, 0, 0), (0, 255, 0), (0, 0, 255)]
        trns = [0, 128]
        rows = [bytes((x + y) % 3 for x in range(w)) for y in range(h)]
        extra = chunk(b'PLTE', b''.join(bytes(c) for c in pal)) + chunk(b'tRNS', bytes(trns))
        data = png(w, h, 8, 3, rows, extra)
        for y in range(h):
            for x in range(w):
                i = (x + y) % 3
                out += list(pal[i]) + [trns[i] if i < len(trns) else 255]
    elif kind == 'gray1':
        w, h = 10, 3
        rows = []
        for y in range(h):
            bits = [(x + y) % 2 for x in range(w)]
            bits += [0] * (-len(bits) % 8)
            rows.append(bytes(int(''.join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8)))
            for x in range(w):
                g = 255 * ((x + y) % 2)
                out += [g, g, g, 255]
        data = png(w, h, 1, 0, rows)
    elif kind == 'rgb16':
        w, h = 4, 2
        rows = []
        for y in range(h):
            row = b''
            for x in range(w):
                for c in range(3):
                    v = (x * 9000 + y * 30000 + c * 700) % 65536
                    row += struct.pack('>H', v)
                    out.append(v >> 8)
                out.append(255)
            rows.append(row)
        data = png(w, h, 16, 2, rows)
    elif kind == 'graya':
        w, h = 2, 2
        rows = []
        for y in range(h):
            row = b''
            for x in range(w):
                g, a = 10 + x + 2 * y, 200 - x - y
                row += bytes([g, a])
                out += [g, g, g, a]
            rows.append(row)
        data = png(w, h, 8, 4, rows)
    elif kind == 'rgb':
        w, h = 5, 4
        rows = []
        for y in range(h):
            row = bytes((x * 40 + y * 7 + c * 90) % 256 for x in range(w) for c in range(3))
            rows.append(row)
            for x in range(w):
                out += [(x * 40 + y * 7 + c * 90) % 256 for c in range(3)] + [255]
        data = png(w, h, 8, 2, rows)
    open(path, 'wb').write(data)
    print(w, h, bytes(out).hex())

def read(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat = 8, b''
    while pos < len(data):
        n, = struct.unpack('>I', data[pos:pos + 4]); kind = data[pos + 4:pos + 8]; body = data[pos + 8:pos + 8 + n]
        assert struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0] == zlib.crc32(kind + body) & 0xffffffff
        if kind == b'IHDR':
            w, h, depth, ctype, comp, filt, inter = struct.unpack('>IIBBBBB', body)
            assert (depth, ctype, inter) == (8, 6, 0)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw, stride, prev, out, i = zlib.decompress(idat), w * 4, bytearray(w * 4), bytearray(), 0
    for y in range(h):
        f = raw[i]; line = bytearray(raw[i + 1:i + 1 + stride]); i += 1 + stride
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0; b = prev[x]; c = prev[x - 4] if x >= 4 else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line; prev = line
    print(w, h, bytes(out).hex())

if sys.argv[1] == 'make': make(sys.argv[2], sys.argv[3])
else: read(sys.argv[2])
)PY";

// The size starts at -1, so a peer that printed nothing cannot match a real image.
struct Pixels
{
    int width = -1;
    int height = -1;
    std::vector<unsigned char> bytes;
};

// Expects "width height hex" with two digits per byte: "1 1 0a0b0cff" becomes a 1 x 1 image with
// the bytes 10, 11, 12 and 255.
Pixels Parse(const std::string& text)
{
    Pixels p;
    std::istringstream in(text);
    std::string hex;
    in >> p.width >> p.height >> hex;
    // Written as i + 1 < size because size - 1 would wrap round for an empty string.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        p.bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return p;
}

Pixels Peer(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"python3", "-c", kPeer};
    // After -c and the script, python3 hands these on from sys.argv[1], where the script looks for
    // "make" or "read".
    argv.insert(argv.end(), args.begin(), args.end());
    const kvtest::ProcessResult r = kvtest::Run(argv);
    // ASSERT_EQ needs a function returning void, so a failed run is recorded here with its error
    // text and the result is still parsed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Parse(r.out);
}

using kvtest::W;

PNGImage::Image Pattern(int width, int height, int bpp = 4)
{
    PNGImage::Image image;
    image.width = width;
    image.height = height;
    image.bytesPerPixel = bpp;
    // The first bytes are 11, 48, 85 and 122. 37 and 251 have no common factor, so values repeat
    // only after 251 bytes and a pixel taken from the wrong place shows up. No byte exceeds 250,
    // so 255 never occurs, which the white corners in the rotation test rely on.
    for (int i = 0; i < width * height * bpp; ++i)
        image.pixels.push_back(static_cast<unsigned char>((i * 37 + 11) % 251));
    return image;
}

// Rows are stored one after another from the top. In an image 5 wide with 3 bytes per pixel, (1,
// 2) starts at (2 * 5 + 1) * 3 = 33. The position is not checked, so callers must stay inside the
// image.
std::vector<unsigned char> PixelAt(const PNGImage::Image& image, int x, int y)
{
    const size_t at = (static_cast<size_t>(y) * image.width + x) * image.bytesPerPixel;
    return {image.pixels.begin() + at, image.pixels.begin() + at + image.bytesPerPixel};
}

// Only std::runtime_error and its subclasses are turned into text; an exception of another type
// leaves the function and fails the test.
std::string MessageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

class PngTest : public kvtest::RootedTest
{};

TEST_F(PngTest, EveryColourLayoutReadsAsRgba)
{
    // The kinds cover different conversions: a palette whose third colour has no alpha entry and
    // must read as opaque, 1-bit rows of 10 pixels padded to two bytes, 16-bit samples cut to
    // their high byte (9000 gives 35), grey with alpha, and plain RGB that gains an alpha of 255.
    for (const char* kind : {"palette", "gray1", "rgb16", "graya", "rgb"}) {
        SCOPED_TRACE(kind);
        const std::string path = root_ / (std::string(kind) + ".png");
        const Pixels expected = Peer({"make", kind, path});
        const PNGImage::Image image = PNGImage::Read(W(path));
        EXPECT_EQ(image.width, expected.width);
        EXPECT_EQ(image.height, expected.height);
        EXPECT_EQ(image.bytesPerPixel, 4);
        EXPECT_EQ(image.pixels, expected.bytes);
    }
}

TEST_F(PngTest, WrittenImagesDecodeElsewhereAndReadBackTheSame)
{
    // Width and height differ, so swapping them would be noticed.
    const PNGImage::Image image = Pattern(7, 5);
    const std::string path = root_ / "out.png";
    PNGImage::Write(W(path), image);
    // The peer also asserts 8-bit RGBA without interlacing and verifies each chunk's checksum,
    // which fixes the layout Write must produce.
    const Pixels decoded = Peer({"read", path});
    EXPECT_EQ(decoded.width, 7);
    EXPECT_EQ(decoded.height, 5);
    EXPECT_EQ(decoded.bytes, image.pixels);
    EXPECT_EQ(PNGImage::Read(W(path)).pixels, image.pixels);

    // A file made elsewhere survives a round trip through us.
    const std::string made = root_ / "made.png";
    Peer({"make", "palette", made});
    const PNGImage::Image read = PNGImage::Read(W(made));
    PNGImage::Write(W(root_ / "again.png"), read);
    // Pixels are compared and not file bytes: the palette file was written out again as RGBA.
    EXPECT_EQ(PNGImage::Read(W(root_ / "again.png")).pixels, read.pixels);
}

TEST_F(PngTest, BrokenFilesAndBadPathsFailWithTheirMessages)
{
    const std::string made = root_ / "good.png";
    Peer({"make", "rgb", made});
    const std::string bytes = kvtest::ReadFile(made);
    // Half the file keeps a valid signature, so the failure comes later than it does for the text
    // file.
    kvtest::WriteFile(root_ / "cut.png", bytes.substr(0, bytes.size() / 2));
    kvtest::WriteFile(root_ / "text.png", "this is not a PNG file at all");
    kvtest::WriteFile(root_ / "empty.png", "");

    // These three kinds of damage share one message, which a caller cannot use to tell them apart.
    // A file that cannot be opened has its own.
    for (const char* name : {"cut.png", "text.png", "empty.png"})
        EXPECT_EQ(MessageOf([&] { PNGImage::Read(W(root_ / name)); }), "Failed to set PNG jump buffer") << name;
    EXPECT_EQ(MessageOf([&] { PNGImage::Read(W(root_ / "missing.png")); }), "Failed to open file for reading");
    // Write does not create missing folders.
    EXPECT_EQ(MessageOf([&] { PNGImage::Write(W(root_ / "no/such/folder/x.png"), Pattern(1, 1)); }),
              "Failed to open file for writing");
}

// A small file whose header claims far more pixels than its data could ever
// hold is refused as damaged, before the pixel memory is set aside.
TEST_F(PngTest, HeaderClaimingMorePixelsThanTheFileCanHoldIsRefused)
{
    // Header and checksums are well formed and only the 64 bytes of pixel data are too few, so
    // nothing but the claimed size can give the file away. Backslashes are doubled so that Python
    // receives the escapes.
    const std::string script =
        "import struct, sys, zlib\n"
        "def chunk(k, d): return struct.pack('>I', len(d)) + k + d + struct.pack('>I', zlib.crc32(k + d))\n"
        "w, h, depth, ctype = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])\n"
        "ihdr = struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0)\n"
        "data = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\\0' * 64))"
        " + chunk(b'IEND', b'')\n"
        "open(sys.argv[1], 'wb').write(data)\n";
    struct Case
    {
        const char* width;
        const char* height;
        const char* depth;
        const char* type;
    };
    // As RGBA these would take 4,000,000,000,000, 3,600,000,000 and 40,000,000,000 bytes. All are
    // beyond a 32-bit int, so the size has to be worked out in a wider type.
    const Case cases[] = {
        {"1000000", "1000000", "8", "6"}, // terabytes of RGBA
        {"30000", "30000", "8", "2"},     // gigabytes of RGB
        {"100000", "100000", "1", "0"},   // 1-bit grey that expands to RGBA
    };
    for (const Case& c : cases) {
        const std::string path = root_ / "huge.png";
        const kvtest::ProcessResult made =
            kvtest::Run({"python3", "-c", script, path, c.width, c.height, c.depth, c.type});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // The same message as for a damaged file, so callers need no separate case for this.
        EXPECT_EQ(MessageOf([&] { PNGImage::Read(W(path)); }), "Failed to set PNG jump buffer")
            << c.width << " x " << c.height;
    }
}

TEST_F(PngTest, BadImagesAreRefusedBeforeAnyPixelIsTouched)
{
    // Claims 4 * 4 * 4 = 64 bytes but holds 10.
    PNGImage::Image lying = Pattern(4, 4);
    lying.pixels.resize(10);
    // -2 * -2 * 4 is 16, exactly the size of the buffer, so comparing the product with the buffer
    // would accept this image. The sign of each side has to be checked as well.
    PNGImage::Image negative = Pattern(2, 2);
    negative.width = -2;
    negative.height = -2;
    // Consistent in itself, and Crop takes three bytes per pixel, but Write wants four.
    const PNGImage::Image rgb = Pattern(2, 2, 3);

    for (const PNGImage::Image* bad : {&lying, &negative}) {
        EXPECT_NE(MessageOf([&] { PNGImage::Crop(*bad, 0, 0, 1, 1); }), "no exception");
        EXPECT_NE(MessageOf([&] { PNGImage::Rotate(*bad, 30); }), "no exception");
        EXPECT_NE(MessageOf([&] { PNGImage::Scale(*bad, 2, 2); }), "no exception");
        EXPECT_NE(MessageOf([&] { PNGImage::Combine2x2(*bad); }), "no exception");
        EXPECT_NE(MessageOf([&] { PNGImage::Write(W(root_ / "bad.png"), *bad); }), "no exception");
    }
    EXPECT_NE(MessageOf([&] { PNGImage::Write(W(root_ / "bad.png"), rgb); }), "no exception");
    // The image has to be checked before the file is opened, since opening it for writing would
    // already create it.
    EXPECT_FALSE(kvtest::FileExists(root_ / "bad.png")) << "nothing written for a refused image";

    const PNGImage::Image image = Pattern(4, 3);
    // Each row is x, y, width, height against an image of 4 x 3; {3, 0, 2, 1} fails because 3 + 2
    // is more than 4. In the last two, x + width overflows an int, so the bounds check cannot rely
    // on that sum in 32 bits.
    const int rects[][4] = {{-1, 0, 1, 1}, {0, -1, 1, 1}, {3, 0, 2, 1},          {0, 2, 1, 2},
                            {0, 0, -1, 1}, {0, 0, 5, 1},  {2147483647, 0, 1, 1}, {1, 1, 2147483647, 1}};
    for (const auto& r : rects)
        EXPECT_NE(MessageOf([&] { PNGImage::Crop(image, r[0], r[1], r[2], r[3]); }), "no exception")
            << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    // 4 * 1e300 fits no int, and converting it to one is undefined, so the size must be checked
    // while it is still a double.
    for (double f : {0.0, -1.0, 1e300})
        EXPECT_NE(MessageOf([&] { PNGImage::Scale(image, f, 1); }), "no exception") << f;
    // 0.0 / 0.0 is NaN. Every ordered comparison with it is false, so a test for "too small or too
    // large" would let it through.
    EXPECT_NE(MessageOf([&] { PNGImage::Rotate(image, 0.0 / 0.0); }), "no exception");
}

TEST(PngOperations, CropCopiesTheRectangle)
{
    const PNGImage::Image image = Pattern(5, 4, 3);
    const PNGImage::Image crop = PNGImage::Crop(image, 1, 2, 3, 2);
    EXPECT_EQ(crop.width, 3);
    EXPECT_EQ(crop.height, 2);
    EXPECT_EQ(crop.bytesPerPixel, 3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(crop, x, y), PixelAt(image, x + 1, y + 2));
    // The full rectangle is allowed, and so is an empty one at the far corner (5, 4), which lies
    // just outside the last pixel.
    EXPECT_EQ(PNGImage::Crop(image, 0, 0, 5, 4).pixels, image.pixels);
    EXPECT_TRUE(PNGImage::Crop(image, 5, 4, 0, 0).pixels.empty());
}

TEST(PngOperations, RotateKeepsOrTurnsTheImage)
{
    const PNGImage::Image image = Pattern(4, 2);
    const PNGImage::Image same = PNGImage::Rotate(image, 0);
    EXPECT_EQ(same.width, 4);
    EXPECT_EQ(same.height, 2);
    EXPECT_EQ(same.pixels, image.pixels);

    // In floating point the cosine of 90 degrees is not quite zero, so a width simply rounded up
    // could come out as 3. The check covers the size only, not the direction of the turn.
    const PNGImage::Image turned = PNGImage::Rotate(image, 90);
    EXPECT_EQ(turned.width, 2);
    EXPECT_EQ(turned.height, 4);

    // An odd side gives one exact middle pixel, (4, 4), which must stay in the middle at any
    // angle.
    const PNGImage::Image square = Pattern(9, 9);
    const PNGImage::Image diagonal = PNGImage::Rotate(square, 45);
    // Corners that the turned square does not cover are filled with opaque white.
    const std::vector<unsigned char> white(4, 255);
    EXPECT_EQ(PixelAt(diagonal, 0, 0), white);
    EXPECT_EQ(PixelAt(diagonal, diagonal.width - 1, 0), white);
    EXPECT_EQ(PixelAt(diagonal, 0, diagonal.height - 1), white);
    EXPECT_EQ(PixelAt(diagonal, diagonal.width - 1, diagonal.height - 1), white);
    EXPECT_EQ(PixelAt(diagonal, diagonal.width / 2, diagonal.height / 2), PixelAt(square, 4, 4));
}

TEST(PngOperations, ScaleTakesTheNearestPixel)
{
    // Sizes are cut down to whole pixels: 3 * 0.5 = 1.5 gives 1, and in the last case 7 * 1.7 =
    // 11.9 gives 11.
    const PNGImage::Image small = PNGImage::Scale(Pattern(3, 3), 0.5, 0.5);
    EXPECT_EQ(small.width, 1);
    EXPECT_EQ(small.height, 1);
    EXPECT_EQ(PixelAt(small, 0, 0), PixelAt(Pattern(3, 3), 0, 0));

    const PNGImage::Image image = Pattern(2, 3);
    const PNGImage::Image big = PNGImage::Scale(image, 2, 2);
    EXPECT_EQ(big.width, 4);
    EXPECT_EQ(big.height, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(big, x, y), PixelAt(image, x / 2, y / 2));

    const PNGImage::Image odd = PNGImage::Scale(Pattern(10, 7), 0.3, 1.7);
    EXPECT_EQ(odd.width, 3);
    EXPECT_EQ(odd.height, 11);
}

TEST(PngOperations, Combine2x2TilesTheImage)
{
    const PNGImage::Image one = Pattern(1, 1);
    const PNGImage::Image tiled = PNGImage::Combine2x2(one);
    EXPECT_EQ(tiled.width, 2);
    EXPECT_EQ(tiled.height, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(PixelAt(tiled, x, y), PixelAt(one, 0, 0));

    // Unequal sides catch a swapped width and height. Position (4, 3) of the tiled image must show
    // (4 % 3, 3 % 2) = (1, 1) of the source.
    const PNGImage::Image image = Pattern(3, 2);
    const PNGImage::Image four = PNGImage::Combine2x2(image);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(PixelAt(four, x, y), PixelAt(image, x % 3, y % 2));
}

} // namespace
