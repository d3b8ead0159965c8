/*
 * Builds local and central headers, copies the members that stay, adds in-memory and streamed
 * ones, and puts the result in place of the old archive. Each change is written to a temporary
 * file under an ArchiveLock and committed only when complete; the member list, offsets and
 * identity_ follow after the commit. In-memory members wait in pending_ until Close calls Save,
 * while a streamed member keeps its lock and copy until MemberFinished commits it or MemberFailed
 * drops it. Local headers go out first because they fix the localOffset values that
 * WriteCentralDirectory then records.
 */
#include "Zip/ZipFile.h"

#include "Crypto/KVCrypt.h"
#include "Foundation/KVException.h"
#include "Foundation/LogHook.h"
#include "Streams/Crc32.h"
#include "Streams/HashStreams.h"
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
    // Two version bytes, "AE", one strength byte and two method bytes make 7, the length that both
    // users of this field pass on. The method stands here because the header's own method field
    // says AES instead.
    std::string field;
    Put16(field, 2);
    field += "AE";
    field += static_cast<char>(3);
    Put16(field, kMethodDeflate);
    return field;
}

void LogError(const std::string& text) { KVLogHook::Write(KVLogHook::kError, "ZipFile: " + text); }

// The C library may drop buffered bytes of a failed write (a full disk)
// with no error from later calls: a file shorter than what was written to
// it has lost some of them.
void RequireLength(const std::wstring& path, int64_t length)
{
    struct stat info
    {};
    if (::stat(kvposix::SysPath(path).c_str(), &info) != 0)
        throw KVException(errno, "Failed to check the zip file's size");
    if (static_cast<int64_t>(info.st_size) < length)
        throw KVException("Data written to the zip file was lost");
}

} // namespace

// Gives the general purpose flags for both the local and the central header, so that the two
// agree. For example, an AES member read with 0x0802 and no descriptor loses bit 11, keeps 0x0002
// and gains bit 0: the result is 0x0003.
uint16_t zipformat::HeaderFlags(const TZipDirectoryRecord& r)
{
    // A copied member keeps its own option bits; these are ours to set.
    constexpr uint16_t kOurs = 0x0001 | 0x0008 | 0x0040 | 0x0800 | 0x2000;
    auto general = static_cast<uint16_t>(r.general & ~kOurs);
    const TZipEncryption kind = r.Kind();
    if (kind != TZipEncryption::None)
        general |= 1;
    if (kind == TZipEncryption::PKWareStrong)
        general |= 0x40;
    if (r.flags & TZipDirectoryRecord::kDescriptor)
        general |= 8;
    return general;
}

// --- Names ---

