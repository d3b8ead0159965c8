#include "glasview/SchemeFactory.h"

SchemeFactory::SchemeFactory(const std::wstring& moduleFolder, const std::string& locale)
    : moduleFolder_(moduleFolder), locale_(locale)
{
}

void SchemeFactory::RegisterFile(int32_t id, const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(lock_);
    files_[id] = path;
}

bool SchemeFactory::GetFile(int32_t id, std::wstring& path) const
{
    std::lock_guard<std::mutex> lock(lock_);
    auto it = files_.find(id);
    if (it == files_.end())
        return false;
    path = it->second;
    return true;
}

void SchemeFactory::ClearFiles()
{
    std::lock_guard<std::mutex> lock(lock_);
    files_.clear();
}

size_t SchemeFactory::FileCount() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return files_.size();
}

void SchemeFactory::SetLocale(const std::string& locale)
{
    std::lock_guard<std::mutex> lock(lock_);
    locale_ = locale;
}

std::string SchemeFactory::GetLocale() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return locale_;
}
