#include "Zip/ZipFile.h"

#include "Foundation/KVException.h"
#include "Foundation/LogHook.h"
#include "Streams/Crc32.h"
#include "Streams/HashStreams.h"
#include "Streams/KVCrypt.h"
#include "Streams/StdInputStream.h"
#include "Streams/Streams.h"
#include "Streams/StringStreams.h"
#include "Streams/TransformationStreams.h"
#include "Streams/ZlibTransformation.h"
#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"
#include "Zip/ZipExtraFieldBuffer.h"
#include "Zip/ZipFormat.h"
#include "Zip/ZipMemberStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace zipformat;

namespace {

bool IsAesKind(TZipEncryption kind)
{
    return kind == TZipEncryption::Aes128 || kind == TZipEncryption::Aes192 || kind == TZipEncryption::Aes256;
}

// The AES field of a member this archive writes: AE-2, 256 bits, deflate.
std::string OwnAesField()
{
    std::string field;
    Put16(field, 2);
    field += "AE";
    field += static_cast<char>(3);
    Put16(field, kMethodDeflate);
    return field;
}

void LogError(const std::string& text) { KVLogHook::Write(KVLogHook::kError, "ZipFile: " + text); }

// Cuts what an earlier, longer directory left behind the new end record.
void TruncateAt(const std::wstring& path, int64_t size)
{
    if (::truncate(kvposix::SysPath(path).c_str(), static_cast<off_t>(size)) != 0)
        throw KVException(errno, "Failed to cut the zip file to its new end");
}

// The C library may drop buffered bytes of a failed write (a full disk)
// with no error from later calls: a file shorter than what was written to
// it has lost some of them.
void RequireLength(const std::wstring& path, int64_t length)
{
    struct stat info {};
    if (::stat(kvposix::SysPath(path).c_str(), &info) != 0)
        throw KVException(errno, "Failed to check the zip file's size");
    if (static_cast<int64_t>(info.st_size) < length)
        throw KVException("Data written to the zip file was lost");
}

} // namespace

// --- Names ---

uint32_t ZipFile::EncodeName(const std::wstring& name, std::string& bytes, ZipExtraFieldBuffer& extra) const
{
    bytes = CUtils::WstringToStringUTF8(name);
    extra.Remove(kUnicodePathId);
    if (bytes.size() > name.size()) {
        std::string field;
        field += static_cast<char>(1);
        Put32(field, KVCrypt::Crc32(bytes));
        field += bytes;
        const int rc = extra.AddOrReplace(kUnicodePathId, field.data(), static_cast<uint32_t>(field.size()));
        if (rc != 0)
            throw KVException(rc, "");
    }
    // General purpose bit 11 is never set.
    return 0;
}

// --- Central directory ---

void ZipFile::WriteCentralHeader(ZipArchiveOutput& out, const TZipDirectoryRecord& r)
{
    std::string name;
    ZipExtraFieldBuffer extra;
    EncodeName(r.FullName(), name, extra);
    const TZipEncryption kind = r.Kind();
    if (IsAesKind(kind)) {
        const std::string field = r.aesField.size() == 7 ? r.aesField : OwnAesField();
        if (extra.AddOrReplace(kAesId, field.data(), 7) != 0)
            throw KVException(-18, "");
    } else if (kind == TZipEncryption::PKWareStrong) {
        std::string field;
        Put16(field, 2);
        Put16(field, 0x6610);
        Put16(field, 256);
        Put16(field, 1);
        Put32(field, 0);
        if (extra.AddOrReplace(kStrongEncryptionId, field.data(), static_cast<uint32_t>(field.size())) != 0)
            throw KVException(-18, "");
    }
    // The ZIP64 field holds exactly the values whose own fields are
    // saturated, in the format's order.
    std::string zip64;
    if (r.uncompressedSize >= kSaturated32)
        Put64(zip64, r.uncompressedSize);
    if (r.compressedSize >= kSaturated32)
        Put64(zip64, r.compressedSize);
    if (r.localOffset >= kSaturated32)
        Put64(zip64, r.localOffset);
    if (!zip64.empty() && extra.AddOrReplace(kZip64Id, zip64.data(), static_cast<uint32_t>(zip64.size())) != 0)
        throw KVException(-18, "");

    uint16_t general = 0;
    if (kind != TZipEncryption::None)
        general |= 1;
    if (kind == TZipEncryption::PKWareStrong)
        general |= 0x40;
    if (r.flags & TZipDirectoryRecord::kDescriptor)
        general |= 8;
    const uint16_t needed = kind == TZipEncryption::PKWareStrong ? 51 : (zip64.empty() ? 20 : 45);

    std::string h;
    h.reserve(kCentralHeaderSize + name.size() + extra.Size());
    Put32(h, kCentralSignature);
    Put16(h, 64);
    Put16(h, needed);
    Put16(h, general);
    Put16(h, r.method);
    Put16(h, r.dosDateTime & 0xFFFF);
    Put16(h, r.dosDateTime >> 16);
    Put32(h, r.crc);
    Put32(h, Clip32(r.compressedSize));
    Put32(h, Clip32(r.uncompressedSize));
    Put16(h, static_cast<uint32_t>(name.size()));
    Put16(h, extra.Size());
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, 0);
    Put32(h, r.attributes);
    Put32(h, Clip32(r.localOffset));
    h += name;
    h.append(reinterpret_cast<const char*>(extra.Data()), extra.Size());
    out.WriteString(h);
}

