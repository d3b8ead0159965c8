/*
 * Turns the attributes, placement and quantities of objects and lamps into JSON, and reads
 * attributes and placement back. A library parameter is a small fixed record: a single number or
 * boolean sits in its own bytes, while texts and array elements go into pools of
 * TParametersStorage and the record keeps an index into them. The attribute holders write their
 * own keys first and then let the storage add "par" to the same object. On reading, the storage is
 * handed the "par" member itself, not its parent.
 */
#include "Elements/TObjectInfo.h"

#include "Elements/Geometry3D.h"
#include "Elements/RecordJson.h"
#include "Foundation/KVException.h"
#include "Utils/CUtils.h"

#include <cstring>
#include <utility>

using namespace RecordJson;

// KORVEL_RECORD only declares the destructor of a record class, so each class made with it needs a
// definition like these in one source file, or linking fails.
TObjectInfo::~TObjectInfo() = default;
TLampInfo::~TLampInfo() = default;

// The double takes the first eight of the twelve value bytes. It is copied out with memcpy because
// reading a byte array through a double pointer would break the aliasing rules.
double TObjectParameter::Number() const
{
    double v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

void TObjectParameter::SetNumber(double v) { std::memcpy(value, &v, sizeof v); }

// The caller keeps slot within 0 to 2, the three four-byte parts of value. Slots 0 and 1 overlap
// the bytes of Number(), so the type of the record decides which view is valid.
int32_t TObjectParameter::Int(int slot) const
{
    int32_t v;
    std::memcpy(&v, value + 4 * slot, sizeof v);
    return v;
}

void TObjectParameter::SetInt(int slot, int32_t v) { std::memcpy(value + 4 * slot, &v, sizeof v); }

// All texts lie end to end in one string, and string_ends holds the position after each. Adding
// "ab" and then "cde" gives "abcde" with ends 2 and 5, and returns the indexes 0 and 1.
int TParametersStorage::AddStringParam(const std::wstring& text)
{
    strings += text;
    string_ends.push_back(static_cast<int32_t>(strings.size()));
    return static_cast<int>(string_ends.size()) - 1;
}

int TParametersStorage::AddStringParam(const std::string& utf8)
{
    return AddStringParam(CUtils::StringUTF8ToWstring(utf8));
}

std::wstring TParametersStorage::GetStringParam(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= string_ends.size())
        return {};
    // A text begins where the one before it ends: with ends 2 and 5, index 1 starts at 2 and has
    // length 3. An empty text repeats the end of its predecessor.
    const size_t begin = index == 0 ? 0 : static_cast<size_t>(string_ends[static_cast<size_t>(index) - 1]);
    const size_t end = static_cast<size_t>(string_ends[static_cast<size_t>(index)]);
    return strings.substr(begin, end - begin);
}

Json::Value TParametersStorage::ElementValue(int32_t type, int32_t index) const
{
    // The low byte is the kind. The mask drops kArray, so a text array of type 0x102 compares
    // equal to kText.
    if ((type & 0xff) == TObjectParameter::kText)
        return CUtils::WstringToStringUTF8(GetStringParam(index));
    if (index < 0 || static_cast<size_t>(index) >= reals.size())
        return Json::Value(0.0);
    return reals[static_cast<size_t>(index)];
}

void TParametersStorage::ToJson(Json::Value& out) const
{
    if (parameters.empty())
        return;
    Json::Value& par = out["par"_key];
    for (const TObjectParameter& p : parameters) {
        Json::Value& v = par[p.name.c_str()];
        // The single types can be compared whole below, because without kArray the type is the
        // bare kind.
        if (!(p.type & TObjectParameter::kArray)) {
            if (p.type == TObjectParameter::kBoolean)
                v = p.Number() != 0;
            else if (p.type == TObjectParameter::kText)
                v = CUtils::WstringToStringUTF8(GetStringParam(p.Int(0)));
            else
                v = p.Number();
            continue;
        }
        // Elements lie row after row from first on. With 2 rows, 3 columns and first 10, row 1,
        // column 2 is element 10 + 1 * 3 + 2 = 15 of its pool.
        const int32_t rows = p.Int(0), columns = p.Int(1), first = p.Int(2);
        // Starts from null, which the first append turns into an array.
        v = Json::Value();
        for (int32_t i = 0; i < rows; ++i) {
            if (columns == 1) {
                v.append(ElementValue(p.type, first + i));
                continue;
            }
            Json::Value row(Json::arrayValue);
            for (int32_t j = 0; j < columns; ++j)
                row.append(ElementValue(p.type, first + i * columns + j));
            v.append(std::move(row));
        }
    }
}

