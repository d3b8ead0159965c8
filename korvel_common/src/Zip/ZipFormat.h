#pragma once

// Record layouts and small helpers shared by the ZIP reader and writer.
#include "Utils/LittleEndian.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class InputStream;
struct TZipDirectoryRecord;
struct TZipPendingFile;

namespace zipformat {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kSignatureSignature = 0x05054b50;

constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kCentralHeaderSize = 46;

constexpr uint16_t kZip64Id = 0x0001;
constexpr uint16_t kStrongEncryptionId = 0x0017;
constexpr uint16_t kUnicodePathId = 0x7075;
constexpr uint16_t kAesId = 0x9901;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodAes = 99;

// A 32-bit field that cannot hold the value says 0xFFFFFFFF, and the value
// goes into the ZIP64 field.
constexpr uint64_t kSaturated32 = 0xFFFFFFFFu;

inline void Put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void Put64(std::string& out, uint64_t v)
{
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}
inline uint32_t Clip32(uint64_t v) { return v >= kSaturated32 ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// Structural faults: code -18.
[[noreturn]] void Broken();
void ReadExact(InputStream& in, void* buffer, size_t size);
void SkipExact(InputStream& in, int64_t count);

void SplitName(const std::wstring& name, std::wstring& folder, std::wstring& fileName);
void SortRecords(std::vector<TZipDirectoryRecord>& records);
void SortPending(std::vector<TZipPendingFile>& pending);
size_t SortedPlace(const std::vector<TZipDirectoryRecord>& records, const TZipDirectoryRecord& record);
uint32_t DosDateTime(const struct tm& t);
uint32_t DosDateTimeNow();
// Names: UTF-8 when the bytes are UTF-8, else the OEM code page (the
// setting "zipoemcodepage", 437 by default); always the OEM code page for an
// unflagged name from a DOS or Windows file system (oemHost). codePage is 0
// until the setting was read.
bool IsValidUtf8(const std::string& bytes);
int OemCodePage();
std::wstring DecodeOem(const std::string& raw, int codePage);
std::wstring DecodeName(const std::string& raw, int& codePage, bool oemHost);
// The made-by hosts whose tools write unflagged names in the OEM code page:
// FAT, HPFS, NTFS and VFAT.
inline bool IsOemHost(uint8_t host) { return host == 0 || host == 6 || host == 11 || host == 14; }

// The general purpose flags both headers of a member carry.
uint16_t HeaderFlags(const TZipDirectoryRecord& record);

// Reads the decryption header of strong encryption; returns its length.
uint32_t ReadDecryptionHeader(InputStream& in);

} // namespace zipformat
