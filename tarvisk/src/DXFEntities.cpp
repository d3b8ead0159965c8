/*
 * Walks the entity entries in file order, parses each supported kind into its CDXF object and
 * converts it to a CAC element on the document. The kind comes from the entry's first pair, and
 * most kinds pass through Converted, which drops entities on layers that are not plotted. INSERT
 * entities become records instead of elements. A POLYLINE spans several entries, so its case moves
 * the loop index itself. Elements that were created get their source line and join
 * convertedElements in the order they were read.
 */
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
    // Equal widths mean no arrow. A line that widens, such as 0 to 5, gives 1, and one that
    // narrows, 5 to 0, gives 2.
    if (startWidth == endWidth)
        return 0;
    return endWidth < startWidth ? 2 : 1;
}

// The first pair of an entry holds its keyword. The match is on the whole word, unlike the prefix
// match of DXFEntityKindFromName.
bool IsSeqEnd(const DXFEntry& entry) { return !entry.empty() && std::strcmp(entry.front()->value, "SEQEND") == 0; }

// A new element of the CAC kind filled from the entity; null when the
// entity's layer is not plotted.
template <class Cac, class Dxf, class Fill>
Cac* Converted(const Dxf& entity, const DXFTables& tables, CACDocument* document, Fill fill)
{
    // Tested before the allocation, so a hidden entity leaves nothing on the document. The fill
    // runs before this returns, so callers may capture their local entity by reference.
    if (!Plotted(entity, tables))
        return nullptr;
    auto* element = new Cac(document);
    fill(element);
    return element;
}

template <class Text>
void FillTrimmedText(const Text& text, CACText* element, const DXFTables& tables)
{
    FillCACText(text, element, kPrecision, tables);
    // Must follow the fill, which is what sets the element's text.
    element->text = CUtils::Trim(element->text, kTrimSet);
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
        // This reference, the keyword and the row stay with the first entry even when the POLYLINE
        // case moves i on, so a polyline reports the line of its own keyword.
        const DXFEntry& entry = entries[i];
        if (entry.empty())
            continue;
        const char* keyword = entry.front()->value;
        const int32_t row = entry.front()->lineNumber;
        CACDocumentElement* created = nullptr;

        switch (DXFEntityKindFromName(keyword)) {
        case kDXFPolyline: {
            // The vertices are separate entries up to SEQEND. With POLYLINE at 4, vertices at 5
            // and 6 and SEQEND at 7, entries 4 to 6 are gathered and i ends at 7, so the loop goes
            // on at 8. Without a SEQEND everything to the end of the list is taken. This happens
            // before the layer test, so vertices of a hidden polyline are skipped with it.
            std::vector<DXFEntry> gathered{entry};
            while (i + 1 < count && !IsSeqEnd(entries[i + 1])) {
                ++i;
                gathered.push_back(entries[i]);
            }
            if (i + 1 < count)
                ++i; // the SEQEND
            CDXFPolyline polyline(gathered);
            created = Converted<CACPath>(polyline, tables, document, [&](CACPath* path) {
                path->arrows = ArrowsFromWidths(polyline.startWidth, polyline.endWidth);
                FillCACPath(polyline, path, kPrecision, tables);
            });
            break;
        }
        case kDXFArc:
        case kDXFArcAlignedText: {
            // Text along an arc is reduced to its arc, since CDXFArc reads no text.
            CDXFArc arc(entry);
            created = Converted<CACArc>(arc, tables, document, [&](CACArc* e) { FillCACArc(arc, e, tables); });
            break;
        }
        case kDXFCircle: {
            CDXFCircle circle(entry);
            created =
                Converted<CACCircle>(circle, tables, document, [&](CACCircle* e) { FillCACCircle(circle, e, tables); });
            break;
        }
        case kDXFLine: {
            CDXFLine line(entry);
            created = Converted<CACLine>(line, tables, document, [&](CACLine* e) { FillCACLine(line, e, tables); });
            break;
        }
        case kDXFSpline: {
            CDXFSpline spline(entry);
            created = Converted<CACSpline>(spline, tables, document,
                                           [&](CACSpline* e) { FillCACSpline(spline, e, kPrecision, tables); });
            break;
        }
        case kDXFDimension: {
            CDXFDimension dimension(entry);
            // CreateCACDimension allocates its own element and does not test the layer, so the
            // test is here. It may still return null, and then nothing is recorded.
            if (!Plotted(dimension, tables))
                break;
            created = CreateCACDimension(dimension, tables, document);
            break;
        }
        case kDXFInsert: {
            CDXFInsert insert(entry);
            // Only the record is kept here, for whoever reads GetInsertRecords; no element is
            // created.
            if (Plotted(insert, tables))
                insertRecords.push_back(std::move(insert));
            break;
        }
        case kDXFText: {
            CDXFText text(entry);
            // Tests the text as parsed, before formatting and trimming, so an entity without any
            // text creates no element.
            if (!text.text.empty())
                created =
                    Converted<CACText>(text, tables, document, [&](CACText* e) { FillTrimmedText(text, e, tables); });
            break;
        }
        case kDXFMText: {
            CDXFMText text(entry);
            if (!text.text.empty())
                created =
                    Converted<CACText>(text, tables, document, [&](CACText* e) { FillTrimmedText(text, e, tables); });
            break;
        }
        case kDXFMultileader: {
            CDXFMultileader leader(entry);
            created = Converted<CACMultiLeader>(leader, tables, document, [&](CACMultiLeader* e) {
                FillCACMultiLeader(leader, e, kPrecision, tables);
                e->text = CUtils::Trim(e->text, kTrimSet);
            });
            break;
        }
        case kDXFHatch: {
            CDXFHatch hatch(entry);
            created = Converted<CACHatch>(hatch, tables, document, [&](CACHatch* e) {
                // The boundary path is attached first, so that FillCACHatch finds it in place.
                e->boundary = new CACPath(document);
                FillCACHatch(hatch, e, kPrecision, tables, document);
            });
            break;
        }
        case kDXFLeader: {
            CDXFLWPolyline leader(entry, false);
            created = Converted<CACPath>(leader, tables, document, [&](CACPath* path) {
                // A leader has an arrow whatever its widths, so 1 is set directly instead of being
                // derived from them.
                path->arrows = 1;
                FillCACPath(leader, path, kPrecision, tables);
            });
            break;
        }
        case kDXFLWPolyline: {
            CDXFLWPolyline polyline(entry);
            created = Converted<CACPath>(polyline, tables, document, [&](CACPath* path) {
                path->arrows = ArrowsFromWidths(polyline.startWidth, polyline.endWidth);
                FillCACPath(polyline, path, kPrecision, tables);
            });
            break;
        }
        case kDXFViewPortKind: {
            // Parsed but not converted; having its own case also keeps the keyword out of the
            // output below.
            CDXFViewPort viewPort(entry);
            (void)viewPort;
            break;
        }
        // Reached by unknown keywords (-1) and by known kinds without a case, such as ELLIPSE or a
        // stray SEQEND; the name goes to stdout and reading continues.
        default: WriteKeyword(keyword); break;
        }

        // Null here means a hidden layer, an empty text, too few dimension points or a kind that
        // makes no element.
        if (created != nullptr) {
            created->SetParsedPosition(row, 1);
            convertedElements.push_back(created);
        }
    }
}