void ZipFile::WriteCentralDirectory(ZipArchiveOutput& out, const std::vector<TZipDirectoryRecord>& records,
                                    uint64_t& offset, uint64_t& size)
{
    offset = static_cast<uint64_t>(out.Position());
    if (directoryAlgorithm_ != 0) {
        if (directoryAlgorithm_ != 0x660F && directoryAlgorithm_ != 0x6610)
            throw KVException(-12, "");
        throw KVException("Unsupported encryption");
    }
    bool zip64 = offset >= kSaturated32 || records.size() >= 0xFFFF;
    for (const TZipDirectoryRecord& r : records) {
        WriteCentralHeader(out, r);
        if (r.compressedSize >= kSaturated32 || r.uncompressedSize >= kSaturated32 || r.localOffset >= kSaturated32)
            zip64 = true;
    }
    size = static_cast<uint64_t>(out.Position()) - offset;
    const uint64_t count = records.size();

    std::string e;
    if (zip64) {
        versionNeeded_ = std::max<uint16_t>(versionNeeded_, 45);
        Put32(e, kZip64EndSignature);
        Put64(e, 44);
        Put16(e, versionMadeBy_);
        Put16(e, versionNeeded_);
        Put32(e, 0);
        Put32(e, 0);
        Put64(e, count);
        Put64(e, count);
        Put64(e, size);
        Put64(e, offset);
        Put32(e, kZip64LocatorSignature);
        Put32(e, 0);
        Put64(e, offset + size);
        // One disk in all: what other readers expect of a single-disk archive.
        Put32(e, 1);
    }
    Put32(e, kEndSignature);
    Put16(e, 0);
    Put16(e, 0);
    Put16(e, static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFF)));
    Put16(e, static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFF)));
    Put32(e, Clip32(size));
    Put32(e, Clip32(offset));
    const size_t commentLength = std::min<size_t>(comment_.size(), 0xFFFF);
    Put16(e, static_cast<uint32_t>(commentLength));
    e.append(comment_, 0, commentLength);
    out.WriteString(e);
}

// --- Saving ---

