#include "Zip/ZipFile.h"

#include "Crypto/KVCrypt.h"
#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Streams/PartialInputStream.h"
#include "Streams/StdInputStream.h"
#include "Streams/StringStreams.h"
#include "Utils/CUtils.h"
#include "Zip/ZipExtraFieldBuffer.h"
#include "Zip/ZipFormat.h"
#include "Zip/ZipMemberStreams.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

using namespace zipformat;

namespace {

// The largest comment, the end record, the ZIP64 locator and one byte.
constexpr int64_t kTailLength = 65535 + 22 + 20 + 1;

const wchar_t* const kStreamPath = L"::stream";

// The setting that holds the password tried for encrypted members when the
// application gave no password cache.
const char* const kFallbackPasswordKey = "zipfallbackpassword";
const wchar_t* const kFallbackPasswordDefault = L"kvzp";

std::wstring FallbackPassword()
{
    try {
        Config config;
        std::wstring value = config().GetProperty(std::string(kFallbackPasswordKey));
        if (!value.empty())
            return value;
    } catch (...) {
        // No configuration in this process: the built-in default.
    }
    return kFallbackPasswordDefault;
}

int32_t ZoneOffsetNow()
{
    const time_t now = std::time(nullptr);
    struct tm local
    {};
    localtime_r(&now, &local);
    return static_cast<int32_t>(-local.tm_gmtoff);
}

bool RecordLess(const TZipDirectoryRecord& a, const TZipDirectoryRecord& b)
{
    if (a.folder != b.folder)
        return a.folder < b.folder;
    if (a.fileName != b.fileName)
        return a.fileName < b.fileName;
    return a.dosDateTime < b.dosDateTime;
}

// Reads a seekable stream in blocks of up to 64 KiB: the seeks and small
// reads of the members' headers and data stay in memory. A file is read at
// offsets, without seeking it.
class BlockReader : public SeekableInputStream
{
public:
    explicit BlockReader(SeekableInputStream& file)
        : file_(file), atOffsets_(dynamic_cast<FileInputStream*>(&file)), size_(SizeFromStart(file))
    {}

    // The reads to come lie in [start, end) (one member): a block read there
    // takes no more than that.
    void Expect(int64_t start, int64_t end)
    {
        expectStart_ = start;
        expectEnd_ = end;
    }

    int64_t Read(void* buffer, uint64_t size) override
    {
        if (size == 0)
            return 0;
        if (position_ >= size_)
            return -1;
        char* out = static_cast<char*>(buffer);
        int64_t done = 0;
        while (size > 0 && position_ < size_) {
            if (position_ < blockStart_ || position_ >= blockStart_ + blockLength_) {
                // A large read goes straight to the caller. An inflater's
                // refills ask for a little less than a block: through the
                // block they would cost a second copy of every byte.
                if (size >= kDirect) {
                    const int64_t got =
                        FileRead(out, std::min<uint64_t>(size, static_cast<uint64_t>(size_ - position_)));
                    if (got <= 0)
                        break;
                    position_ += got;
                    done += got;
                    out += got;
                    size -= static_cast<uint64_t>(got);
                    continue;
                }
                uint64_t want = kBlock;
                if (position_ >= expectStart_ && position_ < expectEnd_)
                    want = std::clamp<uint64_t>(static_cast<uint64_t>(expectEnd_ - position_), kSmallest, kBlock);
                const int64_t got = FileRead(block_.get(), want);
                if (got <= 0)
                    break;
                blockStart_ = position_;
                blockLength_ = got;
            }
            const int64_t at = position_ - blockStart_;
            const int64_t n =
                std::min<int64_t>(blockLength_ - at, static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)));
            std::memcpy(out, block_.get() + at, static_cast<size_t>(n));
            position_ += n;
            done += n;
            out += n;
            size -= static_cast<uint64_t>(n);
        }
        return done > 0 ? done : -1;
    }
    int64_t Skip(int64_t count) override
    {
        const int64_t target = count < 0 ? (count < -position_ ? 0 : position_ + count)
                                         : (count > size_ - position_ ? size_ : position_ + count);
        const int64_t moved = target - position_;
        position_ = target;
        return moved;
    }
    int64_t Available() override { return size_ - position_; }
    void Reset() override { position_ = 0; }
    int64_t Seek(int64_t position) override
    {
        position_ = std::clamp<int64_t>(position, 0, size_);
        return position_;
    }

