/*
 * Copies the host's pen tables into a PenTable, picks the pen whose colour lies closest to a given
 * one, and writes a table out as JSON. GetPens sets pensRead only once a table's definitions were
 * fetched, and the other two methods test that flag before they use the pens. FindNearestPen reads
 * the host afresh on each call and keeps nothing in between.
 */
#include "Import/ACAttributeCreator.h"

#include "ACUtils.h"
#include "host/api/Drawing.h"
#include "host/api/HostApi.h"

#include <cmath>

namespace vanteo {

namespace {

// Copies UTF-16 code units one to one, so a surrogate pair stays two wchar_t whatever their size.
// Utf8 copies them back the same way, which keeps such text whole.
std::wstring Wide(const std::string& utf8)
{
    const std::u16string text = kvhost::ToHostString(utf8);
    return std::wstring(text.begin(), text.end());
}

std::string Utf8(const std::wstring& text) { return kvhost::ToUtf8(std::u16string(text.begin(), text.end())); }

} // namespace

int32_t ACAttributeCreator::GetPens(PenTable& table)
{
    // The pen tables themselves are enumerated: layers (kind 1) carry no pens.
    return kvhost::EnumerateAttributes(kvhost::AttributeKind_PenTable, [&](const kvhost::Attribute& attribute) {
        table.index = attribute.header.index;
        table.name.assign(attribute.header.name.begin(), attribute.header.name.end());
        table.firstUseFlag = (attribute.header.flags & kvhost::PenTable_InModel) != 0;
        table.secondUseFlag = (attribute.header.flags & kvhost::PenTable_InLayout) != 0;
        if (!table.firstUseFlag)
            return;
        kvhost::AttributeDefinitions definitions;
        if (kvhost::GetAttributeDefinitions(kvhost::AttributeKind_PenTable, attribute.header.index, definitions) == 0) {
            const Json::Value& pens = definitions.items;
            for (Json::ArrayIndex i = 0; i < static_cast<Json::ArrayIndex>(kvhost::kPensPerTable); ++i) {
                PenTableEntry& entry = table.pens[i];
                // Clears the slot first, so a pen that this table lacks does not keep the values
                // of a table read before it.
                entry = PenTableEntry{};
                if (!pens.isArray() || i >= pens.size() || !pens[i].isObject())
                    continue;
                const Json::Value& pen = pens[i];
                entry.index = pen["index"].isInt() ? pen["index"].asInt() : 0;
                entry.description = pen["description"].isString() ? Wide(pen["description"].asString()) : L"";
                entry.width = pen["width"].isNumeric() ? pen["width"].asDouble() : 0.0;
                const Json::Value& color = pen["colour"];
                if (color.isArray() && color.size() == 3 && color[0].isNumeric() && color[1].isNumeric() &&
                    color[2].isNumeric())
                    entry.color = PenColor{color[0].asDouble(), color[1].asDouble(), color[2].asDouble()};
            }
            table.pensRead = true;
        }
        // Runs after a failed fetch too; the early return above comes before definitions exists.
        kvhost::DisposeAttributeDefinitions(definitions);
    });
}

// Compares plain distances in RGB. The test is strict, so the first of equally near pens wins. For
// red 1.0, pens with red 0.9 and 0.5 and the other components equal lie 0.1 and 0.5 away, and the
// 0.9 one is taken. The answer is the pen's own index, not its slot.
int ACAttributeCreator::FindNearestPen(const PenColor& color)
{
    PenTable table;
    if (GetPens(table) != 0 || !table.pensRead)
        return kFallbackPen;
    double best = 1e35;
    int answer = kFallbackPen;
    for (int i = 0; i < kvhost::kPensPerTable; ++i) {
        const PenColor& c = table.pens[i].color;
        const double distance =
            std::sqrt((c.red - color.red) * (c.red - color.red) + (c.green - color.green) * (c.green - color.green) +
                      (c.blue - color.blue) * (c.blue - color.blue));
        if (distance < best) {
            best = distance;
            answer = table.pens[i].index;
        }
    }
    return answer;
}

int32_t ACAttributeCreator::PensToJson(const PenTable& table, Json::Value& value)
{
    // Set before the test, so an unread table yields an empty array instead of null.
    value = Json::Value(Json::arrayValue);
    if (!table.pensRead)
        return 0;
    for (int i = 0; i < kvhost::kPensPerTable; ++i) {
        const PenTableEntry& pen = table.pens[i];
        Json::Value item;
        item["id"] = static_cast<Json::UInt>(pen.index);
        item["r"] = ColorComponent(pen.color.red);
        item["g"] = ColorComponent(pen.color.green);
        item["b"] = ColorComponent(pen.color.blue);
        item["width"] = pen.width;
        item["descr"] = Utf8(pen.description);
        value[static_cast<Json::ArrayIndex>(i)] = item;
    }
    return 0;
}

} // namespace vanteo
