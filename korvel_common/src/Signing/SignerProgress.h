#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <string>
#include <vector>

// One result the signer reported for a file, or (code -13) for a whole run.
struct KORVEL_API SignerProgressItem
{
    int32_t code = 0;
    std::wstring message;  // the code's label, " - " and a detail when there is one
    std::wstring fileName; // without its folder
    std::wstring text1;    // left empty by the signing
    std::wstring text2;
};

// Receives the reports of a signer run on the thread that runs it, in the
// order of the signer's output. Owned by the caller for the whole run.
class KORVEL_API ISignerProgressListener
{
public:
    virtual void OnProgress(SignerProgressItem& item) = 0;
};

// Keeps a copy of every report.
class KORVEL_API SignerDummyProgressListener : public ISignerProgressListener
{
public:
    void OnProgress(SignerProgressItem& item) override { items.push_back(item); }

    std::vector<SignerProgressItem> items;
};

// What one command run gives back.
struct KORVEL_API CommandResult
{
    int32_t exitCode = -1;    // -1: not started, killed at the time-out, or unreadable
    int32_t successCount = 0; // lines that reported a signed and validated file
    std::wstring output;      // every line decoded from UTF-8 and ended by a line feed
};
