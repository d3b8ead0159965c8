// Pens, fonts, dimension preferences, textures, stories and library parts as JSON.
#include "ACUtils.h"
#include "AttributeHandler.h"

#include <filesystem>
#include <map>

namespace vanteo {
namespace {

std::string U8(const std::u16string& text) { return kvhost::ToUtf8(text); }

std::string NameOf(const std::u16string& name)
{
    const std::string n = U8(name);
    return !n.empty() && n[0] == 20 ? std::string() : n;
}

} // namespace

int32_t AttributeHandler::WritePen(int32_t index, Json::Value& out, bool headerOnly)
{
    kvhost::Pen pen;
    if (int32_t err = kvhost::GetPen(index, pen))
        return err;
    if (headerOnly) {
        out["id"] = pen.index;
        if (pen.modificationTime != 0)
            out["modified"] = TimeToString(pen.modificationTime);
        out["name"] = NameOf(pen.description);
        return 0;
    }
    WritePenDefinition(pen, out);
    return 0;
}

int32_t AttributeHandler::WriteFont(int32_t index, Json::Value& out, bool headerOnly)
{
    kvhost::Resource font;
    if (int32_t err = kvhost::GetFont(index, font))
        return err;
    Json::Value& header = headerOnly ? out : out["header"];
    header["id"] = font.index;
    header["flags"] = font.flags;
    header["name"] = NameOf(font.name);
    if (!headerOnly) {
        Json::Value& d = out["details"];
        const Json::Value& f = font.fields;
        for (const char* key : {"ascent", "descent", "max_char_width", "external_leading"})
            d[key] = f[key].asDouble();
        d["substitute_font"] = f["substitute_font"].asInt();
        d["char_code"] = CharsetToString(f["char_code"].asInt());
    }
    return 0;
}

int32_t AttributeHandler::WriteDimensionPreference(int32_t index, Json::Value& out, bool headerOnly)
{
    kvhost::Resource pref;
    if (int32_t err = kvhost::GetDimensionPreference(index, pref))
        return err;
    Json::Value& header = headerOnly ? out : out["header"];
    header["id"] = pref.index;
    header["flags"] = pref.flags;
    WriteFlags(pref.flags, dimensionFlags, header);
    if (!pref.guid.IsNull())
        header["guid"] = pref.guid.ToText();
    if (pref.modificationTime != 0)
        header["modified"] = TimeToString(pref.modificationTime);
    header["name"] = NameOf(pref.name);
    if (!headerOnly) {
        Json::Value& d = out["details"];
        const Json::Value& f = pref.fields;
        for (const char* key : {"linear", "radial", "level", "elevation", "door_window", "parapet"}) {
            const Json::Value& u = f[key];
            Json::Value& o = d[key];
            o["unit"] = u["unit"].asInt();
            o["fractional_inches"] = u["fractional_inches"].asInt();
            o["decimals"] = u["decimals"].asInt();
            o["whole_zeros"] = u["whole_zeros"].asBool();
            o["whole_zeros_inches"] = u["whole_zeros_inches"].asInt();
            o["rounding"] = RoundingToString(u["rounding"].asInt());
            o["hide_fract_zeros"] = u["hide_fract_zeros"].asBool();
        }
        const Json::Value& an = f["angle"];
        d["angle"]["unit"] = an["unit"].asInt();
        d["angle"]["decimals"] = an["decimals"].asInt();
        d["angle"]["accuracy"] = an["accuracy"].asInt();
        d["angle"]["hide_fract_zeros"] = an["hide_fract_zeros"].asBool();
        const Json::Value& ar = f["area"];
        d["area"]["unit"] = ar["unit"].asInt();
        d["area"]["decimals"] = ar["decimals"].asInt();
        d["area"]["hide_fract_zeros"] = ar["hide_fract_zeros"].asBool();
    }
    return 0;
}

int32_t AttributeHandler::ListTextures(Json::Value& out, bool onlyPresent, bool onlyMissing)
{
    std::vector<int32_t> indices;
    if (int32_t err = kvhost::GetAttributeIndices(kvhost::AttributeKind_Material, indices))
        return err;
    std::map<std::string, Json::Value> textures;
    for (int32_t i : indices) {
        kvhost::Attribute a;
        if (kvhost::GetAttribute(kvhost::AttributeKind_Material, i, a) != 0)
            continue;
        const Json::Value& t = a.fields["texture"];
        if (!t.isObject() || !t["file"].isString() || t["file"].asString().empty())
            continue;
        std::error_code ec;
        const bool missing = !std::filesystem::exists(t["file"].asString(), ec);
        if ((onlyMissing && !missing) || (onlyPresent && missing))
            continue;
        Json::Value o(Json::objectValue);
        WriteFlags(t["status"].asInt(), textureFlags, o);
        o["missing_picture"] = missing;
        o["x_size"] = t["x_size"].asDouble();
        o["y_size"] = t["y_size"].asDouble();
        o["rotation"] = t["rotation"].asDouble();
        o["name"] = t["name"].asString();
        o["location"] = t["file"].asString();
        const std::string key = t["file"].asString().empty() ? t["name"].asString() : t["file"].asString();
        textures[key] = o;
    }
    Json::Value& list = out["attributes"];
    list = Json::Value();
    for (const auto& [key, o] : textures)
        list.append(o);
    return 0;
}

int32_t AttributeHandler::ListStories(Json::Value& out)
{
    kvhost::StorySettings settings;
    std::vector<kvhost::Story> stories;
    int32_t err = kvhost::GetStorySettings(settings);
    if (err == 0)
        err = kvhost::GetStories(stories);
    if (err != 0) {
        out["error"] = err;
        out["error_message"] = "Failed to get story info";
        return err;
    }
    out["first_story"] = settings.first;
    out["last_story"] = settings.last;
    out["active_story"] = settings.active;
    out["above_ground_1"] = settings.aboveGround1;
    Json::Value& list = out["attributes"];
    list = Json::Value(Json::objectValue);
    for (size_t i = 0; i < stories.size(); ++i) {
        const kvhost::Story& s = stories[i];
        Json::Value& o = list[std::to_string(s.index)];
        o["id"] = s.index;
        o["floor_id"] = s.index;
        o["level"] = s.level;
        // The topmost story has no next level to measure against.
        o["height"] = i + 1 < stories.size() ? stories[i + 1].level - s.level : 0.0;
        o["no"] = s.index + (s.index >= 0 && settings.aboveGround1 ? 1 : 0);
        o["name"] = U8(s.name);
        o["display_on_sections"] = true;
        o["not_mine"] = false;
    }
    return 0;
}

int32_t AttributeHandler::WriteObject(int32_t index, Json::Value& out, bool details)
{
    kvhost::LibraryPart part;
    if (int32_t err = kvhost::GetLibraryPart(index, part))
        return err;
    out["header"]["name"] = U8(part.docName);
    out["header"]["id"] = U8(part.ownUnId);
    if (details) {
        Json::Value& d = out["details"];
        d["index"] = part.index;
        d["file_name"] = U8(part.fileName);
        d["is_template"] = part.isTemplate;
        d["is_placeable"] = part.isPlaceable;
        d["missing_def"] = part.missingDef;
        d["version"] = part.version;
        if (!part.location.empty())
            d["location"] = U8(part.location);
        d["parent_id"] = U8(part.parentUnId);
    }
    return 0;
}

int32_t AttributeHandler::ListObjects(Json::Value& out, bool details, bool array)
{
    int32_t count = 0;
    if (int32_t err = kvhost::GetLibraryPartCount(count)) {
        out["error"] = err;
        out["error_message"] = "Failed to get objects count";
        return err;
    }
    Json::Value& list = out["attributes"];
    list = Json::Value(array ? Json::arrayValue : Json::objectValue);
    for (int32_t i = 1; i <= count; ++i) {
        Json::Value item(Json::objectValue);
        if (WriteObject(i, item, details) != 0)
            break; // the list ends at the first part that cannot be read
        if (array)
            list.append(item);
        else
            list[std::to_string(i)] = item;
    }
    return 0;
}

} // namespace vanteo
