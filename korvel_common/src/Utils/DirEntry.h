#pragma once

#include <cstdint>
#include <string>

// One folder entry. The meaning of time and attributes depends on who filled
// it: CUtils::GetEntriesInDirectory gives the last write time in milliseconds
// since 1601-01-01 UTC and the full attribute bits; CUtils::FileInfo gives
// seconds since 1970-01-01 UTC and only the folder bit.
struct DirEntry
{
    std::wstring name; // the entry's own name, no folder part
    int64_t size = 0;  // bytes
    int64_t time = 0;
    uint32_t attributes = 0; // kDirEntryFolder marks a folder
};

enum : uint32_t
{
    kDirEntryReadOnly = 0x01,
    kDirEntryHidden = 0x02,
    kDirEntryFolder = 0x10,
    kDirEntryNormal = 0x80,
    kDirEntryReparsePoint = 0x400, // a symbolic link
};
