#include "Streams/FileStreams.h"

#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace {

int64_t Clamp(int64_t value, int64_t low, int64_t high) { return std::max(low, std::min(value, high)); }

} // namespace

// --- FileInputStream ---

FileInputStream::FileInputStream() = default;

FileInputStream::FileInputStream(const std::wstring& path) { Open(path, false); }

FileInputStream::~FileInputStream() { Close(); }

void FileInputStream::Open(const std::wstring& path, bool create)
{
    if (file_)
        throw KVException("File input stream is already opened");

    const std::string name = CUtils::WstringToStringUTF8(path);
    struct stat st;
    const char* mode = "rb";
    size_t size = 0;
    if (stat(name.c_str(), &st) == 0) {
        size = static_cast<size_t>(st.st_size);
    } else if (!create) {
        throw KVException(errno, "Failed to read file info");
    } else {
        // Appending mode creates the file without truncating one that
        // appeared since the check.
        mode = "a+b";
    }

    FILE* file = std::fopen(name.c_str(), mode);
    if (!file)
        throw KVException(errno, "Failed to open file input stream" + name);
    file_ = file;
    size_ = static_cast<int64_t>(size);
    position_ = 0;
}

void FileInputStream::RequireOpen() const
{
    if (!file_)
        throw KVException("File input stream is not opened");
}

int64_t FileInputStream::Read(void* buffer, uint64_t size)
{
    RequireOpen();
    const size_t count = std::fread(buffer, 1, static_cast<size_t>(size), file_);
    if (count > 0) {
        position_ += static_cast<int64_t>(count);
        return static_cast<int64_t>(count);
    }
    if (size == 0)
        return 0;
    if (std::feof(file_))
        return -1;
    throw KVException("File input stream read error" + std::to_string(std::ferror(file_)));
}

int64_t FileInputStream::ReadAt(int64_t offset, void* buffer, uint64_t size)
{
    RequireOpen();
    if (size == 0)
        return 0;
    if (offset < 0 || offset >= size_)
        return -1;
    // Not past the size taken at the opening, as Read.
    size = std::min<uint64_t>(size, static_cast<uint64_t>(size_ - offset));
    const int fd = fileno(file_);
    uint64_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, static_cast<char*>(buffer) + done, static_cast<size_t>(size - done),
                                  static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (got > 0) {
            done += static_cast<uint64_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw KVException(errno, "File input stream read error");
        break;
    }
    return done > 0 ? static_cast<int64_t>(done) : -1;
}

int64_t FileInputStream::Seek(int64_t position)
{
    RequireOpen();
    const int64_t target = Clamp(position, 0, size_);
    if (fseeko(file_, static_cast<off_t>(target), SEEK_SET) != 0)
        throw KVException("File input stream seek failed " + std::to_string(std::ferror(file_)));
    position_ = target;
    return target;
}

int64_t FileInputStream::Skip(int64_t count)
{
    RequireOpen();
    // Computed so that the most negative count (Reset) cannot overflow.
    int64_t target;
    if (count < 0)
        target = count < -position_ ? 0 : position_ + count;
    else
        target = count > size_ - position_ ? size_ : position_ + count;
    target = Clamp(target, 0, size_);
    if (fseeko(file_, static_cast<off_t>(target), SEEK_SET) != 0)
        throw KVException("File input stream skip failed " + std::to_string(std::ferror(file_)));
    const int64_t moved = target - position_;
    position_ = target;
    return moved;
}

void FileInputStream::Reset() { Skip(std::numeric_limits<int64_t>::min()); }

int64_t FileInputStream::Available()
{
    RequireOpen();
    return size_ - position_;
}

void FileInputStream::Close()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

// --- FileOutputStream ---

FileOutputStream::FileOutputStream(const std::wstring& path, TFileOpenMode mode)
{
    const std::string name = CUtils::WstringToStringUTF8(path);
    FILE* file = nullptr;
    if (mode == kAppend) {
        file = std::fopen(name.c_str(), "r+b");
        if (file && fseeko(file, 0, SEEK_END) != 0) {
            const int error = errno;
            std::fclose(file);
            throw KVException(error, "Failed to open file input stream" + name);
        }
    } else if (mode == kCreateNew) {
        // Exclusive creation: an existing file is never touched, even one
        // that appears between a check and the open.
        file = std::fopen(name.c_str(), "wbx");
        if (!file && errno == EEXIST)
            throw KVException("File output stream file already exists" + name);
    } else {
        file = std::fopen(name.c_str(), "wb");
    }
    if (!file)
        throw KVException(errno, "Failed to open file input stream" + name);
    file_ = file;
}

FileOutputStream::~FileOutputStream()
{
    if (file_)
        std::fclose(file_);
}

void FileOutputStream::RequireOpen() const
{
    if (!file_)
        throw KVException("File output stream already closed");
}

void FileOutputStream::Write(const char* data, uint64_t size)
{
    RequireOpen();
    uint64_t written = 0;
    while (written < size) {
        const size_t count = std::fwrite(data + written, 1, static_cast<size_t>(size - written), file_);
        if (count == 0)
            break;
        written += count;
    }
    if (written < size || TakeError())
        throw KVException(errno ? errno : EIO, "Failed to write all data to file outptu stream");
}

bool FileOutputStream::TakeError()
{
    // The C library may count bytes as written that it later fails to put
    // out (a full disk): its error flag is the only sign. It is reported
    // once and cleared, so the caller can still write what repairs the file.
    if (!std::ferror(file_))
        return false;
    std::clearerr(file_);
    return true;
}

void FileOutputStream::SetUnbuffered()
{
    RequireOpen();
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

void FileOutputStream::Flush()
{
    RequireOpen();
    if (std::fflush(file_) != 0 || TakeError())
        throw KVException(errno ? errno : EIO, "Failed to write all data to file outptu stream");
}

void FileOutputStream::Seek(int64_t offset)
{
    RequireOpen();
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
        throw KVException("Failed to seek to desired position");
}

void FileOutputStream::Close()
{
    if (file_) {
        FILE* file = file_;
        file_ = nullptr;
        // A failing close may have lost buffered bytes: say so.
        const bool lostEarlier = std::ferror(file) != 0;
        if (std::fclose(file) != 0 || lostEarlier)
            throw KVException(errno ? errno : EIO, "Failed to write all data to file outptu stream");
    }
}
