// Cadastre files and DXF drawings of a package, and the placing of a DXF
// drawing on the main thread.
#include "ACUtils.h"
#include "Addon.h"
#include "Addon/ProgressWindow.h"
#include "DXFReader.h"
#include "Documents/CACDocument.h"
#include "Documents/CDocumentXMLParser.h"
#include "Documents/Cadastre/VfkData.h"
#include "Documents/Cadastre/VfkParser.h"
#include "Documents/Cadastre/VfkSvgWriter.h"
#include "FileProcessor.h"
#include "Foundation/KVException.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LogSite.h"
#include "Foundation/SplitProgressListener.h"
#include "Import/ACDocumentCreator.h"
#include "ProjectSettingsAC.h"
#include "Utils/CUtils.h"
#include "host/api/HostErrors.h"

namespace vanteo {

namespace {

constexpr LogSite kLog("FileProcessorPlacing.cpp");
// Drawing units to host units.
constexpr double kPlacingScale = 0.001;

} // namespace

// `svgPath` is assigned once parsing succeeds, so it is also set when writing the SVG then fails;
// after a failed parse it keeps its old value.
bool FileProcessor::ConvertVfkFile(const std::wstring& path, std::wstring& svgPath, MKVProgressListener& listener)
{
    VfkData data;
    if (!VfkParser::Parse(path, data, &listener))
        return false;
    svgPath = VfkSvgPath(path);
    return data.WriteSvg(svgPath, static_cast<int32_t>(drawingScale), false, 0.0, 0.0);
}

uint32_t FileProcessor::DoProcessVfk(const std::wstring& path, bool& ok, std::wstring& report,
                                     MKVProgressListener& listener)
{
    // The progress is split over three steps: converting, reading the SVG and creating the
    // documents. Each NextPhase call below has to stay between two of them.
    SplitProgressListener split(listener, 3, 1);
    std::wstring svgPath;
    const bool converted = ConvertVfkFile(path, svgPath, split);
    split.NextPhase(1);
    if (!converted) {
        ok = false;
        return kComponentVfkNotConverted;
    }
    CDocumentXMLParser reader(svgPath, &split);
    split.NextPhase(1);
    // An SVG that yields no document is reported like a failed conversion.
    if (reader.GetDocuments().empty()) {
        ok = false;
        return kComponentVfkNotConverted;
    }
    auto* addon = dynamic_cast<Addon*>(&addon_);
    // The call receives pointers to locals, so it must be done with them when it returns. If the
    // add-on is not an Addon, ok becomes false while the component is still kComponentDrawing, so
    // the caller has to look at both.
    ok = addon && Addon::SendCreateParsedDocuments(*addon, &reader, &report, &split);
    return kComponentDrawing;
}

uint32_t FileProcessor::DoProcessDXF(const std::wstring& path, bool& ok, std::wstring&, MKVProgressListener& listener)
{
    // Owned here until it is posted: the failure branch deletes it, and after PostPlaceDocument
    // this function no longer touches it. On success `ok` keeps the value the caller gave it.
    auto* document = new CACDocument(path);
    CDXFReader reader;
    auto* addon = dynamic_cast<Addon*>(&addon_);
    if (reader.ReadDXFDocument(path, document, &listener) != 0 || !addon) {
        kLog.Error(__LINE__, "FileProcessor::DoProcessDXF",
                   TFormatPackage("Failed read DXF file to ACDocument: {0}", path));
        ok = false;
        delete document;
        return kComponentNone;
    }
    Addon::PostPlaceDocument(*addon, document);
    return kComponentDxfPosted;
}

// Runs the placing with this processor's add-on and textures. The document is not deleted here,
// and the bounds are merged even after a failure, when `box` may still be as constructed.
int FileProcessor::PlaceDocument(CACDocument* document)
{
    if (!document)
        return kvhost::APIERR_BADPARS;
    TACBoundingBox box;
    const int32_t result = CreateDocumentStatic(*document, &addon_, box, textureImages);
    ExtendCreatedBounds(box);
    return result;
}

// Measures the drawing, lets the user pick a position, moves the document's origin there for the
// time of the creation and moves it back. Returns the creator's code, 0 also when the user gives
// up, or APIERR_GENERAL after an exception.
int32_t FileProcessor::CreateDocumentStatic(CACDocument& document, AddonBase* addon, TACBoundingBox& bounds,
                                            std::vector<TTextureImageInfo>& textures)
{
    const char* const fn = "FileProcessor::CreateDocumentStatic";
    int32_t result = 0;
    // Declared outside the try block so that the code after the handlers can still undo the shift.
    double shiftX = 0.0, shiftY = 0.0;
    bool shifted = false;
    try {
        CACDocumentCreator creator;
        TACTransformation transformation;
        std::string name;
        double maxTextSize = 0.0;
        // Also fills `transformation` and `maxTextSize`, which CreateDocument needs below, so the
        // measuring has to come first.
        const TACBoundingBox box =
            creator.GetDocumentAABB(document, kPlacingScale, transformation, maxTextSize, TACBoundingBox());
        Point3DKV point;
        // An empty box skips the picking and leads straight to the question below.
        const bool picked = !box.IsEmpty() && CACUtils::GetClickedPoint(
                                                  box.maxX - box.minX, box.maxY - box.minY, point,
                                                  static_cast<int>(LocalizedStringCode::STR_SELECT_PLACEMENT_POSITION));
        if (picked) {
            // The picked point becomes the upper left corner of the drawing. The difference is in
            // host units and is divided by the scale to get drawing units: with minX 2 and a click
            // at x 5 the shift is 3 / 0.001 = 3000.
            shiftX = (point.x - box.minX) / kPlacingScale;
            shiftY = (point.y - box.maxY) / kPlacingScale;
            document.originX += shiftX;
            document.originY += shiftY;
            shifted = true;
        } else if (!ShowYesNoQuestion(LocalizedStringCode::STR_DETAIL_PLACEMENT_ABORTED_QUESTION,
                                      LocalizedStringCode::STR_DETAIL_PLACEMENT)) {
            if (addon)
                addon->ShowAlert(Text(LocalizedStringCode::STR_DETAIL_PLACEMENT_ABORTED),
                                 Text(LocalizedStringCode::STR_OPERATION_RESULT));
            return 0;
        }
        if (addon) {
            ProgressOperation progress(*addon, Text(LocalizedStringCode::STR_ADDON_NAME), 1);
            progress.NewProgressPhase(Text(LocalizedStringCode::STR_DETAIL_PLACEMENT));
            result = creator.CreateDocument(document, name, kPlacingScale, transformation, false, true, maxTextSize,
                                            textures, progress, 0, TACBoundingBox());
            progress.EndProgress();
        } else {
            // ProgressOperation needs an add-on, so a dummy listener stands in without one. The
            // creation arguments are the same in both branches and must be changed together.
            CKVDummyProgressListener progress;
            result = creator.CreateDocument(document, name, kPlacingScale, transformation, false, true, maxTextSize,
                                            textures, progress, 0, TACBoundingBox());
        }
        kLog.Info(__LINE__, fn, TFormatPackage("Created DXF Document finished"));
        if (result == 0) {
            bounds.Extend(creator.GetCreatedDocumentAABB());
            kLog.Info(__LINE__, fn, TFormatPackage("Created DXF Document: {0}", name));
        } else {
            kLog.Error(__LINE__, fn, TFormatPackage("Failed to create DXF Document: {0}", result));
        }
        // A placed document gets its origin back; the result alert is shown only for one created
        // without a picked point.
        if (shifted) {
            document.originX -= shiftX;
            document.originY -= shiftY;
            shifted = false;
        } else {
            std::wstring line;
            // A copy is passed on, so the returned result does not depend on what AppendReportLine
            // does with it.
            int32_t code = result;
            AppendReportLine(LocalizedStringCode::STR_CAD_DETAIL, L"", code, line);
            if (addon)
                addon->ShowAlert(line, Text(LocalizedStringCode::STR_OPERATION_RESULT));
        }
        return result;
    } catch (const KVException& e) {
        kLog.Error(__LINE__, fn,
                   TFormatPackage("Error - KVException while CreateDocumentStatic {0}", e.ToString(0, true)));
        if (addon)
            addon->ShowAlert(L"Error in CreateDocumentStatic - exc:" + e.ToWstring(0, false),
                             Text(LocalizedStringCode::STR_OPERATION_RESULT));
    } catch (const std::exception& e) {
        kLog.Error(__LINE__, fn, TFormatPackage("Error - std::exception while CreateDocumentStatic  {0}", e.what()));
        if (addon)
            addon->ShowAlert(L"Error in CreateDocumentStatic - exc: " + CUtils::StringUTF8ToWstring(e.what()),
                             Text(LocalizedStringCode::STR_OPERATION_RESULT));
    } catch (...) {
        kLog.Error(__LINE__, fn, TFormatPackage("Error - Exception (...) while CreateDocumentStatic "));
        if (addon)
            addon->ShowAlert(L"Error - Exception (...) while CreateDocumentStatic",
                             Text(LocalizedStringCode::STR_OPERATION_RESULT));
    }
    // The shift is undone here too: a caller may keep the document.
    if (shifted) {
        document.originX -= shiftX;
        document.originY -= shiftY;
    }
    return kvhost::APIERR_GENERAL;
}

} // namespace vanteo