uint32_t ZipFile::EncodeName(const std::wstring& name, std::string& bytes, ZipExtraFieldBuffer& extra) const
{
    // UTF-8 is longer than the character count just when the name has a character beyond ASCII,
    // and only then is the Unicode path field added. "é.txt" has 5 characters and 6 bytes, so its
    // field takes 1 + 4 + 6 = 11 bytes. The old field is removed first because CopyMembers passes
    // in extra data read from the archive, whose name checksum might not fit the bytes written
    // now.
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
    // The extra data starts empty and is rebuilt from the record alone: other extra fields that a
    // central header carried when it was read are not written back.
    std::string name;
    ZipExtraFieldBuffer extra;
    EncodeName(r.FullName(), name, extra);
    const TZipEncryption kind = r.Kind();
    if (IsAesKind(kind)) {
        // A member that was read keeps its own 7 bytes, since they describe how its data was
        // encrypted and compressed; the data itself is copied unchanged.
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
    // A 5 GiB member compressed to 1 GiB at offset 0 gets an 8-byte field with the uncompressed
    // size alone. These tests must agree with what Clip32 saturates below, because a reader takes
    // one 64-bit value for each saturated field.
    if (r.uncompressedSize >= kSaturated32)
        Put64(zip64, r.uncompressedSize);
    if (r.compressedSize >= kSaturated32)
        Put64(zip64, r.compressedSize);
    if (r.localOffset >= kSaturated32)
        Put64(zip64, r.localOffset);
    if (!zip64.empty() && extra.AddOrReplace(kZip64Id, zip64.data(), static_cast<uint32_t>(zip64.size())) != 0)
        throw KVException(-18, "");

    const uint16_t general = HeaderFlags(r);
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
    // Comment length, disk number and internal attributes are all zero, so a member's comment does
    // not survive a save.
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
    // Takes the directory's start from the output position, so all member data must already be
    // written and each record's localOffset must be final.
    offset = static_cast<uint64_t>(out.Position());
    // A directory with an encryption algorithm set cannot be written. The throw reaches the caller
    // before anything is committed, so the archive on disk stays as it was.
    if (directoryAlgorithm_ != 0) {
        if (directoryAlgorithm_ != 0x660F && directoryAlgorithm_ != 0x6610)
            throw KVException(-12, "");
        throw KVException("Unsupported encryption");
    }
    // 0xFFFF itself already calls for ZIP64: in the 16-bit count it is the mark that sends a
    // reader to the ZIP64 record.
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
        // Counts what follows this field in the record: 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes.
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
        // The ZIP64 end record directly follows the directory, so it begins at offset + size.
        Put64(e, offset + size);
        // One disk in all: what other readers expect of a single-disk archive.
        Put32(e, 1);
    }
    Put32(e, kEndSignature);
    Put16(e, 0);
    Put16(e, 0);
    // With 70000 members both counts read 0xFFFF here and the true number stands in the ZIP64
    // record.
    Put16(e, static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFF)));
    Put16(e, static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFF)));
    Put32(e, Clip32(size));
    Put32(e, Clip32(offset));
    // The length field has 16 bits. A longer comment is cut to 65535 bytes, so that the length
    // stated always matches the bytes that follow.
    const size_t commentLength = std::min<size_t>(comment_.size(), 0xFFFF);
    Put16(e, static_cast<uint32_t>(commentLength));
    e.append(comment_, 0, commentLength);
    out.WriteString(e);
}

// --- Saving ---

