#include "os/Icons.h"

#include "os/LittleEndian.h"
#include "os/Windows.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace kvos::win {

namespace {

using detail::U16;
using detail::U32;

struct IconRecord
{
    IconInfo info;
};

std::mutex g_lock;
std::set<IconRecord*> g_icons;
std::map<Handle, IconHandle> g_windowIcons[2];

bool DecodePng(const std::string& image, int& width, int& height)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, image.data(), image.size()))
        return false;
    png.format = PNG_FORMAT_RGBA;
    const size_t size = PNG_IMAGE_SIZE(png);
    if (png.width == 0 || png.height == 0 || png.width > 4096 || png.height > 4096) {
        png_image_free(&png);
        return false;
    }
    std::unique_ptr<unsigned char[]> pixels(new unsigned char[size]);
    if (!png_image_finish_read(&png, nullptr, pixels.get(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    width = static_cast<int>(png.width);
    height = static_cast<int>(png.height);
    return true;
}

// A bitmap as icon files hold it: the height counts colour and mask rows.
bool DecodeDib(const std::string& image, int& width, int& height)
{
    if (image.size() < 40)
        return false;
    const uint32_t headerSize = U32(image, 0);
    const int32_t w = static_cast<int32_t>(U32(image, 4));
    const int32_t h2 = static_cast<int32_t>(U32(image, 8));
    const uint16_t planes = U16(image, 12);
    const uint16_t bits = U16(image, 14);
    const uint32_t compression = U32(image, 16);
    const uint32_t colorsUsed = U32(image, 32);
    if (headerSize < 40 || headerSize > image.size() || w <= 0 || w > 1024 || h2 <= 0 || h2 % 2 || h2 / 2 > 1024 ||
        planes != 1)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return false;
    if (compression != 0 && !(compression == 3 && bits == 32))
        return false;
    const uint64_t h = static_cast<uint64_t>(h2) / 2;
    uint64_t palette = 0;
    if (bits <= 8) {
        const uint64_t count = colorsUsed ? colorsUsed : (uint64_t{1} << bits);
        if (count > (uint64_t{1} << bits))
            return false;
        palette = 4 * count;
    }
    const uint64_t colorRow = (static_cast<uint64_t>(w) * bits + 31) / 32 * 4;
    const uint64_t maskRow = (static_cast<uint64_t>(w) + 31) / 32 * 4;
    const uint64_t needed = headerSize + palette + colorRow * h + maskRow * h;
    // Some writers leave the mask out of 32-bit images.
    const uint64_t neededWithoutMask = headerSize + palette + colorRow * h;
    if (image.size() < (bits == 32 ? neededWithoutMask : needed))
        return false;
    width = w;
    height = static_cast<int>(h);
    return true;
}

IconRecord* Find(IconHandle icon)
{
    auto* record = static_cast<IconRecord*>(icon);
    return g_icons.count(record) ? record : nullptr;
}

} // namespace

IconHandle CreateIconFromImage(const std::string& image, int width, int height)
{
    IconInfo info;
    static const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
    if (image.size() >= 8 && image.compare(0, 8, kPngSignature, 8) == 0) {
        if (!DecodePng(image, info.imageWidth, info.imageHeight))
            return nullptr;
        info.format = "png";
    } else {
        if (!DecodeDib(image, info.imageWidth, info.imageHeight))
            return nullptr;
        info.format = "bmp";
    }
    info.width = width > 0 ? width : info.imageWidth;
    info.height = height > 0 ? height : info.imageHeight;
    info.image = image;
    auto* record = new IconRecord{std::move(info)};
    std::lock_guard<std::mutex> lock(g_lock);
    g_icons.insert(record);
    return record;
}

IconHandle LoadIconFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 6 || U16(file, 0) != 0 || U16(file, 2) != 1)
        return nullptr;
    const uint16_t count = U16(file, 4);
    if (count == 0 || 6 + 16 * static_cast<uint64_t>(count) > file.size())
        return nullptr;
    int best = -1;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < count; ++i) {
        const size_t entry = 6 + 16 * static_cast<size_t>(i);
        const int w = static_cast<unsigned char>(file[entry]) ? static_cast<unsigned char>(file[entry]) : 256;
        const uint64_t size = U32(file, entry + 8), offset = U32(file, entry + 12);
        if (offset > file.size() || size > file.size() - offset)
            continue;
        const int64_t distance = w > 32 ? w - 32 : 32 - w;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    if (best < 0)
        return nullptr;
    const size_t entry = 6 + 16 * static_cast<size_t>(best);
    return CreateIconFromImage(file.substr(U32(file, entry + 12), U32(file, entry + 8)), 32, 32);
}

bool DestroyIcon(IconHandle icon)
{
    std::lock_guard<std::mutex> lock(g_lock);
    IconRecord* record = Find(icon);
    if (!record)
        return false;
    g_icons.erase(record);
    delete record;
    return true;
}

bool IsIcon(IconHandle icon)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return Find(icon) != nullptr;
}

bool GetIconInfo(IconHandle icon, IconInfo& info)
{
    std::lock_guard<std::mutex> lock(g_lock);
    IconRecord* record = Find(icon);
    if (!record)
        return false;
    info = record->info;
    return true;
}

IconHandle SetWindowIcon(Handle window, int which, IconHandle icon)
{
    if (!IsWindow(window) || (which != kIconSmall && which != kIconBig))
        return nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    auto& icons = g_windowIcons[which];
    IconHandle previous = icons.count(window) ? icons[window] : nullptr;
    if (icon)
        icons[window] = icon;
    else
        icons.erase(window);
    return previous;
}

IconHandle WindowIcon(Handle window, int which)
{
    if (!IsWindow(window) || (which != kIconSmall && which != kIconBig))
        return nullptr;
    std::lock_guard<std::mutex> lock(g_lock);
    auto it = g_windowIcons[which].find(window);
    return it == g_windowIcons[which].end() ? nullptr : it->second;
}

} // namespace kvos::win
