#include "AddonCustomDataHandler.h"

#include "Addon/AddonBase.h"
#include "Companion.h"
#include "Network/HTTPRequest.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"
#include "host/api/HostApi.h"
#include "host/api/ModulePreferences.h"

#include <filesystem>

namespace vanteo {

int32_t ReadAddonPreferences(KorvelUserData& data)
{
    CommandParameterList list(false);
    int32_t version = 1;
    size_t size = 0;
    int32_t err = kvhost::GetPreferencesData(version, size, nullptr);
    // One byte more than the host's size: the text read back ends with a zero.
    list.Reserve(err, size + 1);
    err = list.Error();
    if (err == 0) {
        size = list.BufferSize() - 1;
        err = kvhost::GetPreferencesData(version, size, list.Buffer());
    }
    if (err != 0) {
        data.MakeDefault();
        return err;
    }
    return data.ReadFromMemory(list.Buffer());
}

AddonCustomDataHandler::AddonCustomDataHandler(AddonBase& addon, const std::string& identifier)
    : CustomDataHandler(addon, identifier), addon_(addon)
{}

void AddonCustomDataHandler::HandleRequest(HTTPRequest& request)
{
    // The host and the companion are reached from the main thread only.
    if (!addon_.IsCurrentThreadMain() && addon_.HandleRequestInMainThread(*this, request, false))
        return;
    CustomDataHandler::HandleRequest(request);
}

void AddonCustomDataHandler::HandleProjectData(HTTPRequest& request, const std::wstring& type,
                                               const std::wstring& module, const std::string* body)
{
    const std::string moduleName = CUtils::WstringToStringUTF8(module);
    if (type == L"file") {
        kvhost::ProjectInfo info;
        const int32_t err = kvhost::GetProjectInfo(info);
        if (err == kvhost::APIERR_NOPLAN) {
            request.Respond(500, "No project opened");
            return;
        }
        if (err != 0 || info.untitled || info.location.empty()) {
            request.Respond(500, "Project not opened: " + std::to_string(err));
            return;
        }
        const std::string project = kvhost::ToUtf8(info.location);
        // The extension's dot is looked for in the file's own name only.
        const size_t slash = project.find_last_of('/');
        const size_t dot = project.find_last_of('.');
        const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                     ? project.substr(0, dot + 1)
                                     : project + ".";
        const std::string path = stem + moduleName;
        std::error_code ec;
        if (std::filesystem::equivalent(path, project, ec)) {
            request.Respond(500, "Desired file is not accessible");
            return;
        }
        if (!body) {
            RespondWithFileContent(request, CUtils::StringUTF8ToWstring(path));
            return;
        }
        if (CUtils::WriteBytesToFile(CUtils::StringUTF8ToWstring(path), *body, false))
            request.Respond(200, "");
        else
            request.Respond(500, "Failed to write file");
        return;
    }
    if (type == L"user_data") {
        const std::u16string name = kvhost::ToHostString(moduleName);
        if (body) {
            const int32_t err = WriteModuleData(*body, name);
            if (err != 0)
                request.Respond(500, "Failed to store project user data: " + std::to_string(err));
            else
                request.Respond(200, "");
            return;
        }
        std::string text;
        const int32_t err = ReadModuleData(text, name);
        if (err != 0 && err != kvhost::APIERR_NOMODULEDATA) {
            request.Respond(500, "Failed to read project user data: " + std::to_string(err));
            return;
        }
        request.RespondHttp(err == 0 ? text : std::string(), 200, "text/html; charset=utf-8", "");
        return;
    }
    CustomDataHandler::HandleProjectData(request, type, module, body);
}

void AddonCustomDataHandler::HandleAddonData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                                             const std::string* body)
{
    if (type == L"user_data") {
        KorvelUserData data;
        const int32_t err = ReadAddonPreferences(data);
        if (err != 0) {
            request.Respond(500, "Failed to get addon preferences: " + std::to_string(err));
            return;
        }
        if (request.GetMethod() == "GET") {
            std::string xml;
            data.Serialize(xml);
            request.RespondHttp(xml, 200, "text/xml; charset=utf-8", "");
            return;
        }
    }
    CustomDataHandler::HandleAddonData(request, type, module, body);
}

} // namespace vanteo
