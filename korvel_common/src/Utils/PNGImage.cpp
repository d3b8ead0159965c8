/*
 * Decodes PNG files into 8-bit RGBA pixels and encodes such pixels back through libpng, and
 * derives new images by cropping, rotating, scaling and tiling. Reading loads the whole file into
 * memory and feeds it to libpng through a callback; writing collects the encoded bytes in a vector
 * before they go to the file. A libpng error jumps back into Decode or Encode, which return false,
 * and the public caller then frees the libpng structs and throws. The transforms leave their input
 * alone: each checks it with Require, allocates a result through Blank and copies whole pixels,
 * whatever the bytes per pixel.
 */
#include "Utils/PNGImage.h"

#include "Utils/CUtils.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>

namespace {

// Cursor over the file bytes that libpng pulls from. It owns nothing, so the vector behind data
// must outlive the decode; position stays at or below size.
struct ReadSource
{
    const unsigned char* data;
    size_t size;
    size_t position;
};

// libpng expects exactly count bytes or an error, as there is no way to report a short read.
void ReadFromBuffer(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    // Comparing with what is left, rather than adding count to position, cannot overflow.
    // png_error does not return: it jumps to the setjmp in Decode.
    if (count > source->size - source->position)
        png_error(png, "PNG data ends early");
    std::memcpy(out, source->data + source->position, count);
    source->position += count;
}

// Appends each chunk libpng emits, so the vector ends up holding the complete file in order.
void WriteToBuffer(png_structp png, png_bytep data, png_size_t count)
{
    auto* buffer = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    buffer->insert(buffer->end(), data, data + count);
}

// Given to libpng in place of its default handler, which prints warnings to stderr. Errors keep
// the default handling, which ends in the jump.
void IgnoreWarning(png_structp, png_const_charp) {}

// Only objects that outlive the jump are touched between setjmp and a libpng
// error, so no destructor is skipped by it.
bool Decode(png_structp png, png_infop info, size_t fileSize, PNGImage::Image& image, std::vector<png_bytep>& rows)
{
    // setjmp gives 0 when first called and nonzero when a libpng error lands here. The structs are
    // left for the caller to destroy.
    if (setjmp(png_jmpbuf(png)))
        return false;

    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);

    // Deflate packs at most 1032 bytes into one, so a file cannot hold more
    // image data than that; a header that claims more is damaged, and is
    // refused before memory for its pixels is set aside.
    const uint64_t rowBits =
        static_cast<uint64_t>(width) * png_get_channels(png, info) * static_cast<unsigned>(bitDepth);
    // In whole bytes per row, rounded down, so the estimate stays on the low side. A 1000x1000
    // RGBA header at 8 bits gives 32000 bits a row and 4000000 bytes in all, which a file of 4000
    // bytes passes (4128000 + 65536) and one of 3000 bytes does not (3096000 + 65536).
    const uint64_t leastData = static_cast<uint64_t>(height) * (rowBits / 8);
    if (leastData > static_cast<uint64_t>(fileSize) * 1032 + 65536)
        png_error(png, "image data larger than the file can hold");

    // From here to png_read_update_info the requests add up so that every accepted colour type
    // comes out as four 8-bit channels.
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Transparency kept in a tRNS chunk, per palette entry or as one transparent colour, becomes a
    // real alpha channel.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    // Opaque alpha for types without an alpha channel of their own. Where tRNS has already
    // supplied one, libpng adds no filler.
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Lets png_read_image run all passes of an interlaced file; it has to be requested before the
    // info is updated.
    png_set_interlace_handling(png);
    // Applies the requests to info, so that png_get_rowbytes below reports the converted row size
    // and not the one in the file.
    png_read_update_info(png, info);

    const size_t rowBytes = static_cast<size_t>(width) * 4;
    // The rows are written straight into image.pixels, so a row longer than width * 4 would run
    // over its neighbour. The int limits are there because Image keeps its sizes as int.
    if (png_get_rowbytes(png, info) != rowBytes || width > static_cast<png_uint_32>(std::numeric_limits<int>::max()) ||
        height > static_cast<png_uint_32>(std::numeric_limits<int>::max()))
        png_error(png, "unexpected row layout");

    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.bytesPerPixel = 4;
    // Sized before the row pointers are taken, since a later resize could move the pixels. A
    // failed allocation throws a C++ exception, which Read catches to free the structs.
    image.pixels.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 i = 0; i < height; ++i)
        rows[i] = image.pixels.data() + rowBytes * i;
    png_read_image(png, rows.data());
    // Reads on to the end of the PNG, so damage after the pixels can still fail the decode; the
    // trailing metadata is not kept.
    png_read_end(png, nullptr);
    return true;
}

// The caller fills rows beforehand and owns output, so a jump out of libpng passes over no vector
// created here. On false, output may hold part of a file.
bool Encode(png_structp png, png_infop info, const PNGImage::Image& image, std::vector<png_bytep>& rows,
            std::vector<unsigned char>& output)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, &output, WriteToBuffer, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

