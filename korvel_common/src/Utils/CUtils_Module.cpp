// Where the module lives, for which host it runs, who runs it, and the
// command line split into arguments.
#include "Utils/CUtils.h"

#include "os/Session.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace {

// Guards g_modulePath, which one thread may set while others read it.
std::mutex g_moduleMutex;
std::wstring g_modulePath; // set by a client module for itself

// Any function of this library: its address names the library's file.
void ModuleAnchor() {}

// readlink writes no closing null, so the text is built from the returned length. Empty on
// failure.
std::wstring ProgramFile()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    return n > 0 ? CUtils::StringUTF8ToWstring(std::string(path, static_cast<size_t>(n))) : std::wstring();
}

// The word is sought in a lower-cased folder, so it must be lower case itself; the id is returned
// as written.
struct HostWord
{
    const wchar_t* word;
    const wchar_t* id;
};

// The first entry that matches wins, whatever its place in the path: L"/revit/allplan" gives
// Allplan because that entry comes earlier.
const HostWord kHostWords[] = {
    {L"archicad", L"ArchiCAD"}, {L"allplan", L"Allplan"},    {L"sketchup", L"SketchUp"},
    {L"acad", L"AutoCAD"},      {L"zwcad", L"ZWCAD"},        {L"gstarcad", L"gscad"},
    {L"bric", L"bricscad"},     {L"tools.bundle", L"Revit"}, {L"revit", L"Revit"},
};

} // namespace

// A path set by SetModuleFilePath comes first, then the file the loader names for this library,
// and last the running program.
std::wstring CUtils::GetModuleFilePath()
{
    {
        // The inner block releases the lock before the slower lookup, which needs no shared state.
        std::lock_guard<std::mutex> lock(g_moduleMutex);
        if (!g_modulePath.empty())
            return g_modulePath;
    }
    Dl_info info{};
    // dladdr returns 0 on failure, unlike most calls, and a found entry can still lack a usable
    // file name.
    if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) == 0 || !info.dli_fname || !*info.dli_fname) {
        std::fprintf(stderr, "GetModuleHandle returned %d\n", errno);
        return ProgramFile();
    }
    std::wstring path = StringUTF8ToWstring(info.dli_fname);
    RealPath(path); // a library loaded by a relative name
    return path;
}

// An empty path takes the setting back, since GetModuleFilePath treats empty as not set.
void CUtils::SetModuleFilePath(const std::wstring& path)
{
    std::lock_guard<std::mutex> lock(g_moduleMutex);
    g_modulePath = path;
}

// The folder comes without a closing separator; a path that has none is returned whole.
std::wstring CUtils::GetModuleDirPath()
{
    const std::wstring path = GetModuleFilePath();
    const size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(0, cut);
}

// Derives the identifier from the folder the module lies in, KorvelTools if no host word occurs
// there. With the suffix, L"/opt/bricscad v24" matches at 5, the suffix starts at 5 + 8 = 13, and
// the result without blanks is L"bricscadv24".
std::wstring CUtils::GetModuleId(bool withSuffix)
{
    std::wstring result = L"KorvelTools";
    const std::wstring folder = ToLowerCase(GetModuleDirPath());
    for (const HostWord& host : kHostWords) {
        const size_t found = folder.find(host.word);
        if (found == std::wstring::npos)
            continue;
        result = host.id;
        if (withSuffix) {
            // The suffix starts after the identifier's length, not the word's:
            // older cookie folders were named that way.
            const size_t start = found + result.size();
            // The identifier can be longer than what is left of the folder: in L"/x/acad", 7
            // characters long, start is 3 + 7 = 10, and substr would throw.
            if (start < folder.size()) {
                const size_t stop = folder.find_first_of(L"\\/", start);
                result += folder.substr(start, stop == std::wstring::npos ? std::wstring::npos : stop - start);
            }
        }
        break;
    }
    std::wstring compact;
    for (wchar_t c : result)
        if (c != L' ')
            compact += c;
    return compact;
}

std::wstring CUtils::GetKVPlatform() { return L"win"; }

std::string CUtils::GetComputerDnsName() { return kvos::ComputerDnsName(); }

std::wstring CUtils::GetOsUserId()
{
    const std::string name = kvos::UserName();
    if (name.empty())
        return L"dummy_user";
    return RemoveStringDiacritics(StringUTF8ToWstring(name));
}

// Each quote switches between plain and quoted text. Plain pieces are split at spaces, quoted ones
// are kept whole, so -a "b c" d gives three arguments. A quote inside a word also splits it, an
// empty quoted piece is dropped, and an unclosed quote runs to the end.
std::vector<std::string> CUtils::ParseCommandLine(const std::string& text)
{
    std::vector<std::string> args;
    size_t start = 0;
    bool quoted = false;
    while (start <= text.size()) {
        size_t quote = text.find('"', start);
        const bool last = quote == std::string::npos;
        if (last)
            quote = text.size();
        const std::string piece = text.substr(start, quote - start);
        if (quoted) {
            if (!piece.empty())
                args.push_back(piece);
        } else {
            size_t from = 0;
            while (from < piece.size()) {
                size_t blank = piece.find(' ', from);
                if (blank == std::string::npos)
                    blank = piece.size();
                if (blank > from)
                    args.push_back(piece.substr(from, blank - from));
                from = blank + 1;
            }
        }
        if (last)
            break;
        quoted = !quoted;
        start = quote + 1;
    }
    return args;
}

// The result tells whether the name occurs, value what follows its first occurrence, or null if it
// comes last. The pointer leads into args and is valid only while that vector is unchanged. The
// next argument is taken even if it is itself a name.
bool CUtils::GetParameterValue(const std::vector<std::string>& args, const std::string& name, const std::string*& value)
{
    value = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name)
            continue;
        if (i + 1 < args.size())
            value = &args[i + 1];
        return true;
    }
    return false;
}

// Without the name or a value after it, out keeps the caller's default; a value that is no number
// or does not fit throws. Text after the digits is ignored, so "12ab" gives 12.
void CUtils::ParseParameter(const std::vector<std::string>& args, const std::string& name, int& out)
{
    const std::string* value = nullptr;
    if (!GetParameterValue(args, name, value) || !value)
        return;
    const char* begin = value->c_str();
    char* stop = nullptr;
    // strtoll sets errno only on failure, so an old ERANGE would otherwise be taken for its own.
    errno = 0;
    const long long number = std::strtoll(begin, &stop, 10);
    if (stop == begin)
        throw std::invalid_argument("invalid stol argument");
    // A long is 32 bits where these command lines come from; wider values
    // are out of range rather than cut.
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX)
        throw std::out_of_range("stol argument out of range");
    out = static_cast<int>(number);
}

void CUtils::ParseParameter(const std::vector<std::string>& args, const std::string& name, std::string& out)
{
    const std::string* value = nullptr;
    if (GetParameterValue(args, name, value) && value)
        out = *value;
}

// The presence of the name alone sets out to true; a value after it is not looked at, and out is
// never set to false.
void CUtils::ParseParameter(const std::vector<std::string>& args, const std::string& name, bool& out)
{
    const std::string* value = nullptr;
    if (GetParameterValue(args, name, value))
        out = true;
}
