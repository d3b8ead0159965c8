/*
 * Serves a web page's requests for the host's temporary folder: listing, describing, streaming and
 * deleting entries. HandleRequest turns the path parameter into a checked absolute path and passes
 * it to the directory or the file branch, which pick an action from the type parameter. The
 * branches rely on that check and do not repeat it. Failures travel as KVException to
 * HandleRequest, which answers with status 500 unless a response has already begun.
 */
#include "TempHandler.h"

#include "Foundation/KVException.h"
#include "Network/HTTPRequest.h"
#include "Network/HTTPServer.h"
#include "Network/URI.h"
#include "Streams/FileStreams.h"
#include "Streams/OutputStream.h"
#include "Utils/CUtils.h"
#include "Utils/DirEntry.h"
#include "host/api/HostApi.h"

#include <json/value.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vanteo {
namespace {

// The largest signed 64-bit value, used as the default size so that the read loop ends at the end
// of the file.
constexpr int64_t kWholeFile = 9223372036854775807LL;
constexpr uint64_t kChunk = 65529;

std::string N(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

// The path with every symbolic link resolved; a part that does not exist yet
// is kept as written below the deepest part that does.
std::string Resolved(const std::string& path)
{
    // Cuts parts off the end until realpath succeeds and then joins them on again. If /tmp links
    // to /private/tmp and "new" does not exist, "/tmp/new/f.txt" fails, then "/tmp/new" fails,
    // "/tmp" resolves, and the result is "/private/tmp/new/f.txt".
    std::string existing = path, rest;
    while (!existing.empty()) {
        if (char* real = ::realpath(existing.c_str(), nullptr)) {
            // realpath allocates its result when given a null buffer, so it is copied and freed
            // here.
            std::string out = real;
            std::free(real);
            return rest.empty() ? out : out + "/" + rest;
        }
        const size_t slash = existing.find_last_of('/');
        if (slash == std::string::npos)
            break;
        const std::string part = existing.substr(slash + 1);
        rest = rest.empty() ? part : part + "/" + rest;
        existing = existing.substr(0, slash);
    }
    return path;
}

bool Inside(const std::wstring& path, const std::wstring& root)
{
    // The separator is part of the comparison; without it "/tmp/ab" would count as lying inside
    // "/tmp/a".
    const std::wstring sep = CUtils::GetPathSeparatorW();
    return path == root || path.compare(0, root.size() + sep.size(), root + sep) == 0;
}

Json::Value EntryJson(const DirEntry& e)
{
    Json::Value v(Json::objectValue);
    v["name"] = N(e.name);
    v["type"] = (e.attributes & kDirEntryFolder) ? "dir" : "file";
    v["size"] = Json::Int64(e.size);
    v["modified"] = Json::Int64(e.time);
    return v;
}

Json::Value Ok()
{
    Json::Value v(Json::objectValue);
    v["result"] = "ok";
    return v;
}

} // namespace

TempHandler::TempHandler(HTTPServer& server) : server_(server)
{
    // The server calls back into this object, so it must outlive the registration, which the
    // destructor ends.
    server_.RegisterRequestHandler(*this, L"temp/(path*)", 0);
    std::u16string folder;
    if (kvhost::GetSpecialFolder(kvhost::SpecialFolder::Temporary, folder) == 0)
        root_ = CUtils::StringUTF8ToWstring(kvhost::ToUtf8(folder));
    CUtils::RealPath(root_);
}

TempHandler::~TempHandler() { server_.UnregisterRequestHandler(this, L"temp"); }

std::wstring TempHandler::CheckedPath(const std::wstring& path) const
{
    // Returns the root for an empty path and throws the same exception for each refusal, so the
    // answer does not tell which test failed. While root_ is empty no path is accepted.
    const KVException invalid("Invalid path parameter");
    if (root_.empty())
        throw invalid;
    // A path from the page is relative to the root; an absolute one is refused.
    if (!path.empty() && (CUtils::IsPathSeparator(path[0]) || (path.size() > 1 && path[1] == L':')))
        throw invalid;
    std::wstring full = root_;
    if (!path.empty())
        full += CUtils::GetPathSeparatorW() + path;
    // The test runs on what RealPath leaves in full, not on the joined text, so ".." parts are
    // judged by where they lead.
    if (!CUtils::RealPath(full) || !Inside(full, root_))
        throw invalid;
    // The text stays inside; a link must not lead out of it either.
    const std::wstring realRoot = CUtils::StringUTF8ToWstring(Resolved(N(root_)));
    // Both sides are resolved because the root may itself lie behind a link. With /tmp linking to
    // /private/tmp, an unresolved root would match none of the resolved paths.
    if (!Inside(CUtils::StringUTF8ToWstring(Resolved(N(full))), realRoot))
        throw invalid;
    return full;
}

void TempHandler::HandleRequest(HTTPRequest& request)
{
    const std::wstring& local = request.GetURI().GetLocalPart();
    if (local.compare(0, 4, L"temp") != 0) {
        request.Respond(400, "");
        return;
    }
    std::wstring path;
    request.GetURI().GetParameter(L"path", path);
    try {
        const std::wstring full = CheckedPath(path);
        // A path that does not exist also goes to HandleFile, where the chosen action reports the
        // failure.
        if (CUtils::IsExistingDirectory(full))
            HandleDirectory(request, full);
        else
            HandleFile(request, full);
    } catch (const KVException& e) {
        // Once a file's head has been sent, a second response cannot follow, so the exception is
        // then dropped.
        if (!request.IsResponded())
            request.RespondJsonException(e, 500, "");
    }
}

void TempHandler::HandleDirectory(HTTPRequest& request, const std::wstring& path)
{
    std::wstring type;
    request.GetURI().GetParameter(L"type", type);
    // Only "delete", in any letter case, removes the folder; other values and a missing type give
    // the listing.
    if (CUtils::ToLowerCase(type) == L"delete") {
        // The root is the host's folder too: only what lies below it may go.
        if (path == root_ || !CUtils::RemoveDirectoryKV(path, true, true, false))
            throw KVException("Failed to delete directory");
        // The removal leaves dotted entries and fails silently; a folder
        // still there was not deleted.
        if (CUtils::IsExistingDirectory(path))
            throw KVException("Failed to delete directory");
        request.RespondJson(Ok(), 200, "");
        return;
    }
    std::vector<DirEntry> entries;
    CUtils::GetEntriesInDirectory(entries, path);
    // Starts as null and becomes an array with the first append, so a folder without listed
    // entries answers null rather than an empty array.
    Json::Value list(Json::nullValue);
    for (const DirEntry& e : entries) {
        // Leaves out folders whose names start with a dot, including "." and ".."; files with such
        // names are listed.
        if ((e.attributes & kDirEntryFolder) && !e.name.empty() && e.name[0] == L'.')
            continue;
        list.append(EntryJson(e));
    }
    request.RespondJson(list, 200, "");
}

void TempHandler::HandleFile(HTTPRequest& request, const std::wstring& path)
{
    std::wstring type;
    request.GetURI().GetParameter(L"type", type);
    const std::wstring action = CUtils::ToLowerCase(type);
    if (action == L"get") {
        int64_t offset = 0, size = kWholeFile;
        request.GetURI().GetParameter(L"offset", offset);
        request.GetURI().GetParameter(L"size", size);
        // Negative values must be refused here, as the size is cast to unsigned below and would
        // turn into a huge count.
        if (offset < 0 || size < 0)
            throw KVException("Invalid range parameter");
        // Opening and seeking come before the response is started, so that an exception from them
        // can still be answered with status 500.
        FileInputStream in(path);
        in.Seek(offset);
        std::unique_ptr<OutputStream> out(request.RespondDelayed(200, ""));
        std::vector<char> buffer(kChunk);
        uint64_t remaining = static_cast<uint64_t>(size);
        try {
            while (remaining > 0) {
                // Each read is limited to what is left: for a size of 100000 the first asks for
                // 65529 bytes and, if that is filled, the second for 34471. A short read just
                // leads to another round.
                const int64_t read = in.Read(buffer.data(), remaining < kChunk ? remaining : kChunk);
                if (read < 1)
                    break;
                remaining -= static_cast<uint64_t>(read);
                out->Write(buffer.data(), static_cast<uint64_t>(read));
            }
        } catch (const KVException&) {
            // The head is out; the broken body ends the answer.
        }
        out.reset();
        return;
    }
    if (action == L"delete") {
        if (!CUtils::DeleteFileKV(path))
            throw KVException("Failed to delete file");
        request.RespondJson(Ok(), 200, "");
        return;
    }
    if (action.empty() || action == L"info") {
        DirEntry entry;
        if (const int rc = CUtils::FileInfo(path, entry))
            throw KVException(rc, "");
        request.RespondJson(EntryJson(entry), 200, "");
        return;
    }
    // The message quotes the type as it was sent, not the lower-case copy.
    throw KVException("Unknown action type: " + N(type));
}

} // namespace vanteo
