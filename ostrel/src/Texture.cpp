// Mesh top textures lined up with their parent, and the host libraries the
// regenerated textures and the embedded library live in.
#include "Texture.h"

#include "host/api/CompanionEdits.h"
#include "host/api/ElementsApi.h"
#include "host/api/ProjectEnvironment.h"
#include "host/api/ResourcesApi.h"

#include "Utils/CUtils.h"
#include "Utils/PNGImage.h"

#include <cmath>
#include <exception>

using namespace kvhost;

namespace ostrel {

namespace {

constexpr double kDegreesPerRadian = -57.29577951308232; // turns against the heading

std::u16string Host(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

void Report(const char16_t* text, bool show) { WriteReport(text, show); }

} // namespace

int32_t ConnectLibraryFolders(const std::vector<std::wstring>& folders, const std::vector<std::wstring>& names,
                              bool force)
{
    std::vector<LibraryRecord> libraries;
    // A list that could not be read must not be written back, so the call ends here with the
    // host's code.
    if (int32_t rc = GetLibraries(libraries)) {
        Report(u"Error in APIEnv_GetLibrariesID", true);
        return rc;
    }
    bool changed = false;
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::u16string location = Host(folders[i]);
        auto existing = libraries.end();
        // The loop runs to the end, so of several entries with the same location the last one is
        // taken.
        for (auto it = libraries.begin(); it != libraries.end(); ++it)
            if (it->location == location)
                existing = it;
        // If every folder is skipped here, changed stays false and the list is reloaded below
        // instead of being stored.
        if (existing != libraries.end() && !force)
            continue;
        LibraryRecord entry;
        entry.location = location;
        // The names may be fewer than the folders; a folder past their end gets an empty name.
        entry.name = i < names.size() ? Host(names[i]) : std::u16string();
        entry.kind = 1;
        entry.flags[0] = true;
        // Forced again: the entry is replaced, so the list does not grow at every alignment.
        if (existing != libraries.end())
            *existing = entry;
        else
            libraries.push_back(entry);
        changed = true;
    }
    const int32_t rc = changed ? SetLibraries(libraries) : ReloadLibraries();
    if (rc != NoError)
        Report(u"Cannot connect libraries.", true);
    else
        Report(u"OK lib is connected.", false);
    return rc;
}

int32_t ConnectLibraryFolder(const std::wstring& folder, const std::wstring& name, bool force)
{
    return ConnectLibraryFolders({folder}, {name}, force);
}

void AlignTopTexture(const Element& mesh, double h, const Vec3& p)
{
    const Json::Value& index = mesh.fields["top_material"];
    if (!index.isInt())
        return;
    Attribute material;
    if (GetAttribute(AttributeKind_Material, index.asInt(), material) != NoError)
        return;
    Json::Value& texture = material.fields["texture"];
    // A material without a texture, or with its texture marked "skip", is left wholly unchanged,
    // its rotation included.
    if (!texture.isObject() || (texture["skip"].isBool() && texture["skip"].asBool()))
        return;
    const std::string file = texture["file"].isString() ? texture["file"].asString() : std::string();
    const double xSize = texture["x_size"].isNumeric() ? texture["x_size"].asDouble() : 0.0;
    const double ySize = texture["y_size"].isNumeric() ? texture["y_size"].asDouble() : 0.0;
    const std::wstring target = CUtils::StringUTF8ToWstring(file);
    // The crop is cut from the master and written to target. Cutting from target itself would
    // shift an image that an earlier alignment had already shifted.
    const std::wstring master = target + L".texture";
    const double tx = std::trunc(xSize), ty = std::trunc(ySize);
    // Below one model unit the remainders have no divisor: no image work then.
    if (!file.empty() && tx != 0.0 && ty != 0.0 && CUtils::FileExists(master)) {
        try {
            const PNGImage::Image image = PNGImage::Read(master);
            // With the image repeated in both directions, a window of the original size can start
            // anywhere in the first copy and run on into the next without a seam in the pattern's
            // order.
            const PNGImage::Image tiled = PNGImage::Combine2x2(image);
            const int w = image.width, hgt = image.height;
            // The point in the parent's frame: against the columns of a turn by -h.
            const Matrix3 r = MakeAxisRotation(2, -h);
            const double u = p.x * r[0][0] + p.y * r[1][0];
            const double v = p.x * r[0][1] + p.y * r[1][1];
            // The offset is folded into one tile, and fmod keeps the sign of its first operand, so
            // a negative remainder is moved up by one tile. With xSize 4, u 3 and an image 512
            // pixels wide: 2 - 3 = -1, which becomes 3, and 3 / (4 / 512) gives column 384.
            double gx = std::fmod(std::trunc(xSize / 2 - u), tx);
            if (gx < 0)
                gx += xSize;
            double gy = std::fmod(std::trunc(ySize / 2 + v), ty);
            if (gy < 0)
                gy += ySize;
            int cx = static_cast<int>(std::trunc(gx / (xSize / w)));
            int cy = static_cast<int>(std::trunc(gy / (ySize / hgt)));
            // Keeps the window inside the tiled image whatever the rounding gave: a start of at
            // most w plus a width of w ends at 2w.
            cx = std::max(0, std::min(cx, w));
            cy = std::max(0, std::min(cy, hgt));
            PNGImage::Write(target, PNGImage::Crop(tiled, cx, cy, w, hgt));
            const size_t cut = target.find_last_of(L"/\\");
            // Comes after the image is written. Force matters because the folder may be connected
            // already: its entry is then replaced and the list stored again, where an unforced
            // call would only reload.
            ConnectLibraryFolder(cut == std::wstring::npos ? std::wstring() : target.substr(0, cut), L"Korvel_textures",
                                 true);
        } catch (const std::exception&) {
            // An unreadable master leaves the texture as it is.
        }
    }
    // Set even when the image work was skipped or failed. A heading of pi / 2 is stored as -90
    // degrees.
    texture["rotation"] = h * kDegreesPerRadian;
    ModifyAttribute(material);
}

// The switch is made on a copy, and follower takes it over only after the host has accepted the
// change, so a false result leaves the caller's element as it was.
bool ApplyPreservedType(Element& follower, const char* uniqueId)
{
    switch (follower.header.type) {
    case ElementType_Object:
    case ElementType_Lamp:
    case ElementType_Window:
    case ElementType_Door:
    case ElementType_Skylight: break;
    default: return false;
    }
    LibPart current;
    if (!uniqueId || !*uniqueId || GetLibPart(follower.header.guid, current) != NoError ||
        ToUtf8(current.ownUnId) == uniqueId)
        return false;
    int32_t found = 0, own = 0;
    if (SearchLibraryPart(uniqueId, found) != NoError || found <= 0)
        return false;
    // Two different ID texts can still lead to the same library part; there is nothing to switch
    // then.
    if (SearchLibraryPart(ToUtf8(current.ownUnId), own) == NoError && own == found)
        return false;
    // The follower's own parameters give way to the found part's defaults.
    ElementMemo memo;
    GetElementMemo(follower.header.guid, memo);
    std::vector<LibParam> defaults;
    if (GetLibraryPartDefaults(found, defaults) != NoError)
        return false;
    Element switched = follower;
    if (SetElementLibraryPart(switched, found, defaults) != NoError || ChangeElement(switched) != NoError)
        return false;
    follower = switched;
    return true;
}

} // namespace ostrel
