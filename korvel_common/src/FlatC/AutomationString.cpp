#include "FlatC/AutomationString.h"

#include "FlatC/FlatCommon.h"
#include "Foundation/Allocator.h"

#include <cstring>

KVBSTR SysAllocStringLen(const char16_t* text, uint32_t length)
{
    const uint64_t bytes = uint64_t(length) * sizeof(char16_t);
    if (bytes > UINT32_MAX - 8)
        return nullptr;
    char* block;
    try {
        block = static_cast<char*>(KVAlloc::Allocate(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const uint32_t size = uint32_t(bytes);
    std::memcpy(block, &size, sizeof size);
    auto* chars = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    if (text && length)
        std::memcpy(chars, text, bytes);
    else if (length)
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

void SysFreeString(KVBSTR text)
{
    if (text)
        KVAlloc::Free(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

uint32_t SysStringLen(KVBSTR text)
{
    if (!text)
        return 0;
    uint32_t size;
    std::memcpy(&size, reinterpret_cast<char*>(text) - sizeof(uint32_t), sizeof size);
    return size / sizeof(char16_t);
}

KVBSTR MakeAutomationString(const std::string& utf8)
{
    const std::u16string wide = FlatC::Utf8ToU16(utf8);
    return SysAllocStringLen(wide.data(), uint32_t(wide.size()));
}
