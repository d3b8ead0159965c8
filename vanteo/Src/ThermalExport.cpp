/*
 * Collects building elements into a thermal model of shapes, layers, materials and conditions, and
 * prepares the texts around the export. AddElementShapes runs for each element and gathers the
 * material and composite indices it meets. FillMaterialsAndConditions follows once, after the last
 * element, because it sorts those indices and replaces each shape's composite index with a
 * position in the final list. Host data comes in through reader callbacks, where an empty callback
 * counts as a failed read. The remaining functions count and format the conversion report and
 * produce the signer and file text.
 */
#include "ThermalExport.h"

#include "ACUtils.h"
#include "UserData/KorvelUserData.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace thermal {

namespace {

// A number of the user data; a decimal comma is accepted. Text that is no
// number reads as 0.
double Number(const char* text)
{
    if (!text)
        return 0.0;
    std::string s(text);
    // from_chars ignores the locale and accepts only a point, so "0,25" has to become "0.25"
    // first.
    std::replace(s.begin(), s.end(), ',', '.');
    const char* begin = s.c_str();
    // from_chars skips no blanks and takes no plus sign, so both are stepped over here. It stops
    // at the first character that does not fit, so "12 W" reads as 12.
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == '+')
        ++begin;
    double value = 0.0;
    const auto result = std::from_chars(begin, s.c_str() + s.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

void ReadConditions(const TiXmlElement* element, ThermalConditions& conditions)
{
    // Reset first, so that a missing element gives zeros whatever the struct held before.
    conditions.rhsicr = 0.0;
    conditions.safety_rh_margin = 0.0;
    if (!element)
        return;
    conditions.rhsicr = Number(element->Attribute("Rhsicr"));
    conditions.safety_rh_margin = Number(element->Attribute("safetyRhMargin"));
    for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        // Grouped by tag name: children with the same tag share one map, and a later attribute
        // replaces an earlier one of the same name.
        std::map<std::string, double>& values = conditions.conditions[child->Value()];
        for (const TiXmlAttribute* a = child->FirstAttribute(); a; a = a->Next())
            values[a->Name()] = Number(a->Value());
    }
}

} // namespace

