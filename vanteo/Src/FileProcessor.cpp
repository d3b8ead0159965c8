/*
 * Brings a folder of files into the host as library objects, textures, attributes, drawings and
 * terrain. Walk unpacks packages and starts over when that changed the folder; otherwise one pass
 * reads units and metadata and a second gives each file to a handler chosen by its ending.
 * Handlers copy files or parse them and pass the result to Addon, while the Create methods write
 * parsed results through the creators. Kept drawings, metadata, texture images and created bounds
 * are shared between these steps, so their order matters. A failing file is reported and the next
 * goes on; a failed unpacking ends the walk.
 */
#include "FileProcessor.h"

#include "ACUtils.h"
#include "Addon.h"
#include "Addon/ProgressWindow.h"
#include "Catalogue/CMaterialXMLParser.h"
#include "Catalogue/CXMLParser.h"
#include "Catalogue/CatalogueRecords.h"
#include "Documents/CACDocument.h"
#include "Documents/CDocumentXMLParser.h"
#include "Elements/GeoMesh.h"
#include "Foundation/Config.h"
#include "Foundation/KVException.h"
#include "Foundation/KVXMLUtils.h"
#include "Foundation/LocalizationManager.h"
#include "Foundation/LogSite.h"
#include "Foundation/SplitProgressListener.h"
#include "Import/ACDocumentCreator.h"
#include "Import/ImportReport.h"
#include "LibraryConnection.h"
#include "Network/HTTPConnector.h"
#include "UserData/ProjectSettings.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vanteo {

