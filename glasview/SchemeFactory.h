#pragma once

#include "browser/CefBase.h"
#include "glasview/GlasviewExport.h"

#include <map>
#include <mutex>
#include <string>

// The handler factory of the library's own schemes. Here: the table of files
// registered for the page under their numbers, and the language of the
// offline resources.
class GLASVIEW_API SchemeFactory : public CefBaseRefCounted
{
public:
    SchemeFactory(const std::wstring& moduleFolder, const std::string& locale);

    void RegisterFile(int32_t id, const std::wstring& path);
    // False when no file has the number.
    bool GetFile(int32_t id, std::wstring& path) const;
    void ClearFiles();
    size_t FileCount() const;

    void SetLocale(const std::string& locale);
    std::string GetLocale() const;
    const std::wstring& GetModuleFolder() const { return moduleFolder_; }

private:
    std::wstring moduleFolder_;
    std::string locale_;
    std::map<int32_t, std::wstring> files_;
    mutable std::mutex lock_;
    IMPLEMENT_REFCOUNTING(SchemeFactory);
};
