#include "Signing/QrDetection.h"

#include "Foundation/FirstUse.h"
#include "Signing/JavaSignerHelper.h"
#include "Signing/SignerInterface.h"
#include "Signing/SignerLog.h"
#include "Streams/Crc32.h"
#include "Utils/CUtils.h"
#include "Utils/JsonUtils.h"

#include <json/json.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

using kvsigning::U8;

namespace {

const wchar_t* const kResultsMarker = L"QR Code detection results:";
constexpr int kMaxAttempts = 1000;
constexpr int kHeapRetryMs = 600;

struct QrCacheEntry
{
    std::wstring crc;
    bool inProgress = false;
    std::vector<ImageDataDump> results;
};

struct QrCache
{
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::wstring, QrCacheEntry> entries;
};

QrCache& Cache()
{
    static QrCache* cache = new QrCache; // lives until the process ends
    return *cache;
}

// Detections still running keep their entries: their waiters expect them.
const bool g_forgetsResults = KVFirstUse::Register([] {
    QrCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (auto entry = cache.entries.begin(); entry != cache.entries.end();)
        entry = entry->second.inProgress ? std::next(entry) : cache.entries.erase(entry);
});

void WriteOut(FILE* stream, const std::string& text)
{
    std::fputs(text.c_str(), stream);
    std::fflush(stream);
}

bool IsAbsolute(const std::wstring& path)
{
    return path.find(L':') != std::wstring::npos || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

// Takes the detection's place in the cache until it ends, or frees it when it
// fails, so that no waiter is left waiting for it.
class Reservation
{
public:
    explicit Reservation(const std::wstring& key) : key_(key) {}
    ~Reservation()
    {
        if (done_)
            return;
        QrCache& cache = Cache();
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            cache.entries.erase(key_);
        }
        cache.changed.notify_all();
    }
    void Store(const std::wstring& crc, const std::vector<ImageDataDump>& results)
    {
        QrCache& cache = Cache();
        {
            std::lock_guard<std::mutex> lock(cache.mutex);
            QrCacheEntry& entry = cache.entries[key_];
            entry.crc = crc;
            entry.results = results;
            entry.inProgress = false;
        }
        done_ = true;
        cache.changed.notify_all();
    }

private:
    std::wstring key_;
    bool done_ = false;
};

} // namespace

RectangleF ReadRectangleF(const Json::Value& value)
{
    if (!value.isObject())
        throw std::runtime_error("Invalid JSON for RectangleF");
    RectangleF r;
    r.X = value["X"].asFloat();
    r.Y = value["Y"].asFloat();
    r.Width = value["Width"].asFloat();
    r.Height = value["Height"].asFloat();
    return r;
}

ImageWrapper ReadImageWrapper(const Json::Value& value)
{
    if (!value.isObject())
        throw std::runtime_error("Invalid JSON for ImageWrapper");
    ImageWrapper w;
    w.ImagePath = value["ImagePath"].asString();
    w.ImageWidth = value["ImageWidth"].asFloat();
    w.ImageHeight = value["ImageHeight"].asFloat();
    w.Bounds = ReadRectangleF(value["Bounds"]);
    return w;
}

ImageDataDump ReadImageDataDump(const Json::Value& value)
{
    if (!value.isObject())
        throw std::runtime_error("Invalid JSON for ImageDataDump");
    ImageDataDump d;
    d.Image = ReadImageWrapper(value["Image"]);
    d.QRCodeRectangle = ReadRectangleF(value["QRCodeRectangle"]);
    d.Page = value["Page"].asInt();
    d.Angle = value["Angle"].asFloat();
    d.IsFullImage = value["IsFullImage"].asBool();
    d.Identificator = value["Identificator"].asString();
    return d;
}

std::vector<ImageDataDump> ParseQrDetectionResults(const std::wstring& output)
{
    std::vector<ImageDataDump> results;
    const size_t marker = output.find(kResultsMarker);
    if (marker == std::wstring::npos)
        return results;
    const size_t start = marker + std::wcslen(kResultsMarker);
    try {
        const size_t close = output.rfind(L']');
        const std::wstring text = close != std::wstring::npos && close >= start
                                      ? output.substr(start, close + 1 - start)
                                      : output.substr(start);
        // Codes above 0x7F go in as UTF-8, so identifiers keep their text.
        const std::string bytes = CUtils::WstringToStringUTF8(text);
        Json::Value root;
        std::string errors;
        if (!JsonUtils::Parse(bytes, root, &errors))
            throw std::runtime_error("Parsed JSON output is null or invalid: " + errors);
        if (!root.isArray())
            throw std::runtime_error("Parsed JSON output is null or invalid: not an array");
        for (const Json::Value& element : root)
            results.push_back(ReadImageDataDump(element));
    } catch (const std::exception& e) {
        WriteOut(stderr, std::string("Error parsing JSON output: ") + e.what() + "\n");
        throw std::runtime_error(std::string("Failed to parse JSON output: ") + e.what());
    }
    return results;
}

