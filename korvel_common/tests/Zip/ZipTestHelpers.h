#pragma once

// Shared pieces of the ZIP tests: paths, peers (python3's zipfile, Info-ZIP,
// 7-Zip) and small readers over our own archive class.
#include "Foundation/KVException.h"
#include "Streams/InputStream.h"
#include "Streams/Streams.h"
#include "Utils/CUtils.h"
#include "Zip/ZipFile.h"
#include "support/TestSupport.h"
#include "support/Text.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ziptest {

using kvtest::N;
using kvtest::W;

// Runs a python3 script with arguments; the test fails when python3 does.
inline std::string Python(const std::string& script, const std::vector<std::string>& args = {})
{
    std::vector<std::string> argv = {"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    const kvtest::ProcessResult r = kvtest::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Writes an archive of text members, in their order, with python3's zipfile;
// compression as zipfile names it.
inline void PythonZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members,
                      const std::string& compression = "ZIP_STORED")
{
    std::vector<std::string> args = {path, compression};
    for (const auto& [name, text] : members) {
        args.push_back(name);
        args.push_back(text);
    }
    Python(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', getattr(zipfile, sys.argv[2])) as z:
    for name, text in zip(sys.argv[3::2], sys.argv[4::2]):
        z.writestr(name, text)
)",
           args);
}

// The 7-Zip program of this machine, or empty.
inline std::string SevenZip()
{
    for (const char* name : {"7z", "7zz"})
        if (kvtest::HaveProgram(name))
            return name;
    return {};
}

// Info-ZIP's unzip and 7-Zip test the archive (with the password, if any):
// both must pass it without a warning.
inline void ExpectToolsAccept(const std::string& path, const std::string& password = {})
{
    std::vector<std::string> unzip = {"unzip", "-t", "-qq"};
    if (!password.empty()) {
        unzip.push_back("-P");
        unzip.push_back(password);
    }
    unzip.push_back(path);
    const kvtest::ProcessResult u = kvtest::Run(unzip);
    EXPECT_EQ(u.exitCode, 0) << "unzip -t " << path << "\n" << u.out << u.err;
    const std::string seven = SevenZip();
    if (seven.empty())
        return;
    std::vector<std::string> argv = {seven, "t", path};
    argv.push_back("-p" + password);
    const kvtest::ProcessResult r = kvtest::Run(argv);
    EXPECT_EQ(r.exitCode, 0) << "7z t " << path << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.find("Warning"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Headers Error"), std::string::npos) << r.out;
}

// The member's data through our reader; what it throws is the test's to see.
inline std::string ReadMember(ZipFile& zip, const std::string& name)
{
    TZipFileEntry entry;
    if (zip.FindEntry(W(name), entry, false) != 0)
        throw KVException("no such member: " + name);
    std::unique_ptr<InputStream> in(entry.GetUncompressedData());
    return Streams::ReadStream(*in);
}

// The code and message of what f throws, or {1, "(nothing thrown)"}.
struct Thrown
{
    int code = 1;
    std::string message = "(nothing thrown)";
};

template <typename F>
Thrown Catch(F&& f)
{
    try {
        f();
    } catch (const KVException& e) {
        return {e.GetErrorCode(), e.what()};
    } catch (const std::exception& e) {
        return {-12345, e.what()};
    }
    return {};
}

// Full names of the file members, as our iterator returns them.
inline std::vector<std::string> FileNames(const ZipFile& zip)
{
    std::vector<std::string> names;
    TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
    TZipFileIteratorEntry e;
    while (it.NextEntry(e))
        names.push_back(N(e.folder + e.name));
    return names;
}

} // namespace ziptest
