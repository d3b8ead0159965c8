#pragma once

#include "Foundation/KorvelExport.h"
#include "Utils/DirEntry.h"
#include "Utils/StructRGB.h"

#include <dlfcn.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Static operations of the foundation, declared once here and implemented in
// one file per topic (CUtils_<Topic>.cpp). Failures are reported by the
// result (false, empty text, the caller's default), never by an exception.
class KORVEL_API CUtils
{
public:
    CUtils() = delete;

    // --- Text conversions (CUtils_Conversions.cpp) ---
    // Never throw. Invalid input gives the part converted before the fault.
    // A UTF-16 fault appends one line to "error_string_log.txt" in the log
    // folder (no more lines once it holds 1 MiB; standard error when it cannot be
    // opened); a UTF-8 fault is logged as an error.
    static std::string WstringToStringUTF8(const std::wstring& text);
    static std::wstring StringUTF8ToWstring(const std::string& text);
    // The user's 8-bit character set (the environment's locale; UTF-8 for the
    // plain C locale). Input ends at its first zero; characters the set lacks
    // become "?" (U+FFFD when reading). Empty on failure.
    static std::string WstringToStringUserCP(const std::wstring& text);
    static std::wstring StringUserCPToWstring(const std::string& text);
    // charset: "...ISO8859P2" for ISO 8859-2, "...MSWIN<number>" for a Windows
    // code page, anything else for the user's set. Input ends at its first
    // zero; the input is returned unchanged when the code page is unknown.
    static std::string ConvertToUTF8(const std::string& text, const char* charset);
    // Units of a zero-terminated buffer of 16-bit units (need not be aligned).
    static std::wstring From2BytesBuffer(const void* buffer);
    // Both return a copy: wide text already is 16-bit units and a system path.
    static std::wstring As2BytesBuffer(const std::wstring& text);
    static std::wstring ToSystemPath(const std::wstring& text);

