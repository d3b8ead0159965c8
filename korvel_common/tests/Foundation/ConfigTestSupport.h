#pragma once

// Helpers of the configuration tests.
#include "Foundation/Config.h"
#include "support/Text.h"

#include <string>

namespace kvtest {

// A store on a given file, read at once: the same parsing and writing that
// every Config object does, without the process-wide factory.
class FileStore : public ConfigImpl
{
public:
    explicit FileStore(const std::string& path) : ConfigImpl(W(path)) { Reset(); }
};

} // namespace kvtest
