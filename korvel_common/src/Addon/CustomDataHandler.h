#pragma once

#include "Foundation/KorvelExport.h"
#include "Network/MHTTPRequestHandler.h"

#include <string>

class AddonBase;
class HTTPRequest;

// Small data files of the web application's modules: "addon_data" keeps
// them in the add-on's folder below the user-data folder; "project_data" is
// left to the host add-on, which derives this handler.
class KORVEL_API CustomDataHandler : public MHTTPRequestHandler
{
public:
    // Throws KVError when the identifier is no valid folder name.
    CustomDataHandler(AddonBase& addon, const std::string& addonIdentifier);
    ~CustomDataHandler() override;

    void HandleRequest(HTTPRequest& request) override;
    // body is null unless the request is a POST.
    virtual void HandleProjectData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                                   const std::string* body);
    virtual void HandleAddonData(HTTPRequest& request, const std::wstring& type, const std::wstring& module,
                                 const std::string* body);

    // The file a module's add-on data lives in.
    std::wstring GetAddonDataPath(const std::wstring& module) const;
    // Not empty, no separator or other reserved character, not "." or "..".
    static bool IsValidModuleName(const std::wstring& name);

protected:
    void RespondWithFileContent(HTTPRequest& request, const std::wstring& path);

private:
    AddonBase& addon_;
    std::wstring identifier_;
};