void ZipFile::CopyMembers(ZipArchiveOutput& out, std::vector<TZipDirectoryRecord>& members)
{
    // Writes a new local header for each member and copies its compressed bytes as they are. The
    // records passed in are changed (offset, descriptor flag, sometimes the time), so callers hand
    // over copies of members_ and write the central directory from those same records afterwards.
    // With no members the old file is not opened at all, so it need not exist.
    if (members.empty())
        return;
    // Every listed member is copied, wherever the old directory stood.
    FileInputStream source(path_);
    const uint64_t fileSize = static_cast<uint64_t>(source.Available());
    ZipExtraFieldBuffer extra;
    for (TZipDirectoryRecord& r : members) {
        // The offset is compared with the file size first, so that the unsigned subtraction after
        // it cannot wrap.
        if (r.localOffset > fileSize || fileSize - r.localOffset < kLocalHeaderSize ||
            source.Seek(static_cast<int64_t>(r.localOffset)) != static_cast<int64_t>(r.localOffset))
            Broken();
        unsigned char h[kLocalHeaderSize];
        ReadExact(source, h, sizeof h);
        // A member that cannot be copied fails the save: the old archive
        // stays as it is, with everything in it.
        if (Le32(h) != kLocalSignature)
            throw KVException(-18, "Local file signature doesn't match");
        const uint16_t nameLength = Le16(h + 26);
        const uint16_t extraLength = Le16(h + 28);
        SkipExact(source, nameLength);
        if (!extra.ReadFrom(source, extraLength))
            Broken();
        // The name and extra lengths come from the local header, as they may differ from the
        // central ones. A header at 1000 with a 5-byte name and 20 extra bytes puts the data at
        // 1000 + 30 + 25 = 1055.
        const uint64_t dataStart = r.localOffset + kLocalHeaderSize + nameLength + extraLength;
        if (dataStart > fileSize || fileSize - dataStart < r.compressedSize)
            Broken();

        // The traditional cipher checks its key against the time when the
        // sizes follow the data: such a member keeps its descriptor and its
        // time. Every other member gets its sizes in the local header.
        const bool keepDescriptor = (Le16(h + 6) & 8) && r.Kind() == TZipEncryption::PKWare;
        if (keepDescriptor) {
            r.flags |= TZipDirectoryRecord::kDescriptor;
            r.dosDateTime = (uint32_t(Le16(h + 12)) << 16) | Le16(h + 10);
        } else {
            r.flags &= static_cast<uint16_t>(~TZipDirectoryRecord::kDescriptor);
        }
        const bool big = r.compressedSize >= kSaturated32 || r.uncompressedSize >= kSaturated32;
        // Other local extra fields are kept, but an old ZIP64 field would contradict the sizes
        // written below. A local header's field holds both sizes even if only one of them is
        // saturated, unlike the central one.
        extra.Remove(kZip64Id);
        if (big) {
            std::string zip64;
            Put64(zip64, r.uncompressedSize);
            Put64(zip64, r.compressedSize);
            if (extra.AddOrReplace(kZip64Id, zip64.data(), 16) != 0)
                Broken();
        }
        std::string name;
        EncodeName(r.FullName(), name, extra);

        // Both headers say the same: flags, time, CRC and sizes.
        std::string header;
        Put32(header, kLocalSignature);
        Put16(header, std::max<uint32_t>(Le16(h + 4), big ? 45 : 0));
        Put16(header, HeaderFlags(r));
        Put16(header, Le16(h + 8));
        Put16(header, r.dosDateTime & 0xFFFF);
        Put16(header, r.dosDateTime >> 16);
        // Zeros tell a reader to look in the descriptor. A member with large sizes keeps the
        // clipped values instead, which point to the ZIP64 field.
        const bool zeros = keepDescriptor && !big;
        Put32(header, zeros ? 0 : r.crc);
        Put32(header, zeros ? 0 : Clip32(r.compressedSize));
        Put32(header, zeros ? 0 : Clip32(r.uncompressedSize));
        Put16(header, static_cast<uint32_t>(name.size()));
        Put16(header, extra.Size());
        // The offset may change only now: the bounds checks and dataStart needed the member's
        // place in the old file.
        r.localOffset = static_cast<uint64_t>(out.Position());
        out.WriteString(header);
        out.WriteString(name);
        out.Write(reinterpret_cast<const char*>(extra.Data()), extra.Size());
        if (source.Seek(static_cast<int64_t>(dataStart)) != static_cast<int64_t>(dataStart))
            Broken();
        // The bytes stay compressed and encrypted on the way, so copying needs no password.
        Streams::Transfer(source, out, static_cast<int64_t>(r.compressedSize));
        if (keepDescriptor) {
            std::string d;
            Put32(d, kDescriptorSignature);
            Put32(d, r.crc);
            // The sizes take 8 bytes each if the member has a ZIP64 field and 4 otherwise, for a
            // descriptor of 24 or 16 bytes.
            if (big) {
                Put64(d, r.compressedSize);
                Put64(d, r.uncompressedSize);
            } else {
                Put32(d, static_cast<uint32_t>(r.compressedSize));
                Put32(d, static_cast<uint32_t>(r.uncompressedSize));
            }
            out.WriteString(d);
        }
    }
}