private:
    static constexpr uint64_t kBlock = 65536;
    static constexpr uint64_t kSmallest = 4096;
    static constexpr uint64_t kDirect = 16384;

    static int64_t SizeFromStart(SeekableInputStream& file)
    {
        file.Reset();
        return file.Available();
    }

    // Reads at position_ from the file (which others may have moved).
    int64_t FileRead(char* out, uint64_t size)
    {
        if (atOffsets_)
            return atOffsets_->ReadAt(position_, out, size);
        if (file_.Seek(position_) != position_)
            return -1;
        return file_.Read(out, size);
    }

    SeekableInputStream& file_;
    FileInputStream* const atOffsets_;
    const int64_t size_;
    int64_t expectStart_ = 0;
    int64_t expectEnd_ = 0;
    std::unique_ptr<char[]> block_ = std::make_unique_for_overwrite<char[]>(kBlock);
    int64_t blockStart_ = 0;
    int64_t blockLength_ = 0;
    int64_t position_ = 0;
};

// A member's view of the shared read-ahead: its own position, kept apart
// from the reader's other users only in that it does not own the reader.
class BorrowedReader : public SeekableInputStream
{
public:
    explicit BorrowedReader(SeekableInputStream& reader) : reader_(reader) {}
    int64_t Read(void* buffer, uint64_t size) override { return reader_.Read(buffer, size); }
    int64_t Skip(int64_t count) override { return reader_.Skip(count); }
    int64_t Available() override { return reader_.Available(); }
    void Reset() override { reader_.Reset(); }
    int64_t Seek(int64_t position) override { return reader_.Seek(position); }

private:
    SeekableInputStream& reader_;
};
} // namespace

