#include "DXFEntities.h"

#include "DXFDimension.h"
#include "DXFHatch.h"
#include "DXFPolyline.h"
#include "DXFText.h"
#include "Documents/ACElements.h"
#include "Utils/CUtils.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kPrecision = 9;
const std::wstring kTrimSet = L" \r\n\t";

bool Plotted(const CDXFEntity& entity, const DXFTables& tables)
{
    return FindDXFLayer(tables, entity.layerName).plotFlag > 0;
}

int32_t ArrowsFromWidths(double startWidth, double endWidth)
{
    if (startWidth == endWidth)
        return 0;
    return endWidth < startWidth ? 2 : 1;
}

bool IsSeqEnd(const DXFEntry& entry)
{
    return !entry.empty() && std::strcmp(entry.front()->value, "SEQEND") == 0;
}

void WriteKeyword(const char* keyword)
{
    std::fputs(keyword, stdout);
    std::fputc('\n', stdout);
}

} // namespace

CDXFEntities::CDXFEntities(DXFEntryList entries, const DXFTables& tables, CACDocument* document)
{
    const size_t count = entries.size();
    for (size_t i = 0; i < count; ++i) {
        const DXFEntry& entry = entries[i];
        if (entry.empty())
            continue;
        const char* keyword = entry.front()->value;
        const int32_t row = entry.front()->lineNumber;
        CACDocumentElement* created = nullptr;

        switch (DXFEntityKindFromName(keyword)) {
        case kDXFPolyline: {
            std::vector<DXFEntry> gathered{entry};
            while (i + 1 < count && !IsSeqEnd(entries[i + 1])) {
                ++i;
                gathered.push_back(entries[i]);
            }
            if (i + 1 < count)
                ++i;   // the SEQEND
            CDXFPolyline polyline(gathered);
            if (!Plotted(polyline, tables))
                break;
            auto* path = new CACPath(document);
            path->arrows = ArrowsFromWidths(polyline.startWidth, polyline.endWidth);
            FillCACPath(polyline, path, kPrecision, tables);
            created = path;
            break;
        }
        case kDXFArc:
        case kDXFArcAlignedText: {
            CDXFArc arc(entry);
            if (!Plotted(arc, tables))
                break;
            auto* element = new CACArc(document);
            FillCACArc(arc, element, tables);
            created = element;
            break;
        }
        case kDXFCircle: {
            CDXFCircle circle(entry);
            if (!Plotted(circle, tables))
                break;
            auto* element = new CACCircle(document);
            FillCACCircle(circle, element, tables);
            created = element;
            break;
        }
        case kDXFLine: {
            CDXFLine line(entry);
            if (!Plotted(line, tables))
                break;
            auto* element = new CACLine(document);
            FillCACLine(line, element, tables);
            created = element;
            break;
        }
        case kDXFSpline: {
            CDXFSpline spline(entry);
            if (!Plotted(spline, tables))
                break;
            auto* element = new CACSpline(document);
            FillCACSpline(spline, element, kPrecision, tables);
            created = element;
            break;
        }
        case kDXFDimension: {
            CDXFDimension dimension(entry);
            if (!Plotted(dimension, tables))
                break;
            created = CreateCACDimension(dimension, tables, document);
            break;
        }
        case kDXFInsert: {
            CDXFInsert insert(entry);
            if (Plotted(insert, tables))
                insertRecords.push_back(std::move(insert));
            break;
        }
        case kDXFText: {
            CDXFText text(entry);
            if (!Plotted(text, tables) || text.text.empty())
                break;
            auto* element = new CACText(document);
            FillCACText(text, element, kPrecision, tables);
            element->text = CUtils::Trim(element->text, kTrimSet);
            created = element;
            break;
        }
        case kDXFMText: {
            CDXFMText text(entry);
            if (!Plotted(text, tables) || text.text.empty())
                break;
            auto* element = new CACText(document);
            FillCACText(text, element, kPrecision, tables);
            element->text = CUtils::Trim(element->text, kTrimSet);
            created = element;
            break;
        }
        case kDXFMultileader: {
            CDXFMultileader leader(entry);
            if (!Plotted(leader, tables))
                break;
            auto* element = new CACMultiLeader(document);
            FillCACMultiLeader(leader, element, kPrecision, tables);
            element->text = CUtils::Trim(element->text, kTrimSet);
            created = element;
            break;
        }
        case kDXFHatch: {
            CDXFHatch hatch(entry);
            if (!Plotted(hatch, tables))
                break;
            auto* element = new CACHatch(document);
            element->boundary = new CACPath(document);
            FillCACHatch(hatch, element, kPrecision, tables, document);
            created = element;
            break;
        }
        case kDXFLeader: {
            CDXFLWPolyline leader(entry, false);
            if (!Plotted(leader, tables))
                break;
            auto* path = new CACPath(document);
            path->arrows = 1;
            FillCACPath(leader, path, kPrecision, tables);
            created = path;
            break;
        }
        case kDXFLWPolyline: {
            CDXFLWPolyline polyline(entry);
            if (!Plotted(polyline, tables))
                break;
            auto* path = new CACPath(document);
            path->arrows = ArrowsFromWidths(polyline.startWidth, polyline.endWidth);
            FillCACPath(polyline, path, kPrecision, tables);
            created = path;
            break;
        }
        case kDXFViewPortKind: {
            CDXFViewPort viewPort(entry);
            (void)viewPort;
            break;
        }
        default:
            WriteKeyword(keyword);
            break;
        }

        if (created != nullptr) {
            created->SetParsedPosition(row, 1);
            convertedElements.push_back(created);
        }
    }
}