void ZipFile::WriteArchive(const std::wstring& target, std::vector<TZipDirectoryRecord>& members,
                           std::vector<TZipDirectoryRecord>& pending, uint64_t& offset, uint64_t& size)
{
    ZipArchiveOutput out(new FileOutputStream(target, FileOutputStream::kTruncate), 0);

    // Every listed member is copied, wherever the old directory stood.
    if (!members.empty()) {
        FileInputStream source(path_);
        const uint64_t fileSize = static_cast<uint64_t>(source.Available());
        ZipExtraFieldBuffer extra;
        for (TZipDirectoryRecord& r : members) {
            if (r.localOffset > fileSize || fileSize - r.localOffset < kLocalHeaderSize ||
                source.Seek(static_cast<int64_t>(r.localOffset)) != static_cast<int64_t>(r.localOffset))
                Broken();
            unsigned char h[kLocalHeaderSize];
            ReadExact(source, h, sizeof h);
            // A member that cannot be copied fails the save: the old
            // archive stays as it is, with everything in it.
            if (Le32(h) != kLocalSignature)
                throw KVException(-18, "Local file signature doesn't match");
            const uint16_t nameLength = Le16(h + 26);
            const uint16_t extraLength = Le16(h + 28);
            SkipExact(source, nameLength);
            if (!extra.ReadFrom(source, extraLength))
                Broken();
            const uint64_t dataStart = r.localOffset + kLocalHeaderSize + nameLength + extraLength;
            if (dataStart > fileSize || fileSize - dataStart < r.compressedSize)
                Broken();

            uint16_t general = Le16(h + 6);
            std::string header(reinterpret_cast<const char*>(h), 14);
            if (general & 8) {
                general &= static_cast<uint16_t>(~8u);
                header.resize(6);
                Put16(header, general);
                header.append(reinterpret_cast<const char*>(h) + 8, 6);
                Put32(header, r.crc);
                Put32(header, Clip32(r.compressedSize));
                Put32(header, Clip32(r.uncompressedSize));
                if (r.compressedSize >= kSaturated32 || r.uncompressedSize >= kSaturated32) {
                    std::string zip64;
                    Put64(zip64, r.uncompressedSize);
                    Put64(zip64, r.compressedSize);
                    if (extra.AddOrReplace(kZip64Id, zip64.data(), 16) != 0)
                        Broken();
                }
            } else {
                // The sizes stay those of the directory; a ZIP64 local
                // header keeps its own field.
                header.append(reinterpret_cast<const char*>(h) + 14, 12);
            }
            std::string name;
            EncodeName(r.FullName(), name, extra);
            Put16(header, static_cast<uint32_t>(name.size()));
            Put16(header, extra.Size());
            r.localOffset = static_cast<uint64_t>(out.Position());
            out.WriteString(header);
            out.WriteString(name);
            out.Write(reinterpret_cast<const char*>(extra.Data()), extra.Size());
            if (source.Seek(static_cast<int64_t>(dataStart)) != static_cast<int64_t>(dataStart))
                Broken();
            Streams::Transfer(source, out, static_cast<int64_t>(r.compressedSize));
        }
    }

    for (TZipDirectoryRecord& r : pending) {
        const std::string& data = pending_[static_cast<size_t>(&r - pending.data())].data;
        r.localOffset = static_cast<uint64_t>(out.Position());
        std::string name;
        ZipExtraFieldBuffer extra;
        EncodeName(r.FullName(), name, extra);
        const bool zip64 = r.uncompressedSize >= kSaturated32 || r.compressedSize >= kSaturated32;
        if (zip64) {
            std::string field;
            Put64(field, r.uncompressedSize);
            Put64(field, r.compressedSize);
            if (extra.AddOrReplace(kZip64Id, field.data(), 16) != 0)
                Broken();
        }
        std::string h;
        Put32(h, kLocalSignature);
        Put16(h, zip64 ? 45 : 20);
        Put16(h, 0);
        Put16(h, r.method);
        Put16(h, r.dosDateTime & 0xFFFF);
        Put16(h, r.dosDateTime >> 16);
        Put32(h, r.crc);
        Put32(h, Clip32(r.compressedSize));
        Put32(h, Clip32(r.uncompressedSize));
        Put16(h, static_cast<uint32_t>(name.size()));
        Put16(h, extra.Size());
        out.WriteString(h);
        out.WriteString(name);
        out.Write(reinterpret_cast<const char*>(extra.Data()), extra.Size());
        out.WriteString(data);
    }

    std::vector<TZipDirectoryRecord> all = members;
    all.insert(all.end(), pending.begin(), pending.end());
    WriteCentralDirectory(out, all, offset, size);
    out.Close();
}

