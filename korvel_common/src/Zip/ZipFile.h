#pragma once

#include "Foundation/KorvelExport.h"
#include "Streams/FileStreams.h"
#include "Zip/RefPtr.h"
#include "Zip/ZipSaveFile.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class InputStream;
class OutputStream;
class SeekableInputStream;
class ZipFile;
class ZipFileMemberOutputStream;
class ZipArchiveOutput;

// Encryption kind of a member.
enum class TZipEncryption : int
{
    None = 0,
    PKWare = 1, // traditional
    Aes128 = 2,
    Aes192 = 3,
    Aes256 = 4,
    PKWareStrong = 5, // recognised and refused
    Undecided = 6
};

// Iteration flags.
enum : unsigned int
{
    ZipIterateFiles = 1,
    ZipIterateFolders = 2,
    ZipIterateIgnoreCase = 4
};

// Password answers of the provider and the cache.
enum : int
{
    kZipNoPassword = 0,
    kZipPasswordFinal = 1,
    kZipPasswordRetry = 2,
    kZipPasswordTooLong = 3
};

// Member indexes that name no member of the list.
constexpr int64_t kZipWritingMember = 0x7FFFFFFF;
constexpr int64_t kZipCentralDirectory = 0x80000000LL;
constexpr int64_t kZipInMemoryBit = 0x40000000;

// Supplied by the application: passwords of members and the encryption of
// new members.
class KORVEL_API MZipAuthentizationCache
{
public:
    virtual int GetPassword(const ZipFile& archive, const std::wstring& name, int64_t index, bool writing,
                            std::wstring& password) = 0;
    virtual void GetSalt(std::string& salt) = 0;
    virtual TZipEncryption GetEncryption(const ZipFile& archive, const std::wstring& name) = 0;
    virtual void PasswordAccepted(const ZipFile& archive, const std::wstring& name, const std::wstring& password) = 0;
    virtual ~MZipAuthentizationCache();
};

// What member streams ask their archive for.
class KORVEL_API MZipDataSecurityProvider
{
public:
    virtual int GetMemberPassword(int64_t index, std::wstring& password) = 0;
    virtual void MemberPasswordAccepted(int64_t index, const std::wstring& password) = 0;
    virtual void GetMemberSalt(std::string& salt) = 0;
    virtual ~MZipDataSecurityProvider();
};

// One member as the central directory describes it.
struct TZipDirectoryRecord
{
    enum : uint16_t
    {
        kKindMask = 7,
        kDescriptor = 8,
        kCovered = 16
    };

    std::wstring folder; // up to and including the last "/"
    uint32_t nameHash = 0;
    std::wstring fileName; // after the last "/"
    uint32_t crc = 0;
    uint64_t localOffset = 0;
    uint32_t dosDateTime = 0; // date high, time low
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint16_t attributes = 0;
    uint16_t flags = 0;
    uint16_t method = 8;  // as the central header says (99 for AES)
    uint16_t general = 0; // the central header's general purpose flags, as read
    std::string aesField; // the 7 data bytes of an AES member's 0x9901 field

    TZipEncryption Kind() const { return static_cast<TZipEncryption>(flags & kKindMask); }
    void SetKind(TZipEncryption kind)
    {
        flags = static_cast<uint16_t>((flags & ~kKindMask) | (static_cast<int>(kind) & kKindMask));
    }
    std::wstring FullName() const { return folder + fileName; }
};

struct TZipPendingFile
{
    TZipDirectoryRecord record;
    std::string data; // compressed bytes
};

// One member found by FindEntry or returned by an iterator.
struct KORVEL_API TZipFileEntry
{
    TZipFileEntry();

    // The member's uncompressed data; the caller deletes the stream. Each
    // stream reads through a file handle of its own.
    InputStream* GetUncompressedData() const;

