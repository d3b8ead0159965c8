#include "Signing/SignerInterface.h"

#include "Signing/JavaSignerHelper.h"
#include "Signing/SignerLog.h"
#include "Utils/CUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>

using kvsigning::U8;
using kvsigning::W;

namespace {

const wchar_t* const kSignPrefix = L"Failed to sign the PDF using the external Java signer: ";

// Passes every report on and keeps a copy to judge the run by.
class RecordingListener : public ISignerProgressListener
{
public:
    explicit RecordingListener(ISignerProgressListener& target) : target_(target) {}
    void OnProgress(SignerProgressItem& item) override
    {
        items.push_back(item);
        target_.OnProgress(item);
    }

    std::vector<SignerProgressItem> items;

private:
    ISignerProgressListener& target_;
};

// A folder opens too, but holds no document.
bool CanOpenForReading(const std::wstring& path)
{
    const int fd = open(U8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool file = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    close(fd);
    return file;
}

// The listed files that were not signed: missing, without a result, or with
// a result other than signed or signed before.
std::wstring UnsignedFiles(const std::vector<std::wstring>& files, const std::vector<SignerProgressItem>& items)
{
    std::wstring names;
    for (const std::wstring& file : files) {
        const std::wstring name = CUtils::GetFileNameFromPath(file);
        std::wstring why;
        if (!CUtils::FileExists(file)) {
            why = L"file not found";
        } else {
            const SignerProgressItem* last = nullptr;
            for (const SignerProgressItem& item : items)
                if (item.fileName == name)
                    last = &item;
            if (!last)
                why = L"no result";
            else if (last->code != 0 && last->code != 1)
                why = last->message;
        }
        if (!why.empty())
            names += (names.empty() ? L"" : L", ") + name + L" (" + why + L")";
    }
    return names;
}

} // namespace

bool SignerInterface::IsJavaInstalled() { return !FindJavaExecutable().empty(); }

int32_t SignerInterface::Analyze(const std::vector<std::wstring>& files, std::string& result)
{
    if (files.empty())
        return 1;
    const std::wstring& file = files.front();
    try {
        if (!CanOpenForReading(file))
            throw std::runtime_error("Unable to open file.");
        if (!CUtils::FileExists(file)) {
            result += "PDF file not found.\n";
            return 0;
        }
        std::wstring warnings;
        const std::vector<ImageDataDump> found = GetFoundImages(file, warnings);
        if (!warnings.empty())
            result += U8(warnings);
        if (!found.empty()) {
            result += "QR codes successfully detected.\n";
            return 1;
        }
        result += "No QR codes detected in the PDF.\n";
        return 0;
    } catch (const std::exception& e) {
        result = std::string("Error during analysis: ") + e.what();
        return -30;
    }
}

std::vector<KVConfigPdfParameters> BuildDocumentParameters(const std::vector<std::wstring>& files,
                                                           const std::string& output, const std::string& image,
                                                           const std::string& reason, const std::string& location,
                                                           const std::string& contact)
{
    std::vector<KVConfigPdfParameters> documents;
    SignerInterface signer;
    for (const std::wstring& file : files) {
        if (!CUtils::FileExists(file))
            continue;
        std::wstring warnings;
        const std::vector<ImageDataDump> found = signer.GetFoundImages(file, warnings);
        KVConfigPdfParameters d;
        d.input = U8(file);
        d.output = output;
        d.image = image;
        d.reason = reason;
        d.location = location;
        d.contact = contact;
        for (const ImageDataDump& code : found) {
            d.page = code.Page;
            d.x = code.QRCodeRectangle.X;
            d.y = code.QRCodeRectangle.Y;
            d.width = code.QRCodeRectangle.Width;
            d.height = code.QRCodeRectangle.Height;
            d.angle = static_cast<int>(std::trunc(code.Angle));
            d.imageId = code.Identificator;
        }
        documents.push_back(std::move(d));
    }
    return documents;
}

bool SignerInterface::Sign(const std::vector<std::wstring>& files, const KVConfigPdfParameters& settings,
                           std::wstring& error, ISignerProgressListener& listener)
{
    try {
        KVConfigPdfParameters run = settings;
        SignerTaskFolder folder;
        run.tempdir = U8(folder.Folder());
        const std::vector<KVConfigPdfParameters> documents =
            BuildDocumentParameters(files, run.output, run.image, run.reason, run.location, run.contact);
        const std::string json = BuildSignerTask("sign", run, documents);
        JavaSignerHelper::EncryptContentToFile(json, folder.TaskFile());
        JavaSignerHelper::ReadAndDecryptFile(folder.TaskFile());

        RecordingListener recorder(listener);
        const CommandResult result = RunJavaSigner(folder.TaskFile(), recorder);
        if (result.exitCode == 0) {
            const std::wstring notSigned = UnsignedFiles(files, recorder.items);
            if (notSigned.empty())
                return true;
            error = L"Files not signed: " + notSigned;
            return false;
        }

        std::wstring text = result.output.empty() ? std::wstring(L"Unknown error occurred.") : result.output;
        const size_t at = text.find(L"An error occurred");
        if (at != std::wstring::npos) {
            error = text.substr(at);
            SignerProgressItem item;
            item.code = -13;
            item.message = error;
            const size_t position = static_cast<size_t>(std::max(0, result.successCount));
            const std::wstring& named = position == 0 || position > files.size() ? files.back() : files[position - 1];
            item.fileName = CUtils::GetFileNameFromPath(named);
            listener.OnProgress(item);
            return false;
        }
        error = SignerFailureText(text);
        return false;
    } catch (const std::exception& e) {
        error = kSignPrefix + W(e.what());
        return false;
    }
}
