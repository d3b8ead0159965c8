/*
 * Moves user data documents between memory and the project's module data, refusing records of
 * version 2 or higher before parsing them. Writing serialises the document to text first and wraps
 * that in a record.
 */
#include "ModuleDocument.h"

#include "CommandParams.h"

#include "UserData/KorvelUserData.h"

#include <vector>

namespace ostrel {

int32_t ReadModuleDocument(KorvelUserData& document, const std::u16string& name)
{
    kvhost::UserData data;
    if (int32_t rc = kvhost::ModuleDataGet(name, data))
        return rc;
    if (data.version >= 2)
        return kVersionTooHigh;
    return document.ReadFromMemory(data.bytes.c_str());
}

std::string SerializeDocument(const KorvelUserData& document)
{
    std::vector<char> buffer(65536);
    for (;;) {
        // Set anew for each attempt, since the string takes its length from size after the call;
        // 100000 bytes fail at 65536 and fit at 131072.
        int size = static_cast<int>(buffer.size());
        if (document.Serialize(buffer.data(), size) != -1)
            return std::string(buffer.data(), static_cast<size_t>(size));
        if (buffer.size() > (1u << 30))
            return std::string(); // a document past a gigabyte is not stored
        buffer.resize(buffer.empty() ? 1024 : buffer.size() * 2);
    }
}

int32_t WriteModuleDocument(const KorvelUserData& document, const std::u16string& name)
{
    return kvhost::ModuleDataStore(name, StoredRecord(SerializeDocument(document), 0));
}

} // namespace ostrel