void ZipFile::Save()
{
    if (fromStream_ || (pending_.empty() && !modified_))
        return;
    FinishOpenMember();

    const std::wstring temp = path_ + L".temp";
    if (CUtils::FileExists(temp))
        CUtils::DeleteFileKV(temp);
    if (!CUtils::CreateFileKV(temp))
        throw KVException("Failed to create temp file for zip write");

    PendingMembers();
    // The records change only once the new file is in place.
    std::vector<TZipDirectoryRecord> members = members_;
    std::vector<TZipDirectoryRecord> pending;
    pending.reserve(pending_.size());
    for (const TZipPendingFile& p : pending_)
        pending.push_back(p.record);
    uint64_t offset = 0;
    uint64_t size = 0;
    try {
        WriteArchive(temp, members, pending, offset, size);
    } catch (...) {
        CUtils::DeleteFileKV(temp);
        throw KVException(0, "");
    }
    if (!CUtils::RenameFileKV(temp, path_, true)) {
        CUtils::DeleteFileKV(temp);
        throw KVException(15, "Failed to save zip file");
    }
    members_ = std::move(members);
    members_.insert(members_.end(), pending.begin(), pending.end());
    SortRecords(members_);
    pending_.clear();
    pendingNames_.clear();
    directoryOffset_ = offset;
    directorySize_ = size;
    modified_ = false;
}

int ZipFile::Close()
{
    FinishOpenMember();
    if (stream_)
        stream_->Close();
    ownFile_.Close();
    open_ = false;
    int result = 0;
    try {
        Save();
    } catch (const KVThrowable& e) {
        LogError(std::string("save failed: ") + e.ToString(0, false));
        result = 14;
    } catch (const std::exception& e) {
        LogError(std::string("save failed: ") + e.what());
        result = 14;
    } catch (...) {
        LogError("save failed");
        result = 14;
    }
    if (streamedMemberFailed_) {
        streamedMemberFailed_ = false;
        result = 14;
    }
    return result;
}

int ZipFile::CheckWritable()
{
    if (open_) {
        const int rc = Close();
        if (rc != 0)
            return rc;
    }
    const std::wstring temp = path_ + L".temp";
    if (!CUtils::RenameFileKV(path_, temp, true))
        return -5;
    if (!CUtils::RenameFileKV(temp, path_, true))
        return -6;
    return 0;
}

// --- Removal and in-memory members ---

int ZipFile::RemoveFile(std::wstring name)
{
    name = NormalizeName(std::move(name), true);
    TZipFileEntry entry;
    if (FindEntry(name, entry, true) != 0)
        return -1;
    const int rc = CheckWritable();
    if (rc != 0)
        return rc;
    if (FindEntry(name, entry, true) != 0)
        return -1;
    if (entry.index & kZipInMemoryBit) {
        PendingMembers();
        const auto at = pending_.begin() + (entry.index & ~kZipInMemoryBit);
        pendingNames_.erase(at->record.FullName());
        pending_.erase(at);
    } else {
        members_.erase(members_.begin() + entry.index);
        modified_ = true;
    }
    return Close();
}

void ZipFile::AddFile(const std::wstring& name, InputStream& data, bool check)
{
    std::wstring stored = name;
    if (data.Available() > 0 && !stored.empty() && stored.back() == L'/')
        stored.pop_back();
    {
        TZipFileEntry entry;
        if (FindEntry(stored, entry, false) == 0) {
            const int rc = RemoveFile(stored);
            if (rc != 0 && rc != -1)
                throw KVException(rc, "Failed to remove previous file");
        }
    }
    if (check) {
        const int rc = CheckWritable();
        if (rc != 0)
            throw KVException(rc, "Zip file can't be written to");
    }

    TZipPendingFile p;
    TZipDirectoryRecord& r = p.record;
    SplitName(stored, r.folder, r.fileName);
    r.nameHash = CUtils::JavaHash(stored.c_str());
    r.localOffset = 0;
    r.attributes = 0x20;
    if (!stored.empty() && stored.back() == L'/')
        r.attributes |= 0x10;
    if ((r.attributes & 0x10) && stored == L"/")
        r.flags |= TZipDirectoryRecord::kCovered;
    r.dosDateTime = DosDateTimeNow();

    Crc32 crc;
    int64_t count = 0;
    {
        HashInputStream hashed(data, false, crc, false);
        StringOutputStream sink(p.data);
        TransformationOutputStream deflate(sink, new ZlibTransformation(true, true));
        count = Streams::Transfer(hashed, deflate, -1);
        deflate.Flush();
    }
    r.crc = crc.Value();
    r.uncompressedSize = static_cast<uint64_t>(count);
    if (count == 0) {
        // Stored with no data at all: every reader takes an empty stored
        // member, not all take an empty deflate stream.
        p.data.clear();
        r.method = kMethodStored;
        r.crc = 0;
    } else {
        r.method = kMethodDeflate;
    }
    r.compressedSize = p.data.size();
    pendingNames_.insert(stored);
    pending_.push_back(std::move(p));
    pendingSorted_ = false;
}