    const ZipFile* archive;
    uint32_t crc;
    int64_t index;            // bit 30: an in-memory member; -1: a folder item
    int64_t modificationTime; // seconds since 1970
    uint64_t compressedSize;
    uint64_t uncompressedSize;
    uint32_t attributes; // 0x4000 added by the iterator for encrypted members
};

struct KORVEL_API TZipFileIteratorEntry : TZipFileEntry
{
    TZipFileIteratorEntry();

    std::wstring name;
    std::wstring folder;
};

class KORVEL_API TZipFileEntryIterator
{
public:
    TZipFileEntryIterator(const ZipFile& archive, std::wstring pattern, unsigned int flags);

    bool NextEntry(TZipFileIteratorEntry& entry);
    int Count();
    void Reset();

private:
    bool Next(TZipFileIteratorEntry* entry);
    int64_t TimeOf(uint32_t dosDateTime);

    const ZipFile* archive_;
    std::wstring pattern_;
    std::wstring fullName_;
    int64_t position_ = 0;
    uint32_t flags_;
    std::wstring currentFolder_;
    int32_t lastFolderHash_ = -1;
    // The last time converted: members stored together share it, and each
    // conversion asks the system for the time zone again.
    uint32_t lastDosTime_ = 0;
    int64_t lastTime_ = 0;
    bool haveLastTime_ = false;
};

// The ZIP archive reader and writer: ZIP64, WinZip AES members, members
// with the traditional PKWARE cipher (read only); PKWARE strong encryption
// is recognised and refused. One thread at a time; saves of several
// processes to one archive take turns.
class KORVEL_API ZipFile : public MZipDataSecurityProvider
{
public:
    ZipFile(std::wstring path, MZipAuthentizationCache* cache, bool createIfUnreadable, bool deleteIfUnreadable,
            bool touchOnRead);
    // Look-ups and iteration only; never saved.
    ZipFile(SeekableInputStream& stream, MZipAuthentizationCache* cache);
    // An archive in memory: look-ups, iteration and member data, each member
    // stream reading the bytes in place; never saved. The bytes must outlive
    // the archive and its member streams and stay unchanged.
    ZipFile(const char* data, uint64_t size, MZipAuthentizationCache* cache);
    ~ZipFile() override;

    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    int GetEntriesCount() const;
    int GetArchiveComment(std::wstring& comment) const;
    const std::string& GetArchiveComment() const { return comment_; }
    // 0 when found, -1 when not (entry untouched).
    int FindEntry(std::wstring name, TZipFileEntry& entry, bool slashes) const;
    TZipFileEntryIterator IterateEntries(std::wstring pattern, unsigned int flags) const;

    // A streamed member: write its bytes, then release the pointer.
    RefPtr<OutputStream> AddFile(std::wstring name, const int64_t* time, const unsigned int* attributes);
    // In-memory members, written at the next save.
    void AddFile(const std::wstring& name, InputStream& data, bool check);
    void AddFile(const std::wstring& name, const std::string& data, bool check);
    void AddFile(const std::wstring& name, std::istream& data, bool check);
    // 0 when removed and saved, -1 when not found, else a failure code.
    int RemoveFile(std::wstring name);

    // Closes and saves: 0, or 14 when the save (or a streamed member) failed.
    int Close();

    const std::wstring& GetPath() const { return path_; }
    bool IsModified() const { return modified_; }

    int GetMemberPassword(int64_t index, std::wstring& password) override;
    void MemberPasswordAccepted(int64_t index, const std::wstring& password) override;
    void GetMemberSalt(std::string& salt) override;