// The pixel bytes match the size the image claims.
void Require(const PNGImage::Image& image)
{
    // Negative sizes must go first: cast to unsigned they would turn into huge values. Zero width
    // or height is allowed, with an empty pixel vector.
    if (image.width < 0 || image.height < 0 || image.bytesPerPixel < 1)
        throw std::runtime_error("Invalid image size");
    const uint64_t bytes = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height) *
                           static_cast<uint64_t>(image.bytesPerPixel);
    if (bytes != image.pixels.size())
        throw std::runtime_error("Image pixel data does not match its size");
}

// An image with every byte set to fill. The callers pass a bytesPerPixel that Require has
// accepted.
PNGImage::Image Blank(int width, int height, int bytesPerPixel, unsigned char fill)
{
    const uint64_t bytes =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(bytesPerPixel);
    // A negative size has wrapped in the product above, but is refused here before the product is
    // used.
    if (width < 0 || height < 0 || bytes > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        throw std::runtime_error("Invalid image size");
    PNGImage::Image result;
    result.width = width;
    result.height = height;
    result.bytesPerPixel = bytesPerPixel;
    result.pixels.assign(static_cast<size_t>(bytes), fill);
    return result;
}

// Drops the fraction: 141.42 becomes 141.
int CheckedDimension(double value)
{
    // Written as a negated comparison so that NaN is refused too. The upper bound matters because
    // converting a double that does not fit an int is undefined.
    if (!(value >= 0) || value >= static_cast<double>(std::numeric_limits<int>::max()))
        throw std::runtime_error("Invalid image size");
    return static_cast<int>(value);
}

} // namespace

PNGImage::Image PNGImage::Read(const std::wstring& path)
{
    std::ifstream in(CUtils::WstringToStringUTF8(path), std::ios::binary);
    if (!in)
        throw std::runtime_error("Failed to open file for reading");
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (!png)
        throw std::runtime_error("Failed to create PNG read struct");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::runtime_error("Failed to create PNG info struct");
    }
    ReadSource source{data.data(), data.size(), 0};
    png_set_read_fn(png, &source, ReadFromBuffer);

    // Declared outside Decode so that a libpng jump does not skip their destructors.
    Image image;
    std::vector<png_bytep> rows;
    bool ok;
    try {
        ok = Decode(png, info, data.size(), image, rows);
    } catch (...) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    // Reached for any libpng error during decoding, such as a bad signature, damaged data or an
    // early end.
    if (!ok)
        throw std::runtime_error("Failed to set PNG jump buffer");
    return image;
}

void PNGImage::Write(const std::wstring& path, const Image& image)
{
    // Checked before the file is touched, so a bad image leaves no empty file.
    Require(image);
    // Encode declares 8-bit RGBA, and PNG has no images of zero width or height.
    if (image.bytesPerPixel != 4 || image.width < 1 || image.height < 1)
        throw std::runtime_error("Only RGBA images of at least one pixel can be written");

    std::ofstream out(CUtils::WstringToStringUTF8(path), std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("Failed to open file for writing");

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    if (!png)
        throw std::runtime_error("Failed to create PNG write struct");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("Failed to create PNG info struct");
    }

    const size_t rowBytes = static_cast<size_t>(image.width) * 4;
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    // libpng's row type is not const, but the pixels are only read here.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = const_cast<png_bytep>(image.pixels.data() + rowBytes * i);
    std::vector<unsigned char> output;
    const bool ok = Encode(png, info, image, rows, output);
    png_destroy_write_struct(&png, &info);
    if (!ok)
        throw std::runtime_error("Failed to set PNG jump buffer");

    out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(output.size()));
    // Closing flushes the stream, so a write that fails only then still shows in the check below.
    out.close();
    if (!out)
        throw std::runtime_error("Failed to open file for writing");
}