void ZipFile::AddFile(const std::wstring& name, const std::string& data, bool check)
{
    StringInputStream in(data.data(), data.size());
    AddFile(name, in, check);
}

void ZipFile::AddFile(const std::wstring& name, std::istream& data, bool check)
{
    StdInputStream in(&data, false);
    AddFile(name, in, check);
}

// --- Streamed members ---

TZipEncryption ZipFile::NewMemberEncryption(const std::wstring& name)
{
    if (newMemberEncryption_ == TZipEncryption::Undecided) {
        newMemberEncryption_ = cache_ ? cache_->GetEncryption(*this, name) : TZipEncryption::None;
        if (newMemberEncryption_ == TZipEncryption::Undecided)
            newMemberEncryption_ = TZipEncryption::None;
    }
    return newMemberEncryption_;
}

RefPtr<OutputStream> ZipFile::AddFile(std::wstring name, const int64_t* time, const unsigned int* attributes)
{
    if (openMember_)
        throw KVException("Add file stream already exists");
    int rc = Close();
    if (rc != 0)
        throw KVException(rc, "");
    rc = CheckWritable();
    if (rc != 0)
        throw KVException(rc, "");
    name = NormalizeName(std::move(name), true);
    rc = RemoveFile(name);
    if (rc != 0 && rc != -1)
        throw KVException(rc, "Failed to remove previous file");

    TZipDirectoryRecord r;
    SplitName(name, r.folder, r.fileName);
    r.nameHash = CUtils::JavaHash(name.c_str());
    r.localOffset = directoryOffset_;
    if (time) {
        const time_t shifted = static_cast<time_t>(*time + zoneOffset_);
        struct tm local {};
        localtime_r(&shifted, &local);
        r.dosDateTime = DosDateTime(local);
    } else {
        r.dosDateTime = DosDateTimeNow();
    }
    r.attributes = static_cast<uint16_t>(attributes ? *attributes : 32);
    r.method = kMethodDeflate;

    const TZipEncryption kind = NewMemberEncryption(name);
    const bool encryptedDirectory = directoryAlgorithm_ != 0;
    std::string nameBytes;
    ZipExtraFieldBuffer extra;
    if (!encryptedDirectory)
        EncodeName(name, nameBytes, extra);
    if (IsAesKind(kind)) {
        r.aesField = OwnAesField();
        if (extra.AddOrReplace(kAesId, r.aesField.data(), 7) != 0)
            throw KVException("Failed to add encrypted chunk");
        r.method = kMethodAes;
    }
    uint16_t general = 8;
    if (kind != TZipEncryption::None)
        general |= 1;
    if (kind == TZipEncryption::PKWareStrong)
        general |= 0x40;
    const uint16_t needed = kind == TZipEncryption::PKWareStrong ? 51 : 20;
    versionNeeded_ = std::max(versionNeeded_, needed);

    std::string h;
    Put32(h, kLocalSignature);
    Put16(h, needed);
    Put16(h, general);
    Put16(h, r.method);
    Put16(h, encryptedDirectory ? 0 : (r.dosDateTime & 0xFFFF));
    Put16(h, encryptedDirectory ? 0 : (r.dosDateTime >> 16));
    Put32(h, 0);
    Put32(h, 0);
    Put32(h, 0);
    Put16(h, static_cast<uint32_t>(nameBytes.size()));
    Put16(h, extra.Size());

    auto file = std::make_unique<FileOutputStream>(path_, FileOutputStream::kAppend);
    file->Seek(static_cast<int64_t>(directoryOffset_));
    auto* output = new ZipArchiveOutput(file.release(), static_cast<int64_t>(directoryOffset_));
    auto* data = new ZipFileMemberDataOutputStream(
        *this, output, kind, h, nameBytes, std::string(reinterpret_cast<const char*>(extra.Data()), extra.Size()));
    auto* stream = new ZipFileMemberOutputStream(this, data, std::move(r), !encryptedDirectory);
    openMember_ = stream;
    return RefPtr<OutputStream>(stream);
}