namespace {

// The kind an array element stores as: a number, a boolean or a text.
int32_t KindOf(const Json::Value& v)
{
    if (v.isBool())
        return TObjectParameter::kBoolean;
    if (v.isNumeric())
        return TObjectParameter::kNumber;
    // Null ends up here too, so [null, 5] is stored as the texts "" and "5".
    return TObjectParameter::kText;
}

} // namespace

void TParametersStorage::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    for (auto it = in.begin(); it != in.end(); ++it) {
        TObjectParameter p;
        p.name.Set(it.name().c_str());
        const Json::Value& v = *it;
        if (v.isArray()) {
            // The first element decides the kind and the row length; later
            // elements are converted to that kind and rows are cut or padded
            // to that length, so the stored block always matches its record.
            const int32_t rows = static_cast<int32_t>(v.size());
            int32_t columns = 1, kind = 0, first = 0;
            bool twoDimensional = false;
            // Captures by reference, since kind is still 0 here and is set at the first element.
            // For a null element jsoncpp gives 0.0 or false, and the text branch stores an empty
            // string.
            auto store = [&](const Json::Value& e) {
                if (kind == TObjectParameter::kText) {
                    AddStringParam(e.isNull() ? std::string() : e.asString());
                } else if (kind == TObjectParameter::kBoolean) {
                    reals.push_back(e.asBool() ? 1.0 : 0.0);
                } else {
                    reals.push_back(e.asDouble());
                }
            };
            for (const Json::Value& row : v) {
                // No kind has the value 0, so 0 marks that the first element is still to come.
                if (kind == 0) {
                    twoDimensional = row.isArray();
                    const Json::Value& e = twoDimensional ? (row.empty() ? Json::Value::nullSingleton() : row[0]) : row;
                    kind = KindOf(e);
                    // Must be taken before anything of this array is stored. Texts count in
                    // string_ends, numbers and booleans in reals, so the start depends on the
                    // kind.
                    first = kind == TObjectParameter::kText ? GetStringCount() : static_cast<int32_t>(reals.size());
                    if (twoDimensional)
                        columns = static_cast<int32_t>(row.size());
                }
                if (!twoDimensional) {
                    store(row);
                    continue;
                }
                // A row that is no array counts as its first cell, and missing cells are stored as
                // null. [[1,2],[3],4,[5,6,7]] becomes 1,2, 3,0, 4,0, 5,6 with 4 rows and 2
                // columns.
                for (Json::ArrayIndex j = 0; j < static_cast<Json::ArrayIndex>(columns); ++j)
                    store(row.isArray() && j < row.size() ? row[j] : (j == 0 && !row.isArray() ? row : Json::Value()));
            }
            p.type = TObjectParameter::kArray | kind;
            p.SetInt(0, rows);
            p.SetInt(1, columns);
            p.SetInt(2, first);
        } else if (v.isBool()) {
            p.type = TObjectParameter::kBoolean;
            p.SetNumber(v.asBool() ? 1.0 : 0.0);
        } else if (v.isNumeric()) {
            p.type = TObjectParameter::kNumber;
            p.SetNumber(v.asDouble());
        } else {
            p.type = TObjectParameter::kText;
            p.SetInt(0, AddStringParam(v.isNull() ? std::string() : v.asString()));
        }
        // Only the record is replaced, at its old place in the list. The pools just grow, so the
        // indexes held by other parameters stay right.
        bool replaced = false;
        for (TObjectParameter& old : parameters)
            if (old.name == p.name) {
                old = p;
                replaced = true;
                break;
            }
        if (!replaced)
            parameters.push_back(p);
    }
}

