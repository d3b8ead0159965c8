#pragma once

#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <map>
#include <string>

class MultipartBody;

// A web address split into protocol, server, port, local part (the path
// without its outer "/"), query parameters and fragment, each decoded once
// when parsed. Written back as UTF-8 text with the escapes a request line needs.
class KORVEL_API URI
{
public:
    using Parameters = std::map<std::wstring, std::wstring>;

    URI();
    URI(const std::string& text);
    URI(const char* text);
    URI(const std::wstring& text);
    URI(const URI& other);
    URI(URI&& other) noexcept;
    URI& operator=(const URI& other);
    URI& operator=(URI&& other) noexcept;
    ~URI();

    const std::wstring& GetProtocol() const { return protocol_; }
    const std::wstring& GetServer() const { return server_; }
    int GetPort() const { return port_; }
    const std::wstring& GetLocalPart() const { return localPart_; }
    const std::wstring& GetFragment() const { return fragment_; }
    const Parameters& GetParameters() const { return parameters_; }

    // True when the name is present (also with an empty value).
    bool GetParameter(const std::wstring& name, std::wstring& value) const;
    // Store the value read as a number when present; true only when it is not 0.
    bool GetParameter(const std::wstring& name, int& value) const;
    bool GetParameter(const std::wstring& name, int64_t& value) const;
    bool GetParameter(const std::wstring& name, double& value) const;
    // Replaces the body's parts by one text part per parameter.
    void GetParameters(MultipartBody& body) const;

    // Port, protocol, server and local part equal (exact comparison).
    bool HostEquals(const URI& other) const;
    // True when the address has a server part.
    bool HasServer() const { return !server_.empty(); }

    void SetHostPort(int port) { port_ = port; }
    void SetLocalPart(const std::wstring& localPart) { localPart_ = localPart; }
    void SetParameter(const std::wstring& name, const std::wstring& value);
    void SetParameters(const Parameters& parameters, bool replace);

    // "server[:port]" (port only when above 0); empty without a server.
    std::string SerializeServerPart() const;
    // "/" + the escaped local part, then "?" + the query and "#" + the fragment.
    std::string SerializeAddressPart() const;
    std::string ToString() const;

    // Percent encoding of every byte but letters, digits and "-._~" (spaces
    // too unless keepSpaces); spaces are never written as "+".
    static std::string UrlEncode(const std::string& text, bool keepSpaces);
    static std::string UrlEncode(const std::wstring& text);
    // Escapes decoded to bytes; "+" stays "+".
    static std::string UrlDecode8(const std::string& text);
    static std::wstring UrlDecode(const std::string& text);
    static std::wstring UrlDecode(const std::wstring& text);
    // The path form: like UrlEncode but "/" stays, so segments survive.
    static std::string UrlEncodePath(const std::wstring& path);

private:
    void ParseNarrow(const std::string& text);
    void ParseWide(std::wstring text, bool skipServer);

    std::wstring protocol_;
    std::wstring server_;
    int port_ = -1;
    std::wstring localPart_;
    std::wstring fragment_;
    Parameters parameters_;
};
