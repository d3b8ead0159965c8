// Responses, byte streams, the stream resource handler, the MIME table and
// the ZIP reader of the engine stand-in.
#include "browser/CefResource.h"

#include "Foundation/KVException.h"
#include "Streams/InputStream.h"
#include "Streams/StringStreams.h"
#include "Utils/CUtils.h"
#include "Zip/ZipFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Supplies response bodies and reads archives through one interface, CefStreamReader, backed by
// memory, a file or a caller's handler. CefStreamResourceHandler gives out status and headers,
// then the stream's bytes until Read returns false. ZipReader lists the named members when loaded
// and moves a cursor over them; a member is opened at the cursor and closed again by any move.
// Header names, and member names when case is to be ignored, are compared through Lower16, which
// folds one UTF-16 unit at a time.
std::u16string Lower16(std::u16string s)
{
    for (auto& c : s)
        if (std::iswupper(static_cast<wint_t>(c)))
            c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

} // namespace

// --- Responses ---

CefRefPtr<CefResponse> CefResponse::Create() { return new CefResponse(); }

CefString CefResponse::GetHeaderByName(const CefString& name) const
{
    const std::u16string wanted = Lower16(name.ToString16());
    for (const auto& [key, value] : headers_)
        if (Lower16(key.ToString16()) == wanted)
            return value;
    return CefString();
}

// With overwrite, all spellings of the name are removed before the new one is stored: setting
// "accept" replaces both "Accept" and "ACCEPT". Without it, one existing match leaves the headers
// as they are.
void CefResponse::SetHeaderByName(const CefString& name, const CefString& value, bool overwrite)
{
    const std::u16string wanted = Lower16(name.ToString16());
    for (auto it = headers_.begin(); it != headers_.end(); ++it) {
        if (Lower16(it->first.ToString16()) != wanted)
            continue;
        if (!overwrite)
            return;
        // Erasing invalidates the iterator, so the scan goes on from the one erase returns.
        it = headers_.erase(it);
        while (it != headers_.end()) {
            if (Lower16(it->first.ToString16()) == wanted)
                it = headers_.erase(it);
            else
                ++it;
        }
        // The inner loop has reached the end; another step of the outer loop would move the
        // iterator past it.
        break;
    }
    headers_.emplace(name, value);
}

// --- Streams ---

namespace {

// Reads from its own copy of the data, so the caller's buffer may go away after construction. The
// position never passes the data's size, which keeps the subtraction in Read from wrapping.
class DataReader : public CefStreamReader
{
public:
    DataReader(const void* data, size_t size) : data_(static_cast<const char*>(data), size) {}
    size_t Read(void* ptr, size_t size, size_t n) override
    {
        // Guards the division below.
        if (size == 0)
            return 0;
        // Whole items are delivered, as with fread. With 10 bytes left, an item size of 4 and 5
        // items asked for, 2 items are copied and 2 bytes stay unread.
        const size_t items = std::min(n, (data_.size() - position_) / size);
        std::memcpy(ptr, data_.data() + position_, items * size);
        position_ += items * size;
        return items;
    }
    // The end itself is a valid target, but nothing beyond it. A refused seek leaves the position
    // where it was.
    int Seek(int64_t offset, int whence) override
    {
        int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(position_)
                       : whence == SEEK_END ? static_cast<int64_t>(data_.size())
                                            : 0;
        const int64_t to = base + offset;
        if (to < 0 || to > static_cast<int64_t>(data_.size()))
            return -1;
        position_ = static_cast<size_t>(to);
        return 0;
    }
    int64_t Tell() override { return static_cast<int64_t>(position_); }
    // True as soon as the last byte is consumed, whereas a FileReader reports the end after a read
    // has run into it.
    int Eof() override { return position_ >= data_.size() ? 1 : 0; }
    const std::string& Bytes() const { return data_; }

private:
    std::string data_;
    size_t position_ = 0;
    IMPLEMENT_REFCOUNTING(DataReader);
};

// Owns the open file and closes it on destruction. The pointer must not be null, which
// CreateForFile ensures by returning null itself when the file cannot be opened.
class FileReader : public CefStreamReader
{
public:
    explicit FileReader(std::FILE* file) : file_(file) {}
    ~FileReader() override { std::fclose(file_); }
    size_t Read(void* ptr, size_t size, size_t n) override { return std::fread(ptr, size, n, file_); }
    int Seek(int64_t offset, int whence) override { return fseeko(file_, offset, whence); }
    int64_t Tell() override { return ftello(file_); }
    int Eof() override { return std::feof(file_) ? 1 : 0; }

private:
    std::FILE* file_;
    IMPLEMENT_REFCOUNTING(FileReader);
};

// Passes each call on to the caller's handler and keeps a reference to it for as long as the
// reader lives. Position and end of data are whatever the handler reports.
class HandlerReader : public CefStreamReader
{
public:
    explicit HandlerReader(CefRefPtr<CefReadHandler> handler) : handler_(std::move(handler)) {}
    size_t Read(void* ptr, size_t size, size_t n) override { return handler_->Read(ptr, size, n); }
    int Seek(int64_t offset, int whence) override { return handler_->Seek(offset, whence); }
    int64_t Tell() override { return handler_->Tell(); }
    int Eof() override { return handler_->Eof(); }

private:
    CefRefPtr<CefReadHandler> handler_;
    IMPLEMENT_REFCOUNTING(HandlerReader);
};

} // namespace

