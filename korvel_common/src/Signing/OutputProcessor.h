#pragma once

#include "Foundation/KorvelExport.h"
#include "Signing/SignerProgress.h"

#include <string>

// Splits one run's output into lines, follows the signer's header lines and
// reports its result lines to the listener.
class KORVEL_API OutputProcessor
{
public:
    explicit OutputProcessor(ISignerProgressListener& listener) : listener_(listener) {}

    // Number of signed-and-validated lines completed by this block.
    int ProcessChunk(const char* data, size_t length);
    // One line without its line feed; true when it reported a signed and
    // validated file.
    bool ProcessLine(const std::string& line);
    // The text after the last line feed, handed over as a last line.
    int Flush();

    const std::wstring& Output() const { return output_; }
    const std::wstring& CurrentFile() const { return currentFile_; }
    bool HasPending() const { return !pending_.empty(); }

private:
    ISignerProgressListener& listener_;
    std::wstring currentFile_;
    std::string pending_;
    std::wstring output_;
};
