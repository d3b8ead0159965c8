#include "Signing/OutputProcessor.h"

#include "Signing/SignerLog.h"
#include "Utils/CUtils.h"

#include <array>

using kvsigning::LogInfo;

namespace {

struct OutputPattern
{
    const wchar_t* pattern;
    int code;
    const wchar_t* label;
};

const std::array<OutputPattern, 5>& Patterns()
{
    static const std::array<OutputPattern, 5> table = {{
        {L"Signed and validated file at:", 0, L"Signed and validated"},
        {L"Error: The file is already signed:", 1, L"Already signed"},
        {L"Error: Access denied for output file:", 5, L"Access denied"},
        {L"Error while copying the file:", 6, L"Access denied"},
        {L"Error during the signing process:", 7, L"Signing error"},
    }};
    return table;
}

std::wstring TrimSpace(const std::wstring& text) { return CUtils::Trim(text, std::wstring(L" \t\n\v\f\r")); }

bool EndsWith(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

int OutputProcessor::ProcessChunk(const char* data, size_t length)
{
    int count = 0;
    size_t start = 0;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] != '\n')
            continue;
        std::string line(data + start, i - start);
        if (!pending_.empty()) {
            line = pending_ + line;
            pending_.clear();
        }
        if (ProcessLine(line))
            ++count;
        start = i + 1;
    }
    pending_.append(data + start, length - start);
    return count;
}

int OutputProcessor::Flush()
{
    if (pending_.empty())
        return 0;
    std::string last;
    last.swap(pending_);
    return ProcessLine(last) ? 1 : 0;
}

bool OutputProcessor::ProcessLine(const std::string& bytes)
{
    const std::wstring line = CUtils::StringUTF8ToWstring(bytes);
    // Text cut at a fault would pass half a line off as a whole one.
    const bool decoded = CUtils::WstringToStringUTF8(line) == bytes;
    const std::wstring text = decoded ? line : std::wstring();
    output_ += text;
    output_ += L'\n';

    static const std::wstring kHeader(10, L'=');
    if (text.compare(0, kHeader.size(), kHeader) == 0 && text.size() >= 22) {
        const std::wstring middle = text.substr(11, text.size() - 22);
        const size_t colon = middle.rfind(L':');
        std::wstring file = TrimSpace(colon == std::wstring::npos ? middle : middle.substr(colon + 1));
        static const std::wstring kConverted = L"converted_";
        if (file.compare(0, kConverted.size(), kConverted) == 0 && file.size() >= kConverted.size() + 60)
            file = file.substr(kConverted.size(), file.size() - kConverted.size() - 60) + L".pdf";
        currentFile_ = file;
    }

    for (const OutputPattern& row : Patterns()) {
        const size_t at = text.find(row.pattern);
        if (at == std::wstring::npos)
            continue;
        LogInfo("OutputProcessor::ProcessLine", "Detected line: " + CUtils::WstringToStringUTF8(text));
        const std::wstring rest = TrimSpace(text.substr(at + std::wcslen(row.pattern)));
        const size_t m = rest.rfind(L':');
        std::wstring path;
        std::wstring detail;
        if (m != std::wstring::npos && m >= 6 && m + 1 < rest.size()) {
            path = rest.substr(0, m);
            detail = TrimSpace(rest.substr(m + 1));
        } else if (EndsWith(rest, L".pdf")) {
            path = rest;
        } else {
            path = currentFile_;
            detail = rest;
        }
        SignerProgressItem item;
        item.code = row.code;
        item.message = row.label;
        if (!detail.empty())
            item.message += L" - " + detail;
        item.fileName = CUtils::GetFileNameFromPath(path);
        listener_.OnProgress(item);
        return row.code == 0;
    }
    return false;
}