PNGImage::Image PNGImage::Crop(const Image& image, int x, int y, int width, int height)
{
    Require(image);
    // The sums are made in 64 bits, as x + width could overflow an int. An empty rectangle is
    // accepted, even on the right or bottom edge.
    if (x < 0 || y < 0 || width < 0 || height < 0 || static_cast<int64_t>(x) + width > image.width ||
        static_cast<int64_t>(y) + height > image.height)
        throw std::runtime_error("Crop rectangle lies outside the image");
    Image result = Blank(width, height, image.bytesPerPixel, 0);
    const size_t bpp = static_cast<size_t>(image.bytesPerPixel);
    const size_t rowBytes = static_cast<size_t>(width) * bpp;
    for (int i = 0; i < height; ++i) {
        // In a 10 pixel wide RGBA image, x = 2 and y = 3 start at byte (3 * 10 + 2) * 4 = 128.
        const unsigned char* from =
            image.pixels.data() +
            (static_cast<size_t>(y + i) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * bpp;
        if (rowBytes)
            std::memcpy(result.pixels.data() + static_cast<size_t>(i) * rowBytes, from, rowBytes);
    }
    return result;
}

// Works backwards: for each result pixel it computes the source position and copies the pixel
// there, without blending, so no holes appear. With row 0 at the top, positive angles turn
// clockwise.
PNGImage::Image PNGImage::Rotate(const Image& image, double angle)
{
    Require(image);
    if (!std::isfinite(angle))
        throw std::runtime_error("Invalid rotation angle");
    const double r = angle * 3.1415926 / 180;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const int width = image.width;
    const int height = image.height;
    // The box that encloses the turned image: 100x50 at 90 degrees becomes 50x100.
    const int newHeight = CheckedDimension(std::fabs(height * c) + std::fabs(width * s));
    const int newWidth = CheckedDimension(std::fabs(height * s) + std::fabs(width * c));
    // Result pixels with no source keep this fill, which is opaque white in RGBA.
    Image result = Blank(newWidth, newHeight, image.bytesPerPixel, 255);

    const size_t bpp = static_cast<size_t>(image.bytesPerPixel);
    const int cx = width / 2, cy = height / 2;
    const int ncx = newWidth / 2, ncy = newHeight / 2;
    for (int i = 0; i < newHeight; ++i) {
        for (int j = 0; j < newWidth; ++j) {
            const double dx = j - ncx;
            const double dy = i - ncy;
            // The inverse rotation about the two centres. For 100x50 at 90 degrees, result pixel
            // (0, 0) has dx = -25 and dy = -50, which gives sx just below 0 and sy just below 50:
            // column 0, row 49, the bottom left of the source.
            const double sx = dx * c + dy * s + cx;
            const double sy = dy * c - dx * s + cy;
            // Tested as doubles first: a far-off value does not fit an int.
            if (!(sx > -1.0 && sx < width && sy > -1.0 && sy < height))
                continue;
            // The cast truncates towards zero, so values between -1 and 0 land on column or row 0.
            // That keeps edge pixels which rounding pushed slightly below 0.
            const int col = static_cast<int>(sx);
            const int row = static_cast<int>(sy);
            if (col < 0 || col >= width || row < 0 || row >= height)
                continue;
            std::memcpy(result.pixels.data() +
                            (static_cast<size_t>(i) * static_cast<size_t>(newWidth) + static_cast<size_t>(j)) * bpp,
                        image.pixels.data() +
                            (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * bpp,
                        bpp);
        }
    }
    return result;
}

// Picks one source pixel per result pixel, without blending. Sizes are truncated, so a small
// factor can give an empty image: 3 * 0.25 becomes 0.
PNGImage::Image PNGImage::Scale(const Image& image, double factorX, double factorY)
{
    Require(image);
    if (!(factorX > 0) || !(factorY > 0) || !std::isfinite(factorX) || !std::isfinite(factorY))
        throw std::runtime_error("Scale factors must be above 0");
    const int newWidth = CheckedDimension(image.width * factorX);
    const int newHeight = CheckedDimension(image.height * factorY);
    Image result = Blank(newWidth, newHeight, image.bytesPerPixel, 0);
    const size_t bpp = static_cast<size_t>(image.bytesPerPixel);
    for (int i = 0; i < newHeight; ++i) {
        // Maps back by dividing: 5 rows at factor 1.5 become 7, taken from source rows 0, 0, 1, 2,
        // 2, 3, 4.
        int row = static_cast<int>(i / factorY);
        if (row >= image.height)
            row = image.height - 1; // rounding at the last row
        for (int j = 0; j < newWidth; ++j) {
            int col = static_cast<int>(j / factorX);
            if (col >= image.width)
                col = image.width - 1;
            std::memcpy(result.pixels.data() +
                            (static_cast<size_t>(i) * static_cast<size_t>(newWidth) + static_cast<size_t>(j)) * bpp,
                        image.pixels.data() +
                            (static_cast<size_t>(row) * static_cast<size_t>(image.width) + static_cast<size_t>(col)) *
                                bpp,
                        bpp);
        }
    }
    return result;
}

// Tiles four copies of the image, two across and two down.
PNGImage::Image PNGImage::Combine2x2(const Image& image)
{
    Require(image);
    if (image.width > std::numeric_limits<int>::max() / 2 || image.height > std::numeric_limits<int>::max() / 2)
        throw std::runtime_error("Invalid image size");
    Image result = Blank(image.width * 2, image.height * 2, image.bytesPerPixel, 0);
    const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.bytesPerPixel);
    for (int i = 0; i < image.height; ++i) {
        const unsigned char* from = image.pixels.data() + static_cast<size_t>(i) * rowBytes;
        // A result row is twice as long as a source row. For a 3x2 RGBA image rowBytes is 12, so
        // source row 1 goes to byte 24 in the top half and to (1 + 2) * 24 = 72 in the bottom
        // half.
        unsigned char* top = result.pixels.data() + static_cast<size_t>(i) * rowBytes * 2;
        unsigned char* bottom = result.pixels.data() + static_cast<size_t>(i + image.height) * rowBytes * 2;
        if (!rowBytes)
            continue;
        std::memcpy(top, from, rowBytes);
        std::memcpy(top + rowBytes, from, rowBytes);
        std::memcpy(bottom, from, rowBytes);
        std::memcpy(bottom + rowBytes, from, rowBytes);
    }
    return result;
}
