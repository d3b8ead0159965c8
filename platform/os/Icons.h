#pragma once

#include "os/Backend.h"

#include <string>

// Icon handles and the icons of windows (see Windows.h for the windows).
// An icon is made from one image of an icon file: a device-independent
// bitmap as icon files hold it (header, palette, colour rows, mask rows) or a
// PNG. The image is decoded when the icon is made; a bad image makes none.
namespace kvos::win {

using Handle = void*;
using IconHandle = void*;

enum : int
{
    kIconSmall = 0,
    kIconBig = 1
};

struct IconInfo
{
    int width = 0, height = 0;           // the size it was made for
    int imageWidth = 0, imageHeight = 0; // the image's own size
    std::string format;                  // "png" or "bmp"
    std::string image;                   // the image bytes it was made from
};

// width or height 0: the image's own size. Null when the image is bad.
KVOS_API IconHandle CreateIconFromImage(const std::string& image, int width, int height);
// The image of an icon file (.ico) nearest the default size of 32 x 32;
// null when the file is missing or not an icon file.
KVOS_API IconHandle LoadIconFile(const std::string& path);
// False for no icon.
KVOS_API bool DestroyIcon(IconHandle icon);
KVOS_API bool IsIcon(IconHandle icon);
KVOS_API bool GetIconInfo(IconHandle icon, IconInfo& info);

// Gives the window its small or big icon (null takes it away) and answers
// the icon it had; null for none and for no window.
KVOS_API IconHandle SetWindowIcon(Handle window, int which, IconHandle icon);
KVOS_API IconHandle WindowIcon(Handle window, int which);

} // namespace kvos::win