namespace {

constexpr LogSite kLog("FileProcessor.cpp");
// The walk's lines name the entry point that starts it.
constexpr const char* kWalkFunction = "FileProcessor::ProcessFilesOfDirectory";
const wchar_t* const kCreateAttributesCommand = L"Create Korvel Attributes";

std::wstring Wide(const std::string& utf8) { return CUtils::StringUTF8ToWstring(utf8); }

std::string Narrow(const std::wstring& text) { return CUtils::WstringToStringUTF8(text); }

// Exact, case-sensitive test of the path's end, with a minimum length.
bool EndsWith(const std::wstring& path, const wchar_t* ending, size_t longerThan)
{
    const std::wstring e(ending);
    // The minimum is exclusive: ".zip" with 4 needs a path of at least five characters, so a bare
    // ending does not match. The second size test keeps the subtraction below from wrapping around
    // on a path shorter than the ending.
    return path.size() > longerThan && path.size() >= e.size() &&
           path.compare(path.size() - e.size(), e.size(), e) == 0;
}

// Reads in binary mode, so line ends stay as they are and callers trim them. A file that cannot be
// opened gives an empty string and no error: UnpackFiles then reports a dir.conf as ignored and
// throws for a .download.
std::string ReadWhole(const std::wstring& path)
{
    std::ifstream in(Narrow(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A sub-folder named by dir.conf: relative, without "..", ".", empty or
// absolute parts (either separator); empty when it names none.
std::wstring SafeSubFolder(const std::string& text)
{
    const std::string trimmed = CUtils::Trim(text, " \t\r\n");
    // Turns away a leading separator of either kind and a drive prefix such as "C:", since the
    // result is appended to the objects folder and has to stay relative to it.
    if (trimmed.empty() || trimmed[0] == '/' || trimmed[0] == '\\' || (trimmed.size() > 1 && trimmed[1] == ':'))
        return {};
    std::string normal = trimmed;
    // One separator is enough for the split below once backslashes are replaced: "walls\brick"
    // becomes "walls/brick", while "walls\..\brick" is split into its parts and refused for the
    // "..".
    std::replace(normal.begin(), normal.end(), '\\', '/');
    for (const std::string& part : CUtils::Split(normal, '/', false, false))
        if (part.empty() || part == "." || part == "..")
            return {};
    return Wide(normal);
}

bool IsWebAddress(const std::wstring& url)
{
    std::wstring lower = CUtils::Trim(url, L" \t\r\n");
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    return lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0;
}

} // namespace

// Writes the three minima and then the three maxima. An empty box becomes six zeros, which a
// reader of the array cannot tell from a box of no size at the origin; code that needs the
// difference has to ask IsEmpty, as ProcessFiles does.
void FileProcessor::ToBounds(const TACBoundingBox& box, double (&bounds)[6])
{
    if (box.IsEmpty()) {
        for (double& b : bounds)
            b = 0;
        return;
    }
    bounds[0] = box.minX, bounds[1] = box.minY, bounds[2] = box.minZ;
    bounds[3] = box.maxX, bounds[4] = box.maxY, bounds[5] = box.maxZ;
}

FileProcessor::FileProcessor(AddonBase& addon) : addon_(addon) {}

FileProcessor::~FileProcessor() = default;

// DoProcessFile calls this before it handles a file, so the box read afterwards holds what that
// file created and nothing from the one before.
void FileProcessor::ResetCreatedBounds()
{
    std::lock_guard<std::mutex> hold(boundsLock);
    createdBounds = TACBoundingBox();
}

void FileProcessor::ExtendCreatedBounds(const TACBoundingBox& box)
{
    std::lock_guard<std::mutex> hold(boundsLock);
    createdBounds.Extend(box);
}

// Returns a copy made under the lock, so the caller can work with the box without holding
// boundsLock.
TACBoundingBox FileProcessor::CreatedBounds()
{
    std::lock_guard<std::mutex> hold(boundsLock);
    return createdBounds;
}

void FileProcessor::GetCreatedBounds(double (&bounds)[6]) { ToBounds(CreatedBounds(), bounds); }

std::wstring FileProcessor::GetObjectsDirectory()
{
    Config config;
    const std::wstring objects = config->GetObjectsDir();
    // Layer images of earlier versions lay among the objects: once per process they move.
    static std::once_flag moved;
    // Both folders are taken at the time of the first call, so a later change in the configuration
    // starts no second move. If the move throws, call_once leaves the flag unset and the next call
    // tries again.
    std::call_once(moved, [&] { MoveLayerImages(objects, GetTexturesDirectory()); });
    return objects;
}

std::wstring FileProcessor::GetTexturesDirectory()
{
    Config config;
    return config->GetTexturesDir();
}

std::wstring FileProcessor::Text(LocalizedStringCode code) { return LocalizationManager::GetW(code); }

// The caller owns the returned object; CreateParsedDocuments and CreateMesh put it straight into a
// unique_ptr.
CACDocumentCreator* FileProcessor::NewDocumentCreator() { return new CACDocumentCreator(); }

// Adds one line made of item text, name and outcome. The error code goes in and comes out:
// APIERR_ATTREXIST is turned into 0, so callers that test the code afterwards count an item that
// already exists as a success. Other codes are left as they are and named in the line.
void FileProcessor::AppendReportLine(LocalizedStringCode itemCode, const std::wstring& name, int32_t& errorCode,
                                     std::wstring& report)
{
    std::wstring line = Text(itemCode);
    // The localized item text may or may not end in a space, so one is added just where it is
    // missing and a name follows.
    if (!name.empty() && !line.empty() && line.back() != L' ')
        line += L' ';
    line += name;
    // Remembers where the outcome text begins, so that a space can be put in front of it if the
    // translation brings none. With an empty outcome text the line has not grown past this mark,
    // and the test below then reads no character.
    const size_t mark = line.size();
    if (errorCode == kvhost::APIERR_ATTREXIST) {
        errorCode = 0;
        line += Text(LocalizedStringCode::STR_ALREADY_EXISTS);
    } else if (errorCode != 0) {
        line += Text(LocalizedStringCode::STR_ERROR_CREATING);
        line += L" - Error: ";
        line += Wide(importing::GetApiErrorName(errorCode));
    } else {
        line += Text(LocalizedStringCode::STR_CREATED_SUCCESSFULLY);
    }
    if (line.size() > mark && line[mark] != L' ')
        line.insert(mark, L" ");
    line += L"\n";
    // Skips a line that the report already ends with. The same line twice in a row appears once,
    // but with a different line in between both stay.
    if (report.size() >= line.size() && report.compare(report.size() - line.size(), line.size(), line) == 0)
        return;
    report += line;
}

// The mode is ignored. Without a listener a dummy takes its place, so the code below can report
// progress without null tests; it lives on this stack frame until Walk has returned.
void FileProcessor::ProcessFilesOfDirectory(ProcessResult& result, const std::wstring& folder, int /*mode*/,
                                            MKVProgressListener* listener)
{
    CKVDummyProgressListener dummy;
    result = ProcessResult{};
    Walk(result, folder, listener ? *listener : dummy, 0);
}

void FileProcessor::Walk(ProcessResult& result, const std::wstring& folder, MKVProgressListener& listener, int depth)
{
    const char* const fn = kWalkFunction;
    kLog.Info(__LINE__, fn, TFormatPackage("FileProcessor::ProcessFilesOfDirectory path: {0}", folder));
    textureImages.clear();
    metadata.reset();
    // A nested walk clears what the outer one collected. A dir.conf complaint is not lost by this,
    // because the file stays in the folder and is read again on the next level.
    result = ProcessResult{};
    TACBoundingBox bounds;
    try {
        std::vector<std::wstring> files;
        CUtils::GetFilesInDirectory(files, folder);
        // One unit goes to unpacking and 40 to each file, so three files make 121. ProcessFiles
        // moves on by the same 40, and the two numbers have to change together.
        SplitProgressListener split(listener, 40 * static_cast<int>(files.size()) + 1, 1);
        CUtils::SortFileNamesByExtensions(files);
        // Local to this level of the walk, so the sub-folder from dir.conf is not appended a
        // second time when the walk starts over.
        std::wstring objectsFolder = GetObjectsDirectory();
        kLog.Info(__LINE__, fn, TFormatPackage("--found files: {0}", static_cast<int64_t>(files.size())));
        // An empty folder counts as failed from the start. ProcessFiles can turn a true into false
        // but not the other way round.
        result.succeeded = !files.empty();

        // After a change the file list is out of date, so none of it is processed and the folder
        // is listed again. The files are handled on the level where nothing was left to unpack.
        if (UnpackFiles(files, folder, objectsFolder, result, listener, split)) {
            kLog.Info(__LINE__, fn, TFormatPackage("-- nesting process files of directory. Package was updated"));
            // Depth counts from 0. Were the limit 3, a walk at depth 2 that still changed the
            // folder would stop here, since 2 + 1 reaches it. This also ends a chain of packages
            // that keep bringing new ones.
            if (depth + 1 >= kMaxPackageNesting) {
                result.message += L"Packages nested deeper than " + std::to_wstring(kMaxPackageNesting) +
                                  L" levels are not unpacked\n";
                listener.SetProgressValue(100.0, 100.0, 0.0);
                return;
            }
            Walk(result, folder, listener, depth + 1);
            // Leaves before the assignment after the catch blocks, which would replace the nested
            // walk's bounds with this level's empty box.
            return;
        }

        // The drawings loaded for their units serve the file pass, then go.
        struct Forget
        {
            std::map<std::wstring, std::unique_ptr<TiXmlDocument>>& kept;
            // Runs on an exception from the file pass too. The start of a walk clears the texture
            // images and the metadata but not this map, so it relies on the clearing here.
            ~Forget() { kept.clear(); }
        } forget{loadedDrawings};
        // Has to come first: the worksheet below and the terrain in CreateMesh both read the
        // metadata loaded here, and the file pass takes over the drawings it keeps.
        ReadUnitsAndMetadata(files);
        SendMetadataWorksheet();
        ProcessFiles(files, objectsFolder, result, split, bounds);

        kLog.Info(__LINE__, fn, TFormatPackage("FileProcessor file processed with result {0}\n", result.succeeded));
        // The general error text appears when there is neither a message nor a detected component.
        // A folder with textures alone has a component and can end with an empty message.
        if (result.message.empty() && result.components == 0)
            result.message += Text(LocalizedStringCode::STR_ERROR_PROCESSING_DOWNLOADED_FILES);
        kLog.Info(__LINE__, fn, TFormatPackage("Files processed with result: {0}", result.message));
    } catch (const KVException& e) {
        kLog.Error(__LINE__, fn,
                   TFormatPackage("Error - KVException in ProcessFilesOfDirectory {0}", e.ToString(0, false)));
        result.message += L"KVExcetion " + Wide(e.ToString(0, false));
    } catch (const std::exception& e) {
        kLog.Error(__LINE__, fn, TFormatPackage("Error - std::exception in ProcessFilesOfDirectory {0}", e.what()));
        result.message += L"std::exception " + Wide(e.what());
    } catch (...) {
        kLog.Error(__LINE__, fn, TFormatPackage("Error - Exception while processing request"));
        result.message += L"Exception (...) in ProcessFilesOfDirectory";
    }
    // Stands after the catch blocks so that the extent of the files finished before an exception
    // is still handed back.
    result.bounds = bounds;
    listener.SetProgressValue(100.0, 100.0, 0.0);
}

// Returns true when a download or an unzip changed the folder; reading dir.conf does not count.
// The sub-folder it names is appended to objectsFolder. A failed download or unzip throws, and
// Walk turns that into a message and processes no files.
bool FileProcessor::UnpackFiles(const std::vector<std::wstring>& files, const std::wstring& folder,
                                std::wstring& objectsFolder, ProcessResult& result, MKVProgressListener& listener,
                                SplitProgressListener& split)
{
    const char* const fn = kWalkFunction;
    bool changed = false;
    for (size_t k = 0; k < files.size(); ++k) {
        split.SetProgressValue(double(k + 1), double(files.size()), 0.0);
        std::wstring path = files[k];
        if (EndsWith(path, L"dir.conf", 8)) {
            const std::string text = ReadWhole(path);
            const std::wstring sub = SafeSubFolder(text);
            if (sub.empty()) {
                kLog.Error(__LINE__, fn,
                           TFormatPackage("dir.conf names no sub-folder inside the objects folder: {0}", text));
                result.message += L"dir.conf ignored: " + Wide(text) + L"\n";
            } else {
                // With "walls" in dir.conf, object files go to the folder "walls" below the
                // objects folder. A refused name is not fatal: the objects then land in the
                // objects folder itself.
                objectsFolder += CUtils::GetPathSeparatorW() + sub;
            }
            continue;
        }
        if (EndsWith(path, L".download", 9)) {
            const std::wstring url = CUtils::Trim(Wide(ReadWhole(path)), L" \t\r\n");
            if (!IsWebAddress(url))
                throw KVException("Only http and https packages are fetched: " + Narrow(url));
            try {
                SplitProgressListener one(listener, 1, 1);
                const std::wstring fetched = HTTPConnector::DownloadUrl(url, folder, &one);
                // The .download file is deleted after the fetch has succeeded. If it stayed, the
                // next walk would fetch the same package again.
                CUtils::DeleteFileKV(path);
                // The path now names the fetched file, so the .zip test below sees it and unpacks
                // it in the same round.
                path = fetched;
                changed = true;
            } catch (const KVException& e) {
                e.Log("Failed to download external package", true);
                throw;
            }
        }
        if (EndsWith(path, L".zip", 4)) {
            if (!CUtils::UnzipFile(path, folder, false))
                throw KVException("--failed internal unzip to: " + Narrow(folder));
            kLog.Info(__LINE__, fn, TFormatPackage("--internal unzipped to: {0}", folder));
            // A package left in place would be unpacked anew on every level until the nesting
            // limit stopped the walk.
            CUtils::DeleteFileKV(path);
            changed = true;
        }
    }
    return changed;
}

void FileProcessor::ReadUnitsAndMetadata(const std::vector<std::wstring>& files)
{
    // A cadastre file of the folder may write a drawing before the file pass
    // reaches it: then nothing is kept.
    const bool keep =
        std::none_of(files.begin(), files.end(), [](const std::wstring& p) { return EndsWith(p, L".vfk", 4); });
    uintmax_t keptBytes = 0;
    for (const std::wstring& path : files) {
        if (EndsWith(path, L".svg", 0)) {
            CXMLParser reader;
            if (TiXmlDocument* loaded = reader.Parse(path)) {
                for (const std::optional<double>& units : CDocumentXMLParser::ReadUnits(loaded))
                    drawingScale = !units || *units == 1.0 || *units == 0.0 ? 1.0 : *units;
                std::error_code unknown;
                const uintmax_t size = std::filesystem::file_size(CUtils::WstringToStringUTF8(path), unknown);
                // The error test has to precede the sum, because file_size returns the largest
                // uintmax_t on failure and the addition could wrap. A drawing that does not fit is
                // passed over, but a later smaller one may still be kept: with a limit of 100,
                // sizes 60, 50 and 30 keep the first and third. The second is read from disk again
                // in the file pass.
                if (keep && !unknown && keptBytes + size <= kKeptDrawingBytes) {
                    keptBytes += size;
                    loadedDrawings[path] = reader.Release();
                }
            }
        } else if (EndsWith(path, L".metadata", 9)) {
            CXMLParser reader;
            // The reader owns the document it returns, so the member gets a copy that outlives it.
            // With several .metadata files the last readable one remains.
            if (const TiXmlDocument* loaded = reader.Parse(path))
                metadata = std::make_unique<TiXmlDocument>(*loaded);
        }
    }
}

void FileProcessor::SendMetadataWorksheet()
{
    const TiXmlElement* root = metadata ? metadata->FirstChildElement("metadata") : nullptr;
    const TiXmlElement* sheet = root ? root->FirstChildElement("worksheet") : nullptr;
    if (!sheet)
        return;
    // A missing element or one without text gives an empty string. GetText returns null for the
    // latter, and building a std::string from null is undefined.
    auto child = [&](const char* name) {
        const TiXmlElement* e = sheet->FirstChildElement(name);
        return e && e->GetText() ? Wide(e->GetText()) : std::wstring();
    };
    if (auto* addon = dynamic_cast<Addon*>(&addon_))
        Addon::SendCreateWorksheet(*addon, child("name"), child("id"), true);
}

// Collects the outcome of the files: component codes are joined as bits, one failure makes the
// whole result unsuccessful, and the remaining files are still processed.
void FileProcessor::ProcessFiles(const std::vector<std::wstring>& files, const std::wstring& objectsFolder,
                                 ProcessResult& result, SplitProgressListener& split, TACBoundingBox& bounds)
{
    bool objectsMet = false, objectsCopied = false;
    for (const std::wstring& path : files) {
        split.NextPhase(40);
        bool ok = true;
        const uint32_t code = DoProcessFile(path, ok, objectsMet, objectsCopied, objectsFolder, result.message, split);
        result.components |= code;
        result.succeeded = result.succeeded && ok;
        // Holds the extent of this file alone, as DoProcessFile has reset it, and is added to the
        // extent of the folder.
        const TACBoundingBox created = CreatedBounds();
        bounds.Extend(created);
        // A drawing exchange file that was posted successfully but has created nothing yet has no
        // extent. The flag tells the caller that its placement is still to come.
        if (code == kComponentDxfPosted && ok && created.IsEmpty())
            result.placementPending = true;
    }
    // One text covers all object files of the folder, and a single copied file is enough for the
    // success text. A copy that failed beside it shows in the log and in the succeeded flag.
    if (objectsMet) {
        if (objectsCopied)
            result.message += Text(LocalizedStringCode::STR_LIBRARY_FILE_PROCESSED);
        else
            result.message += Text(LocalizedStringCode::STR_OBJECT) + Text(LocalizedStringCode::STR_ERROR_CREATING);
    }
}

// Handles one file and keeps its exceptions from reaching the loop, so one bad file does not end
// the pass. The component code is returned for a file that went well; otherwise kComponentNone is,
// whatever the handler had set.
uint32_t FileProcessor::DoProcessFile(const std::wstring& path, bool& ok, bool& objectsMet, bool& objectsCopied,
                                      const std::wstring& objectsFolder, std::wstring& report,
                                      MKVProgressListener& listener)
{
    const char* const fn = "FileProcessor::DoProcessFile";
    kLog.Info(__LINE__, fn, TFormatPackage("FileProcessor::DoProcessFile: {0}", path));
    ResetCreatedBounds();
    uint32_t code = kComponentNone;
    try {
        if (EndsWith(path, L".vfk", 4)) {
            code = DoProcessVfk(path, ok, report, listener);
        } else if (EndsWith(path, L".xml", 4) || EndsWith(path, L".svg", 4)) {
            code = DoProcessDocument(path, ok, report, listener);
        } else if (EndsWith(path, L".dxf", 4)) {
            code = DoProcessDXF(path, ok, report, listener);
        } else if (EndsWith(path, L".png", 4) || EndsWith(path, L".lcf", 4) || EndsWith(path, L".gsm", 4)) {
            code = EndsWith(path, L".png", 4) ? DoProcessImage(path, ok)
                                              : DoProcessObject(path, ok, objectsMet, objectsCopied, objectsFolder);
        } else if (EndsWith(path, L".jpg", 4)) {
            code = DoProcessImage(path, ok);
        } else if (EndsWith(path, L".txt", 4)) {
            ok = DoProcessMapFile(path, report, listener);
            code = kComponentTerrain;
        } else if (EndsWith(path, L".clip", 5) || EndsWith(path, L".download", 9) ||
                   EndsWith(path, L".transform", 10)) {
            kLog.Info(__LINE__, fn, TFormatPackage("-- ignored meta file"));
        } else {
            // Leaves ok true and the code at kComponentNone, so such a file does not fail the
            // folder. The .metadata and dir.conf files arrive here as well; earlier steps have
            // already read them.
            kLog.Info(__LINE__, fn, TFormatPackage("-- unknown file"));
        }
    } catch (const KVException& e) {
        // The line is added: replacing the report would lose the earlier files' lines.
        ok = false;
        code = kComponentNone;
        kLog.Error(__LINE__, fn, TFormatPackage("Error - KVException while DoProcessFile {0}", e.ToString(0, true)));
        report += L"Error - KVException while DoProcessFile " + e.ToWstring(0, false) + L"\n";
    } catch (const std::exception& e) {
        ok = false;
        code = kComponentNone;
        kLog.Error(__LINE__, fn, TFormatPackage("Error - std::exception while DoProcessFile {0}", e.what()));
        report += L"Error - std::exception while DoProcessFile " + Wide(e.what()) + L"\n";
    } catch (...) {
        ok = false;
        code = kComponentNone;
        kLog.Error(__LINE__, fn, TFormatPackage("Error - Exception (...) while DoProcessFile"));
        report += L"Error - Exception (...) while DoProcessFile\n";
    }
    if (ok)
        kLog.Info(__LINE__, fn, TFormatPackage("-- processed ok, detected component: {0}", code));
    else
        kLog.Error(__LINE__, fn, TFormatPackage("-- processed error, detected component: {0}", code));
    return ok ? code : kComponentNone;
}

// Tries three readings in turn: catalogue, settings, drawing. The next one is tried when the one
// before did not recognise the file.
uint32_t FileProcessor::DoProcessDocument(const std::wstring& path, bool& ok, std::wstring& report,
                                          MKVProgressListener& listener)
{
    const char* const fn = "FileProcessor::DoProcessDocument";
    // Kept apart from the report to tell two failures from each other. Text in here means the
    // catalogue step had something to say and the file is done; a failure without text means the
    // other readings may still fit.
    std::wstring local;
    SplitProgressListener split(listener, 2, 1);
    // The file is loaded once and read as a catalogue, as settings and as a
    // drawing in turn; a catalogue handed on to be created is left to it.
    CMaterialXMLParser catalogue;
    std::unique_ptr<TiXmlDocument> kept;
    if (auto it = loadedDrawings.find(path); it != loadedDrawings.end()) {
        kept = std::move(it->second);
        // Erasing the entry matters as much as the move, which would leave a null pointer under
        // this path.
        loadedDrawings.erase(it);
    }
    ok = ProcessAttributtesXMLFile(catalogue, path, std::move(kept), local, split);
    split.NextPhase(1);
    uint32_t code = kComponentCatalogue;
    if (!ok && local.empty()) {
        kLog.Info(__LINE__, fn, TFormatPackage("-- file not processed as attributes"));
        std::unique_ptr<TiXmlDocument> loaded;
        // A parser without catalogue data still has the document and can give it up, which saves a
        // second read. If it had data, the document stays with it and the file is loaded afresh.
        if (!catalogue.HasData())
            loaded = catalogue.Release();
        else if (CXMLParser again; again.Parse(path))
            loaded = again.Release();
        ok = loaded && ProcessSettingsXMLFile(*loaded);
        code = kComponentSettings;
        if (!ok) {
            kLog.Info(__LINE__, fn, TFormatPackage("-- file not processed as settings"));
            // Halves what is left of the range: parsing the drawing takes it from 50 to 75 percent
            // and creating it takes the rest.
            SplitProgressListener inner(split, 2, 1);
            CDocumentXMLParser reader;
            reader.Parse(std::move(loaded), path, &inner);
            inner.NextPhase(1);
            if (reader.GetDocuments().empty()) {
                ok = false;
            } else {
                kLog.Info(__LINE__, fn, TFormatPackage("Gonna Call CreateParsedDocuments for Cadastral Map"));
                auto* addon = dynamic_cast<Addon*>(&addon_);
                ok = addon && Addon::SendCreateParsedDocuments(*addon, &reader, &report, &inner);
                code = kComponentDrawing;
            }
        }
    }
    report += local;
    return code;
}

// Has two kinds of false. A file that cannot be parsed adds a line to the report, while one that
// parses but holds no catalogue data adds none, and DoProcessDocument relies on that difference to
// try the other readings. Otherwise the result is that of the creation.
bool FileProcessor::ProcessAttributtesXMLFile(CMaterialXMLParser& parser, const std::wstring& path,
                                              std::unique_ptr<TiXmlDocument> loaded, std::wstring& report,
                                              MKVProgressListener& listener)
{
    SplitProgressListener split(listener, 2, 1);
    if (!(loaded ? parser.Parse(std::move(loaded), split) : parser.Parse(path, split))) {
        kLog.Error(__LINE__, "FileProcessor::ProcessAttributtesXMLFile",
                   TFormatPackage("FileProcessor::ProcessAttributtesXMLFile failed to parse source file: {0}", path));
        std::wstring line = Text(LocalizedStringCode::STR_PROCESSING_FILE_ERROR);
        CUtils::ReplaceAllSubstrings(line, L"{0}", path);
        report += line;
        return false;
    }
    if (!parser.HasData())
        return false;
    split.NextPhase(1);
    auto* addon = dynamic_cast<Addon*>(&addon_);
    return addon && Addon::SendCreateAttributes(*addon, &parser, &report, &split);
}

// A root element named "Settings" decides whether the document is taken. The document is left
// unchanged, so on false the caller can go on and read it as a drawing.
bool FileProcessor::ProcessSettingsXMLFile(const TiXmlDocument& document)
{
    const TiXmlElement* settings = document.FirstChildElement("Settings");
    if (!settings)
        return false;
    ProjectSettings store;
    store->SetProperties(settings);
    return true;
}

uint32_t FileProcessor::DoProcessObject(const std::wstring& path, bool& ok, bool& objectsMet, bool& objectsCopied,
                                        const std::wstring& objectsFolder)
{
    ok = CUtils::CopyFileToPath(path, objectsFolder);
    // Set even when the copy failed, while objectsCopied is set on success and not taken back by a
    // later failure. From the two flags ProcessFiles chooses the text for all objects together.
    objectsMet = true;
    if (ok) {
        objectsCopied = true;
        kLog.Info(__LINE__, "FileProcessor::DoProcessObject",
                  TFormatPackage("Copied file: {0}, to: {1}", path, objectsFolder));
    } else {
        kLog.Error(__LINE__, "FileProcessor::DoProcessObject",
                   TFormatPackage("Failed to copy file: {0}, to: {1}", path, objectsFolder));
    }
    return kComponentObject;
}

// Adds nothing to the report. A failed copy shows in the log and, through ok, in the result of the
// folder.
uint32_t FileProcessor::DoProcessImage(const std::wstring& path, bool& ok)
{
    const std::wstring folder = GetTexturesDirectory();
    ok = CUtils::CopyFileToPath(path, folder);
    if (ok)
        kLog.Info(__LINE__, "FileProcessor::DoProcessImage", TFormatPackage("Copied file: {0}, to: {1}", path, folder));
    else
        kLog.Error(__LINE__, "FileProcessor::DoProcessImage",
                   TFormatPackage("Failed to copy file: {0}, to: {1}", path, folder));
    return kComponentTexture;
}

bool FileProcessor::DoProcessMapFile(const std::wstring& path, std::wstring& report, MKVProgressListener& listener)
{
    GeoMesh mesh;
    // A text file that does not load as a mesh, or gives an invalid one, fails without a report
    // line; DoProcessFile logs it as an error.
    if (mesh.LoadFromFile(path, false) != 0 || !mesh.IsValid())
        return false;
    auto* addon = dynamic_cast<Addon*>(&addon_);
    const bool ok = addon && Addon::SendCreateMesh(*addon, &mesh, &report, &listener);
    if (ok)
        kLog.Info(__LINE__, "FileProcessor::DoProcessMapFile", TFormatPackage("Processed map file: {0}", path));
    else
        kLog.Error(__LINE__, "FileProcessor::DoProcessMapFile",
                   TFormatPackage("Failed to process map file: {0}", path));
    return ok;
}

// Creates the drawings a parser has read and adds one report line for all of them. A creation
// error is told by that line; the return value is false for missing arguments or an empty parser.
// The context, if given, has to be a pointer to MKVProgressListener, because the cast from void
// cannot check it.
bool FileProcessor::CreateParsedDocuments(CDocumentXMLParser* parser, std::wstring* report, void* context)
{
    if (!parser || !report)
        return false;
    CKVDummyProgressListener dummy;
    MKVProgressListener& progress = context ? *static_cast<MKVProgressListener*>(context) : dummy;
    const std::vector<CACDocument*>& documents = parser->GetDocuments();
    std::unique_ptr<CACDocumentCreator> creator(NewDocumentCreator());
    if (documents.empty()) {
        kLog.Error(__LINE__, "FileProcessor::CreateParsedDocuments",
                   TFormatPackage("CreateParsedDocuments Returns False"));
        return false;
    }
    std::string name;
    const TACBoundingBox clip = parser->ParseClip();
    TACTransformation transformation = parser->ParseTransformation();
    // The first failure is what the report shows: a later success must not hide it.
    int32_t result = 0;
    for (CACDocument* document : documents) {
        double maxTextSize = 0.0;
        const int32_t r = creator->CreateDocument(*document, name, 1.0, transformation, false, true, maxTextSize,
                                                  textureImages, progress, 0, clip);
        // Results of 0, 7 and 3 leave 7. The loop goes on after an error, so the remaining
        // documents are still created.
        if (result == 0)
            result = r;
    }
    AppendReportLine(LocalizedStringCode::STR_CADASTRE, L"", result, *report);
    // Tested after the report line, which may have turned the code for an existing item into 0.
    if (result == 0)
        ExtendCreatedBounds(creator->GetCreatedDocumentAABB());
    return true;
}

bool FileProcessor::CreateMesh(GeoMesh* mesh, std::wstring* report, MKVProgressListener* listener)
{
    if (!mesh || !report)
        return false;
    CKVDummyProgressListener dummy;
    std::unique_ptr<CACDocumentCreator> creator(NewDocumentCreator());
    // The most recently collected texture image, or null if there is none. It points into the
    // member's storage and is used within this call.
    TTextureImageInfo* texture = textureImages.empty() ? nullptr : &textureImages.back();
    // A traced worksheet of the metadata places the terrain: through the map
    // layout worksheet when the host has it, else by the trace's own offsets.
    const TiXmlElement* root = metadata ? metadata->FirstChildElement("metadata") : nullptr;
    const TiXmlElement* sheet = root ? root->FirstChildElement("worksheet") : nullptr;
    const TiXmlElement* trace = sheet ? sheet->FirstChildElement("trace") : nullptr;
    if (trace) {
        TACTransformation t;
        double x = 0, y = 0, angle = 0, scale = 0;
        if (CACUtils::GetMapLayoutTransform(x, y, angle, scale) == 0) {
            t *= TACTransformation::Translation(-x, -y);
            t *= TACTransformation::Rotation(angle);
        } else {
            // Used when the host gives no map layout transform. An offset the trace does not name
            // counts as 0.
            t = TACTransformation::Translation(KVXMLUtils::GetAttributeDoubleValue(trace, "offset-x", 0.0),
                                               KVXMLUtils::GetAttributeDoubleValue(trace, "offset-y", 0.0));
        }
        // The height comes from the trace in both cases and changes its sign. The angle is read
        // back from the matrix: after a pure translation a is 1 and b is 0, so it is 0.
        mesh->SetBase(t.tx, t.ty, -KVXMLUtils::GetAttributeDoubleValue(trace, "offset-z", 0.0), std::atan2(t.b, t.a));
    }
    int32_t result =
        creator->CreateMesh(*mesh, texture, GetTexturesDirectory(), listener ? *listener : dummy, TACTransformation());
    AppendReportLine(LocalizedStringCode::STR_GEOMESH, L"", result, *report);
    if (result != 0)
        return false;
    ExtendCreatedBounds(creator->GetCreatedDocumentAABB());
    return true;
}

// Creates the parser's attributes kind by kind, with one report line for an item, and afterwards
// assigns composites to the selection where the catalogue asks for it.
bool FileProcessor::CreateAttributes(CMaterialXMLParser* parser, std::wstring* report, void* /*context*/)
{
    if (!parser || !report)
        return false;
    ACAttributeCreator creator;
    bool success = false;
    // One item's exception is its report line; the next item goes on.
    auto run = [&](LocalizedStringCode item, const char* logText, std::wstring name,
                   const std::function<int32_t(std::wstring&)>& create) {
        int32_t code = 0;
        try {
            code = create(name);
        } catch (const KVException& e) {
            report->append(Text(item) + L" " + name + L" " + e.ToWstring(0, false) + L"\n");
            return;
        } catch (const std::exception& e) {
            report->append(Text(item) + L" " + name + L" " + Wide(e.what()) + L"\n");
            return;
        }
        // Logged before AppendReportLine, which turns the code for an existing attribute into 0;
        // the log keeps the original one.
        kLog.Info(__LINE__, "FileProcessor::CreateAttributes", TFormatPackage(logText, name, code));
        AppendReportLine(item, name, code, *report);
        if (code == 0)
            success = true;
    };
    // The package's attributes are one undo step, as a drawing is; the
    // host takes no attribute writes outside one.
    RunUndoableSession(
        kCreateAttributesCommand,
        [&]() -> int32_t {
            for (const auto& fill : parser->GetFills())
                run(LocalizedStringCode::STR_FILL, "Create fill '{0}' err: {1}", Wide(fill->name),
                    [&](std::wstring& n) { return creator.CreateFill(*fill, n, 0); });
            // A kind that has items starts the flag over, so the return value speaks for the last
            // kind that was not empty, and one item created there is enough. Good fills followed
            // by a material that fails give false; an empty list leaves the flag as it was.
            if (!parser->GetMaterials().empty())
                success = false;
            for (const MaterialStruct& m : parser->GetMaterials())
                run(LocalizedStringCode::STR_MATERIAL, "Create material '{0}' err: {1}", Wide(m.name),
                    [&](std::wstring& n) { return creator.CreateSurfaceMaterial(m, n, 0); });
            if (!parser->GetBuildingMaterials().empty())
                success = false;
            for (const BuildingMaterialStruct& b : parser->GetBuildingMaterials())
                run(LocalizedStringCode::STR_BUILDING_MATERIAL, "Create building material '{0}' err: {1}", Wide(b.name),
                    [&](std::wstring& n) { return creator.CreateBuildingMaterial(b, n, 0); });
            if (!parser->GetProfiles().empty())
                success = false;
            for (const ProfileStruct& p : parser->GetProfiles())
                run(LocalizedStringCode::STR_PROFILE, "Create profile '{0}' err: {1}", Wide(p.name),
                    [&](std::wstring& n) { return creator.CreateProfile(p, n, 0); });
            if (!parser->GetComposites().empty())
                success = false;
            // The composite creator also receives the report and can add lines of its own ahead of
            // the item's line.
            for (const CompositeStruct& c : parser->GetComposites())
                run(LocalizedStringCode::STR_COMPOSITE, "Create composite '{0}' err: {1}", Wide(c.name),
                    [&](std::wstring& n) { return creator.CreateComposite(c, n, *report, 0); });
            // Failed items do not change this value; they have their own lines in the report.
            return 0;
        },
        "FileProcessor::CreateAttributes");
    // Runs after the session, when the composites have been created. The outcome goes to the
    // report and does not touch the success flag.
    for (const CompositeStruct& c : parser->GetComposites()) {
        if (!c.applyOnSelection)
            continue;
        std::wstring name = Wide(c.name);
        int32_t changed = 0;
        int32_t code = 0;
        try {
            code = creator.AssignCompositeToSelection(c, name, changed);
        } catch (const std::exception&) {
            // Turns the exception into an error code so that the line below gets the failure text
            // like other errors, and the next composite still has its turn.
            code = kvhost::APIERR_GENERAL;
        }
        std::wstring line = Text(LocalizedStringCode::STR_COMPOSITE) + name;
        if (code != 0) {
            // There are three outcomes: an error, a count of changed elements put in place of {0},
            // and no error with nothing changed, as when no selected element took the composite.
            line += Text(LocalizedStringCode::STR_ASSIGN_FAILED);
        } else if (changed > 0) {
            std::wstring assigned = Text(LocalizedStringCode::STR_ASSIGNED_NR);
            CUtils::ReplaceAllSubstrings(assigned, L"{0}", std::to_wstring(changed));
            line += assigned;
        } else {
            line += Text(LocalizedStringCode::STR_NOT_ASSIGNED);
        }
        report->append(line + L"\n");
    }
    return success;
}

} // namespace vanteo
