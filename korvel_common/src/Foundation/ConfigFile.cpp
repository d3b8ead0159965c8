#include "Foundation/ConfigFile.h"

#include "Utils/CUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kvconfig {

std::wstring ReadText(const std::wstring& path)
{
    std::wstring text = CUtils::LoadFileToWString(path);
    if (!text.empty() && text[0] == L'\xFEFF')
        text.erase(0, 1);
    return text;
}

std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool ReplaceFile(const std::wstring& path, const std::string& utf8Text, int& error)
{
    error = 0;
    const std::string target = CUtils::WstringToStringUTF8(path);
    const size_t slash = target.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        CUtils::CreateDirectories(path, true);

    std::string bytes;
    bytes.reserve(utf8Text.size() + utf8Text.size() / 16);
    for (char c : utf8Text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }

    std::string temp = target + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = errno;
        return false;
    }
    // The new file keeps the permissions of the one it replaces.
    struct stat old;
    if (stat(target.c_str(), &old) == 0)
        fchmod(fd, old.st_mode & 07777);

    bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    if (!ok)
        error = errno ? errno : EIO;
    if (close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

} // namespace kvconfig
