#pragma once

#include "browser/CefBase.h"

#include <cstdint>
#include <string>
#include <vector>

class CefBrowser;

// A file the browser saves instead of showing: an answer with an
// "attachment" Content-Disposition.
class CefDownloadItem : public CefBaseRefCounted
{
public:
    virtual bool IsValid() = 0;
    virtual bool IsInProgress() = 0;
    virtual bool IsComplete() = 0;
    virtual bool IsCanceled() = 0;
    // The body broke off (connection lost, file not writable).
    virtual bool IsInterrupted() = 0;
    virtual int64_t GetTotalBytes() = 0;
    virtual int64_t GetReceivedBytes() = 0;
    virtual int GetPercentComplete() = 0;
    virtual CefString GetFullPath() = 0;
    virtual uint32_t GetId() = 0;
    virtual CefString GetURL() = 0;
    virtual CefString GetSuggestedFileName() = 0;
    virtual CefString GetMimeType() = 0;
};

class CefBeforeDownloadCallback : public CefBaseRefCounted
{
public:
    // An empty path keeps the suggested name in the engine's own folder.
    virtual void Continue(const CefString& downloadPath, bool showDialog) = 0;
};

class CefDownloadItemCallback : public CefBaseRefCounted
{
public:
    virtual void Cancel() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

// UI thread. A download that OnBeforeDownload does not continue is dropped.
class CefDownloadHandler : public CefBaseRefCounted
{
public:
    virtual void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> item,
                                  const CefString& suggestedName, CefRefPtr<CefBeforeDownloadCallback> callback) = 0;
    virtual void OnDownloadUpdated(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>,
                                   CefRefPtr<CefDownloadItemCallback>)
    {}
};

// Dialog modes; flag bits may be added above the mode.
enum cef_file_dialog_mode_t
{
    FILE_DIALOG_OPEN = 0,
    FILE_DIALOG_OPEN_MULTIPLE = 1,
    FILE_DIALOG_OPEN_FOLDER = 2,
    FILE_DIALOG_SAVE = 3
};

class CefFileDialogCallback : public CefBaseRefCounted
{
public:
    virtual void Continue(int selectedAcceptFilter, const std::vector<CefString>& filePaths) = 0;
    virtual void Cancel() = 0;
};

class CefDialogHandler : public CefBaseRefCounted
{
public:
    // True: the client shows the dialog and answers through the callback.
    virtual bool OnFileDialog(CefRefPtr<CefBrowser>, int /*mode*/, const CefString& /*title*/,
                              const CefString& /*defaultFilePath*/, const std::vector<CefString>& /*acceptFilters*/,
                              int /*selectedAcceptFilter*/, CefRefPtr<CefFileDialogCallback>)
    {
        return false;
    }
};