CefRefPtr<CefStreamReader> CefStreamReader::CreateForData(void* data, size_t size)
{
    return new DataReader(data, size);
}

CefRefPtr<CefStreamReader> CefStreamReader::CreateForHandler(CefRefPtr<CefReadHandler> handler)
{
    if (!handler)
        return nullptr;
    return new HandlerReader(std::move(handler));
}

CefRefPtr<CefStreamReader> CefStreamReader::CreateForFile(const CefString& fileName)
{
    std::FILE* file = std::fopen(fileName.ToString().c_str(), "rb");
    if (!file)
        return nullptr;
    return new FileReader(file);
}

// --- Stream resource handler ---

CefStreamResourceHandler::CefStreamResourceHandler(const CefString& mimeType, CefRefPtr<CefStreamReader> stream)
    : status_(200), statusText_("OK"), mimeType_(mimeType), stream_(stream)
{}

CefStreamResourceHandler::CefStreamResourceHandler(int statusCode, const CefString& statusText,
                                                   const CefString& mimeType, CefResponse::HeaderMap headerMap,
                                                   CefRefPtr<CefStreamReader> stream)
    : status_(statusCode), statusText_(statusText), mimeType_(mimeType), headers_(std::move(headerMap)), stream_(stream)
{}

bool CefStreamResourceHandler::Open(CefRefPtr<CefRequest>, bool& handleRequest, CefRefPtr<CefCallback>)
{
    // The request is accepted at once, so the callback is not kept or called.
    handleRequest = true;
    return true;
}

void CefStreamResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& responseLength, CefString&)
{
    response->SetStatus(status_);
    response->SetStatusText(statusText_);
    response->SetMimeType(mimeType_);
    response->SetHeaderMap(headers_);
    // -1 stands for an unknown length: the stream is not measured, and the body ends when Read
    // returns false.
    responseLength = -1;
}

bool CefStreamResourceHandler::Read(void* data, int bytesToRead, int& bytesRead, CefRefPtr<CefResourceReadCallback>)
{
    bytesRead = 0;
    if (!stream_ || bytesToRead <= 0)
        return false;
    // An item size of 1 makes the item count a byte count, so a short last block is still
    // delivered. False means the end, a stream that gave nothing, or no stream at all.
    bytesRead = static_cast<int>(stream_->Read(data, 1, static_cast<size_t>(bytesToRead)));
    return bytesRead > 0;
}

// --- MIME types ---

CefString CefGetMimeType(const CefString& extension)
{
    static const std::pair<const char*, const char*> table[] = {
        {"htm", "text/html"},         {"html", "text/html"},      {"shtml", "text/html"},
        {"css", "text/css"},          {"js", "text/javascript"},  {"mjs", "text/javascript"},
        {"json", "application/json"}, {"xml", "text/xml"},        {"txt", "text/plain"},
        {"csv", "text/csv"},          {"png", "image/png"},       {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},       {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},      {"webp", "image/webp"},     {"bmp", "image/bmp"},
        {"woff", "font/woff"},        {"woff2", "font/woff2"},    {"ttf", "font/ttf"},
        {"otf", "font/otf"},          {"pdf", "application/pdf"}, {"zip", "application/zip"},
        {"wasm", "application/wasm"}, {"mp4", "video/mp4"},       {"mp3", "audio/mpeg"},
    };
    // The extension is expected without its dot: "PNG" folds to "png" and gives "image/png", while
    // ".png" matches no entry and gives an empty string.
    std::string ext = extension.ToString();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const auto& [name, type] : table)
        if (ext == name)
            return type;
    return CefString();
}