namespace {

void ObjectIdsToJson(const TObjectAttributes& a, Json::Value& out)
{
    PutIfSet(out, "material"_key, a.material);
    PutIfSet(out, "pen"_key, a.pen);
    PutIfSet(out, "line"_key, a.line);
    PutIfSet(out, "object"_key, a.object);
    PutIfSet(out, "object_type"_key, a.object_type);
    out["document_name"_key] = a.document_name;
    // The three flags are written only when set, so a reader can tell unknown from false. The
    // document name is written even when empty.
    if (a.is_placeable.IsSet())
        out["is_placeable"_key] = static_cast<bool>(a.is_placeable);
    if (a.is_template.IsSet())
        out["is_template"_key] = static_cast<bool>(a.is_template);
    if (a.missing_definition.IsSet())
        out["missing_definition"_key] = static_cast<bool>(a.missing_definition);
}

// The limit counts UTF-8 bytes, not characters: 255 bytes fit and leave the closing zero. The
// check comes before any write, so a refused name leaves the old one in place.
void SetDocumentName(TObjectAttributes& a, const std::string& text)
{
    if (text.size() >= sizeof a.document_name)
        throw KVException("Too long string ID");
    // Clears the whole field, so a shorter name keeps no tail of a longer one and is always
    // followed by a zero.
    std::memset(a.document_name, 0, sizeof a.document_name);
    std::memcpy(a.document_name, text.data(), text.size());
}

// The is_template and missing_definition flags are output only: incoming JSON does not change
// them.
void ObjectIdsFromJson(TObjectAttributes& a, const Json::Value& in)
{
    ReadStringIdMember(in, "material", a.material);
    ReadStringIdMember(in, "pen", a.pen);
    ReadStringIdMember(in, "line", a.line);
    ReadStringIdMember(in, "object", a.object);
    ReadStringIdMember(in, "object_type", a.object_type);
    std::string text;
    if (Text(in, "document_name", text))
        SetDocumentName(a, text);
    // Assigned only when the key is there, so an unset flag stays unset.
    if (in.isMember("is_placeable"))
        a.is_placeable = Bool(in, "is_placeable", static_cast<bool>(a.is_placeable));
}

} // namespace

// The leading :: reaches the function above; the bare name would find this member instead.
void TObjectAttributesHolder::SetDocumentName(const std::string& utf8) { ::SetDocumentName(*this, utf8); }

void TObjectAttributesHolder::ToJson(Json::Value& out) const
{
    ObjectIdsToJson(*this, out);
    storage.ToJson(out);
}

void TObjectAttributesHolder::SetFromJson(const Json::Value& in)
{
    // Calling isMember on an array or a text is an error in jsoncpp, so anything but an object is
    // ignored and the fields stay as they are.
    if (!in.isObject())
        return;
    ObjectIdsFromJson(*this, in);
    if (in.isMember("par"))
        storage.SetFromJson(in["par"]);
}

void TLampAttributesHolder::ToJson(Json::Value& out) const
{
    ObjectIdsToJson(*this, out);
    Json::Value& colour = out["light_colour"_key];
    colour["red"_key] = red;
    colour["green"_key] = green;
    colour["blue"_key] = blue;
    storage.ToJson(out);
}

void TLampAttributesHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    ObjectIdsFromJson(*this, in);
    if (in.isMember("light_colour")) {
        const Json::Value& colour = in["light_colour"];
        // The fallback is 0 and not the present component, so a given "light_colour" replaces the
        // colour as a whole. Without the key the old colour stays.
        red = Double(colour, "red", 0);
        green = Double(colour, "green", 0);
        blue = Double(colour, "blue", 0);
    }
    if (in.isMember("par"))
        storage.SetFromJson(in["par"]);
}

void TObjectPlacementHolder::ToJson(Json::Value& out) const
{
    PointToJson({pos_x, pos_y, pos_z}, out["position"_key]);
    PointToJson({offset_x, offset_y, offset_z}, out["offset"_key]);
    out["angle"_key] = angle;
    out["fixed_angle"_key] = fixed_angle;
    out["reflected"_key] = reflected;
    out["x_ratio"_key] = x_ratio;
    out["y_ratio"_key] = y_ratio;
    TElementPlacement::ToJson(out);
}

void TObjectPlacementHolder::SetFromJson(const Json::Value& in)
{
    if (!in.isObject())
        return;
    if (in.isMember("position")) {
        // Starts from the present coordinates, so one that PointFromJson leaves alone keeps its
        // value.
        Point3DKV p{pos_x, pos_y, pos_z};
        PointFromJson(in["position"], p);
        pos_x = p.x;
        pos_y = p.y;
        pos_z = p.z;
    }
    if (in.isMember("offset")) {
        Point3DKV p{offset_x, offset_y, offset_z};
        PointFromJson(in["offset"], p);
        offset_x = p.x;
        offset_y = p.y;
        offset_z = p.z;
    }
    // Each field is its own fallback, which lets a partial record change just the keys it names.
    angle = Double(in, "angle", angle);
    x_ratio = Double(in, "x_ratio", x_ratio);
    y_ratio = Double(in, "y_ratio", y_ratio);
    fixed_angle = Bool(in, "fixed_angle", fixed_angle);
    reflected = Bool(in, "reflected", reflected);
}

void TObjectQuantitiesHolder::ToJson(Json::Value& out) const
{
    out["volume"_key] = volume;
    out["surface"_key] = surface;
    // The qualified name calls the base version; a plain ToJson(out) would call this override
    // again without end.
    TCompositeQuantities::ToJson(out);
}
