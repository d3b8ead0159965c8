/*
 * Answers the identity queries of its base class from three public UTF-16 strings, converted anew
 * at each call, and from two fixed names.
 */
#include "AddonWrapper.h"

#include "host/api/HostTypes.h"

namespace {

// Copies unit by unit, so a surrogate pair stays two elements.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

} // namespace

std::wstring AddonWrapper::GetAddonName() { return Wide(addonName); }

std::string AddonWrapper::GetPluginServerUrl() { return kvhost::ToUtf8(serverUrl); }

std::string AddonWrapper::GetBrandGuid() { return kvhost::ToUtf8(brand); }

std::wstring AddonWrapper::GetSoftware() { return L"archicad"; }

std::wstring AddonWrapper::GetBuildType() { return L"release"; }