// --- ZIP reader ---

namespace {

// Hands the member password to the archive; no password, no answer.
class OnePassword : public MZipAuthentizationCache
{
public:
    std::wstring password;
    int GetPassword(const ZipFile&, const std::wstring&, int64_t, bool, std::wstring& out) override
    {
        // An empty password counts as none given, so a member cannot be opened with an explicitly
        // empty one.
        if (password.empty())
            return kZipNoPassword;
        out = password;
        return kZipPasswordFinal;
    }
    void GetSalt(std::string& salt) override { salt.clear(); }
    TZipEncryption GetEncryption(const ZipFile&, const std::wstring&) override { return TZipEncryption::None; }
    void PasswordAccepted(const ZipFile&, const std::wstring&, const std::wstring&) override {}
};

// Any other stream read where it is asked to be (the archive's directory,
// then each member's data as it is read).
class StreamInput : public SeekableInputStream
{
public:
    // Finds the size by seeking to the end and then goes back to the starting position. If the
    // stream cannot seek there, size_ stays 0 and later positions are all clamped to 0.
    explicit StreamInput(CefRefPtr<CefStreamReader> stream) : stream_(std::move(stream))
    {
        const int64_t start = stream_->Tell();
        if (start >= 0 && stream_->Seek(0, SEEK_END) == 0)
            size_ = std::max<int64_t>(stream_->Tell(), 0);
        stream_->Seek(std::max<int64_t>(start, 0), SEEK_SET);
    }
    // Turns the stream's 0 at the end into the -1 that input streams use for it; asking for 0
    // bytes still gives 0.
    int64_t Read(void* buffer, uint64_t size) override
    {
        const size_t got = stream_->Read(buffer, 1, static_cast<size_t>(std::min<uint64_t>(size, SIZE_MAX)));
        return got > 0 ? static_cast<int64_t>(got) : (size == 0 ? 0 : -1);
    }
    // Returns the distance really moved. At position 90 of 100, a skip of 20 ends at 100 and
    // returns 10.
    int64_t Skip(int64_t count) override
    {
        const int64_t from = Position();
        return Seek(std::clamp<int64_t>(from + count, 0, size_)) - from;
    }
    int64_t Available() override { return size_ - Position(); }
    void Reset() override { stream_->Seek(0, SEEK_SET); }
    int64_t Seek(int64_t position) override
    {
        position = std::clamp<int64_t>(position, 0, size_);
        stream_->Seek(position, SEEK_SET);
        return Position();
    }

private:
    int64_t Position() { return std::clamp<int64_t>(stream_->Tell(), 0, size_); }

    CefRefPtr<CefStreamReader> stream_;
    int64_t size_ = 0;
};

// The archive's members are read in place from a data stream's own bytes,
// or through any other stream.
class ZipReader : public CefZipReader
{
public:
    ~ZipReader() override
    {
        // The member's stream reads from the archive, so it goes first; the archive in turn goes
        // before the bytes or input it reads from.
        member_.reset();
        zip_.reset();
    }

    // Picks the source and builds the list of files. Exceptions from the archive code stop here
    // and become false, which makes Create return null.
    bool Load(CefRefPtr<CefStreamReader> stream)
    {
        try {
            // A memory stream still at its start can be used in place, without copying its bytes.
            // One that has already been read from goes through StreamInput like any other kind.
            if (auto* data = dynamic_cast<DataReader*>(stream.get()); data && data->Tell() == 0) {
                // The archive points into this stream's bytes, so the reference must be held as
                // long as zip_ exists.
                source_ = stream;
                zip_ = std::make_unique<ZipFile>(data->Bytes().data(), data->Bytes().size(), &cache_);
            } else {
                input_ = std::make_unique<StreamInput>(stream);
                zip_ = std::make_unique<ZipFile>(*input_, &cache_);
            }
            zip_->GetEntriesCount();
            for (size_t i = 0; i < zip_->Members().size(); ++i)
                if (!zip_->Members()[i].fileName.empty())
                    files_.push_back(i);
            return true;
        } catch (...) {
            return false;
        }
    }

