// Plug-in updates: the check against the web service and the downloads.
#include "Addon/AddonIdentification.h"
#include "Addon/PluginManager.h"
#include "Addon/PluginManagerLog.h"
#include "Crypto/PCUIDGenerator.h"
#include "Foundation/KVException.h"
#include "Network/HTTPConnector.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"

#include <json/json.h>

#include <fstream>
#include <iterator>
#include <memory>

using kvplugin::LogError;
using kvplugin::LogInfo;

namespace {

std::string Narrow(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

// Plain http only to this machine; anything else needs https.
bool IsAllowedDownload(const URI& address)
{
    const std::wstring protocol = address.GetProtocol();
    if (protocol == L"https")
        return true;
    if (protocol != L"http")
        return false;
    const std::wstring host = address.GetServer();
    return host == L"localhost" || host == L"::1" || host == L"[::1]" || host.rfind(L"127.", 0) == 0;
}

bool MemberTrue(const Json::Value& object, const char* name)
{
    const Json::Value& value = object[name];
    return value.isBool() && value.asBool();
}

} // namespace

void PluginManager::DoCheckForPluginUpdates()
{
    static const char* const kFunction = "PluginManager::DoCheckForPluginUpdates";
    MTUtils::LockedSection lock(mutex_);
    // Asked also with nothing registered ("{}"): an answered check is what
    // lets a plug-in found nowhere run on the web service.
    Json::Value body(Json::objectValue);
    for (const auto& entry : registry_) {
        Json::Value status;
        entry.second->ToJson(status);
        body[Narrow(entry.first)] = status;
    }
    URI address(identification_.GetPluginServerUrl() + "check-list");
    address.SetParameter(L"platform", CUtils::GetKVPlatform());
    address.SetParameter(L"configuration", CUtils::StringUTF8ToWstring(identification_.GetBrandGuid()));
    address.SetParameter(L"build_type", identification_.GetBuildType());
    address.SetParameter(L"architecture", L"x64");
    address.SetParameter(L"addon", identification_.GetAddonName());
    address.SetParameter(L"software", identification_.GetSoftware());
    address.SetParameter(L"tested_only", downloadUntested_ ? L"0" : L"1");
    HTTPConnector connector(address, nullptr);
    connector.SetRequestMethod("POST");
    connector.AddStringData(JsonUtils::Compact(body));
    connector.AddHeader("Content-Type", "application/json");
    const int status = connector.GetResponseCode();
    if (status != 200) {
        LogError(__LINE__, kFunction, TFormatPackage("Failed to check plugin updates, server error: {0}", status));
        return;
    }
    const std::string received = connector.GetReceivedBody();
    Json::Value answer;
    if (!JsonUtils::ParseWhole(received, answer)) {
        LogError(__LINE__, kFunction,
                 TFormatPackage("Failed to check plugin updates, unexpected non Json response: {0}", received));
        return;
    }
    if (answer.isObject() && answer.isMember("error")) {
        const std::string text =
            answer["error"].isString() ? answer["error"].asString() : JsonUtils::Compact(answer["error"]);
        LogError(__LINE__, kFunction, TFormatPackage("Failed to check plugin updates, json error: {0}", text));
        return;
    }
    if (answer.isObject() && answer.isMember("code") &&
        !(answer["code"].isIntegral() && answer["code"].asLargestInt() == 200)) {
        LogError(__LINE__, kFunction,
                 TFormatPackage("Failed to check plugin updates, json code: {0}\n{1}",
                                JsonUtils::Compact(answer["code"]), received));
        return;
    }
    if (!answer.isObject()) {
        LogError(__LINE__, kFunction,
                 TFormatPackage("Failed to check plugin updates, received json is not object: {0}", received));
        return;
    }
    for (const std::string& member : answer.getMemberNames()) {
        const Json::Value& value = answer[member];
        if (!value.isObject())
            continue;
        auto it = registry_.find(CUtils::StringUTF8ToWstring(member));
        if (it == registry_.end())
            continue;
        std::shared_ptr<PluginModule> module = it->second;
        if (MemberTrue(value, "update_available")) {
            MTUtils::LockedSection own(module->mutex);
            module->DownloadPlugin(identification_, downloadUntested_, MemberTrue(value, "is_revert"));
        } else {
            module->upToDate = true;
        }
    }
    updatesChecked_ = true;
}

std::wstring PluginManager::PluginModule::BuildDownloadUrl(AddonIdentification& identification, bool downloadUntested)
{
    std::wstring url = CUtils::StringUTF8ToWstring(identification.GetPluginServerUrl());
    url += L"get?plugin=" + name;
    url += L"&platform=" + CUtils::GetKVPlatform();
    url += L"&build_type=" + identification.GetBuildType();
    url += L"&architecture=x64";
    url += L"&configuration=" + CUtils::StringUTF8ToWstring(identification.GetBrandGuid());
    url += L"&addon=" + identification.GetAddonName();
    url += L"&tested_only=";
    url += downloadUntested ? L"0" : L"1";
    return url;
}

bool PluginManager::PluginModule::DownloadPlugin(AddonIdentification& identification, bool downloadUntested,
                                                 bool revert)
{
    static const char* const kFunction = "PluginManager::PluginModule::DownloadPlugin";
    if (downloadFailed) {
        LogInfo(__LINE__, kFunction, TFormatPackage("Download failed previously, not attempting again"));
        return false;
    }
    if (!IsValidPluginName(name))
        return false;
    const std::wstring withoutSecret = BuildDownloadUrl(identification, downloadUntested);
    const URI target(withoutSecret);
    if (!IsAllowedDownload(target)) {
        LogError(
            __LINE__, kFunction,
            TFormatPackage("Refused plugin download over plain http from {0}: {1}", target.GetServer(), withoutSecret));
        return false;
    }
    const std::wstring url =
        withoutSecret + L"&secret=" +
        CUtils::StringUTF8ToWstring(PCUIDGenerator::GetSecretForPlugin(file.empty() ? name : file));
    const std::wstring temp = CUtils::GetTempPathKV();
    try {
        const std::wstring downloaded = HTTPConnector::DownloadUrl(url, temp, nullptr);
        const std::wstring extraction = temp + L"plg_" + CUtils::GetRandomASCIIWString(4, 62);
        if (CUtils::IsExistingDirectory(extraction) && !CUtils::RemoveDirectoryKV(extraction, true, true, false)) {
            LogError(__LINE__, kFunction, TFormatPackage("Failed to remove destination directory{0}", extraction));
            return false;
        }
        downloadFailed = true;
        PluginModule checked;
        const std::wstring library = extraction + L"/" + LibraryFileName(name);
        bool ok = CUtils::UnzipFile(downloaded, extraction, true) && CUtils::FileExists(library) &&
                  CheckPlugin(library, checked);
        if (!ok) {
            std::ifstream in(Narrow(downloaded), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Json::Value refusal;
            if (JsonUtils::ParseWhole(content, refusal))
                LogError(__LINE__, kFunction,
                         TFormatPackage("Failed to download plugin update: {0}", JsonUtils::Compact(refusal)));
            else
                LogError(__LINE__, kFunction,
                         TFormatPackage("Unable to verify downloaded plugin update: {0}", downloaded));
            CUtils::RemoveDirectoryKV(extraction, true, true, false);
            return false;
        }
        CUtils::DeleteFileKV(downloaded);
        if (!revert && productVersion > checked.productVersion) {
            LogError(__LINE__, kFunction,
                     TFormatPackage(
                         "Downloaded plugin update is older than present one. {0}.{1}.{2} < {3}.{4}.{5} {6} - {7}",
                         checked.productVersion.major, checked.productVersion.minor, checked.productVersion.build,
                         productVersion.major, productVersion.minor, productVersion.build, name, file));
            CUtils::RemoveDirectoryKV(extraction, true, true, false);
            upToDate = true;
            return false;
        }
        std::vector<std::wstring> files;
        CUtils::GetFilesInDirectory(files, extraction);
        std::wstring destination;
        if (file.empty() || file == name) {
            destination = GetSharedPluginDir() + CUtils::GetPathSeparatorW();
            CUtils::CreateDirectories(destination, false);
        } else {
            destination = CUtils::GetBasePath(file);
            if (destination.empty() || !CUtils::IsPathSeparator(destination.back()))
                destination += CUtils::GetPathSeparatorW();
        }
        for (const std::wstring& extracted : files) {
            const size_t slash = extracted.find_last_of(L"\\/");
            const std::wstring target = destination + extracted.substr(slash + 1);
            if (kvplugin::MoveReplacing(extracted, target))
                continue;
            KVKillAnyRunvane(LibraryFileName(name));
            if (kvplugin::MoveReplacing(extracted, target))
                continue;
            LogError(
                __LINE__, kFunction,
                TFormatPackage("Failed to complete plugin update. Destination file \"{0}\" is still locked.", target));
            CUtils::RenameFileKV(extracted, target + L".update", true);
            return false;
        }
        CUtils::RemoveDirectoryKV(extraction, true, true, false);
        upToDate = true;
        productVersion = checked.productVersion;
        fileVersion = checked.fileVersion;
        file = destination + LibraryFileName(name);
        downloadFailed = false;
        return true;
    } catch (const KVIOException& error) {
        error.Log(Narrow(name) + " plugin download failed", true);
        return false;
    }
}
