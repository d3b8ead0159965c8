#pragma once

// Resources beside the attribute lists: pens, fonts, dimension preferences,
// library parts, story settings. Kept in the project file ("pens" of the
// first pen table; "fonts", "dimension_preferences", "library_parts",
// "story_settings" as top-level members the host keeps).
#include "host/api/ElementsApi.h"
#include "host/api/HostErrors.h"
#include "host/api/HostExport.h"
#include "host/api/HostTypes.h"

#include <string>
#include <vector>

namespace kvhost {

struct Pen
{
    int32_t index = 0;
    double width = 0;
    double red = 0, green = 0, blue = 0;
    std::u16string description;
    int64_t modificationTime = 0;
};
KVHOST_API int32_t GetPenCount(int32_t& count);
KVHOST_API int32_t GetPen(int32_t index, Pen& pen);

// A font or dimension preference: its record as the project file holds it.
struct Resource
{
    int32_t index = 0;
    int32_t flags = 0;
    Guid guid;
    std::u16string name;
    int64_t modificationTime = 0;
    Json::Value fields{Json::objectValue};
};
KVHOST_API int32_t GetFontCount(int32_t& count);
KVHOST_API int32_t GetFont(int32_t index, Resource& font);
KVHOST_API int32_t GetDimensionPreferenceCount(int32_t& count);
KVHOST_API int32_t GetDimensionPreference(int32_t index, Resource& preference);

struct LibraryPart
{
    int32_t index = 0;
    std::u16string docName, fileName, ownUnId, parentUnId, location;
    bool isTemplate = false, isPlaceable = false, missingDef = false;
    int32_t version = 0;
};
KVHOST_API int32_t GetLibraryPartCount(int32_t& count);
// APIERR_BADINDEX outside the list; APIERR_BADID for a part marked unreadable.
KVHOST_API int32_t GetLibraryPart(int32_t index, LibraryPart& part);
// By own unique id (at most 127 characters are compared).
KVHOST_API int32_t SearchLibraryPart(const std::string& ownUnId, int32_t& index);

// What a library part is searched by; an empty member is not asked.
struct LibraryPartSearch
{
    std::string ownUnId;    // the part's own unique id
    std::string parentUnId; // the part's object type: the unique id of its parent
    std::u16string docName; // the part's document name
};
// Tries the own id, then the parent id, then the document name, each over the
// whole library in its order; the first part that matches is answered.
// APIERR_BADNAME when none does (or nothing was asked).
KVHOST_API int32_t SearchLibraryPart(const LibraryPartSearch& search, int32_t& index);

struct StorySettings
{
    int32_t first = 0, last = 0, active = 0;
    bool aboveGround1 = false;
};
KVHOST_API int32_t GetStorySettings(StorySettings& settings);

// The current pens in one call: 256 entries, entry i the pen of index i (entry 0 unused).
KVHOST_API int32_t GetCurrentPens(std::vector<Pen>& pens);
// The application's release number and partner id (beside ApplicationInfo).
KVHOST_API int32_t GetApplicationRelease(int32_t& release, std::u16string& partnerId);

// Favourites: per host element type, each with its folder path and name; one
// favourite's element (not in the project) and memo.
struct Favorite
{
    std::vector<std::u16string> folder;
    std::u16string name;
    Element element;
    ElementMemo memo;
};
KVHOST_API int32_t GetFavoritesByType(int32_t type, std::vector<Favorite>& favorites);
// The list alone: folder paths and names of the type's favourites in order,
// at most `limit` of them; APIERR_BADPARS when the type has none.
struct FavoriteEntry
{
    std::vector<std::u16string> folder;
    std::u16string name;
};
KVHOST_API int32_t GetFavoriteEntriesByType(int32_t type, std::vector<FavoriteEntry>& entries,
                                            size_t limit = static_cast<size_t>(-1));
KVHOST_API int32_t GetFavorite(const std::u16string& name, Favorite& favorite);

} // namespace kvhost