    bool MoveToFirstFile() override
    {
        CloseFile();
        current_ = 0;
        return current_ < files_.size();
    }
    bool MoveToNextFile() override
    {
        CloseFile();
        // The cursor stops at files_.size(), which means no current file; further calls keep
        // returning false.
        if (current_ < files_.size())
            ++current_;
        return current_ < files_.size();
    }
    // Searches from the beginning whatever the cursor was, and the first match wins. Without a
    // match the cursor goes to the end, so GetFileName then gives an empty string and GetFileSize
    // -1.
    bool MoveToFile(const CefString& fileName, bool caseSensitive) override
    {
        CloseFile();
        const std::u16string wanted = caseSensitive ? fileName.ToString16() : Lower16(fileName.ToString16());
        for (size_t i = 0; i < files_.size(); ++i) {
            std::u16string name = NameAt(i);
            if ((caseSensitive ? name : Lower16(name)) == wanted) {
                current_ = i;
                return true;
            }
        }
        current_ = files_.size();
        return false;
    }
    // Closes the open member but keeps the archive loaded, so the cursor can still be moved and
    // files opened.
    bool Close() override
    {
        CloseFile();
        return true;
    }
    CefString GetFileName() override { return current_ < files_.size() ? CefString(NameAt(current_)) : CefString(); }
    int64_t GetFileSize() override
    {
        return current_ < files_.size() ? static_cast<int64_t>(zip_->Members()[files_[current_]].uncompressedSize) : -1;
    }
    bool OpenFile(const CefString& password) override
    {
        CloseFile();
        if (current_ >= files_.size())
            return false;
        // The archive asks cache_ for the password while the member is opened, so it has to be set
        // before the call. It is overwritten and emptied afterwards on success and failure alike.
        cache_.password = password.ToWString();
        try {
            const auto index = static_cast<int64_t>(files_[current_]);
            // Members read through input_ share one stream and its position, so they use the
            // in-turn opening; members of an in-memory archive do not.
            member_.reset(input_ ? zip_->OpenMemberDataInTurn(index, nullptr) : zip_->OpenMemberData(index, nullptr));
        } catch (...) {
            member_.reset();
        }
        cache_.password.assign(cache_.password.size(), L'\0');
        cache_.password.clear();
        read_ = 0;
        eof_ = false;
        return member_ != nullptr;
    }
    // Reports whether a member was open. The count behind Tell and the end flag keep their values
    // until the next OpenFile that finds a current file.
    bool CloseFile() override
    {
        const bool was = member_ != nullptr;
        member_.reset();
        return was;
    }
    int ReadFile(void* buffer, size_t bufferSize) override
    {
        if (!member_)
            return -1;
        try {
            // The count is returned as an int, so one call asks for at most 0x7FFFFFFF bytes.
            const int64_t got = member_->Read(buffer, std::min<size_t>(bufferSize, 0x7FFFFFFF));
            if (got <= 0) { // -1: the member's end, checked
                eof_ = true;
                return 0;
            }
            read_ += got;
            return static_cast<int>(got);
        } catch (const KVException& e) {
            // Errors must be negative to stay apart from a byte count and from 0 for the end; a
            // code that is not negative is replaced by -1.
            return e.GetErrorCode() < 0 ? e.GetErrorCode() : -1;
        } catch (...) {
            return -1;
        }
    }
    int64_t Tell() override { return read_; }
    bool Eof() override { return eof_; }

private:
    std::u16string NameAt(size_t i) const
    {
        const std::wstring full = zip_->Members()[files_[i]].FullName();
        return std::u16string(full.begin(), full.end());
    }

    CefRefPtr<CefStreamReader> source_;
    // Both input_ and cache_ are declared before zip_, which holds pointers to them: fields are
    // destroyed in reverse order, so the archive never outlives what it uses.
    std::unique_ptr<StreamInput> input_;
    OnePassword cache_;
    std::unique_ptr<ZipFile> zip_;
    std::vector<size_t> files_;
    // An index into files_, not into the archive. It starts at 0, so after loading the first file
    // is current without a call to MoveToFirstFile.
    size_t current_ = 0;
    std::unique_ptr<InputStream> member_;
    int64_t read_ = 0;
    bool eof_ = false;
    IMPLEMENT_REFCOUNTING(ZipReader);
};

} // namespace

CefRefPtr<CefZipReader> CefZipReader::Create(CefRefPtr<CefStreamReader> stream)
{
    if (!stream)
        return nullptr;
    // The concrete type is needed to call Load, which is not part of the public interface.
    CefRefPtr<ZipReader> reader = new ZipReader();
    if (!reader->Load(stream))
        return nullptr;
    return reader.get();
}
