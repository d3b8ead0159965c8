#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"

#include <hpdf.h>
#include <hpdf_image.h>

#include <cstdio>
#include <stdexcept>

namespace {

// What the PDF library reported. Its handler only records and prints: an
// exception must not unwind through the library's C frames, so the error is
// thrown once the library call has returned.
struct PdfErrors
{
    bool failed = false;
};

void PdfErrorHandler(HPDF_STATUS errorNo, HPDF_STATUS detailNo, void* userData)
{
    char line[128];
    if (errorNo == 0x1017)
        std::snprintf(line, sizeof line, "PDF library ERROR: Cannot open a file (detail_no = %u)\n",
                      static_cast<unsigned>(detailNo));
    else
        std::snprintf(line, sizeof line, "PDF library ERROR: error_no = %04X, detail_no = %u\n",
                      static_cast<unsigned>(errorNo), static_cast<unsigned>(detailNo));
    std::fputs(line, stdout);
    std::fflush(stdout);
    static_cast<PdfErrors*>(userData)->failed = true;
}

} // namespace

int CUtils::GetImageSizeFromFile(std::wstring path, int& width, int& height)
{
    width = 0;
    height = 0;
    if (!FileExists(path))
        return -1;
    if (path.find(L".png") != std::wstring::npos)
        return GetPNGSize(path, width, height);
    if (path.find(L".jpg") != std::wstring::npos || path.find(L".jpeg") != std::wstring::npos)
        return GetJPGSize(path, width, height);
    return -3;
}

int CUtils::GetPNGSize(std::wstring path, int& width, int& height)
{
    width = 0;
    height = 0;
    if (!FileExists(path))
        return -1;
    FILE* file = std::fopen(kvposix::SysPath(path).c_str(), "rb");
    if (!file)
        return -1;
    // Width and height of the IHDR chunk, big-endian, after the signature
    // and the chunk's length and type.
    unsigned char size[8];
    const bool read = std::fseek(file, 16, SEEK_SET) == 0 && std::fread(size, 1, sizeof size, file) == sizeof size;
    std::fclose(file);
    if (!read)
        return -1;
    width = static_cast<int>(GetBigEndian32(size));
    height = static_cast<int>(GetBigEndian32(size + 4));
    return 0;
}

int CUtils::GetJPGSize(std::wstring path, int& width, int& height)
{
    width = 0;
    height = 0;
    if (!FileExists(path))
        return -1;
    const std::string name = kvposix::SysPath(path);
    PdfErrors errors;
    HPDF_Doc doc = HPDF_New(PdfErrorHandler, &errors);
    if (!doc)
        throw std::runtime_error("PDF library error occurred");
    HPDF_Image image = HPDF_LoadJpegImageFromFile(doc, name.c_str());
    // Some faults (data that is no JPEG) are only recorded, not handed to
    // the handler.
    if (!image && !errors.failed && HPDF_GetError(doc) != HPDF_OK)
        PdfErrorHandler(HPDF_GetError(doc), HPDF_GetErrorDetail(doc), &errors);
    int result = -2;
    if (!errors.failed && image && HPDF_Image_Validate(image)) {
        width = static_cast<int>(HPDF_Image_GetWidth(image));
        height = static_cast<int>(HPDF_Image_GetHeight(image));
        result = 0;
    }
    const bool failed = errors.failed;
    HPDF_Free(doc);
    if (failed) {
        width = 0;
        height = 0;
        throw std::runtime_error("PDF library error occurred");
    }
    return result;
}
