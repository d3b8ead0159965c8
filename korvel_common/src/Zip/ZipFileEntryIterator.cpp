/*
 * Walks an archive's stored records and then its in-memory ones as a single run of positions,
 * handing out file items and, on request, folder items derived from member paths. NextEntry and
 * Count both drive Next, which keeps its place in position_, so counting uses up the walk until
 * Reset is called. The archive is held by pointer and its lists are fetched anew on each step: it
 * must outlive the iterator, and adding or removing members midway shifts what the positions mean.
 */
#include "Utils/CUtils.h"
#include "Utils/StringUtils.h"
#include "Zip/ZipFile.h"

#include <algorithm>

namespace {

// Shares flags_ with the caller's bits 1, 2 and 4. Reset can leave it alone: the first record
// after a reset differs from kNoFolder and so sets or clears it again.
constexpr uint32_t kStateFlag = 8;
// No folder part equals it: folder parts are empty or end with "/".
const wchar_t* const kNoFolder = L"'";

bool StartsWith(const std::wstring& text, const std::wstring& prefix, bool ignoreCase)
{
    if (text.size() < prefix.size())
        return false;
    const std::wstring head = text.substr(0, prefix.size());
    return ignoreCase ? StringUtils::CompareI(head, prefix) == 0 : head == prefix;
}

} // namespace

TZipFileEntryIterator::TZipFileEntryIterator(const ZipFile& archive, std::wstring pattern, unsigned int flags)
    : archive_(&archive), pattern_(std::move(pattern)), flags_(flags), currentFolder_(kNoFolder)
{
    std::replace(pattern_.begin(), pattern_.end(), L'\\', L'/');
    // The slash keeps the pattern "docs" from matching "docs2/a.txt" and makes the rest of a name
    // start at the next path component. An empty pattern stays empty, or it would match only names
    // that begin with a slash.
    if ((flags_ & ZipIterateFolders) && !pattern_.empty() && pattern_.back() != L'/')
        pattern_ += L'/';
}

void TZipFileEntryIterator::Reset()
{
    position_ = 0;
    currentFolder_ = kNoFolder;
    lastFolderHash_ = -1;
    haveLastTime_ = false;
}

int64_t TZipFileEntryIterator::TimeOf(uint32_t dosDateTime)
{
    // The flag is needed because 0 is both the initial lastDosTime_ and a value a record may hold.
    if (!haveLastTime_ || dosDateTime != lastDosTime_) {
        lastTime_ = archive_->ModificationTime(dosDateTime);
        lastDosTime_ = dosDateTime;
        haveLastTime_ = true;
    }
    return lastTime_;
}

bool TZipFileEntryIterator::NextEntry(TZipFileIteratorEntry& entry) { return Next(&entry); }

int TZipFileEntryIterator::Count()
{
    int count = 0;
    while (Next(nullptr))
        ++count;
    return count;
}

bool TZipFileEntryIterator::Next(TZipFileIteratorEntry* entry)
{
    const auto& members = archive_->Members();
    const auto& pending = archive_->PendingMembers();
    const bool ignoreCase = (flags_ & ZipIterateIgnoreCase) != 0;
    while (static_cast<uint64_t>(position_) < members.size() + pending.size()) {
        const TZipDirectoryRecord& r = static_cast<uint64_t>(position_) < members.size()
                                           ? members[static_cast<size_t>(position_)]
                                           : pending[static_cast<size_t>(position_) - members.size()].record;
        const bool encrypted = r.Kind() != TZipEncryption::None;
        // A change of folder is handled without moving position_: the same record comes round
        // again, now with its folder equal to currentFolder_, and is then judged as a file.
        if (r.folder != currentFolder_) {
            currentFolder_ = r.folder;
            fullName_ = r.folder + r.fileName;
            if (!StartsWith(fullName_, pattern_, ignoreCase)) {
                flags_ &= ~kStateFlag;
                continue;
            }
            // With the pattern "docs/" and the member "docs/img/a.png" the rest is "img/a.png" and
            // the component "img".
            const std::wstring rest = fullName_.substr(pattern_.size());
            const std::wstring component = rest.substr(0, rest.find(L'/'));
            const int32_t hash = static_cast<int32_t>(ignoreCase ? CUtils::JavaHashLowerCase(component.c_str())
                                                                 : CUtils::JavaHash(component.c_str()));
            if (hash == 0)
                flags_ |= kStateFlag;
            else
                flags_ &= ~kStateFlag;
            // Neighbouring folders such as "docs/img/" and "docs/img/old/" share the component
            // "img" and give one item between them.
            if ((flags_ & ZipIterateFolders) && hash != 0 && hash != lastFolderHash_) {
                lastFolderHash_ = hash;
                if (entry) {
                    entry->archive = archive_;
                    entry->crc = 0;
                    entry->index = -1;
                    entry->modificationTime = TimeOf(r.dosDateTime);
                    entry->compressedSize = 0;
                    entry->uncompressedSize = 0;
                    // A folder known only from the path of a file in it has no attributes of its
                    // own and gets plain 0x10.
                    entry->attributes = (r.attributes & 0x10) ? (r.attributes | (encrypted ? 0x4000u : 0u)) : 0x10u;
                    entry->name = component;
                    entry->folder = r.folder;
                }
                return true;
            }
            continue;
        }
        const int64_t index = position_++;
        if ((r.flags & TZipDirectoryRecord::kCovered) || (r.attributes & 0x10))
            continue;
        if (!(flags_ & ZipIterateFiles) && !(flags_ & kStateFlag))
            continue;
        if (entry) {
            entry->archive = archive_;
            entry->crc = r.crc;
            entry->index = index;
            entry->modificationTime = TimeOf(r.dosDateTime);
            entry->compressedSize = r.compressedSize;
            entry->uncompressedSize = r.uncompressedSize;
            entry->attributes = r.attributes | (encrypted ? 0x4000u : 0u);
            entry->name = r.fileName;
            entry->folder = r.folder;
        }
        fullName_ = r.folder + r.fileName;
        return true;
    }
    return false;
}
