#pragma once

// Small text rules that several page commands share.
#include <string>

namespace glasview {

// The last two labels of a host with at least two dots, else empty.
std::string ParentDomain(const std::string& host);

// A file name from the page that stays in its folder: no separator, not "." or "..".
bool IsPlainFileName(const std::u16string& name);
bool IsPlainFileName(const std::wstring& name);

// Binary data handed over as text, one byte a UTF-16 unit (the low byte).
std::string LowBytes(const std::u16string& text);
std::string LowBytes(const std::wstring& text);

} // namespace glasview