void ZipFile::WritePending(ZipArchiveOutput& out, std::vector<TZipDirectoryRecord>& pending)
{
    for (TZipDirectoryRecord& r : pending) {
        // The record's position in the vector picks its data, so pending must match pending_ item
        // for item. Save copies the records after sorting pending_, and nothing may reorder either
        // list before this point.
        const std::string& data = pending_[static_cast<size_t>(&r - pending.data())].data;
        r.localOffset = static_cast<uint64_t>(out.Position());
        std::string name;
        ZipExtraFieldBuffer extra;
        EncodeName(r.FullName(), name, extra);
        // Both sizes are known before the header is written, so they stand in it and no descriptor
        // follows.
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
        Put16(h, HeaderFlags(r));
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
}

void ZipFile::RefreshIfChanged()
{
    // Runs with the lock held, so the file cannot be replaced by another saver between this
    // comparison and the commit.
    const FileIdentity now = IdentityOf(path_);
    if (now == identity_)
        return;
    std::vector<TZipDirectoryRecord> ours = members_;
    const std::string comment = comment_;
    const uint64_t offset = directoryOffset_;
    const uint64_t size = directorySize_;
    SeekableInputStream* const previous = stream_;
    try {
        FileInputStream current(path_);
        // ReadCentralDirectory reads through stream_, which therefore points at a local stream for
        // a moment. It must be put back on both ways out, or it would be left pointing at a
        // destroyed object.
        stream_ = &current;
        ReadCentralDirectory();
        stream_ = previous;
    } catch (...) {
        // A failed read may have changed part of the state, so the list, comment, offset and size
        // go back to what they were before the decision below.
        stream_ = previous;
        members_ = std::move(ours);
        comment_ = comment;
        directoryOffset_ = offset;
        directorySize_ = size;
        // An archive begun afresh overwrites what cannot be read, as it
        // would have at the start; one with members of its own cannot.
        if (members_.empty())
            return;
        throw KVException("The zip file was replaced by one that cannot be read");
    }
    // What this object removed or replaces stays away from the new list.
    members_.erase(std::remove_if(members_.begin(), members_.end(),
                                  [&](const TZipDirectoryRecord& r) {
                                      const std::wstring name = r.FullName();
                                      return removedNames_.count(name) != 0 || pendingNames_.count(name) != 0;
                                  }),
                   members_.end());
    // The name sets stay filled until a commit, so a further refresh before then filters the list
    // in the same way.
    identity_ = now;
    modified_ = true;
}

void ZipFile::Save()
{
    // An archive opened over a stream is never written, and without pending members or changes the
    // file is not touched.
    if (fromStream_ || (pending_.empty() && !modified_))
        return;
    // A streamed member holds the lock on this same path until it ends, so it has to end before
    // the lock is taken here.
    FinishOpenMember();

    ArchiveLock lock(path_);
    RefreshIfChanged();
    RemoveStaleTempFiles(path_);
    const std::wstring temp = CreateTempFile(path_);

    // Puts pending_ in its sorted order before the records are copied, so that WritePending can
    // pair them with their data by position.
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
        ZipArchiveOutput out(new FileOutputStream(temp, FileOutputStream::kTruncate), 0);
        CopyMembers(out, members);
        WritePending(out, pending);
        std::vector<TZipDirectoryRecord> all = members;
        all.insert(all.end(), pending.begin(), pending.end());
        WriteCentralDirectory(out, all, offset, size);
        // The position is read while the output is open, but the length is checked after Close,
        // once buffered bytes have been handed to the system.
        const int64_t end = out.Position();
        out.Close();
        RequireLength(temp, end);
    } catch (...) {
        DiscardTempFile(temp);
        // Whatever failed, the caller sees a KVException with code 0; the cause itself goes no
        // further than this handler.
        throw KVException(0, "");
    }
    // The file we wrote, not what the path names after the rename: another
    // saver may have replaced it by then, and its members must be read.
    const FileIdentity written = IdentityOf(temp);
    CommitTempFile(temp, path_);
    // Everything from here on happens after the commit. If that throws, the pending members,
    // removals and modified_ are still in place for another Save.
    members_ = std::move(members);
    members_.insert(members_.end(), pending.begin(), pending.end());
    // MemberFinished looks up the place of a new record with SortedPlace, so the joined list is
    // brought into order again.
    SortRecords(members_);
    pending_.clear();
    pendingNames_.clear();
    removedNames_.clear();
    directoryOffset_ = offset;
    directorySize_ = size;
    modified_ = false;
    identity_ = written;
}

