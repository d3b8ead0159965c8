#pragma once

#include "Foundation/KorvelExport.h"
#include "Signing/KVConfigPdfParameters.h"
#include "Signing/QrDetection.h"
#include "Signing/SignerProgress.h"

#include <string>
#include <vector>

// The signing facade: QR-code analysis and signing of PDF files through the
// signer program. Holds nothing; every call stands alone.
class KORVEL_API SignerInterface
{
public:
    SignerInterface() = default;

    bool IsJavaInstalled();
    // 1: codes found (or an empty list), 0: none, -30: the analysis failed.
    int32_t Analyze(const std::vector<std::wstring>& files, std::string& result);
    // The codes of a PDF, from the process-wide cache keyed by its content.
    std::vector<ImageDataDump> GetFoundImages(const std::wstring& path, std::wstring& warnings);
    std::vector<ImageDataDump> GetQRCodeImagesFromPdfWithJava(const std::wstring& path, std::wstring& warnings);
    bool Sign(const std::vector<std::wstring>& files, const KVConfigPdfParameters& settings, std::wstring& error,
              ISignerProgressListener& listener);
};

// One document per existing file, placed at its last detected code.
KORVEL_API std::vector<KVConfigPdfParameters>
BuildDocumentParameters(const std::vector<std::wstring>& files, const std::string& output, const std::string& image,
                        const std::string& reason, const std::string& location, const std::string& contact);
