// Composites, their favourites and their assignment to the selection.
#include "Import/ACAttributeCreator.h"

#include "Catalogue/CMaterialXMLParser.h"
#include "Catalogue/CatalogueRecords.h"
#include "Foundation/LocalizationManager.h"
#include "UndoableSession.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"
#include "host/api/Drawing.h"
#include "host/api/FavoritesApi.h"
#include "host/api/HostApi.h"

namespace vanteo {

namespace {

// Builds composites from catalogue records, turns them into favourites and puts them on selected
// elements. CreateComposite prepares the skins and lines as JSON, hands the shared Create protocol
// a Kind with callbacks, and its follow-up writes user data and then favourites. Skins refer to
// building materials through buildingMaterialIndices, so those must have been created on the same
// creator beforehand. AssignCompositeToSelection works from compositeIndices in the same way and
// needs the composite's entry there. The usage bits of a composite decide both which favourites
// are made and which selected elements may take it.
constexpr const char* kSite = "ACAttributeCreator_Composites.cpp";
constexpr int32_t kNoMemory = -108;
// A favourite the host will not let go is tried this many times.
constexpr int kFavoriteRounds = 3;

// Ties one bit of a composite's usage to the host element type it allows and to the key under
// which favoriteAttributes holds that type's folder.
struct UsageKind
{
    uint16_t bit;
    int32_t elementType;
    const char* folderAttribute;
};
// The position in this table matters besides the bits: SetAsFavorite appends as many spaces to the
// favourite's name as the row's index.
constexpr UsageKind kUsages[] = {
    {1, kvhost::ElementType_Wall, "favorite_wall_folder"},
    {2, kvhost::ElementType_Slab, "favorite_slab_folder"},
    {4, kvhost::ElementType_Roof, "favorite_roof_folder"},
    {8, kvhost::ElementType_Shell, "favorite_shell_folder"},
};

// Reads a missing or non-numeric member as 0, so the comparison in CreateComposite treats an
// absent pen and pen 0 as equal.
int32_t Int(const Json::Value& v, const char* key) { return v[key].isNumeric() ? v[key].asInt() : 0; }

double Num(const Json::Value& v, const char* key) { return v[key].isNumeric() ? v[key].asDouble() : 0.0; }

// The favourite folder of a "\"Root\".\"Walls\".\"Outer\"" text: Walls/Outer.
std::vector<std::u16string> FolderFromText(std::wstring text)
{
    if (!text.empty() && text.front() == L'"')
        text.erase(0, 1);
    if (!text.empty() && text.back() == L'"')
        text.pop_back();
    // Once the outer quotes are gone, the text splits at each quote-dot-quote. A dot inside a name
    // does not split it, because the quotes around the dot are part of the separator.
    std::vector<std::wstring> parts;
    const std::wstring separator = L"\".\"";
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
        if (at == std::wstring::npos)
            break;
        start = at + separator.size();
    }
    std::vector<std::u16string> path;
    // Starts at 1 because the first part is the root, which is not part of the path. A text
    // without any separator, or an empty one, therefore gives an empty path.
    for (size_t i = 1; i < parts.size(); ++i)
        path.push_back(kvhost::ToHostString(CUtils::WstringToStringUTF8(parts[i])));
    return path;
}

} // namespace

// Makes one favourite for each usage bit that is set and stops at the first failure; favourites
// made before it stay. The composite must already exist in the host, since the element defaults
// are pointed at its index.
int32_t SetAsFavorite(const CompositeStruct& composite, const std::wstring& name, int32_t compositeIndex)
{
    for (size_t k = 0; k < std::size(kUsages); ++k) {
        const UsageKind& usage = kUsages[k];
        if (!(composite.usage & usage.bit))
            continue;
        for (int round = 0;; ++round) {
            // The trailing spaces keep the names of one composite's favourites apart. With usage 5
            // (wall and roof), "Brick" gives "Brick" for the wall, and "Brick" followed by two
            // spaces for the roof.
            const std::u16string favoriteName =
                kvhost::ToHostString(CUtils::WstringToStringUTF8(name + std::wstring(k, L' ')));
            kvhost::Element element;
            kvhost::GetElementDefaults(usage.elementType, element);
            element.header.type = usage.elementType;
            element.fields["structure"] = 1;
            element.fields["composite"] = compositeIndex;
            std::vector<std::u16string> folder;
            auto attribute = composite.favoriteAttributes.find(usage.folderAttribute);
            if (attribute != composite.favoriteAttributes.end()) {
                folder = FolderFromText(attribute->second);
            } else {
                // The first favourite's folder: its entry alone, not every favourite with its element.
                std::vector<kvhost::FavoriteEntry> favorites;
                // The first folder level is dropped here too, as in FolderFromText. The check for
                // an empty folder keeps the start iterator from passing the end.
                if (kvhost::GetFavoriteEntriesByType(usage.elementType, favorites, 1) == 0 && !favorites.empty())
                    folder.assign(favorites.front().folder.begin() + (favorites.front().folder.empty() ? 0 : 1),
                                  favorites.front().folder.end());
            }
            int32_t result = kvhost::CreateFavorite(favoriteName, element, folder);
            // A name already in use means the old favourite is deleted and the creation repeated.
            // With three rounds that is at most two deletions; a third clash is returned to the
            // caller, as is a failed deletion.
            if (result == kvhost::APIERR_NAMEALREADYUSED && round + 1 < kFavoriteRounds) {
                result = kvhost::DeleteFavorite(favoriteName);
                if (result == 0)
                    continue;
            }
            if (result != 0)
                return result;
            break;
        }
    }
    return 0;
}

