#pragma once

#include "Foundation/KorvelExport.h"
#include "Network/HTTPHeaders.h"

#include <map>
#include <string>

// One named field of a form body: its own header lines (multipart only),
// its bytes and its text.
struct KORVEL_API MultipartPart
{
    HTTPHeaders headers;
    std::string data;
    std::wstring text;
};

// The named fields of a URL-encoded or multipart/form-data body, ordered by
// name. Names are unique: a new part of an existing name replaces it. Fields
// that must go out in a fixed order are written with FormWriter.
class KORVEL_API MultipartBody
{
public:
    MultipartBody();
    ~MultipartBody();
    MultipartBody(const MultipartBody& other);
    MultipartBody& operator=(const MultipartBody& other);

    void AddPart(const std::wstring& name, const std::wstring& value);
    void AddPart(const std::wstring& name, const std::string& data);
    // A part with header lines of its own; written in multipart form.
    void AddPart(const std::wstring& name, const HTTPHeaders& headers, const std::string& data);

    const std::wstring& GetPart(const std::wstring& name) const;
    const std::string& GetPartData(const std::wstring& name) const;
    // The whole part (headers included), or null when absent.
    const MultipartPart* FindPart(const std::wstring& name) const;
    bool HasPart(const std::wstring& name) const;
    double GetPartAsDouble(const std::wstring& name, double def) const;
    using Parts = std::map<std::wstring, MultipartPart>;
    const Parts& GetParts() const { return parts_; }
    void Clear();

    // application/x-www-form-urlencoded: "+" is read as a space.
    void ParseURLEncoded(const std::string& body);
    // multipart/form-data with the given boundary; part bytes are kept as sent.
    void ParseMultipart(const std::string& body, const std::string& boundary);
    // The wire form; contentType receives the matching Content-Type value.
    // URL-encoded unless a part has header lines of its own.
    std::string Serialize(std::string& contentType) const;
    // Always multipart/form-data.
    std::string SerializeMultipart(std::string& contentType) const;

private:
    std::string Write(std::string& contentType, bool multipart) const;

    Parts parts_;
};
