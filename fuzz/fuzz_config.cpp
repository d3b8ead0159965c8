// The configuration file: read, one unrelated key written, read again. The
// oracle: the write changes what no other line means, so the second read
// holds the first read's properties plus the written key.
#include "Foundation/Config.h"
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class FileStore : public ConfigImpl
{
public:
    explicit FileStore(const std::wstring& path) : ConfigImpl(path) { Reset(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvfuzz::WriteInput("config.ini", data, size);
    const std::wstring wide = kvfuzz::Wide(path);
    ConfigImpl::Properties expected;
    std::wstring value;
    bool written = false;
    {
        FileStore store(wide);
        expected = store.GetProperties();
        value = store.GetProperty(std::wstring(L"language")) == L"de" ? L"fr" : L"de";
        written = store.SetProperty(std::wstring(L"language"), value);
    }
    if (!written)
        return 0;
    expected[L"language"] = value;
    FileStore again(wide);
    if (again.GetProperties() != expected) {
        std::fprintf(stderr, "the write changed the meaning of other lines (%zu properties before, %zu after)\n",
                     expected.size(), again.GetProperties().size());
        std::abort();
    }
    return 0;
}