void ZipFile::FinishOpenMember()
{
    if (openMember_)
        openMember_->FinishMember();
}

void ZipFile::MemberFinished(ZipFileMemberOutputStream* stream, TZipDirectoryRecord& record, ZipArchiveOutput& output,
                             bool writeDescriptor)
{
    if (stream != openMember_)
        throw KVException("Invalid stream write end");
    openMember_ = nullptr;
    const std::wstring fullName = record.FullName();
    const bool ascii = std::all_of(fullName.begin(), fullName.end(), [](wchar_t c) { return c < 0x80; });
    if (writeDescriptor && !ascii && record.compressedSize < kSaturated32 && record.uncompressedSize < kSaturated32) {
        // Info-ZIP's unzip refuses a member with a data descriptor and a
        // Unicode path field as overlapping; such a member gets its sizes
        // in the local header instead.
        std::string general;
        Put16(general, 0);
        std::string fields;
        Put32(fields, record.crc);
        Put32(fields, static_cast<uint32_t>(record.compressedSize));
        Put32(fields, static_cast<uint32_t>(record.uncompressedSize));
        unsigned char old[2];
        output.ReadBack(static_cast<int64_t>(record.localOffset) + 6, old, 2, path_);
        const uint16_t flags = static_cast<uint16_t>(Le16(old) & ~8u);
        general.clear();
        Put16(general, flags);
        output.PatchAt(static_cast<int64_t>(record.localOffset) + 6, general);
        output.PatchAt(static_cast<int64_t>(record.localOffset) + 14, fields);
        writeDescriptor = false;
    }
    if (writeDescriptor) {
        record.flags |= TZipDirectoryRecord::kDescriptor;
        std::string d;
        Put32(d, kDescriptorSignature);
        Put32(d, record.crc);
        if (record.compressedSize >= kSaturated32 || record.uncompressedSize >= kSaturated32) {
            Put64(d, record.compressedSize);
            Put64(d, record.uncompressedSize);
        } else {
            Put32(d, static_cast<uint32_t>(record.compressedSize));
            Put32(d, static_cast<uint32_t>(record.uncompressedSize));
        }
        output.WriteString(d);
    }
    std::vector<TZipDirectoryRecord> all = members_;
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(SortedPlace(all, record)), record);
    output.Flush();
    uint64_t offset = 0;
    uint64_t size = 0;
    WriteCentralDirectory(output, all, offset, size);
    const int64_t end = output.Position();
    output.Close();
    RequireLength(path_, end);
    TruncateAt(path_, end);
    members_ = std::move(all);
    directoryOffset_ = offset;
    directorySize_ = size;
    modified_ = false;
    open_ = false;
}

void ZipFile::MemberFailed(ZipFileMemberOutputStream* stream, ZipArchiveOutput* output)
{
    if (openMember_ == stream)
        openMember_ = nullptr;
    streamedMemberFailed_ = true;
    open_ = false;
    try {
        if (output)
            output->Close();
    } catch (...) {
        // What it held is overwritten below.
    }
    // Put the directory of the members before this one back in place.
    try {
        auto file = std::make_unique<FileOutputStream>(path_, FileOutputStream::kAppend);
        file->Seek(static_cast<int64_t>(directoryOffset_));
        ZipArchiveOutput out(file.release(), static_cast<int64_t>(directoryOffset_));
        uint64_t offset = 0;
        uint64_t size = 0;
        WriteCentralDirectory(out, members_, offset, size);
        const int64_t end = out.Position();
        out.Close();
        TruncateAt(path_, end);
        directoryOffset_ = offset;
        directorySize_ = size;
    } catch (const std::exception& e) {
        LogError(std::string("the archive could not be restored after a failed member: ") + e.what());
    }
}
