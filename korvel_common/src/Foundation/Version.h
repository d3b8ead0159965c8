#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

namespace Json {
class Value;
}

// A version record as the deliverables pass it to each other.
struct KORVEL_API KVVersion
{
    int major = 0;
    int minor = 0;
    int build = 0;
    char assembly_date[16] = {}; // dd.mm.yyyy, zero-terminated; empty when not given

    KVVersion() = default;

    // Major, then minor, then build decide; the date takes no part.
    bool operator>(const KVVersion& other) const;

    // "major.minor.build", then a blank and the date when there is one.
    std::string ToString() const;

    // Sets "major", "minor", "build" and, when given, "assembly_date"; other members stay.
    void ToJson(Json::Value& out) const;
};

// This build's own version and source revision.
class KORVEL_API Version
{
public:
    static KVVersion GetVersion();
    static KVVersion GetVersionStandalone(); // build number 0
    static const wchar_t* GetVersionW();
    static const char* GetRevision();
    static const wchar_t* GetRevisionW();
};

// The version record as one text ("2.6.5255 28.05.2025 revision <hex>"), with C
// linkage so that a loader can ask a module for it without knowing its types.
extern "C" KORVEL_API const char* KVLibraryVersionText();