    // --- String utilities (CUtils_Strings.cpp) ---
    // Case mapping and case-insensitive equality fold only ASCII letters.
    static std::string Trim(const std::string& text, const std::string& set);
    static std::wstring Trim(const std::wstring& text, const std::wstring& set);
    static std::string ToLowerCase(const std::string& text);
    static std::wstring ToLowerCase(const std::wstring& text);
    static std::string ToUpperCase(const std::string& text);
    static std::wstring ToUpperCase(const std::wstring& text);
    static std::string Quote(const std::string& text, char quote);
    static std::wstring Quote(const std::wstring& text, char quote);
    static bool StringsEqualsCaseInsensitive(const std::string& a, const std::string& b);
    static bool StringsEqualsCaseInsensitive(const std::wstring& a, const std::wstring& b);
    static bool StringsEqualsCaseInsensitive(const char* a, const char* b);
    static bool IsBlankChar(wchar_t c); // space, TAB, LF
    // * / : < > ? backslash and | become "_".
    static std::wstring RemoveDirectoryNotSupportedChars(const std::wstring& text);
    // Backslash before every backslash and double quote; control characters
    // as \b \t \n \f \r or \u00XX.
    static std::string JsonEscape(const std::string& text);
    static std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);
    // Parts as getline reads them (a separator at the end gives no empty
    // last part); trim uses " \r\n\t". The wide form trims the whole text
    // first.
    static std::vector<std::string> Split(const std::string& text, char separator, bool skipEmpty, bool trim);
    static std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator, bool skipEmpty, bool trim);
    // Non-overlapping, left to right; returns the count (0 for an empty from).
    static int ReplaceAllSubstrings(std::string& text, std::string from, std::string to);
    static int ReplaceAllSubstrings(std::wstring& text, std::wstring from, std::wstring to);
    // Narrow: removes the quote from each end that has it. Wide: only when
    // both ends have it.
    static std::string RemoveQuotes(const std::string& text, char quote);
    static std::wstring RemoveQuotes(const std::wstring& text, char quote);
    // Blanks (space, TAB, LF) from both ends; CR stays.
    static std::wstring RemoveTrailingWhiteSpaces(std::wstring text);
    // Keeps space, 0-9 and units 0x41..0x7A; every other unit becomes
    // "Ux<decimal value>".
    static std::wstring RemoveStringDiacritics(const std::wstring& text);
    // "*" any run, "?" one character but "."; case-sensitive.
    static bool WildcardMatch(const std::wstring& pattern, const std::wstring& text);

    // --- Number and value text (CUtils_Numbers.cpp) ---
    // Always the "C" locale's form, whatever the process locale.
    static std::string FromInt(int value);
    static std::string& FromInt(int value, std::string& out);   // appends
    static std::wstring& FromInt(int value, std::wstring& out); // appends
    static std::string FromUInt(unsigned int value);
    static std::string FromDouble(double value);                      // %g, 6 digits
    static std::string& FromDouble(double value, std::string& out);   // appends, 15 digits
    static std::wstring& FromDouble(double value, std::wstring& out); // appends, 15 digits
    // printf "%.<significant>g" and "%.<decimals>f" of the value, in the "C" form.
    static std::string FromDoubleSignificant(double value, int significant);
    static std::string FromDoubleFixed(double value, int decimals);
    static std::string FromPointer(const void* pointer); // 16 upper-case hex digits
    // The whole text must be one number (strtod form), else def. allowComma
    // reads "1,5" as 1.5 when the text has no ".".
    static double ToDouble(const char* text, bool allowComma, double def);
    static double ToDouble(const wchar_t* text, bool allowComma, double def);
    // strtod in the "C" locale: the leading number of the text (blanks
    // before it skipped); *end (when given) after it, or text when there is
    // none, and then 0.
    static double ReadDouble(const char* text, const char** end = nullptr);
    // strtoll in base (0 detects 0x / 0); trailing characters are ignored;
    // nothing read or out of range gives def.
    static int64_t ToLongLong(const char* text, int base, int64_t def);
    static int64_t ToLongLong(const std::wstring& text, int base, int64_t def);
    static void* ToPointer(const std::string& text); // null when unreadable
    static void* ToPointer(const std::wstring& text);
    // "r,g,b"; see CUtils_Numbers.cpp for the reading of short forms.
    static StructRGB ToRGB(const char* text);
    static bool IsIntegerNumber(const char* text);    // optional sign, then digits only
    static bool IsRealNumber(const char* text);       // starts with a number
    static char HexFromSingleNumber(int value);       // 0..15 to 0-9A-F, else NUL
    static int ValFromSingleHexNumber(int character); // -1 when not a hex digit
    // Microseconds since 1601-01-01 UTC / milliseconds since 1970-01-01 UTC,
    // both from the wall clock.
    static int64_t GetCurrentTimeMicro();
    static int64_t GetTimeOfDayMs();
    static std::string GetCurrentTimeAsString(); // local "%I:%M:%S"
    static void SleepMs(int milliseconds);

    // --- Byte codecs and random text (CUtils_Codecs.cpp) ---
    // Base64 (standard alphabet, "=" padding). Decoding stops without error
    // at the first "=" or character outside the alphabet.
    static std::string Base64Encode(const std::string& data);
    static std::string Base64Encode(const unsigned char* data, unsigned int length);
    static std::string Base64Decode(const std::string& text);
    // Two upper-case hex digits per byte / one byte per pair of digits (an
    // invalid digit counts as all bits set; odd length ends with 0xFF).
    static std::string StringToHex(const std::string& bytes);
    static std::string StringToBytes(const std::string& hex);
    // Fixed byte order access; a null pointer reads 0 and is not written.
    static uint32_t GetBigEndian32(const unsigned char* p);
    static uint16_t GetLittleEndian16(const unsigned char* p);
    static uint32_t GetLittleEndian32(const unsigned char* p);
    static uint64_t GetLittleEndian64(const unsigned char* p);
    static void PutBigEndian32(unsigned char* p, uint32_t v);
    static void PutBigEndian64(unsigned char* p, uint64_t v);
    static void PutLittleEndian16(unsigned char* p, uint16_t v);
    static void PutLittleEndian32(unsigned char* p, uint32_t v);
    static void PutLittleEndian64(unsigned char* p, uint64_t v);
    // The lowest count bytes of value, least significant first, as hex.
    static std::string SerializeValueLittleEndian(uint64_t value, int count);
    // s[0]*31^(n-1) + ... + s[n-1] modulo 2^32; null or empty gives 0.
    static uint32_t JavaHash(const char* text);
    static uint32_t JavaHash(const wchar_t* text);
    static uint32_t JavaHashLowerCase(const wchar_t* text);
    // Random characters from the first alphabetSize (1..62, else 62) of
    // "0-9a-zA-Z", drawn from the system's secure random source; a length
    // below 1 gives one character. These make access tokens and salts.
    static std::string GetRandomASCIIString(int length, int alphabetSize);
    static std::wstring GetRandomASCIIWString(int length, int alphabetSize);
    // Bytes from the same secure source.
    static void GetSecureRandomBytes(unsigned char* bytes, size_t count);
    // 8-4-4-4-12 lower-case hex texts: a random GUID, and the UUID form
    // built from GetRandomASCIIString(36, 16).
    static std::string CreateGUID();
    static std::string GenerateUUID();

    // --- JSON helpers (CUtils_Json.cpp) ---
    // (The lenient member readers and 3D point layouts are JsonUtils, in
    // Utils/JsonUtils.h.)

    // --- Files, folders and paths (CUtils_Files.cpp) ---
    // Paths are written with "/" and read with "/" or "\\" as separator.
    static std::string GetPathSeparator();
    static std::wstring GetPathSeparatorW();
    static std::wstring GetPathSeparatorsW(); // every separator a path may hold
    static bool IsPathSeparator(wchar_t c);
    static bool FileExists(const std::wstring& path);
    static bool IsExistingDirectory(std::wstring path);
    static bool DeleteFileKV(std::wstring path);
    // Creates or truncates; true when the file exists afterwards.
    static bool CreateFileKV(std::wstring path);
    // A replaced target is swapped in whole: the old one stays until the new
    // one is complete.
    static bool CopyFileKV(std::wstring source, std::wstring target, bool failIfExists);
    static bool CopyFileToPath(std::wstring source, std::wstring folder);
    static bool CopyFilesToPath(const std::vector<std::wstring>& files, std::wstring folder, bool overwrite);
    static bool CreateDirectories(std::wstring path, bool lastIsFile);
    // Refuses paths of 3 characters or fewer (warning box, false). Never
    // follows a symbolic link: a link is removed as an entry of its own.
    static bool RemoveDirectoryKV(std::wstring path, bool deleteContents, bool recursive, bool keepFolder);
    static bool RenameFileKV(const std::wstring& source, const std::wstring& target, bool overwrite);
    // Throws std::runtime_error("Failed to get current dir") when unreadable.
    static std::wstring GetCurrentDirPath();
    // Absolute form, "." and ".." resolved by the text (links are not
    // followed); false and path unchanged on failure.
    static bool RealPath(std::wstring& path);
    static std::string GetCorrectPlatformPath(std::string path);
    static std::wstring GetCorrectPlatformPath(std::wstring path);
    static std::wstring GetBasePath(const std::wstring& path);
    static std::wstring GetFileNameFromPath(const std::wstring& path);
    static std::wstring GetFileExtensionWithDot(const std::wstring& path);
    static std::string RemoveFileExtension(const std::string& path);
    static std::wstring RemoveFileExtension(const std::wstring& path);
    static void SetExtenstion(std::wstring& path, const std::wstring& extension);
    static bool IsValidFilename(const std::wstring& name);
    // The product folders, all below the product root (KORVEL_ROOT).
    static std::wstring GetSystemProgramDataPath();
    static std::wstring GetProgramDataKorvelPath();
    static std::wstring GetKvSystemDirPath();
    static std::wstring GetTempPathKV(); // created on every call; ends with "/"
    // A new empty file in the temp folder named after name's file part (or a
    // random prefix and that name when taken); created exclusively. Empty
    // text on failure.
    static std::wstring CreateTempFileKV(std::wstring name);

    // --- Directory listings (CUtils_Directories.cpp) ---
    // Listings append to the caller's list; names beginning with "." are left
    // out (GetEntriesInDirectory keeps such files). A folder text shorter
    // than 4 characters is refused with a warning box and adds nothing.
    static int FileInfo(std::wstring path, DirEntry& entry);
    static void GetEntriesInDirectory(std::vector<DirEntry>& list, const std::wstring& folder);
    static void GetSubdirectoriesInDirectory(std::vector<std::wstring>& list, const std::wstring& folder);
    // Sorts the whole list afterwards, old entries included.
    static void GetFilesInDirectory(std::vector<std::wstring>& list, const std::wstring& folder);
    static void GetFilesInDirContainingString(const std::wstring& folder, const std::wstring& text,
                                              std::vector<std::wstring>& list);
    static bool CopyDirectoryNonRecursive(std::wstring source, std::wstring target, bool overwrite);
    static void SortFileNamesByExtensions(std::vector<std::wstring>& list);
    // Empties the temp folder, keeping it and its "." entries.
    static void ClearTempDir();

    // --- Whole-file reading and writing (CUtils_FileContents.cpp) ---
    // UTF-8 read in text mode (CR LF becomes LF, 0x1A ends the file); stops
    // at the first invalid sequence. Empty when the file cannot be opened.
    static std::wstring LoadFileToWString(const std::wstring& path);
    // UTF-8 first, UTF-16 when that gives nothing (usedUTF16 then true).
    static std::wstring LoadFileToWString(const std::wstring& path, std::locale& locale, bool& usedUTF16);
    static std::wstringstream LoadFileToWStream(const std::wstring& path);
    // Byte-order mark FF FE little-endian, FE FF or none big-endian.
    static std::wstring LoadUTF16FileToWString(std::wstring path);
    // Splits text in memory by writing NULs into it; the byte at end is read.
    static bool SafeGetlineFast(char*& cursor, char*& end, char*& line, uint64_t& length);
    // One line ended by LF, CR or CR LF; sets eof when nothing was left.
    static std::istream& SafeGetlineSlow(std::istream& in, std::string& line);
    // UTF-8, or UTF-16 big-endian after FE FF. True when every byte was written.
    static bool WriteStringToFile(const std::wstring& path, const std::wstring& text, std::locale& locale, bool utf16);
    // True when every byte was written and the file closed cleanly.
    static bool WriteBytesToFile(const std::wstring& path, const std::string& bytes, bool append);
    // Text-mode append (LF written as CR LF), the file created when missing.
    static bool AppendStringToFile(const std::string& path, const std::string& text);
    static bool AppendStringToFile(const std::wstring& path, const std::string& text);
    // A match within one line of the UTF-8 reading, else anywhere in the
    // UTF-16 reading.
    static bool FileContainsString(std::wstring path, const std::wstring& text);

    // --- Command line and module identity (CUtils_Module.cpp) ---
    // The module this library belongs to, unless a client set its own path.
    static std::wstring GetModuleFilePath();
    static void SetModuleFilePath(const std::wstring& path);
    static std::wstring GetModuleDirPath();
    // The host program the module runs for, from words in its folder path.
    static std::wstring GetModuleId(bool withSuffix);
    static std::wstring GetKVPlatform();
    static std::string GetComputerDnsName();
    static std::wstring GetOsUserId(); // safe as a folder name; "dummy_user" when unknown
    static std::vector<std::string> ParseCommandLine(const std::string& text);
    static bool GetParameterValue(const std::vector<std::string>& args, const std::string& name,
                                  const std::string*& value);
    // Leave out unchanged when the name (or, but for bool, its value) is missing.
    // The int form throws std::invalid_argument / std::out_of_range.
    static void ParseParameter(const std::vector<std::string>& args, const std::string& name, int& out);
    static void ParseParameter(const std::vector<std::string>& args, const std::string& name, std::string& out);
    static void ParseParameter(const std::vector<std::string>& args, const std::string& name, bool& out);

    // --- Windows and dialogs (CUtils_Windows.cpp) ---
    // Windows are the session's window handles (platform/os/Windows.h).
    static void BringApplicationToForeground(void* window);
    static void BringProcessToForeground(uint64_t processId);
    // A descendant of one of this process's top-level windows whose caption
    // contains text; the top-level windows themselves are not tested.
    static void* GetAnyWindowByCaption(const wchar_t* text);
    static void HideApplication(void* window, bool hide);
    static bool IsApplicationHidden(void* window); // true when the window is visible
    static void SwitchToWindow(void* window, bool altTab);
    static void CloseWindow(void* window);
    // Style bit 8: warning icon, bit 2: information icon; one OK button.
    static void ShowMessageBox(void* owner, std::wstring caption, std::wstring text, int style);
    // 1 for Yes, 2 otherwise; the label texts are not shown.
    static int ShowYesNoAskMessageBox(void* owner, std::wstring caption, std::wstring text, std::wstring yesLabel,
                                      std::wstring noLabel);
    static std::wstring ShowSaveFileDialog(const std::wstring& fileName);
    // folder gets the pick with a trailing "/"; the next picker starts there.
    static bool ShowDirectoryPicker(void* owner, const std::wstring& title, std::wstring& folder);

    // --- Processes (CUtils_Processes.cpp) ---
    // A started program is an opaque record owned by the caller until
    // CloseProcess. Programs start with posix_spawn and an argument vector,
    // never through a shell: the text form splits program + " " + arguments
    // into words the way a Windows command line is split (blanks separate,
    // double quotes group, backslashes escape only before a quote), and its
    // first word names the program (searched on PATH when it has no "/").
    // Returns 0 or the system error number (2: no such program); the record
    // is left unchanged on failure. Command lines over 2047 characters are
    // refused (E2BIG).
    static int CreateProcessKV(const std::wstring& program, const std::wstring& arguments, void*& process, bool hidden);
    static int CreateProcessKV(const std::wstring& program, const std::vector<std::wstring>& arguments, void*& process,
                               bool hidden);
    // The exit code; 123 when stopped at the time-out (0: 300000 ms; a
    // negative time-out stops the program at once); the start's error code.
    static int ExecProcessKV(const std::wstring& program, const std::wstring& arguments, int timeoutMs);
    static bool IsProcessRunning(void* process);
    // By executable file name (the real name, not the kernel's 15-character
    // one): exact, or a case-insensitive (ASCII) part of it.
    static bool IsProcessRunning(std::wstring name, bool exact, uint64_t& processId);
    // Stops a program still running (SIGKILL), then frees the record.
    static void CloseProcess(void* process);
    // The exit code of an ended program (our own record); -1 while it runs,
    // 128 + the signal number for one ended by a signal.
    static int GetProcessExitCode(void* process);
    static std::wstring GetProcessFilePath();
    static bool GetProcessWindowHandle(uint32_t processId, void*& window);
    // Uninstall entries of the system's register, by exact display name.
    static bool FindInstalledProgram(const std::wstring& displayName, std::wstring* installFolder);
    // Opens a document or folder with its default program. Never runs an
    // executable, a script or a desktop entry.
    static bool OpenFile(const std::wstring& path, bool wait);
    // Only http, https and mailto addresses.
    static bool OpenWebPage(const std::wstring& address);
    static int GetCurrentProcessID();
    static int64_t GetCurrentThreadId();

    // --- Crash handling and library hooks (CUtils_Crash.cpp) ---
    // Compiled into every module that includes this header, each answering
    // for itself: the base address of the module holding this function.
    __attribute__((visibility("hidden"))) static void GetKVModuleHandle(void** handle)
    {
        Dl_info info;
        *handle = dladdr(reinterpret_cast<void*>(&CUtils::GetKVModuleHandle), &info) ? info.dli_fbase : nullptr;
    }
    __attribute__((visibility("hidden"))) static bool SupportCrashHandling()
    {
        return GetModuleId(false).find(L"ZWCAD") == std::wstring::npos;
    }
    // Asks the crash reporter for a screen video while the debug monitor
    // runs; returns 0.
    static int CrashHandlerAddVideo();
    // The crash filter: for a fault in the product's code, tells the user to
    // save and restart and appends a record to the exception log. Returns 0:
    // the fault goes on to the handling outside. Async-signal-safe.
    static int UnhandledExceptionHandler(unsigned int code, void* pointers);
    // Looks for the crash reporter's files beside the module; changes nothing.
    static void UninstallCRExceptionFiler();

    // --- Data protection and browser values (Streams/CUtils_Crypto.cpp) ---
    // Protect for the current user or for the machine; the Decrypt forms
    // take either. A non-empty entropy must be given again to unprotect.
    // False on failure, out unchanged.
    static bool OSEncryptString(const std::string& data, std::string& out, std::string entropy);
    static bool OSDecryptString(const std::string& data, std::string& out, std::string entropy);
    static bool OSMachineEncrypt(const std::string& data, std::string& out, std::string entropy);
    static bool OSMachineDecrypt(const std::string& data, std::string& out, std::string entropy);
    // A browser value: 3-byte prefix, 12-byte nonce, ciphertext, 16-byte
    // tag. False (out unchanged) when short, keyed wrong or tampered with.
    static bool DecryptAESGCM(const std::string& value, std::string& out, std::string key);
    // Keyed, length-keeping scrambling that is its own inverse; an empty key
    // changes nothing.
    static std::string EncryptSimple(const std::string& data, const std::string& key);
    static std::string DecryptSimple(const std::string& data, const std::string& key);

    // --- Image sizes and unzipping (CUtils_ImageSizes.cpp, CUtils_Unzip.cpp) ---
    // The size readers set width and height to 0 first. 0 with the size;
    // -1 when the file does not exist (or, for PNG, cannot be opened).
    // GetImageSizeFromFile: -3 when the path holds neither ".png" nor
    // ".jpg"/".jpeg" (case-sensitive). GetJPGSize: -2 when the image is not
    // valid; an error of the PDF library is printed and then thrown as
    // std::runtime_error("PDF library error occurred").
    static int GetImageSizeFromFile(std::wstring path, int& width, int& height);
    static int GetPNGSize(std::wstring path, int& width, int& height);
    static int GetJPGSize(std::wstring path, int& width, int& height);
    // Unpacks every file member into folder (cleared first with clear).
    // Members whose names would land outside the folder ("..", absolute
    // paths, drive letters; "/" and "\" both separators) are skipped. True
    // when the archive opened and every member was visited.
    static bool UnzipFile(std::wstring archive, std::wstring folder, bool clear);

    // --- PNG images, image sizes and unzipping (CUtils_Images.cpp) ---
};
