// ZIP archives opened from memory, every member read to its end.
#include "FuzzSupport.h"
#include "Streams/InputStream.h"
#include "Streams/StringStreams.h"
#include "Zip/ZipFile.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    try {
        // Declared before the archive, the stream is destroyed after it and is there for as long
        // as the archive reads.
        StringInputStream stream(reinterpret_cast<const char*>(data), size);
        ZipFile zip(stream, nullptr);
        std::wstring comment;
        zip.GetArchiveComment(comment);
        TZipFileEntryIterator it = zip.IterateEntries(L"", ZipIterateFiles);
        TZipFileIteratorEntry e;
        while (it.NextEntry(e)) {
            // The inner handler limits a failure to one member, so a damaged one does not keep the
            // later ones from being read.
            try {
                std::unique_ptr<InputStream> in(e.GetUncompressedData());
                if (!in)
                    continue;
                char buffer[16384];
                // The data is thrown away; a negative result ends the member.
                while (in->Read(buffer, sizeof buffer) >= 0) {}
            } catch (...) {}
        }
    } catch (...) {}
    return 0;
}
