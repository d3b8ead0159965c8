// Image links: a link leads to a file only inside the drawing's folder or
// the textures folder, so a drawing cannot pull in other files of the
// machine.
#include "Documents/CDocumentXMLParser.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/Config.h"
#include "Utils/CUtils.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The real location (links and ".." resolved) of an existing path, or empty.
fs::path Canonical(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code error;
    fs::path result = fs::canonical(fs::path(path), error);
    if (error)
        return {};
    return result;
}

bool IsInside(const fs::path& file, const fs::path& folder)
{
    if (folder.empty())
        return false;
    auto f = file.begin();
    for (auto it = folder.begin(); it != folder.end(); ++it, ++f) {
        if (it->empty())
            continue; // a trailing separator
        if (f == file.end() || *f != *it)
            return false;
    }
    return f != file.end();
}

std::string Slashes(std::string text)
{
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    return text;
}

} // namespace

void CDocumentXMLParser::SetTexturesFolder(const std::wstring& folder)
{
    texturesFolder_ = folder;
    texturesFolderKnown_ = true;
}

std::wstring CDocumentXMLParser::ResolveImageLink(const std::string& link)
{
    if (link.empty())
        return std::wstring();
    if (!texturesFolderKnown_) {
        texturesFolderKnown_ = true;
        try {
            Config config;
            texturesFolder_ = config().GetTexturesDir();
        } catch (const std::exception&) {
            texturesFolder_ = Config::GetProgramDataKorvelPath() + CUtils::GetPathSeparatorW() + L"Korvel textures";
        }
    }

    std::vector<fs::path> allowed;
    std::string drawingFolder;
    const std::string drawing = CUtils::WstringToStringUTF8(filePath_);
    const size_t cut = drawing.find_last_of("/\\");
    if (cut != std::string::npos) {
        // A drawing in the root keeps its one separator as its folder.
        drawingFolder = drawing.substr(0, cut == 0 ? 1 : cut);
        allowed.push_back(Canonical(Slashes(drawingFolder)));
    }
    allowed.push_back(Canonical(CUtils::WstringToStringUTF8(texturesFolder_)));

    const std::string written = Slashes(link);
    std::vector<std::string> candidates{written};
    if (cut != std::string::npos)
        candidates.push_back(Slashes(drawingFolder) + "/" + written);

    bool existsElsewhere = false;
    for (const std::string& candidate : candidates) {
        const fs::path real = Canonical(candidate);
        std::error_code error;
        if (real.empty() || !fs::is_regular_file(real, error))
            continue;
        for (const fs::path& folder : allowed) {
            if (IsInside(real, folder))
                return CUtils::StringUTF8ToWstring(real.string());
        }
        existsElsewhere = true;
    }
    if (existsElsewhere) {
        CKVLogger::Log(
            true, __FILE__, __LINE__, __func__,
            TFormatPackage("CDocumentXMLParser: image link outside the drawing's folder ignored: {0}", link));
    }
    // The link stays readable as written in the element's attributes only.
    return std::wstring();
}
