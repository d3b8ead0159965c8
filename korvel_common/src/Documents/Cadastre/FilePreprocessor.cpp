/*
 * Turns the ".vfk" files of a folder into SVG maps and cuts each map to its clip box where it has
 * one. A first pass over the folder's ".svg" drawings settles the units, which the second pass
 * needs for each conversion. The second pass runs ConvertVfkToSvg, parses the map again to get its
 * clip, and lets SaveCroppedMap write the cut copy. The source and the full map are deleted last,
 * after that copy has been read back, so a failure on the way leaves the source in place.
 */
#include "Documents/Cadastre/FilePreprocessor.h"

#include "Documents/CACDocument.h"
#include "Documents/CDocumentXMLParser.h"
#include "Documents/Cadastre/CCommonDocumentProcessor.h"
#include "Documents/Cadastre/VfkData.h"
#include "Documents/Cadastre/VfkParser.h"
#include "Documents/Cadastre/VfkSvgWriter.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "Foundation/MKVProgressListener.h"
#include "Utils/CUtils.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Fills the listener parameter of the parsers and of the creator where nobody watches the
// progress. It keeps no state, so one instance can serve many calls.
class QuietListener final : public MKVProgressListener
{
public:
    bool SetProgressValue(double, double, double) override { return true; }
    double GetCurrentProgressPercentage() override { return 0; }
};

// The drawing units as an integer: the value cut to its whole part (1 for 0
// and 1), held within the integer range.
int32_t WholeUnits(double units)
{
    // NaN has to be caught here: it compares false with both limits below and would reach the
    // cast, which is undefined for it.
    if (units == 1 || units == 0 || std::isnan(units))
        return 1;
    // The limits are tested before the cast because converting a double outside the int32_t range
    // is undefined. 3e9, for example, gives 2147483647.
    if (units >= 2147483647.0)
        return 2147483647;
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the minimum cannot
    // be spelled as one negated int literal.
    if (units <= -2147483648.0)
        return -2147483647 - 1;
    // The cast cuts toward zero: 1000.9 gives 1000 and -2.7 gives -2.
    return static_cast<int32_t>(units);
}

