#pragma once

#include "Foundation/KorvelExport.h"

#include <string>

class HTTPHeaders;

// Writes form fields in the order they are given. MultipartBody writes its
// parts through it in name order; the senders whose peers read the fields
// by position (the browser bridge, the item-version check) use it directly.
class KORVEL_API FormWriter
{
public:
    enum class Form
    {
        UrlEncoded,
        Multipart
    };
    explicit FormWriter(Form form);

    // headers: the field's own header lines (multipart only); a
    // Content-Disposition line is made from the name when they have none.
    void Add(const std::wstring& name, const std::string& data, const HTTPHeaders* headers = nullptr);
    // The body, once; contentType receives the matching Content-Type value.
    std::string Finish(std::string& contentType);

    // name as a quoted-string of a form-data header: '"' and '\' escaped,
    // line breaks percent-encoded so that a name cannot end the head.
    static std::string QuotedName(const std::wstring& name);

private:
    Form form_;
    std::string boundary_;
    std::string out_;
    bool empty_ = true;
};