// Ends an open streamed member, lets go of the file being read and then saves. Save opens the path
// by itself, so it does not need stream_. An exception from Save is logged and turned into 14
// instead of leaving this method.
int ZipFile::Close()
{
    FinishOpenMember();
    // The read-ahead works over stream_, so it goes before that stream is closed.
    inTurn_.reset();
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
    // A streamed member may have failed long before this call, so the failure is kept until here
    // and reported once.
    if (streamedMemberFailed_) {
        streamedMemberFailed_ = false;
        result = 14;
    }
    return result;
}

// Returns 0 if a save can be tried, -6 if the path names something other than a regular file, -5
// if the folder refuses new files, or the code of a failed Close. A path that does not exist yet
// passes. As an open archive is closed and saved here, an entry found earlier may have another
// index afterwards.
int ZipFile::CheckWritable()
{
    if (open_) {
        const int rc = Close();
        if (rc != 0)
            return rc;
    }
    // The archive is replaced by a new file beside it, never moved: the
    // folder must take new files, and the path must name a file.
    const std::string path = kvposix::SysPath(path_);
    struct stat st
    {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return -6;
    const size_t cut = path.rfind('/');
    // "a.zip" gives ".", "/a.zip" gives "/" and "/x/a.zip" gives "/x".
    const std::string folder = cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return -5;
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
    // The entry is looked up again because CheckWritable may have saved: an in-memory member found
    // before is then a stored one, and its old index no longer holds.
    if (FindEntry(name, entry, true) != 0)
        return -1;
    DropEntry(entry);
    return Close();
}

void ZipFile::DropEntry(const TZipFileEntry& entry)
{
    // Bit 30 marks an in-memory member and the other bits give its position: 0x40000002 is the
    // third item of pending_. The list is sorted first because the index refers to that order.
    if (entry.index & kZipInMemoryBit) {
        PendingMembers();
        const auto at = pending_.begin() + (entry.index & ~kZipInMemoryBit);
        pendingNames_.erase(at->record.FullName());
        pending_.erase(at);
    } else {
        // The name is remembered as well as the record removed: if another process has replaced
        // the file by the next save, RefreshIfChanged reads a new list and has to leave this
        // member out again.
        removedNames_.insert(members_[static_cast<size_t>(entry.index)].FullName());
        members_.erase(members_.begin() + entry.index);
        modified_ = true;
    }
}

void ZipFile::AddFile(const std::wstring& name, InputStream& data, bool check)
{
    std::wstring stored = name;
    // A name ending in a slash stands for a folder. If there is data the slash is dropped, so
    // "docs/" with content becomes the file "docs".
    if (data.Available() > 0 && !stored.empty() && stored.back() == L'/')
        stored.pop_back();
    // Checked first: the check closes the archive, which saves what is
    // pending, and the member replaced below must not go in a save of its
    // own.
    if (check) {
        const int rc = CheckWritable();
        if (rc != 0)
            throw KVException(rc, "Zip file can't be written to");
    }
    {
        // The member it replaces goes with the same save that brings the
        // new one: no file ever lacks both.
        TZipFileEntry entry;
        if (FindEntry(stored, entry, false) == 0)
            DropEntry(entry);
    }
    TZipPendingFile p;
    TZipDirectoryRecord& r = p.record;
    SplitName(stored, r.folder, r.fileName);
    r.nameHash = CUtils::JavaHash(stored.c_str());
    r.localOffset = 0;
    r.attributes = 0x20;
    if (!stored.empty() && stored.back() == L'/')
        r.attributes |= 0x10;
    // A lone "/" is marked as covered, which makes the iterator pass over it as a file.
    if ((r.attributes & 0x10) && stored == L"/")
        r.flags |= TZipDirectoryRecord::kCovered;
    r.dosDateTime = DosDateTimeNow();

    Crc32 crc;
    int64_t count = 0;
    {
        // The checksum is taken from the plain bytes as they are read, before compression. The
        // block ends the streams that write to p.data before its size is used below.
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
    // Taken after the empty case has cleared the buffer, so that such a member has a compressed
    // size of 0.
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
    // The provider is asked once and its answer serves all later streamed members, so only the
    // first name can influence it. An answer of Undecided becomes None, or each call would ask
    // again.
    if (newMemberEncryption_ == TZipEncryption::Undecided) {
        newMemberEncryption_ = cache_ ? cache_->GetEncryption(*this, name) : TZipEncryption::None;
        if (newMemberEncryption_ == TZipEncryption::Undecided)
            newMemberEncryption_ = TZipEncryption::None;
    }
    return newMemberEncryption_;
}

// Starts a member whose size is not yet known. The archive is saved and closed, the members that
// stay are copied to a temporary file, and the new member's header goes behind them. The lock, the
// temporary path and the copied records are then kept in this object until MemberFinished or
// MemberFailed. Only one such member can be open at a time.
RefPtr<OutputStream> ZipFile::AddFile(std::wstring name, const int64_t* time, const unsigned int* attributes)
{
    if (openMember_)
        throw KVException("Add file stream already exists");
    // Members still pending are saved first, so the copy made below includes them. A failure left
    // over from an earlier streamed member also surfaces here.
    int rc = Close();
    if (rc != 0)
        throw KVException(rc, "");
    rc = CheckWritable();
    if (rc != 0)
        throw KVException(rc, "");
    name = NormalizeName(std::move(name), true);

    TZipDirectoryRecord r;
    SplitName(name, r.folder, r.fileName);
    r.nameHash = CUtils::JavaHash(name.c_str());
    if (time) {
        const time_t shifted = static_cast<time_t>(*time + zoneOffset_);
        struct tm local
        {};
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
        // The record keeps the same 7 bytes, so the central header written later matches the local
        // one.
        r.aesField = OwnAesField();
        if (extra.AddOrReplace(kAesId, r.aesField.data(), 7) != 0)
            throw KVException("Failed to add encrypted chunk");
        r.method = kMethodAes;
    }
    // Bit 3 says that the sizes follow the data: the CRC and both sizes are still zero in this
    // header. MemberFinished either clears the bit and fills them in or writes the descriptor.
    uint16_t general = 8;
    if (kind != TZipEncryption::None)
        general |= 1;
    if (kind == TZipEncryption::PKWareStrong)
        general |= 0x40;
    const uint16_t needed = kind == TZipEncryption::PKWareStrong ? 51 : 20;
    versionNeeded_ = std::max(versionNeeded_, needed);

    // The member goes into a copy of the archive, which replaces it once
    // the member is complete; until then the old archive stays whole.
    auto lock = std::make_unique<ArchiveLock>(path_);
    RefreshIfChanged();
    // A member of the same name is replaced: the copy leaves it out.
    std::vector<TZipDirectoryRecord> base;
    base.reserve(members_.size());
    for (const TZipDirectoryRecord& m : members_)
        if (m.FullName() != name)
            base.push_back(m);
    RemoveStaleTempFiles(path_);
    const std::wstring temp = CreateTempFile(path_);
    ZipFileMemberDataOutputStream* data = nullptr;
    try {
        auto output = std::make_unique<ZipArchiveOutput>(new FileOutputStream(temp, FileOutputStream::kTruncate), 0);
        CopyMembers(*output, base);
        // Marks the start of the local header, which MemberFinished needs later to find the fields
        // it fills in.
        r.localOffset = static_cast<uint64_t>(output->Position());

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
        data =
            new ZipFileMemberDataOutputStream(*this, output.release(), kind, h, nameBytes,
                                              std::string(reinterpret_cast<const char*>(extra.Data()), extra.Size()));
    } catch (...) {
        DiscardTempFile(temp);
        throw;
    }
    auto* stream = new ZipFileMemberOutputStream(this, data, std::move(r), !encryptedDirectory);
    // A plain pointer that holds no reference; the caller's RefPtr is what is handed out.
    // MemberFinished and MemberFailed clear it.
    openMember_ = stream;
    memberLock_ = std::move(lock);
    memberTemp_ = temp;
    memberBase_ = std::move(base);
    return RefPtr<OutputStream>(stream);
}

void ZipFile::FinishOpenMember()
{
    if (openMember_)
        openMember_->FinishMember();
}

// Completes the streamed member's header, adds the central directory and swaps the copy in for the
// archive. pending_ is left alone, so in-memory members added while the stream was open wait for
// the next Save.
void ZipFile::MemberFinished(ZipFileMemberOutputStream* stream, TZipDirectoryRecord& record, ZipArchiveOutput& output,
                             bool writeDescriptor)
{
    if (stream != openMember_)
        throw KVException("Invalid stream write end");
    // Cleared before any writing, so a Close after a failure does not try to finish this member
    // again. MemberFailed accepts that it is already null.
    openMember_ = nullptr;
    const bool big = record.compressedSize >= kSaturated32 || record.uncompressedSize >= kSaturated32;
    if (writeDescriptor && big) {
        // 64-bit sizes have no room in the local header: they follow the data.
        record.flags |= TZipDirectoryRecord::kDescriptor;
        std::string d;
        Put32(d, kDescriptorSignature);
        Put32(d, record.crc);
        Put64(d, record.compressedSize);
        Put64(d, record.uncompressedSize);
        output.WriteString(d);
    } else if (writeDescriptor) {
        // The file is ours to seek in: the sizes go into the local header
        // and no descriptor follows, which Info-ZIP's unzip refuses beside
        // Unicode path fields.
        record.flags &= static_cast<uint16_t>(~TZipDirectoryRecord::kDescriptor);
        std::string flags;
        Put16(flags, HeaderFlags(record));
        std::string fields;
        Put32(fields, record.crc);
        Put32(fields, static_cast<uint32_t>(record.compressedSize));
        Put32(fields, static_cast<uint32_t>(record.uncompressedSize));
        // The flags stand after the 4-byte signature and 2-byte version, at 6. The CRC and the two
        // 32-bit sizes fill the 12 bytes from 14, after the method, time and date.
        output.PatchAt(static_cast<int64_t>(record.localOffset) + 6, flags);
        output.PatchAt(static_cast<int64_t>(record.localOffset) + 14, fields);
    }
    std::vector<TZipDirectoryRecord> all = std::move(memberBase_);
    memberBase_.clear();
    // The member's data stands last in the file, but its record goes where the order of members_
    // wants it.
    all.insert(all.begin() + static_cast<std::ptrdiff_t>(SortedPlace(all, record)), record);
    output.Flush();
    uint64_t offset = 0;
    uint64_t size = 0;
    WriteCentralDirectory(output, all, offset, size);
    const int64_t end = output.Position();
    output.Close();
    RequireLength(memberTemp_, end);
    const std::wstring temp = std::move(memberTemp_);
    memberTemp_.clear();
    const FileIdentity written = IdentityOf(temp);
    CommitTempFile(temp, path_);
    // The new list is taken over only after the commit; with open_ false the archive counts as
    // closed again.
    members_ = std::move(all);
    directoryOffset_ = offset;
    directorySize_ = size;
    modified_ = false;
    open_ = false;
    removedNames_.clear();
    identity_ = written;
    // Released last, when the new file is in place and its identity has been noted.
    memberLock_.reset();
}

// Drops the unfinished copy and leaves the member list as it is. No error is returned from here;
// the flag makes the next Close answer 14. The output may be null, and the lock is released only
// after the temporary file has been discarded.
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
        // The copy is dropped anyway.
    }
    // The archive itself was never touched.
    if (!memberTemp_.empty())
        DiscardTempFile(memberTemp_);
    memberTemp_.clear();
    memberBase_.clear();
    memberLock_.reset();
}
