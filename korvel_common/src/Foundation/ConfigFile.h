#pragma once

#include <string>
#include <vector>

// The configuration file on disk: read as text, cut into lines, and replaced
// as a whole so that a failed write never leaves a half-written or missing file.
namespace kvconfig {

// The file decoded as UTF-8 in text mode; a UTF-8 byte-order mark at the
// start is dropped. Empty text when the file cannot be read.
std::wstring ReadText(const std::wstring& path);

// Lines up to each LF; the rest after the last LF is a line when not empty.
std::vector<std::wstring> SplitLines(const std::wstring& text);

// Writes the UTF-8 text in text mode (each LF stored as CR LF) to a new file
// beside the target, then renames it over the target. The folder is created
// when missing. False, with the error number, when any step failed; the old
// file is then untouched.
bool ReplaceFile(const std::wstring& path, const std::string& utf8Text, int& error);

} // namespace kvconfig