bool EndsWith(const std::wstring& path, const wchar_t* ending)
{
    const std::wstring end(ending);
    // The size test comes first so that the subtraction cannot wrap around. For "a.svg" the
    // comparison starts at 5 - 4 = 1. A path that is nothing but the ending does not match, and
    // case counts, so "A.SVG" is not taken.
    return path.size() > end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::wstring> ListFolder(const std::wstring& folder)
{
    std::vector<std::wstring> files;
    CUtils::GetFilesInDirectory(files, folder);
    CUtils::SortFileNamesByExtensions(files);
    return files;
}

std::string Narrow(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

// The caller passes its own __func__, since the one in here would name this helper in each
// message.
void LogError(const char* function, const TFormatPackage& package)
{
    CKVLogger::Log(true, __FILE__, __LINE__, function, package);
}

// The map's "_cropped.svg" copy without what lies outside the clip box;
// true when it was saved and reads back as a drawing.
bool SaveCroppedMap(CDocumentXMLParser& map, const std::wstring& svgPath, const TACBoundingBox& clip)
{
    QuietListener quiet;
    const TACTransformation placement = map.ParseTransformation();
    const std::wstring croppedPath = CUtils::RemoveFileExtension(svgPath) + L"_cropped.svg";
    bool saved = false;
    for (CACDocument* document : map.GetDocuments()) {
        std::unique_ptr<CCommonDocumentProcessor> creator(CCommonDocumentProcessor::Create());
        std::string name;
        // A fresh copy for each document, as CreateDocument takes it by non-const reference and
        // may change it.
        TACTransformation transformation = placement;
        double maxTextSize = 0;
        CDocumentCreatorBase::TextureList textures;
        // Run for its side effect: the walk must come before GetXMLNodesOutsideCrop is asked. The
        // name, text size and textures are only there to fill the signature, and the result is not
        // used.
        creator->CreateDocument(*document, name, 1.0, transformation, false, false, maxTextSize, textures, quiet, 0,
                                clip);
        if (!CDocumentXMLParser::SaveCopyWithoutNodes(document->xmlDocument, creator->GetXMLNodesOutsideCrop(),
                                                      croppedPath)) {
            LogError(__func__, TFormatPackage("FileProcessor::PreprocessFilesOfDirectory cannot save \"{0}\"",
                                              Narrow(croppedPath)));
            return false;
        }
        saved = true;
    }
    // A map without documents never enters the loop, so no copy was written and the caller must
    // keep the originals.
    if (!saved)
        return false;
    CDocumentXMLParser check;
    // The caller deletes its originals on a true result, so the copy has to parse and contain a
    // document first. A copy that fails this test stays on disk.
    if (check.Parse(croppedPath, &quiet) == nullptr || check.GetDocuments().empty()) {
        LogError(__func__, TFormatPackage("FileProcessor::PreprocessFilesOfDirectory \"{0}\" does not read back",
                                          Narrow(croppedPath)));
        return false;
    }
    return true;
}

} // namespace

bool FilePreprocessor::ConvertVfkToSvg(const std::wstring& vfkPath, std::wstring& svgPath, double originX,
                                       double originY, int32_t units)
{
    QuietListener quiet;
    auto data = std::make_unique<VfkData>();
    if (!VfkParser::Parse(vfkPath, *data, &quiet))
        return false;
    // Set only after the parse succeeded: a failed parse leaves the caller's string alone, while a
    // failed write still leaves the path in it.
    svgPath = VfkSvgPath(vfkPath);
    return data->WriteSvg(svgPath, units, false, originX, originY);
}

bool FilePreprocessor::PreprocessFilesOfDirectory(const std::wstring& folder)
{
    // The try block spans both passes, so an exception ends the work for the remaining files too,
    // whereas a failed conversion or parse skips just its own file.
    try {
        CKVLogger::Log(false, __FILE__, __LINE__, __func__,
                       TFormatPackage("FileProcessor::PreprocessFilesOfDirectory path: {0}", Narrow(folder)));
        QuietListener quiet;
        int32_t units = 1;
        for (const std::wstring& path : ListFolder(folder)) {
            if (!EndsWith(path, L".svg"))
                continue;
            CDocumentXMLParser drawing;
            drawing.Parse(path, &quiet);
            // Each document overwrites the value, so the last one of the last listed drawing
            // decides; with none the units stay 1. Maps left by an earlier run end in ".svg" as
            // well and take part.
            for (const CACDocument* document : drawing.GetDocuments())
                units = WholeUnits(document->units);
        }

        for (const std::wstring& path : ListFolder(folder)) {
            if (!EndsWith(path, L".vfk"))
                continue;
            std::wstring svgPath;
            if (!ConvertVfkToSvg(path, svgPath, 0, 0, units)) {
                LogError(__func__, TFormatPackage("FileProcessor::PreprocessFilesOfDirectory cannot convert \"{0}\"",
                                                  Narrow(path)));
                continue;
            }
            CDocumentXMLParser map;
            if (map.Parse(svgPath, &quiet) == nullptr) {
                LogError(__func__, TFormatPackage("FileProcessor::PreprocessFilesOfDirectory cannot read \"{0}\"",
                                                  Narrow(svgPath)));
                continue;
            }
            const TACBoundingBox clip = map.ParseClip();
            // Without a clip box the full map is the result, and the ".vfk" file stays beside it,
            // so another run converts it again.
            if (clip.IsEmpty())
                continue;
            // The cadastre file and the whole map go only once the cut map
            // is safely there.
            if (!SaveCroppedMap(map, svgPath, clip))
                continue;
            CUtils::DeleteFileKV(svgPath);
            CUtils::DeleteFileKV(path);
        }
    } catch (const KVException& e) {
        LogError(__func__,
                 TFormatPackage("Error - KVException in PreprocessFilesOfDirectory {0}", e.ToString(0, false)));
    } catch (const std::exception& e) {
        LogError(__func__,
                 TFormatPackage("Error - std::exception in PreprocessFilesOfDirectory {0}", std::string(e.what())));
    } catch (...) {
        LogError(__func__, TFormatPackage("Error - Exception while processing request"));
    }
    return true;
}