    // The pieces below are the archive's own workings, used by its member
    // streams and iterators.
    InputStream* OpenMemberData(int64_t index, uint64_t* uncompressedSize);
    // The same through the archive's own handle, read ahead in blocks: for
    // members read one after the other (each stream finished or deleted
    // before the next is opened).
    InputStream* OpenMemberDataInTurn(int64_t index, uint64_t* uncompressedSize);
    const std::vector<TZipDirectoryRecord>& Members() const { return members_; }
    const std::vector<TZipPendingFile>& PendingMembers() const;
    int64_t ModificationTime(uint32_t dosDateTime) const;
    void MemberFinished(ZipFileMemberOutputStream* stream, TZipDirectoryRecord& record, ZipArchiveOutput& output,
                        bool writeDescriptor);
    void MemberFailed(ZipFileMemberOutputStream* stream, ZipArchiveOutput* output);
    uint32_t EncodeName(const std::wstring& name, std::string& bytes, class ZipExtraFieldBuffer& extra) const;

private:
    InputStream* OpenMemberFrom(int64_t index, uint64_t* uncompressedSize, std::unique_ptr<SeekableInputStream> source);
    void EnsureOpen();
    void ReadCentralDirectory();
    void Save();
    void CopyMembers(ZipArchiveOutput& out, std::vector<TZipDirectoryRecord>& members);
    void WritePending(ZipArchiveOutput& out, std::vector<TZipDirectoryRecord>& pending);
    // With the archive locked: when another writer replaced the file since
    // it was read, its directory is read again and this object's changes
    // (removals, in-memory members) apply to it.
    void RefreshIfChanged();
    void WriteCentralDirectory(ZipArchiveOutput& out, const std::vector<TZipDirectoryRecord>& records, uint64_t& offset,
                               uint64_t& size);
    void WriteCentralHeader(ZipArchiveOutput& out, const TZipDirectoryRecord& record);
    int CheckWritable();
    // Takes a stored or pending member out; the next save leaves it behind.
    void DropEntry(const TZipFileEntry& entry);
    void FinishOpenMember();
    std::wstring NormalizeName(std::wstring name, bool slashes) const;
    TZipEncryption NewMemberEncryption(const std::wstring& name);

    std::wstring path_;
    MZipAuthentizationCache* cache_;
    bool createIfUnreadable_ = false;
    bool deleteIfUnreadable_ = false;
    bool touchOnRead_ = false;
    bool modified_ = false;
    uint16_t directoryAlgorithm_ = 0;
    TZipEncryption newMemberEncryption_ = TZipEncryption::Undecided;
    std::string comment_;
    bool open_ = false;
    uint64_t directoryOffset_ = 0;
    uint64_t directorySize_ = 0;
    uint16_t versionMadeBy_ = 0;
    uint16_t versionNeeded_ = 20;
    std::vector<TZipDirectoryRecord> members_;
    FileInputStream ownFile_;
    SeekableInputStream* stream_ = nullptr;
    // The bytes of an archive in memory and the stream over them.
    const char* memory_ = nullptr;
    uint64_t memorySize_ = 0;
    std::unique_ptr<SeekableInputStream> memoryStream_;
    // The read-ahead over stream_ that members read in turn share.
    std::unique_ptr<SeekableInputStream> inTurn_;
    // Where each member's local header begins and its data ends, by
    // offset (as found on reading the directory): how much to read ahead.
    std::vector<std::pair<uint64_t, uint64_t>> spans_;
    // Sorted when read; members are appended in any order.
    mutable std::vector<TZipPendingFile> pending_;
    mutable bool pendingSorted_ = true;
    std::unordered_set<std::wstring> pendingNames_;
    ZipFileMemberOutputStream* openMember_ = nullptr;
    int32_t zoneOffset_ = 0;
    bool fromStream_ = false;
    bool streamedMemberFailed_ = false;
    // The file the member list was read from or last written to.
    zipformat::FileIdentity identity_;
    // Members removed since then, by full name.
    std::unordered_set<std::wstring> removedNames_;
    // A streamed member goes into a copy of the archive that replaces it
    // when the member is finished; the archive stays locked meanwhile.
    std::unique_ptr<zipformat::ArchiveLock> memberLock_;
    std::wstring memberTemp_;
    std::vector<TZipDirectoryRecord> memberBase_;
};
