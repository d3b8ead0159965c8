#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/MTUtils.h"
#include "Network/MHTTPRequestHandler.h"

#include <atomic>
#include <cstdint>
#include <string>

class AddonBase;
class HTTPConnector;
class HTTPHeaders;
class HTTPRequest;
class MKVPhasedProgressListener;

// The routes that hand files to the add-on: "download" (a URL the add-on
// fetches), "process" (the file in the body) and "process-file" (a local
// path). A file is either saved where the user chooses or unpacked into a
// fresh working folder and processed into the project. One file operation
// runs at a time.
class KORVEL_API FileHandler : public MHTTPRequestHandler
{
public:
    struct ProcessResult
    {
        int32_t mode = 0; // 0 process into the project, 1 only save
        std::wstring fileName;
    };

    explicit FileHandler(AddonBase& addon);
    ~FileHandler() override;

    void HandleRequest(HTTPRequest& request) override;

    // "X-Korvel-Operation": "save" or "process", any letter case; empty
    // leaves the mode. Anything else throws KVException.
    static void ReadOperationHeader(const HTTPHeaders& headers, ProcessResult& result);

    bool IsBusy() const { return busy_; }

protected:
    class WorkFolder;

    void HandleDownload(HTTPRequest& request);
    void HandleProcess(HTTPRequest& request);
    void HandleProcessFile(HTTPRequest& request);
    // Downloads first when a connection is given; then saves or processes
    // the file and answers the request.
    // Whatever is fetched or unpacked goes into the work folder.
    void ProcessDownloadedFile(HTTPRequest& request, std::wstring& path, ProcessResult& result,
                               HTTPConnector* connection, bool ownFile, const WorkFolder& work);
    // True when the result is accepted. A package is unpacked into the work
    // folder (which ends with a separator).
    virtual bool DoProcessFile(const std::wstring& path, MKVPhasedProgressListener* progress, std::wstring& report,
                               ProcessResult& result, bool ownFile, const std::wstring& work);

private:
    bool RefuseWhenBusy(HTTPRequest& request);

    AddonBase& addon_;
    std::atomic<bool> busy_{false};
    MTUtils::Mutex mutex_;
};
