#pragma once

#include "Foundation/KorvelExport.h"

#include <string>
#include <vector>

namespace Json {
class Value;
}

struct KORVEL_API RectangleF
{
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;
};

// The image in which a code was found.
struct KORVEL_API ImageWrapper
{
    std::string ImagePath;
    float ImageWidth = 0;
    float ImageHeight = 0;
    RectangleF Bounds;
};

// One QR code the signer found.
struct KORVEL_API ImageDataDump
{
    ImageWrapper Image;
    RectangleF QRCodeRectangle; // becomes the signature rectangle
    int Page = 0;
    float Angle = 0;
    bool IsFullImage = false;
    std::string Identificator; // passed back to the signer as "imageId"
};

// Readers of the signer's result records; they throw on a malformed record.
KORVEL_API RectangleF ReadRectangleF(const Json::Value& value);
KORVEL_API ImageWrapper ReadImageWrapper(const Json::Value& value);
KORVEL_API ImageDataDump ReadImageDataDump(const Json::Value& value);

// The records after "QR Code detection results:"; none without the marker.
KORVEL_API std::vector<ImageDataDump> ParseQrDetectionResults(const std::wstring& output);
// The signer's "[SEVERE]", "[WARNING]" and "Pdf difference:" lines.
KORVEL_API std::wstring CollectSignerWarnings(const std::wstring& output);
// CRC-32 (zlib's) of the file's content as 8 lower-case hex digits.
KORVEL_API std::wstring ComputeFileCrc(const std::wstring& path);

// The error text of a failed signer run: from "An error occurred" on, else
// the last line that does not start with white space, punctuation or 0.
KORVEL_API std::wstring SignerFailureText(const std::wstring& output);