namespace zipformat {

[[noreturn]] void Broken() { throw KVException(-18, ""); }

void ReadExact(InputStream& in, void* buffer, size_t size)
{
    size_t have = 0;
    while (have < size) {
        const int64_t got = in.Read(static_cast<char*>(buffer) + have, size - have);
        if (got <= 0)
            Broken();
        have += static_cast<size_t>(got);
    }
}

void SkipExact(InputStream& in, int64_t count)
{
    if (count > 0 && in.Skip(count) != count)
        Broken();
}

void SplitName(const std::wstring& name, std::wstring& folder, std::wstring& fileName)
{
    const size_t cut = name.rfind(L'/');
    if (cut == std::wstring::npos) {
        folder.clear();
        fileName = name;
    } else {
        folder = name.substr(0, cut + 1);
        fileName = name.substr(cut + 1);
    }
}

void SortRecords(std::vector<TZipDirectoryRecord>& records)
{
    std::stable_sort(records.begin(), records.end(), RecordLess);
}

void SortPending(std::vector<TZipPendingFile>& pending)
{
    std::stable_sort(pending.begin(), pending.end(),
                     [](const TZipPendingFile& a, const TZipPendingFile& b) { return RecordLess(a.record, b.record); });
}

size_t SortedPlace(const std::vector<TZipDirectoryRecord>& records, const TZipDirectoryRecord& record)
{
    return static_cast<size_t>(std::upper_bound(records.begin(), records.end(), record, RecordLess) - records.begin());
}

uint32_t DosDateTime(const struct tm& t)
{
    const int year = std::max(0, t.tm_year + 1900 - 1980);
    const uint32_t date = static_cast<uint32_t>((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    const uint32_t time = static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    return (date << 16) | time;
}

uint32_t DosDateTimeNow()
{
    const time_t now = std::time(nullptr);
    struct tm local
    {};
    localtime_r(&now, &local);
    return DosDateTime(local);
}

uint32_t ReadDecryptionHeader(InputStream& in)
{
    constexpr uint32_t kBuffer = 4098;
    unsigned char size[2];
    try {
        ReadExact(in, size, 2);
    } catch (const KVException&) {
        throw KVException("IV size read failed");
    }
    const uint32_t ivSize = Le16(size);
    if (ivSize > kBuffer - 6)
        throw KVException(-8, "");
    std::string iv(ivSize + 4, '\0');
    try {
        ReadExact(in, iv.data(), iv.size());
    } catch (const KVException&) {
        throw KVException("Enc header remaining read failed");
    }
    const uint32_t remaining = Le32(reinterpret_cast<const unsigned char*>(iv.data()) + ivSize);
    if (remaining > kBuffer - 6 - ivSize)
        throw KVException(-8, "");
    std::string rest(remaining, '\0');
    try {
        ReadExact(in, rest.data(), rest.size());
    } catch (const KVException&) {
        throw KVException("Rest of enc header read failed");
    }
    return 2 + ivSize + 4 + remaining;
}

} // namespace zipformat

MZipAuthentizationCache::~MZipAuthentizationCache() = default;
MZipDataSecurityProvider::~MZipDataSecurityProvider() = default;

// --- Entries ---

TZipFileEntry::TZipFileEntry()
    : archive(nullptr), crc(0), index(0), modificationTime(0), compressedSize(0), uncompressedSize(0), attributes(0)
{}

InputStream* TZipFileEntry::GetUncompressedData() const
{
    if (!archive)
        throw KVException("Not initialized");
    return const_cast<ZipFile*>(archive)->OpenMemberData(index, nullptr);
}

TZipFileIteratorEntry::TZipFileIteratorEntry() = default;

// --- ZipFile: opening ---

ZipFile::ZipFile(std::wstring path, MZipAuthentizationCache* cache, bool createIfUnreadable, bool deleteIfUnreadable,
                 bool touchOnRead)
    : path_(std::move(path)), cache_(cache), createIfUnreadable_(createIfUnreadable),
      deleteIfUnreadable_(deleteIfUnreadable), touchOnRead_(touchOnRead), zoneOffset_(ZoneOffsetNow())
{
    EnsureOpen();
}

ZipFile::ZipFile(SeekableInputStream& stream, MZipAuthentizationCache* cache)
    : path_(kStreamPath), cache_(cache), stream_(&stream), zoneOffset_(ZoneOffsetNow()), fromStream_(true)
{
    EnsureOpen();
}

ZipFile::ZipFile(const char* data, uint64_t size, MZipAuthentizationCache* cache)
    : path_(kStreamPath), cache_(cache), memory_(data), memorySize_(size),
      memoryStream_(std::make_unique<StringInputStream>(data, size)), zoneOffset_(ZoneOffsetNow()), fromStream_(true)
{
    stream_ = memoryStream_.get();
    EnsureOpen();
}

ZipFile::~ZipFile()
{
    Close();
    ownFile_.Close();
}

void ZipFile::EnsureOpen()
{
    if (open_)
        return;
    Save();
    inTurn_.reset(); // its blocks belong to the handle before

    int code = 0;
    bool failed = false;
    try {
        // Taken before the read: a file replaced meanwhile differs from it,
        // and the next save reads it again.
        const FileIdentity before = fromStream_ ? FileIdentity() : IdentityOf(path_);
        if (!fromStream_) {
            ownFile_.Close();
            ownFile_.Open(path_, false);
            stream_ = &ownFile_;
        }
        ReadCentralDirectory();
        identity_ = before;
        removedNames_.clear();
        open_ = true;
    } catch (const KVException& e) {
        code = e.GetErrorCode();
        failed = true;
    } catch (...) {
        code = -999;
        failed = true;
    }
    if (!failed)
        return;

    if (!fromStream_)
        ownFile_.Close();
    // Headers of an unreadable directory describe nothing a fresh archive
    // could hold.
    members_.clear();
    directoryOffset_ = 0;
    directorySize_ = 0;
    if (deleteIfUnreadable_ && code != 0 && !fromStream_ && CUtils::FileExists(path_) && !CUtils::DeleteFileKV(path_))
        throw KVException(5, "Failed to delete zip file on open error");
    if (createIfUnreadable_ && !fromStream_) {
        try {
            CUtils::CreateDirectories(path_, true);
            ownFile_.Open(path_, true);
            stream_ = &ownFile_;
            identity_ = IdentityOf(path_);
            removedNames_.clear();
            open_ = true;
            modified_ = true;
        } catch (const KVException&) {
            ownFile_.Close();
        }
    } else {
        throw KVException(code, "");
    }
    if (!open_)
        throw KVException(4864, "");
}

namespace {

// Reads up to `size` bytes; fewer only at the end of the stream.
int64_t ReadUpTo(InputStream& in, unsigned char* buffer, size_t size)
{
    int64_t have = 0;
    while (have < static_cast<int64_t>(size)) {
        const int64_t got = in.Read(buffer + have, size - static_cast<size_t>(have));
        if (got <= 0)
            break;
        have += got;
    }
    return have;
}

// Where the central directory lies, as the end record (or its ZIP64 twin)
// tells it.
struct DirectoryPlace
{
    uint64_t count = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    bool strongEncryption = false; // the directory itself is encrypted
    uint16_t algorithm = 0;
};

// The archive's comment is kept even when the rest proves broken.
DirectoryPlace FindDirectory(SeekableInputStream& in, int64_t fileSize, std::string& comment)
{
    const int64_t tailStart = std::max<int64_t>(0, fileSize - kTailLength);
    if (in.Seek(tailStart) != tailStart)
        Broken();
    std::string tail(static_cast<size_t>(fileSize - tailStart), '\0');
    ReadExact(in, tail.data(), tail.size());
    if (tail.size() < 22)
        Broken();
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    int64_t at = -1;
    for (int64_t i = static_cast<int64_t>(tail.size()) - 22; i >= 0; --i)
        if (Le32(t + i) == kEndSignature) {
            at = i;
            break;
        }
    if (at < 0)
        Broken();
    const unsigned char* end = t + at;
    DirectoryPlace place;
    const size_t commentLength = std::min<size_t>(Le16(end + 20), tail.size() - static_cast<size_t>(at) - 22);
    comment.assign(tail, static_cast<size_t>(at) + 22, commentLength);

    if (at < 20 || Le32(end - 20) != kZip64LocatorSignature) {
        place.count = Le16(end + 10);
        place.size = Le32(end + 12);
        place.offset = Le32(end + 16);
        return place;
    }
    const uint64_t recordOffset = Le64(end - 20 + 8);
    if (recordOffset > static_cast<uint64_t>(fileSize) ||
        in.Seek(static_cast<int64_t>(recordOffset)) != static_cast<int64_t>(recordOffset))
        Broken();
    unsigned char record[341] = {};
    const int64_t have = ReadUpTo(in, record, sizeof record);
    if (have < 56 || Le32(record) != kZip64EndSignature)
        Broken();
    place.count = Le64(record + 32);
    place.size = Le64(record + 40);
    place.offset = Le64(record + 48);
    if (Le16(record + 14) >= 62 && Le16(end + 10) == 0xFFFF && Le16(end + 8) == 0 && have >= 88) {
        // An encrypted (or compressed) central directory.
        if (place.offset > static_cast<uint64_t>(fileSize) ||
            in.Seek(static_cast<int64_t>(place.offset)) != static_cast<int64_t>(place.offset))
            Broken();
        if (Le16(record + 78) & 3) {
            ReadDecryptionHeader(in);
            place.strongEncryption = true;
            place.algorithm = Le16(record + 74);
            return place;
        }
        if (Le16(record + 56) != 0)
            throw KVException(-1380005, "Unsupported compression algorithm");
    }
    return place;
}

// One central header, its name and extra field; the stream stands after it.
struct CentralRecordReader
{
    explicit CentralRecordReader(InputStream& stream) : in(stream) {}

    InputStream& in;
    std::string rawName;
    ZipExtraFieldBuffer extra;
    int codePage = 0;

    // Reads the header whose fixed part is `h` into a directory record.
    TZipDirectoryRecord Read(const unsigned char* h, uint16_t nameLength, uint16_t extraLength, uint16_t commentLength);
};

TZipDirectoryRecord CentralRecordReader::Read(const unsigned char* h, uint16_t nameLength, uint16_t extraLength,
                                              uint16_t commentLength)
{
    rawName.assign(nameLength, '\0');
    ReadExact(in, rawName.data(), nameLength);
    if (!extra.ReadFrom(in, extraLength))
        Broken();
    SkipExact(in, commentLength);

    TZipDirectoryRecord r;
    r.crc = Le32(h + 16);
    r.compressedSize = Le32(h + 20);
    r.uncompressedSize = Le32(h + 24);
    r.localOffset = Le32(h + 42);
    r.method = Le16(h + 10);
    const uint16_t general = Le16(h + 8);
    r.general = general;
    r.dosDateTime = (uint32_t(Le16(h + 14)) << 16) | Le16(h + 12);
    r.attributes = h[5] == 0 ? static_cast<uint16_t>(Le32(h + 38) & 0x1FF) : 0;
    if (!rawName.empty() && rawName.back() == '/')
        r.attributes |= 0x10;

    std::wstring name;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    std::string unicode;
    if (extra.Find(kUnicodePathId, data, length) && length >= 5 && data[0] == 1 &&
        Le32(data + 1) == KVCrypt::Crc32(rawName))
        unicode.assign(reinterpret_cast<const char*>(data) + 5, length - 5);
    // No name is cut or lost for its bytes: what is not UTF-8 is read
    // in the OEM code page of the tool that wrote it.
    if (!unicode.empty() && IsValidUtf8(unicode))
        name = CUtils::StringUTF8ToWstring(unicode);
    else
        name = DecodeName(rawName, codePage, !(general & 0x800) && IsOemHost(h[5]));

    if (extra.Find(kZip64Id, data, length)) {
        // Only the values whose header fields are saturated are there,
        // in this order.
        uint32_t p = 0;
        auto take = [&](uint64_t& value) {
            if (value != 0xFFFFFFFFu)
                return;
            if (p + 8 > length)
                Broken();
            value = Le64(data + p);
            p += 8;
        };
        take(r.uncompressedSize);
        take(r.compressedSize);
        take(r.localOffset);
    }

    if (general & 8)
        r.flags |= TZipDirectoryRecord::kDescriptor;
    if (r.method == kMethodAes) {
        if (!extra.Find(kAesId, data, length) || length < 7)
            throw KVException(-18, "AES chunk not found");
        r.aesField.assign(reinterpret_cast<const char*>(data), 7);
        switch (data[4]) {
        case 1: r.SetKind(TZipEncryption::Aes128); break;
        case 2: r.SetKind(TZipEncryption::Aes192); break;
        case 3: r.SetKind(TZipEncryption::Aes256); break;
        default: r.SetKind(TZipEncryption::None); break;
        }
    } else if (general & 0x40) {
        r.SetKind(TZipEncryption::PKWareStrong);
    } else if (general & 1) {
        r.SetKind(TZipEncryption::PKWare);
    }

    if ((r.attributes & 0x10) && (name.empty() || name.back() != L'/'))
        name += L'/';
    SplitName(name, r.folder, r.fileName);
    r.nameHash = CUtils::JavaHash(name.c_str());
    if ((r.attributes & 0x10) && name == L"/")
        r.flags |= TZipDirectoryRecord::kCovered;
    return r;
}

std::vector<TZipDirectoryRecord> ReadDirectoryRecords(InputStream& in, const DirectoryPlace& place)
{
    std::vector<TZipDirectoryRecord> members;
    members.reserve(static_cast<size_t>(std::min<uint64_t>(place.count, place.size / kCentralHeaderSize)));
    CentralRecordReader reader(in);
    uint64_t consumed = 0;
    for (uint64_t i = 0; i < place.count; ++i) {
        unsigned char h[kCentralHeaderSize];
        if (place.size - consumed < kCentralHeaderSize)
            Broken();
        ReadExact(in, h, sizeof h);
        if (Le32(h) != kCentralSignature)
            Broken();
        const uint16_t nameLength = Le16(h + 28);
        const uint16_t extraLength = Le16(h + 30);
        const uint16_t commentLength = Le16(h + 32);
        const uint64_t whole = kCentralHeaderSize + uint64_t(nameLength) + extraLength + commentLength;
        if (place.size - consumed < whole)
            Broken();
        consumed += whole;
        members.push_back(reader.Read(h, nameLength, extraLength, commentLength));
    }
    return members;
}

// A digital signature record behind the directory must be whole; it is not
// verified.
void CheckSignatureRecord(SeekableInputStream& in, int64_t fileSize, int64_t signatureAt)
{
    if (in.Seek(signatureAt) != signatureAt)
        return;
    unsigned char s[8] = {};
    const int64_t have = ReadUpTo(in, s, sizeof s);
    if (have >= 6 && Le32(s) == kSignatureSignature) {
        const int64_t rest = static_cast<int64_t>(Le16(s + 4)) - 2;
        if (rest > 0 && fileSize - (signatureAt + 8) < rest)
            throw KVException(-16, "");
    }
}

// One record per name remains, the last of them.
void DropRepeatedNames(std::vector<TZipDirectoryRecord>& members)
{
    for (size_t i = members.size(); i-- > 1;)
        if (members[i].folder == members[i - 1].folder && members[i].fileName == members[i - 1].fileName)
            members.erase(members.begin() + static_cast<std::ptrdiff_t>(i - 1));
}

// The length of the local header at `offset` with its name and extra field;
// the fixed part alone when the header cannot be read (such a member is
// refused when its data is asked for).
uint64_t LocalHeaderLength(SeekableInputStream& in, FileInputStream* file, uint64_t offset, int64_t fileSize)
{
    uint64_t header = kLocalHeaderSize;
    if (offset > static_cast<uint64_t>(fileSize))
        return header;
    unsigned char h[kLocalHeaderSize];
    int64_t have = 0;
    if (file != nullptr)
        have = file->ReadAt(static_cast<int64_t>(offset), h, sizeof h); // no seek per member
    else if (in.Seek(static_cast<int64_t>(offset)) == static_cast<int64_t>(offset))
        have = ReadUpTo(in, h, sizeof h);
    if (have == static_cast<int64_t>(sizeof h) && Le32(h) == kLocalSignature)
        header += uint64_t(Le16(h + 26)) + Le16(h + 28);
    return header;
}

// Members whose stored bytes overlap (one local header named by many
// headers, or a header inside another member's data) are how a small file
// unpacks to an unbounded size; a sound archive never has them. A span is
// the local header with its name and extra field, then the data.
std::vector<std::pair<uint64_t, uint64_t>>
MemberSpans(SeekableInputStream& in, const std::vector<TZipDirectoryRecord>& members, int64_t fileSize)
{
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    spans.reserve(members.size());
    for (const TZipDirectoryRecord& r : members)
        spans.emplace_back(r.localOffset, r.compressedSize);
    std::sort(spans.begin(), spans.end());
    auto* const file = dynamic_cast<FileInputStream*>(&in);
    size_t kept = 0;
    for (const auto& [offset, compressed] : spans) {
        const uint64_t header = LocalHeaderLength(in, file, offset, fileSize);
        uint64_t end = 0;
        if (__builtin_add_overflow(offset, header, &end) || __builtin_add_overflow(end, compressed, &end))
            end = UINT64_MAX;
        // One that reaches past the file is refused when its data is asked for.
        if (end <= static_cast<uint64_t>(fileSize))
            spans[kept++] = {offset, end};
    }
    spans.resize(kept);
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            Broken();
    return spans;
}

} // namespace

void ZipFile::ReadCentralDirectory()
{
    members_.clear();
    comment_.clear();
    directoryOffset_ = 0;
    directorySize_ = 0;
    SeekableInputStream& in = *stream_;

    if (in.Seek(0) != 0)
        Broken();
    const int64_t fileSize = in.Available();
    const DirectoryPlace place = FindDirectory(in, fileSize, comment_);
    if (place.strongEncryption) {
        directoryAlgorithm_ = place.algorithm;
        newMemberEncryption_ = TZipEncryption::PKWareStrong;
        throw KVException("Unsupported encryption algorithm");
    }
    if (place.offset > static_cast<uint64_t>(fileSize) || place.size > static_cast<uint64_t>(fileSize) - place.offset ||
        in.Seek(static_cast<int64_t>(place.offset)) != static_cast<int64_t>(place.offset))
        Broken();

    members_ = ReadDirectoryRecords(in, place);
    directoryOffset_ = place.offset;
    directorySize_ = place.size;
    CheckSignatureRecord(in, fileSize, static_cast<int64_t>(place.offset + place.size));

    SortRecords(members_);
    // Reading alone never makes the archive count as changed: it is
    // rewritten only when something else changes it.
    DropRepeatedNames(members_);
    spans_ = MemberSpans(in, members_, fileSize);
}

// --- Look-ups ---

int ZipFile::GetEntriesCount() const { return static_cast<int>(members_.size() + pending_.size()); }

int ZipFile::GetArchiveComment(std::wstring& comment) const
{
    comment = CUtils::StringUTF8ToWstring(comment_);
    return 0;
}

std::wstring ZipFile::NormalizeName(std::wstring name, bool slashes) const
{
    if (!path_.empty() && name.size() > path_.size() && name.compare(0, path_.size(), path_) == 0)
        name.erase(0, path_.size() + 1);
    if (slashes)
        std::replace(name.begin(), name.end(), L'\\', L'/');
    if (!name.empty() && name[0] == L'/')
        name.erase(0, 1);
    return name;
}

int64_t ZipFile::ModificationTime(uint32_t dosDateTime) const
{
    const uint32_t date = dosDateTime >> 16;
    const uint32_t time = dosDateTime & 0xFFFF;
    struct tm t
    {};
    t.tm_year = static_cast<int>(1980 + (date >> 9)) - 1900;
    t.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
    t.tm_mday = static_cast<int>(date & 31);
    t.tm_hour = static_cast<int>(time >> 11);
    t.tm_min = static_cast<int>((time >> 5) & 63);
    t.tm_sec = static_cast<int>(2 * (time & 31));
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
}

int ZipFile::FindEntry(std::wstring name, TZipFileEntry& entry, bool slashes) const
{
    name = NormalizeName(std::move(name), slashes);
    std::wstring folder;
    std::wstring fileName;
    SplitName(name, folder, fileName);
    // Unsorted in-memory members are sorted only when the name is among them.
    static const std::vector<TZipPendingFile> kNone;
    const std::vector<TZipPendingFile>& pending = pendingNames_.count(folder + fileName) ? PendingMembers() : kNone;
    auto fill = [&](const TZipDirectoryRecord& r, int64_t index) {
        entry.archive = this;
        entry.crc = r.crc;
        entry.index = index;
        entry.modificationTime = ModificationTime(r.dosDateTime);
        entry.compressedSize = r.compressedSize;
        entry.uncompressedSize = r.uncompressedSize;
        entry.attributes = r.attributes;
    };
    // Both lists are sorted by folder, then file name.
    auto less = [](const std::wstring& af, const std::wstring& an, const std::wstring& bf, const std::wstring& bn) {
        return af != bf ? af < bf : an < bn;
    };
    auto pendingAt = std::lower_bound(pending.begin(), pending.end(), 0, [&](const TZipPendingFile& p, int) {
        return less(p.record.folder, p.record.fileName, folder, fileName);
    });
    if (pendingAt != pending.end() && pendingAt->record.folder == folder && pendingAt->record.fileName == fileName) {
        fill(pendingAt->record, static_cast<int64_t>(pendingAt - pending.begin()) | kZipInMemoryBit);
        return 0;
    }
    auto memberAt = std::lower_bound(members_.begin(), members_.end(), 0, [&](const TZipDirectoryRecord& r, int) {
        return less(r.folder, r.fileName, folder, fileName);
    });
    if (memberAt != members_.end() && memberAt->folder == folder && memberAt->fileName == fileName) {
        fill(*memberAt, static_cast<int64_t>(memberAt - members_.begin()));
        return 0;
    }
    return -1;
}

const std::vector<TZipPendingFile>& ZipFile::PendingMembers() const
{
    if (!pendingSorted_) {
        SortPending(pending_);
        pendingSorted_ = true;
    }
    return pending_;
}

TZipFileEntryIterator ZipFile::IterateEntries(std::wstring pattern, unsigned int flags) const
{
    return TZipFileEntryIterator(*this, std::move(pattern), flags);
}

// --- Member data ---

InputStream* ZipFile::OpenMemberData(int64_t index, uint64_t* uncompressedSize)
{
    return OpenMemberFrom(index, uncompressedSize, nullptr);
}

InputStream* ZipFile::OpenMemberDataInTurn(int64_t index, uint64_t* uncompressedSize)
{
    EnsureOpen();
    if (!inTurn_ && stream_ && !memory_)
        inTurn_ = std::make_unique<BlockReader>(*stream_);
    if (!inTurn_ || (index & kZipInMemoryBit))
        return OpenMemberFrom(index, uncompressedSize, nullptr);
    inTurn_->Reset();
    if (index >= 0 && static_cast<uint64_t>(index) < members_.size()) {
        // The local header with its name and extra field, and the data: one
        // read for a small member.
        const uint64_t offset = members_[static_cast<size_t>(index)].localOffset;
        const auto span = std::lower_bound(spans_.begin(), spans_.end(), std::make_pair(offset, uint64_t(0)));
        if (span != spans_.end() && span->first == offset && span->second <= static_cast<uint64_t>(INT64_MAX))
            static_cast<BlockReader*>(inTurn_.get())
                ->Expect(static_cast<int64_t>(offset), static_cast<int64_t>(span->second));
    }
    return OpenMemberFrom(index, uncompressedSize, std::make_unique<BorrowedReader>(*inTurn_));
}

InputStream* ZipFile::OpenMemberFrom(int64_t index, uint64_t* uncompressedSize,
                                     std::unique_ptr<SeekableInputStream> source)
{
    EnsureOpen();
    if (index < 0)
        throw KVException(-6, "");
    if (fromStream_ && !memory_ && !source)
        throw KVException("Standalone file data stream is not possible for readonly zip");
    if (index & kZipInMemoryBit)
        throw KVException("Source stream is requied");
    if (static_cast<uint64_t>(index) >= members_.size())
        throw KVException(-6, "");
    TZipDirectoryRecord& r = members_[static_cast<size_t>(index)];

    if (touchOnRead_) {
        const uint32_t now = DosDateTimeNow();
        if (now != r.dosDateTime) {
            r.dosDateTime = now;
            modified_ = true;
        }
    }

    if (!source && memory_)
        source = std::make_unique<StringInputStream>(memory_, memorySize_);
    else if (!source)
        source = std::make_unique<FileInputStream>(path_);
    const uint64_t fileSize = static_cast<uint64_t>(source->Available());
    if (r.localOffset > fileSize || fileSize - r.localOffset < kLocalHeaderSize ||
        source->Seek(static_cast<int64_t>(r.localOffset)) != static_cast<int64_t>(r.localOffset))
        Broken();
    unsigned char h[kLocalHeaderSize];
    ReadExact(*source, h, sizeof h);
    if (Le32(h) != kLocalSignature)
        throw KVException("Local file signature doesn't match");
    const uint16_t nameLength = Le16(h + 26);
    const uint16_t extraLength = Le16(h + 28);
    SkipExact(*source, nameLength);
    ZipExtraFieldBuffer extra;
    if (!extra.ReadFrom(*source, extraLength))
        Broken();

    uint16_t method = Le16(h + 8);
    uint16_t general = Le16(h + 6);
    TZipEncryption kind = r.Kind();
    if (kind != TZipEncryption::None)
        general |= 1;
    if (kind == TZipEncryption::PKWareStrong)
        general |= 0x41;
    uint64_t dataStart = r.localOffset + kLocalHeaderSize + nameLength + extraLength;
    uint64_t compressed = r.compressedSize;
    if ((general & 0x41) == 0x41) {
        kind = TZipEncryption::PKWareStrong;
        const uint32_t header = ReadDecryptionHeader(*source);
        if (header > compressed)
            Broken();
        dataStart += header;
        compressed -= header;
    } else if (kind == TZipEncryption::Aes128 || kind == TZipEncryption::Aes192 || kind == TZipEncryption::Aes256) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (!extra.Find(kAesId, data, length) || length < 7)
            throw KVException(-18, "Missing AES encryption header");
        method = Le16(data + 5);
        switch (data[4]) {
        case 1: kind = TZipEncryption::Aes128; break;
        case 2: kind = TZipEncryption::Aes192; break;
        case 3: kind = TZipEncryption::Aes256; break;
        default: throw KVException("Not supported AES bits");
        }
    } else if (general & 1) {
        kind = TZipEncryption::PKWare;
    }
    if (dataStart > fileSize || fileSize - dataStart < compressed)
        Broken();

    source->Reset();
    auto* window =
        new PartialInputStream(source.get(), static_cast<int64_t>(compressed), static_cast<int64_t>(dataStart));
    source.release();
    const bool aes = kind == TZipEncryption::Aes128 || kind == TZipEncryption::Aes192 || kind == TZipEncryption::Aes256;
    // Every member's data is checked; only an AE-2 member (CRC 0) relies on
    // its authentication code alone.
    const bool crcExpected = !aes || r.crc != 0;
    // The traditional cipher's check byte: the high byte of the time when
    // the sizes follow the data, else of the CRC.
    const uint8_t check = (Le16(h + 6) & 8) ? h[11] : static_cast<uint8_t>(r.crc >> 24);
    if (uncompressedSize)
        *uncompressedSize = r.uncompressedSize;
    return new ZipFileMemberDataInputStream(*this, index, window, kind, method, compressed, r.uncompressedSize,
                                            crcExpected, r.crc, check);
}

// --- Security provider ---

int ZipFile::GetMemberPassword(int64_t index, std::wstring& password)
{
    if (!cache_) {
        password = FallbackPassword();
        return kZipPasswordRetry;
    }
    std::wstring name;
    if (index >= 0 && !(index & kZipInMemoryBit) && static_cast<uint64_t>(index) < members_.size() &&
        index != kZipWritingMember)
        name = members_[static_cast<size_t>(index)].FullName();
    return cache_->GetPassword(*this, name, index, index == kZipWritingMember, password);
}

void ZipFile::MemberPasswordAccepted(int64_t index, const std::wstring& password)
{
    if (!cache_)
        return;
    std::wstring name;
    if (index >= 0 && static_cast<uint64_t>(index) < members_.size())
        name = members_[static_cast<size_t>(index)].FullName();
    cache_->PasswordAccepted(*this, name, password);
}

void ZipFile::GetMemberSalt(std::string& salt)
{
    if (cache_) {
        cache_->GetSalt(salt);
        return;
    }
    salt = CUtils::GetRandomASCIIString(16, 62);
}