void Indices::Normalize()
{
    // Sorting must come first, as unique removes only neighbouring duplicates: {7, 3, 7} becomes
    // {3, 7, 7} and then {3, 7}.
    for (std::vector<int32_t>* list : {&buildingMaterials, &composites}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
}

void AddElementShapes(ThermalModel& model, const ElementInput& element, const CompositeReader& composites,
                      Indices& indices)
{
    const bool framed = element.type == kBeam || element.type == kColumn;
    // Beams and columns count as basic structures without material.
    const int structure = framed ? kBasic : element.structure;
    const int32_t material = framed ? 0 : element.buildingMaterial;
    const int32_t composite = framed ? 0 : element.composite;
    const double thickness = framed ? 0.0 : element.thickness;

    // Marks where this element's shapes begin, so the loop below leaves the shapes of earlier
    // elements alone.
    const size_t first = model.shapes.size();
    for (const Shape3D& shape : element.shapes)
        model.shapes.emplace_back(shape);

    std::vector<ThermalLayer> skins;
    bool compositeRead = false;
    for (size_t i = first; i < model.shapes.size();) {
        Shape3DP& s = model.shapes[i];
        s.outside_normal = element.outsideNormal;
        // Joins type and position in one number: position 12 of type 3 gives 3000012. The numbers
        // stay distinct as long as positions are below 1000000.
        s.wall_id = element.position + element.type * 1000000;
        s.has_conditions = !framed;
        s.inverted_conditions = element.type == kSlab;
        // Holds the composite's own index for now; FillMaterialsAndConditions turns it into a list
        // position.
        s.conditions_id = composite;
        if (structure == kComposite) {
            // The composite is read at the first shape and its skins are reused for the others,
            // since all shapes of one element share it.
            if (!compositeRead) {
                if (!composites || !composites(composite, skins))
                    break; // the remaining shapes keep no layers
                compositeRead = true;
            }
            for (const ThermalLayer& skin : skins) {
                s.layers.push_back(skin);
                indices.buildingMaterials.push_back(skin.material_index);
            }
            indices.composites.push_back(composite);
        } else if (structure == kBasic) {
            // One layer stands for the whole element. For beams and columns it has thickness 0 and
            // material 0, and that index is listed too.
            s.layers.push_back({thickness, material});
            indices.buildingMaterials.push_back(material);
        } else {
            // Other structures are not exported. The erase moves the next shape into position i,
            // so i must not advance, and s no longer refers to the shape it was bound to.
            model.shapes.erase(model.shapes.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

void ReadMaterialUserData(KorvelUserData& data, ThermalMaterial& material)
{
    // A value is copied only when the property lookup succeeds, so the material's defaults survive
    // for the others.
    const KorvelXMLProperties properties = data.GetProperties();
    const auto read = [&](const char* name, double& out) {
        double value = 0.0;
        if (properties.HasUniquePropertyValue(name, &value))
            out = value;
    };
    read("R", material.r);
    read("Sd", material.sd);
    read("emissivity1", material.emissivity1);
    read("emissivity2", material.emissivity2);
    read("VapourResistance", material.vapour_resistance);
}

void ReadCompositeConditions(KorvelUserData& data, ThermalModel& model, ThermalConditionsPair& pair)
{
    TiXmlElement* section = data.GetData("ThermalProperties");
    if (!section)
        return;
    // The general properties come from the first composite whose section has attributes; later
    // sections add only their conditions. Without a section the pair keeps its defaults.
    if (model.thermal_properties.empty())
        for (const TiXmlAttribute* a = section->FirstAttribute(); a; a = a->Next())
            model.thermal_properties[a->Name()] = a->Value();
    ReadConditions(section->FirstChildElement("InteriorCondition"), pair.internal);
    ReadConditions(section->FirstChildElement("ExteriorCondition"), pair.external);
}

void FillMaterialsAndConditions(ThermalModel& model, Indices& indices, const MaterialReader& materials,
                                const CompositeDataReader& composites)
{
    // Has to precede the loops, because from here on a composite's position in this list is its
    // identity in the model.
    indices.Normalize();
    for (int32_t index : indices.buildingMaterials) {
        MaterialInput input;
        KorvelUserData data;
        // A material that cannot be read can be left out, as the entries carry their index in id
        // and do not depend on position.
        if (!materials || !materials(index, input, data))
            continue;
        ThermalMaterial m;
        m.id = index;
        m.name = input.name;
        m.thermal_conductivity = input.thermalConductivity;
        m.density = input.density;
        m.heat_capacity = input.heatCapacity;
        m.embodied_energy = input.embodiedEnergy;
        if (input.hasUserData)
            ReadMaterialUserData(data, m);
        // Without a surface colour the material is still listed, so that no
        // layer names a material the plug-in does not know.
        if (input.hasSurfaceColour)
            m.material_color = SurfaceColour(input.red, input.green, input.blue);
        model.materials.push_back(m);
    }
    for (int32_t index : indices.composites) {
        ThermalConditionsPair pair;
        KorvelUserData data;
        if (composites && composites(index, data))
            ReadCompositeConditions(data, model, pair);
        // Pushed even when nothing could be read: entry k must belong to indices.composites[k],
        // and a gap would shift the conditions of the composites after it.
        model.sandwich_properties.push_back(pair);
    }
    for (Shape3DP& s : model.shapes) {
        // With composites {4, 9} a shape holding 9 gets 1, and one whose index is not listed gets
        // -1. A second run would take these positions for composite indices.
        const auto at = std::find(indices.composites.begin(), indices.composites.end(), s.conditions_id);
        s.conditions_id = at == indices.composites.end() ? -1 : static_cast<int32_t>(at - indices.composites.begin());
    }
}

uint32_t SurfaceColour(double red, double green, double blue)
{
    // The alpha byte is full, followed by red, green and blue: components of 255, 128 and 0 give
    // 0xFFFF8000.
    return 0xFF000000u | vanteo::ColorComponent(red) << 16 | vanteo::ColorComponent(green) << 8 |
           vanteo::ColorComponent(blue);
}

ReportCounts CountReport(const std::vector<ConversionReport>& report)
{
    // The partly cut and colliding counts are subsets of ok and may overlap, so the counts do not
    // add up to all. A result without a case of its own is counted only in all.
    ReportCounts c;
    for (const ConversionReport& r : report) {
        ++c.all;
        switch (r.conversion_result) {
        case ConversionReport::kOk:
            ++c.ok;
            if (r.cut_state == ConversionReport::kCutPartially)
                ++c.okCutPartially;
            if (r.collision != ConversionReport::kNotColliding)
                ++c.okColliding;
            break;
        case ConversionReport::kOkCuttedOut: ++c.okCuttedOut; break;
        case ConversionReport::kNotPerpendicular: ++c.notPerpendicular; break;
        case ConversionReport::kNotPerpendicularWithScene: ++c.notPerpendicularWithScene; break;
        default: break;
        }
    }
    c.notConverted = c.notPerpendicular + c.notPerpendicularWithScene;
    return c;
}

std::wstring FormatSummary(const std::wstring& text, const ReportCounts& c)
{
    // The position in this array is the placeholder number in the localized text, so the order
    // must not change. The text may use the placeholders in any order: "<2> of <0>" with 5
    // converted out of 8 becomes "5 of 8".
    const int values[8] = {c.all,
                           c.okCuttedOut,
                           c.ok,
                           c.okCutPartially,
                           c.okColliding,
                           c.notConverted,
                           c.notPerpendicular,
                           c.notPerpendicularWithScene};
    std::wstring out = text;
    for (int k = 0; k < 8; ++k)
        CUtils::ReplaceAllSubstrings(out, L"<" + std::to_wstring(k) + L">", std::to_wstring(values[k]));
    return out;
}

std::string Signer(int major, int minor, int build)
{
    // Large enough for three 32-bit numbers of any value with the prefix and dots.
    char text[64];
    std::snprintf(text, sizeof text, "Vanteos %d.%d.%d", major, minor, build);
    return text;
}

std::string FileText(const std::string& xml)
{
    std::string out;
    out.reserve(xml.size() + xml.size() / 16);
    for (char ch : xml) {
        // Writes CR LF line ends. A CR already in the text is kept and gets another before the LF,
        // so the input should have bare LF ends.
        if (ch == '\n')
            out += '\r';
        out += ch;
    }
    return out;
}

} // namespace thermal
