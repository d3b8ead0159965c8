// Our side of the ZIP comparisons (bench/compare/zip_compare.py):
//   kvzip_bench x ARCHIVE FOLDER   unpacks ARCHIVE into FOLDER (CUtils::UnzipFile)
//   kvzip_bench w ARCHIVE FILE     writes FILE as one streamed member of a new ARCHIVE
#include "Streams/FileStreams.h"
#include "Streams/Streams.h"
#include "Utils/CUtils.h"
#include "Zip/ZipFile.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "x") != 0 && std::strcmp(argv[1], "w") != 0)) {
        std::fprintf(stderr, "usage: kvzip_bench x ARCHIVE FOLDER | w ARCHIVE FILE\n");
        return 2;
    }
    const std::wstring archive = CUtils::StringUTF8ToWstring(argv[2]);
    const std::wstring other = CUtils::StringUTF8ToWstring(argv[3]);
    try {
        if (argv[1][0] == 'x')
            return CUtils::UnzipFile(archive, other, false) ? 0 : 1;
        CUtils::DeleteFileKV(archive);
        ZipFile zip(archive, nullptr, true, false, false);
        {
            FileInputStream in(other);
            RefPtr<OutputStream> member = zip.AddFile(CUtils::GetFileNameFromPath(other), nullptr, nullptr);
            Streams::Transfer(in, *member, -1);
        }
        return zip.Close() == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvzip_bench: %s\n", e.what());
        return 1;
    }
}
