#include "os/Credentials.h"

#include "os/DataProtection.h"
#include "os/KnownFolders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvos::cred {

namespace {

const char kMagic[] = "KVCRED1";
const char* const kEntropy = "korvel credential store";

std::mutex g_lock;
std::vector<Credential> g_session;
bool g_persistentRefused = false;

void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void PutBytes(std::string& out, const std::string& bytes)
{
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out += bytes;
}
void PutText(std::string& out, const std::u16string& text)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    PutBytes(out, bytes);
}

struct Reader
{
    const std::string& in;
    size_t at = 0;
    bool ok = true;
    uint32_t U32()
    {
        if (!ok || in.size() - at < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
        at += 4;
        return v;
    }
    std::string Bytes()
    {
        const uint32_t size = U32();
        if (!ok || in.size() - at < size) {
            ok = false;
            return std::string();
        }
        std::string bytes = in.substr(at, size);
        at += size;
        return bytes;
    }
    std::u16string Text()
    {
        const std::string bytes = Bytes();
        if (bytes.size() % 2)
            ok = false;
        std::u16string text;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8);
        return text;
    }
};

std::string Serialize(const std::vector<Credential>& entries)
{
    std::string out(kMagic, sizeof kMagic - 1);
    PutU32(out, static_cast<uint32_t>(entries.size()));
    for (const Credential& c : entries) {
        PutU32(out, c.flags);
        PutU32(out, c.type);
        PutText(out, c.targetName);
        PutText(out, c.comment);
        PutBytes(out, c.blob);
        PutU32(out, c.persist);
        PutText(out, c.targetAlias);
        PutText(out, c.userName);
    }
    return out;
}

bool Parse(const std::string& plain, std::vector<Credential>& entries)
{
    if (plain.compare(0, sizeof kMagic - 1, kMagic) != 0)
        return false;
    Reader r{plain, sizeof kMagic - 1};
    const uint32_t count = r.U32();
    for (uint32_t i = 0; i < count && r.ok; ++i) {
        Credential c;
        c.flags = r.U32();
        c.type = r.U32();
        c.targetName = r.Text();
        c.comment = r.Text();
        c.blob = r.Bytes();
        c.persist = r.U32();
        c.targetAlias = r.Text();
        c.userName = r.Text();
        if (r.ok)
            entries.push_back(std::move(c));
    }
    return r.ok;
}

// The persisted entries; an unreadable or damaged file reads as none.
std::vector<Credential> Load()
{
    std::vector<Credential> entries;
    std::ifstream in(StoreFilePath(), std::ios::binary);
    if (!in)
        return entries;
    const std::string blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string plain;
    if (!UnprotectData(blob, kEntropy, plain) || !Parse(plain, entries))
        entries.clear();
    return entries;
}

bool Save(const std::vector<Credential>& entries)
{
    std::string blob;
    if (!ProtectData(ProtectionScope::User, Serialize(entries), kEntropy, blob))
        return false;
    const std::string path = StoreFilePath();
    const size_t cut = path.rfind('/');
    if (!MakeFolders(path.substr(0, cut)))
        return false;
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < blob.size()) {
        const ssize_t n = ::write(fd, blob.data() + done, blob.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Other processes of the user share the file: one writer at a time.
class FileLock
{
public:
    FileLock()
    {
        const std::string path = StoreFilePath() + ".lock";
        MakeFolders(path.substr(0, path.rfind('/')));
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_ = -1;
};

bool Same(const Credential& c, const std::u16string& target, uint32_t type)
{
    return c.type == type && c.targetName == target;
}

} // namespace

std::string StoreFilePath() { return ProductRoot() + "/credentials/user-" + std::to_string(::getuid()) + ".store"; }

bool Write(const Credential& credential, uint32_t)
{
    if (credential.targetName.empty() || credential.type < kTypeGeneric || credential.type > 6 ||
        credential.persist < kPersistSession || credential.persist > kPersistEnterprise) {
        errno = EINVAL;
        return false;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    if (credential.persist == kPersistSession) {
        for (auto it = g_session.begin(); it != g_session.end(); ++it)
            if (Same(*it, credential.targetName, credential.type)) {
                *it = credential;
                return true;
            }
        g_session.push_back(credential);
        return true;
    }
    if (g_persistentRefused) {
        errno = EPERM;
        return false;
    }
    FileLock lock;
    std::vector<Credential> entries = Load();
    bool replaced = false;
    for (Credential& c : entries)
        if (Same(c, credential.targetName, credential.type)) {
            c = credential;
            replaced = true;
        }
    if (!replaced)
        entries.push_back(credential);
    if (!Save(entries))
        return false;
    // One entry per target: the persisted one replaces a session one.
    for (auto it = g_session.begin(); it != g_session.end();)
        it = Same(*it, credential.targetName, credential.type) ? g_session.erase(it) : it + 1;
    return true;
}

bool Read(const std::u16string& target, uint32_t type, Credential& credential)
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (const Credential& c : g_session)
        if (Same(c, target, type)) {
            credential = c;
            return true;
        }
    FileLock lock;
    for (const Credential& c : Load())
        if (Same(c, target, type)) {
            credential = c;
            return true;
        }
    errno = ENOENT;
    return false;
}

bool Enumerate(std::vector<Credential>& credentials)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<Credential> all;
    {
        FileLock lock;
        all = Load();
    }
    all.insert(all.end(), g_session.begin(), g_session.end());
    if (all.empty()) {
        errno = ENOENT;
        return false;
    }
    credentials = std::move(all);
    return true;
}

bool Delete(const std::u16string& target, uint32_t type)
{
    std::lock_guard<std::mutex> guard(g_lock);
    bool found = false;
    for (auto it = g_session.begin(); it != g_session.end();)
        if (Same(*it, target, type)) {
            it = g_session.erase(it);
            found = true;
        } else
            ++it;
    FileLock lock;
    std::vector<Credential> entries = Load();
    const size_t before = entries.size();
    for (auto it = entries.begin(); it != entries.end();)
        it = Same(*it, target, type) ? entries.erase(it) : it + 1;
    if (entries.size() != before) {
        found = true;
        if (!Save(entries))
            return false;
    }
    if (!found)
        errno = ENOENT;
    return found;
}

void SetPersistentWritesRefused(bool refused)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_persistentRefused = refused;
}

void ResetSessionStore()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_session.clear();
}

} // namespace kvos::cred
