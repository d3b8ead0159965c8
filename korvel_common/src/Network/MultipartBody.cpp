#include "Network/MultipartBody.h"

#include "Network/FormWriter.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"

#include <cerrno>
#include <clocale>
#include <cwchar>
#include <locale.h>
#include <utf8.h>

namespace {

const std::wstring& EmptyWide()
{
    static const std::wstring empty;
    return empty;
}

const std::string& EmptyNarrow()
{
    static const std::string empty;
    return empty;
}

// Bytes as text: UTF-8 when they are UTF-8, else one character per byte
// (U+0000..U+00FF), so binary content never reports conversion errors.
std::wstring BytesAsText(const std::string& bytes)
{
    if (utf8::is_valid(bytes.begin(), bytes.end()))
        return CUtils::StringUTF8ToWstring(bytes);
    std::wstring text;
    text.reserve(bytes.size());
    for (const char c : bytes)
        text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

// A form body writes spaces as "+".
std::string PlusToSpace(std::string text)
{
    for (char& c : text)
        if (c == '+')
            c = ' ';
    return text;
}

locale_t ClassicLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

MultipartBody::MultipartBody() = default;
MultipartBody::~MultipartBody() = default;
MultipartBody::MultipartBody(const MultipartBody& other) = default;
MultipartBody& MultipartBody::operator=(const MultipartBody& other) = default;

void MultipartBody::AddPart(const std::wstring& name, const std::wstring& value)
{
    MultipartPart part;
    part.data = CUtils::WstringToStringUTF8(value);
    part.text = value;
    parts_[name] = std::move(part);
}

void MultipartBody::AddPart(const std::wstring& name, const std::string& data)
{
    MultipartPart part;
    part.data = data;
    part.text.reserve(data.size());
    for (const char c : data)
        part.text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    parts_[name] = std::move(part);
}

void MultipartBody::AddPart(const std::wstring& name, const HTTPHeaders& headers, const std::string& data)
{
    MultipartPart part;
    part.headers = headers;
    part.data = data;
    part.text = BytesAsText(data);
    parts_[name] = std::move(part);
}

const std::wstring& MultipartBody::GetPart(const std::wstring& name) const
{
    const MultipartPart* part = FindPart(name);
    return part ? part->text : EmptyWide();
}

const std::string& MultipartBody::GetPartData(const std::wstring& name) const
{
    const MultipartPart* part = FindPart(name);
    return part ? part->data : EmptyNarrow();
}

const MultipartPart* MultipartBody::FindPart(const std::wstring& name) const
{
    const auto it = parts_.find(name);
    return it == parts_.end() ? nullptr : &it->second;
}

bool MultipartBody::HasPart(const std::wstring& name) const { return parts_.count(name) > 0; }

double MultipartBody::GetPartAsDouble(const std::wstring& name, double def) const
{
    const MultipartPart* part = FindPart(name);
    if (!part || part->text.empty())
        return def;
    const wchar_t* text = part->text.c_str();
    wchar_t* end = nullptr;
    errno = 0;
    const locale_t loc = ClassicLocale();
    const double value = loc ? wcstod_l(text, &end, loc) : std::wcstod(text, &end);
    if (end == text || errno == ERANGE || *end != L'\0')
        return def;
    return value;
}

void MultipartBody::Clear() { parts_.clear(); }

void MultipartBody::ParseURLEncoded(const std::string& body)
{
    Clear();
    size_t pos = 0;
    while (pos < body.size()) {
        // Searched from the pair's second character: an "&" that opens a pair belongs to it.
        size_t end = body.find('&', pos + 1);
        if (end == std::string::npos)
            end = body.size();
        const std::string pair = body.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        const std::string name = eq == std::string::npos ? pair : pair.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : pair.substr(eq + 1);
        MultipartPart part;
        part.data = URI::UrlDecode8(PlusToSpace(value));
        part.text = CUtils::StringUTF8ToWstring(part.data);
        parts_[URI::UrlDecode(PlusToSpace(name))] = std::move(part);
        pos = end + 1;
    }
}

void MultipartBody::ParseMultipart(const std::string& body, const std::string& boundary)
{
    Clear();
    const std::string delimiter = "--" + boundary;
    size_t at = body.find(delimiter);
    while (at != std::string::npos && at < body.size()) {
        const size_t start = at + delimiter.size() + 2;
        if (start > body.size())
            break;
        const size_t next = body.find(delimiter, start);
        if (next == std::string::npos)
            break;
        const std::string piece = body.substr(start, next - start);
        MultipartPart part;
        const int headLength = part.headers.Parse(piece, false);
        if (headLength < 0)
            break;
        const size_t dataLength = piece.size() - static_cast<size_t>(headLength);
        part.data = piece.substr(static_cast<size_t>(headLength), dataLength >= 2 ? dataLength - 2 : 0);
        std::string name;
        if (!part.headers.GetHeaderPart("Content-Disposition", "name", name))
            break;
        // The content is kept as sent: escapes in a file are its own bytes.
        part.text = BytesAsText(part.data);
        parts_[CUtils::StringUTF8ToWstring(name)] = std::move(part);
        at = next;
    }
}

std::string MultipartBody::Serialize(std::string& contentType) const
{
    bool multipart = false;
    for (const auto& entry : parts_)
        if (entry.second.headers.GetCount() > 0) {
            multipart = true;
            break;
        }
    return Write(contentType, multipart);
}

std::string MultipartBody::SerializeMultipart(std::string& contentType) const { return Write(contentType, true); }

std::string MultipartBody::Write(std::string& contentType, bool multipart) const
{
    FormWriter writer(multipart ? FormWriter::Form::Multipart : FormWriter::Form::UrlEncoded);
    for (const auto& [name, part] : parts_)
        writer.Add(name, part.data, part.headers.GetCount() > 0 ? &part.headers : nullptr);
    return writer.Finish(contentType);
}
