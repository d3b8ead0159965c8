#include "Foundation/ConfigFile.h"

#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"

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

    // Private to the user unless the file it replaces was shared.
    kvposix::AtomicWriteOptions options;
    options.mode = 0600;
    options.keepTargetMode = true;
    options.sync = true;
    const auto fill = [&](int fd) { return kvposix::WriteAll(fd, bytes.data(), bytes.size()); };
    return kvposix::WriteFileAtomically(target, fill, options, error) == kvposix::AtomicWriteFailure::None;
}

} // namespace kvconfig
