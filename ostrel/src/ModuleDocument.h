#pragma once

#include <cstdint>
#include <string>

class KorvelUserData;

namespace ostrel {

// Reads the companion's module data of the name into the document: the
// document's own parse result, 3 for a record above version 1, else the
// host's code (APIERR_NOMODULEDATA when the project has no such block).
int32_t ReadModuleDocument(KorvelUserData& document, const std::u16string& name);
// Stores the document's text as a record of version 1, sign 'WW'.
int32_t WriteModuleDocument(const KorvelUserData& document, const std::u16string& name);

// The document's text through a buffer that doubles until it fits.
std::string SerializeDocument(const KorvelUserData& document);

} // namespace ostrel
