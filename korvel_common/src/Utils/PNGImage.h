#pragma once

#include "Foundation/KorvelExport.h"

#include <string>
#include <vector>

// PNG files as 8-bit images in memory, and a few simple operations on them.
// Failures are thrown as std::runtime_error.
class KORVEL_API PNGImage
{
public:
    PNGImage() = delete;

    struct Image
    {
        std::vector<unsigned char> pixels; // rows top to bottom, no padding
        int width = 0;
        int height = 0;
        int bytesPerPixel = 4;
    };

    // Any PNG, as RGBA with 8 bits a sample (4 bytes per pixel).
    static Image Read(const std::wstring& path);
    // An RGBA image (4 bytes per pixel). The file is written only once the
    // whole PNG has been made.
    static void Write(const std::wstring& path, const Image& image);

    // The operations keep their source's bytes per pixel and refuse a source
    // whose pixel bytes do not match its size.
    // The rectangle must lie inside the source.
    static Image Crop(const Image& image, int x, int y, int width, int height);
    // Nearest pixel, the uncovered corners white (every byte 255).
    static Image Rotate(const Image& image, double angle);
    // Nearest pixel; both factors above 0.
    static Image Scale(const Image& image, double factorX, double factorY);
    // The image in each of the four quadrants of one twice its size.
    static Image Combine2x2(const Image& image);
};
