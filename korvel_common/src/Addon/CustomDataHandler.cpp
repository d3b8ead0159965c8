#include "Addon/CustomDataHandler.h"

#include "Addon/AddonBase.h"
#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Network/HTTPRequest.h"
#include "Network/URI.h"
#include "Streams/OutputStream.h"
#include "Utils/CUtils.h"
#include "Utils/posix/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

CustomDataHandler::CustomDataHandler(AddonBase& addon, const std::string& addonIdentifier)
    : addon_(addon), identifier_(CUtils::StringUTF8ToWstring(addonIdentifier))
{
    if (!IsValidModuleName(identifier_))
        throw KVError("Addon identificator must be nonempty valid directory name");
    addon_.RegisterRequestHandler(*this, L"project_data", 0);
    addon_.RegisterRequestHandler(*this, L"addon_data", 0);
}

CustomDataHandler::~CustomDataHandler()
{
    addon_.UnregisterRequestHandler(this, L"project_data");
    addon_.UnregisterRequestHandler(this, L"addon_data");
}

bool CustomDataHandler::IsValidModuleName(const std::wstring& name)
{
    // "." and ".." would name the folder itself or its parent.
    return CUtils::IsValidFilename(name) && name != L"." && name != L"..";
}

std::wstring CustomDataHandler::GetAddonDataPath(const std::wstring& module) const
{
    return Config::GetUserDataDir() + identifier_ + L"/" + module;
}

void CustomDataHandler::HandleRequest(HTTPRequest& request)
{
    std::wstring type, module;
    request.GetURI().GetParameter(L"type", type);
    request.GetURI().GetParameter(L"module", module);
    if (!IsValidModuleName(module)) {
        request.Respond(400, "Illegal module name");
        return;
    }
    const bool post = request.GetMethod() == "POST";
    const std::string* body = post ? &request.GetBody() : nullptr;
    const std::wstring& path = request.GetURI().GetLocalPart();
    if (path == L"project_data")
        HandleProjectData(request, type, module, body);
    else if (path == L"addon_data")
        HandleAddonData(request, type, module, body);
    else
        request.Respond(400, "Invalid data storage");
}

void CustomDataHandler::HandleProjectData(HTTPRequest& request, const std::wstring&, const std::wstring&,
                                          const std::string*)
{
    request.Respond(400, "Desired project data type is not supported");
}

void CustomDataHandler::HandleAddonData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                                        const std::string* body)
{
    if (type != L"file") {
        request.Respond(400, "Desired addon data type is not supported");
        return;
    }
    if (!IsValidModuleName(module)) {
        request.Respond(400, "Illegal module name");
        return;
    }
    const std::wstring path = GetAddonDataPath(module);
    if (body) {
        if (CUtils::CreateDirectories(path, true) && CUtils::WriteBytesToFile(path, *body, false))
            request.Respond(200, "OK");
        else
            request.Respond(500, "Failed to write desired file data");
        return;
    }
    RespondWithFileContent(request, path);
}

void CustomDataHandler::RespondWithFileContent(HTTPRequest& request, const std::wstring& path)
{
    const std::string sys = kvposix::SysPath(path);
    struct stat info;
    const bool exists = ::stat(sys.c_str(), &info) == 0;
    // Served files are only read: a read-only file is served as well.
    std::unique_ptr<FILE, int (*)(FILE*)> file(
        exists && S_ISREG(info.st_mode) ? std::fopen(sys.c_str(), "rb") : nullptr, &std::fclose);
    if (!file) {
        if (exists)
            request.Respond(500, "Desired file is not accessible");
        else
            request.RespondHttp(std::string(), 200, "application/octet-stream", "");
        return;
    }
    std::unique_ptr<OutputStream> out(request.RespondDelayed(200, ""));
    std::vector<char> buffer(65536);
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
        out->Write(buffer.data(), n);
    out->Close();
}
