#include "Network/FormWriter.h"

#include "Network/HTTPHeaders.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"

FormWriter::FormWriter(Form form) : form_(form)
{
    if (form_ == Form::Multipart)
        boundary_ = "-------------Boundary_" + CUtils::GetRandomASCIIString(8, 62);
}

std::string FormWriter::QuotedName(const std::wstring& name)
{
    std::string out = "\"";
    for (const char c : CUtils::WstringToStringUTF8(name)) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\r')
            out += "%0D";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out + '"';
}

void FormWriter::Add(const std::wstring& name, const std::string& data, const HTTPHeaders* headers)
{
    if (form_ == Form::Multipart) {
        out_ += "--" + boundary_ + "\r\n";
        if (headers)
            headers->Serialize(out_);
        if (!headers || !headers->HasHeader("Content-Disposition"))
            out_ += "Content-Disposition: form-data; name=" + QuotedName(name) + "\r\n";
        out_ += "\r\n";
        out_ += data;
        out_ += "\r\n";
    } else {
        if (!empty_)
            out_ += '&';
        out_ += URI::UrlEncode(name);
        out_ += '=';
        out_ += URI::UrlEncode(data, false);
    }
    empty_ = false;
}

std::string FormWriter::Finish(std::string& contentType)
{
    if (form_ == Form::Multipart) {
        contentType = "multipart/form-data; charset=utf-8; boundary=" + boundary_;
        out_ += "--" + boundary_ + "--";
    } else {
        contentType = "application/x-www-form-urlencoded; charset=utf-8";
    }
    return std::move(out_);
}