// The arrays are built before Create runs, and the callbacks capture them and the other locals by
// reference. The Kind must therefore not outlive this call.
int32_t ACAttributeCreator::CreateComposite(const CompositeStruct& composite, std::wstring& name, std::wstring& report,
                                            int attempt)
{
    Json::Value skins(Json::arrayValue), lines(Json::arrayValue);
    try {
        for (const LayerStruct& layer : composite.layers) {
            auto bm = buildingMaterialIndices.find(layer.buildingMaterialIndex);
            Json::Value skin(Json::objectValue);
            // A building material that is not in the cache keeps its catalogue number. With 12
            // mapped to 340, a layer naming 12 gets 340, while a layer naming 13 stays 13.
            skin["building_material"] = bm == buildingMaterialIndices.end() ? layer.buildingMaterialIndex : bm->second;
            skin["end_face_pen"] = layer.endFacePen;
            skin["flags"] = layer.skinFlags;
            skin["thickness"] = static_cast<double>(layer.thickness);
            skins.append(skin);
        }
        // One line more than the skins, so that the comparison never runs past the list.
        const size_t lineCount = std::max(composite.lineLayers.size(), composite.layers.size()) + 1;
        // Lines beyond the catalogue's list are filled with type 0 and pen 0. Three layers with
        // two line layers give max(2, 3) + 1 = 4 lines, the last two of them zero.
        for (size_t i = 0; i < lineCount; ++i) {
            Json::Value line(Json::objectValue);
            line["line_type"] = i < composite.lineLayers.size() ? composite.lineLayers[i].lineType : 0;
            line["pen"] = i < composite.lineLayers.size() ? composite.lineLayers[i].pen : 0;
            lines.append(line);
        }
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // 32767 is the largest signed 16-bit count. More layers are refused before Create is called,
    // so neither the host nor the cache changes.
    if (composite.layers.size() > 32767)
        return kvhost::APIERR_BADPARS;

    // The follow-up returns nothing, so it passes the favourites' outcome back through these two
    // variables.
    int32_t followResult = 0;
    bool favoritesRan = false;
    Kind kind;
    kind.function = "ACAttributeCreator::CreateComposite";
    kind.nameLine = "CreateComposite wchar name: {0}\n";
    kind.successLine = "AttributeCreator: Composite {0} successfully created\n";
    kind.errorLine = "AttributeCreator Error: Composite {0} failed to create with {1}\n";
    kind.type = kvhost::AttributeKind_Composite;
    // A replacing composite overwrites the one at ReplaceID, as building materials do.
    kind.headerIndex = composite.replaceId;
    kind.modify = composite.replaceId != 0;
    kind.cache = &compositeIndices;
    kind.key = composite.id;
    kind.catalogueName = composite.name;
    kind.folder = true;
    kind.category = composite.category;
    kind.reusedResult = kvhost::APIERR_ATTREXIST;
    kind.fill = [&](kvhost::Attribute& a) {
        a.header.flags = composite.usage;
        a.fields["total_thickness"] = composite.totalThickness;
        a.fields["skin_count"] = static_cast<int>(composite.layers.size());
        a.fields["skins"] = skins;
        a.fields["lines"] = lines;
        return 0;
    };
    kind.equal = [](const kvhost::Attribute& e, const kvhost::Attribute& m) {
        if (e.header.kind != m.header.kind || e.header.name != m.header.name)
            return false;
        if (Num(e.fields, "total_thickness") != Num(m.fields, "total_thickness") ||
            Int(e.fields, "skin_count") != Int(m.fields, "skin_count") || e.header.flags != m.header.flags)
            return false;
        const Json::Value& es = e.fields["skins"];
        const Json::Value& ms = m.fields["skins"];
        // Equal sizes keep the index loop below inside both arrays.
        if (!es.isArray() || es.size() != ms.size())
            return false;
        for (Json::ArrayIndex i = 0; i < ms.size(); ++i)
            for (const char* key : {"building_material", "end_face_pen", "flags"})
                if (Int(es[i], key) != Int(ms[i], key) || Num(es[i], "thickness") != Num(ms[i], "thickness"))
                    return false;
        const Json::Value& el = e.fields["lines"];
        const Json::Value& ml = m.fields["lines"];
        // Compares one line more than there are skins and ignores further lines in the existing
        // composite. The made list is long enough because lineCount is at least the layer count
        // plus one.
        const Json::ArrayIndex walk = ms.size() + 1;
        if (!el.isArray() || el.size() < walk)
            return false;
        for (Json::ArrayIndex i = 0; i < walk; ++i)
            if (Int(el[i], "pen") != Int(ml[i], "pen") || Int(el[i], "line_type") != Int(ml[i], "line_type"))
                return false;
        return true;
    };
    // Ignores the reused flag, so an identical existing composite also gets its user data
    // rewritten and its favourites made. Favourites are tried only after the user data was
    // written.
    kind.followUp = [&](const kvhost::Attribute& a, bool) {
        KorvelUserData data;
        CMaterialXMLParser::FillCompositeStructUserData(composite, data);
        const int32_t written = WriteAttributeUserData(kvhost::AttributeKind_Composite, a.header.index, data);
        if (written == 0 && composite.addToFavorites) {
            favoritesRan = true;
            std::wstring finalName(a.header.name.begin(), a.header.name.end());
            followResult = SetAsFavorite(composite, finalName, a.header.index);
            if (followResult != 0)
                report += L"Could not set as favorite\n";
        }
        if (written != 0)
            report += L"Could not Update User Data - check Ostrel.apx\n";
    };
    int32_t result = Create(kind, name, attempt);
    // Once favourites were tried, their code replaces both success and APIERR_ATTREXIST. A reused
    // composite whose favourites succeed therefore answers 0, while a failed creation keeps its
    // own code.
    if (favoritesRan && (result == 0 || result == kvhost::APIERR_ATTREXIST))
        result = followResult;
    return result;
}

// Answers -1 when this creator holds no index for the composite. The count in changed is only
// added to, so the caller must set its starting value.
int32_t ACAttributeCreator::AssignCompositeToSelection(const CompositeStruct& composite, std::wstring& name,
                                                       int32_t& changed)
{
    name = CUtils::StringUTF8ToWstring(composite.name);
    auto cached = compositeIndices.find(composite.id);
    if (cached == compositeIndices.end())
        return -1;
    const int32_t index = cached->second;
    kvhost::Attribute attribute;
    // The host's name replaces the catalogue name because the creation may have added a number to
    // it.
    if (kvhost::GetAttribute(kvhost::AttributeKind_Composite, index, attribute) == 0)
        name.assign(attribute.header.name.begin(), attribute.header.name.end());
    std::vector<kvhost::Guid> selection;
    const int32_t selected = kvhost::GetSelection(selection);
    // Having nothing selected is a success that changes no element.
    if (selected == kvhost::APIERR_NOSEL || (selected == 0 && selection.empty()))
        return 0;
    if (selected != 0)
        return selected;

    const std::wstring session = LocalizationManager::GetW(LocalizedStringCode::STR_ASSIGN_SANDWICH);
    int32_t last = 0;
    ::RunUndoableSession(kSite, "ACAttributeCreator::AssignCompositeToSelection",
                         kvhost::ToHostString(CUtils::WstringToStringUTF8(session)), [&]() -> int32_t {
                             for (const kvhost::Guid& guid : selection) {
                                 kvhost::Element element;
                                 const int32_t read = kvhost::GetElement(guid, element);
                                 if (read != 0) {
                                     last = read;
                                     continue;
                                 }
                                 // Stays 0 for element types outside kUsages. Such elements, and
                                 // those whose bit the composite lacks, are skipped without
                                 // touching last.
                                 uint16_t bit = 0;
                                 for (const UsageKind& usage : kUsages)
                                     if (usage.elementType == element.header.type)
                                         bit = usage.bit;
                                 if (bit == 0 || !(composite.usage & bit))
                                     continue;
                                 element.fields["structure"] = 1;
                                 element.fields["composite"] = index;
                                 last = kvhost::ChangeElement(element);
                                 if (last == 0)
                                     ++changed;
                             }
                             // The session callback answers 0 whatever happened to single
                             // elements; their codes leave through last.
                             return 0;
                         });
    return last;
}

} // namespace vanteo