std::wstring CollectSignerWarnings(const std::wstring& output)
{
    std::wstring warnings;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find(L'\n', start);
        if (end == std::wstring::npos)
            end = output.size();
        const std::wstring line = output.substr(start, end - start);
        if (line.find(L"[SEVERE]") != std::wstring::npos || line.find(L"[WARNING]") != std::wstring::npos ||
            line.find(L"Pdf difference:") != std::wstring::npos)
            warnings += L"Warning: " + line;
        start = end + 1;
    }
    return warnings;
}

std::wstring ComputeFileCrc(const std::wstring& path)
{
    if (!CUtils::FileExists(path))
        throw std::runtime_error("File does not exist: " + U8(path));
    std::ifstream in;
    if (!CUtils::IsExistingDirectory(path))
        in.open(U8(path), std::ios::binary);
    if (!in.is_open() || !in)
        throw std::runtime_error("Failed to open file for CRC computation: " + U8(path));
    Crc32 crc(Crc32::kIeee);
    std::vector<char> block(8192);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const std::streamsize n = in.gcount();
        if (n > 0)
            crc.Update(reinterpret_cast<const uint8_t*>(block.data()), static_cast<uint32_t>(n));
    }
    if (in.bad())
        throw std::runtime_error("Failed to open file for CRC computation: " + U8(path));
    wchar_t text[9];
    std::swprintf(text, 9, L"%08x", crc.Value());
    return text;
}

std::wstring SignerFailureText(const std::wstring& output)
{
    std::wstring text = output.empty() ? std::wstring(L"Unknown error occurred.") : output;
    const size_t at = text.find(L"An error occurred");
    if (at != std::wstring::npos)
        return text.substr(at);
    std::wstring chosen;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        const std::wstring line = text.substr(start, end - start);
        if (!line.empty() && static_cast<unsigned>(line[0]) > 0x30)
            chosen = line;
        start = end + 1;
    }
    return chosen.empty() ? text : chosen;
}

std::vector<ImageDataDump> SignerInterface::GetFoundImages(const std::wstring& pdfPath, std::wstring& warnings)
{
    const std::wstring path = IsAbsolute(pdfPath) ? pdfPath : CUtils::GetCurrentDirPath() + L"/" + pdfPath;
    if (!CUtils::FileExists(path))
        throw std::runtime_error("PDF file not found: " + U8(path));

    const std::wstring crc = ComputeFileCrc(path);
    std::wstring key = crc;
    DirEntry info;
    if (CUtils::FileInfo(path, info) == 0)
        key += L"-" + std::to_wstring(info.size);

    QrCache& cache = Cache();
    {
        std::unique_lock<std::mutex> lock(cache.mutex);
        for (;;) {
            auto found = cache.entries.find(key);
            if (found == cache.entries.end()) {
                QrCacheEntry& entry = cache.entries[key];
                entry.crc = crc;
                entry.inProgress = true;
                break;
            }
            WriteOut(stdout, "Cache hit. Returning cached results.\n");
            if (!found->second.inProgress)
                return found->second.results;
            cache.changed.wait(lock);
        }
    }

    Reservation reservation(key);
    std::vector<ImageDataDump> results = GetQRCodeImagesFromPdfWithJava(path, warnings);
    reservation.Store(crc, results);
    return results;
}

std::vector<ImageDataDump> SignerInterface::GetQRCodeImagesFromPdfWithJava(const std::wstring& path,
                                                                           std::wstring& warnings)
{
    KVConfigPdfParameters settings;
    settings.input = U8(path);
    SignerTaskFolder folder;
    settings.tempdir = U8(folder.Folder());
    const std::vector<KVConfigPdfParameters> documents{settings};
    const std::string json = BuildSignerTask("qrdetect", settings, documents);
    JavaSignerHelper::EncryptContentToFile(json, folder.TaskFile());
    JavaSignerHelper::ReadAndDecryptFile(folder.TaskFile());

    std::vector<ImageDataDump> results;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        SignerDummyProgressListener listener;
        const CommandResult run = RunJavaSigner(folder.TaskFile(), listener);
        // The runtime could not reserve its memory: try again a little later.
        const bool noHeap = run.output.find(L"object heap") != std::wstring::npos;
        // A signer that failed before it could tell its results found nothing.
        if (!noHeap && run.exitCode != 0 && run.output.find(kResultsMarker) == std::wstring::npos)
            throw std::runtime_error(U8(SignerFailureText(run.output)));
        results = ParseQrDetectionResults(run.output);
        warnings = CollectSignerWarnings(run.output);
        if (!noHeap)
            break;
        CUtils::SleepMs(kHeapRetryMs);
    }
    CUtils::DeleteFileKV(folder.TaskFile());
    return results;
}
