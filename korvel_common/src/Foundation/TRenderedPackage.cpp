/*
 * Renders a package on construction and keeps the UTF-8 text, from which wide text and
 * argument-free packages are made.
 */
#include "Foundation/TRenderedPackage.h"

#include "Utils/CUtils.h"

TRenderedPackage::TRenderedPackage(const TFormatPackage& package) : text_(package.ToString()) {}

std::wstring TRenderedPackage::ToWString() const { return CUtils::StringUTF8ToWstring(text_); }

TFormatPackage TRenderedPackage::Package() const { return TFormatPackage(TMessage(text_)); }
