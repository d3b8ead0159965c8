// Texts, labels, dimensions and pictures of a drawing.
#include "Import/ACDocumentCreator.h"

#include "Documents/ACElements.h"
#include "Documents/TACTransformation.h"
#include "Import/CreatorGeometry.h"
#include "Import/ImportReport.h"
#include "host/api/Annotations.h"
#include "host/api/HostApi.h"
#include "os/DebugOutput.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>

namespace vanteo {

namespace {

// Turns texts, multileaders, dimensions and pictures of a drawing into host annotation elements.
// Each creator fills a JSON record with points, pen, font and sizes, asks the host to create it
// and adds the new guid to the caller's group on success. Labels also carry a paragraph list and
// pictures a block of file data, both of which are released here after the host call. Text sizes
// in drawing units are turned into record sizes by the factor 1000 / drawing scale.
Point3DKV Transformed(const TACTransformation& transformation, double x, double y)
{
    transformation.Apply(x, y);
    return Point3DKV{x, y, 0.0};
}

// The annotation records here take a point as an object with x and y; z is left out.
Json::Value PointJson(const Point3DKV& p)
{
    Json::Value out(Json::objectValue);
    out["x"] = p.x;
    out["y"] = p.y;
    return out;
}

// Copies unit for unit, so lengths and positions counted in the wide text also hold for the
// result.
std::u16string HostText(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// "\p", "\P" and line feeds end a line of a label or dimension text.
std::wstring LineBreaksToReturns(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    // Both characters of "\P" become one return, so "A\PB" shrinks from 4 characters to 3. A
    // backslash before another letter or at the very end is kept.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size() && (text[i + 1] == L'p' || text[i + 1] == L'P')) {
            out += L'\r';
            ++i;
        } else if (text[i] == L'\n') {
            out += L'\r';
        } else {
            out += text[i];
        }
    }
    return out;
}

// Gives one line more than there are separators and keeps empty ones: "a", return, return, "b"
// gives three lines, the second empty. An empty text gives one empty line, so the result is never
// empty.
std::vector<std::u16string> SplitAt(const std::u16string& text, char16_t separator)
{
    std::vector<std::u16string> lines;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        lines.push_back(text.substr(from, at == std::u16string::npos ? std::u16string::npos : at - from));
        if (at == std::u16string::npos)
            break;
        from = at + 1;
    }
    return lines;
}

// The text size the element's own draw attributes give, else the one in force.
double OwnTextSize(const CACText& text, const TACDrawAttributes& attributes)
{
    return text.drawAttributes != nullptr ? text.drawAttributes->textSize : attributes.textSize;
}

// A non-zero base-10 integer at the start of the text, as atoi reads it.
bool ReadsAsNonZeroInteger(const std::wstring& text) { return std::wcstol(text.c_str(), nullptr, 10) != 0; }

// -1 means that no pen was set and becomes pen 1.
int16_t RecordPen(const TACDrawAttributes& attributes)
{
    return attributes.pen != -1 ? static_cast<int16_t>(attributes.pen) : int16_t{1};
}

} // namespace

// Answers a default TextFont when the name is empty, has 32 or more characters, or is not known to
// the host. Callers use the result without a test, so the defaults have to be usable as they
// stand.
CACDocumentCreator::TextFont CACDocumentCreator::FindTextFont(const CACText& text)
{
    TextFont font;
    if (text.fontName.empty() || text.fontName.size() >= 32)
        return font;
    int32_t index = 0;
    kvhost::FontRecord record;
    if (kvhost::SearchFont(kvhost::ToHostString(text.fontName), index) != 0 || kvhost::GetFont(index, record) != 0)
        return font;
    font.index = index;
    font.m1 = record.descent;
    font.m2 = record.emHeight;
    font.m3 = record.capHeight;
    return font;
}

// Sets what texts and labels have in common. Callers may overwrite fields afterwards, as both do
// with the anchor, so this has to run first.
void CACDocumentCreator::ApplyTextSettings(kvhost::Element& record, const CACText& text, double angle, double height,
                                           const TACDrawAttributes& attributes)
{
    Json::Value& f = record.fields;
    f["angle"] = angle;
    // The flags add up: bold and underlined gives 1 + 4 = 5.
    f["styleBits"] = (text.bold ? 1 : 0) | (text.italic ? 2 : 0) | (text.underline ? 4 : 0);
    // Alignments 1 to 9 become anchors 0 to 8, and anything else becomes 6. Alignment 5 gives
    // anchor 4 with justification 1; alignment 0 gives anchor 6 with justification 0.
    f["anchor"] = text.alignment >= 1 && text.alignment <= 9 ? text.alignment - 1 : 6;
    int32_t justification = 0;
    if (text.alignment == 2 || text.alignment == 5 || text.alignment == 8)
        justification = 1;
    else if (text.alignment == 3 || text.alignment == 6 || text.alignment == 9)
        justification = 2;
    f["justification"] = justification;
    f["pen"] = RecordPen(attributes);
    f["size"] = 1.0;
    // -1 stands for a text size that was not set; the record then keeps 1.0 and height is not
    // used.
    if (attributes.textSize != -1.0) {
        f["size"] = height;
        f["sizeFromStyle"] = false;
    }
    f["ownStyle"] = true;
}

// position has to be transformed already, because it is compared directly with the second corner,
// which is transformed here.
int CACDocumentCreator::CreateTextElement(CACText& text, const std::wstring& convertedText, const Point3DKV& position,
                                          double height, const TACTransformation& transformation, double meanScale,
                                          double angle, int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                          ElementGroup container)
{
    // At a drawing scale of 100 the factor is 10, so a text size of 0.25 gives a box height of
    // 2.5.
    const double k = 1000.0 / GetDrawingScale();
    const Point3DKV p = position;
    Point3DKV far = p;
    if (text.multiLine || text.secondY != 0.0)
        far = Transformed(transformation, text.secondX, text.secondY);

    kvhost::Element record;
    record.header.type = kvhost::ElementType_Text;
    record.header.layer = layer;
    record.header.story = story;
    const TextFont font = FindTextFont(text);
    record.fields["font"] = font.index;
    record.fields["usesFontIndex"] = 1;
    ApplyTextSettings(record, text, angle, height, attributes);

    const std::u16string content = HostText(convertedText);
    record.fields["text"] = kvhost::ToUtf8(content);

    const double ownSize = OwnTextSize(text, attributes);
    // A first estimate that takes each character as half the text size wide: 10 characters of size
    // 0.25 with k = 10 give 12.5.
    double width = static_cast<double>(content.size()) * ownSize / 2.0 * k;
    const double boxHeight = ownSize * k;
    bool unbreakable = true;

    double x = p.x;
    // Moves the text by twice its capital height less the descent, relative to the em height. With
    // 0.7, 0.2 and 1.0 the shift is one whole text size. A font without an em height gives no
    // shift, which also avoids a division by zero.
    const double shift = font.m2 > 0.0 ? 2.0 * (font.m3 - font.m1) / font.m2 : 0.0;
    // Dividing by k turns the box height back into drawing units, the unit of p.y. Anchor 0 stays
    // where it is.
    double y = record.fields["anchor"].asInt() == 0 ? p.y : p.y + shift * boxHeight / k;

    if (text.multiLine && text.alignment != 5) {
        // A longer text takes the width of its frame plus 4 percent and may wrap inside it. Up to
        // 11 characters stay on one line, with the larger of estimate and frame. A frame of zero
        // width leaves the estimate in force.
        if (convertedText.size() > 11) {
            const double wide = (far.x - p.x) * 1.04 * k;
            if (wide != 0.0) {
                width = wide;
                unbreakable = false;
            }
        } else {
            width = std::max(width, (far.x - p.x) * k);
        }
    }
    // Short numbers such as "12" get a height and anchor of their own, replacing the values chosen
    // above; "0" and "A1" do not qualify. It has to come after y was worked out from the original
    // anchor.
    if (!text.multiLine && convertedText.size() <= 2 && ReadsAsNonZeroInteger(convertedText)) {
        y = p.y + ownSize * 0.352777 * meanScale;
        record.fields["anchor"] = 3;
    }
    record.fields["x"] = x;
    record.fields["y"] = y;
    record.fields["width"] = width;
    record.fields["height"] = boxHeight;
    record.fields["nonBreaking"] = unbreakable;
    record.fields["widthFactor"] = 1.0;
    record.fields["charSpacing"] = 1.0;

    const int32_t err = kvhost::CreateElement(record);
    if (err == 0)
        AddToGroup(container, record.header.guid);
    return err;
}

// Sets the three points of the leader line and the width of the label. It reads the width already
// in the record, so the label defaults have to be loaded before.
void CACDocumentCreator::PlaceLabelLeader(kvhost::Element& label, const CACMultiLeader& leader,
                                          const std::u16string& labelText, const std::wstring& convertedText,
                                          const Point3DKV& position, double height,
                                          const TACTransformation& transformation)
{
    const double k = 1000.0 / GetDrawingScale();
    std::vector<Point3DKV> points;
    points.reserve(leader.leaders.size());
    for (const Point3DKV& q : leader.leaders)
        points.push_back(Transformed(transformation, q.x, q.y));
    // A leader without points starts and ends at the text.
    const Point3DKV first = points.empty() ? position : points.front();
    const Point3DKV last = points.empty() ? position : points.back();
    // The third point lies at the text's x but on the height of the leader's first point, which
    // makes that part of the line horizontal.
    Point3DKV third{position.x, first.y, 0.0};

    // At least 1, because the distance is divided by it below.
    const double characters = static_cast<double>(std::max<size_t>(labelText.size(), 1));
    Json::Value& f = label.fields;
    if (first.x > position.x) {
        // Here the text lies left of the leader's first point. With first.x = 10, position.x = 4
        // and 3 characters the line ends at 10 - 6 / 3 = 8, one character's share from its start.
        third.x = first.x - (first.x - position.x) / characters;
        f["nonBreaking"] = false;
        f["width"] = (first.x - position.x) * k * 1.05;
    }
    const double width = f.get("width", 0.0).asDouble();
    // A width below that of about five characters is replaced by a measured one. At height 2.5 and
    // 8 characters the limit is 12.5. The widest line decides, with 32 percent added.
    if (width < height * std::min(characters, 5.0)) {
        int32_t widest = 0;
        for (const std::u16string& line : SplitAt(HostText(convertedText), u'\n'))
            widest = std::max(
                widest, importing::MeasureTextWidth(GetTextMeasurer(), kvhost::ToUtf8(line), leader.fontName, height));
        f["width"] = 1.32 * widest;
    }
    // The order is turned round: the label begins at the leader's last point and passes the first
    // one on the way to the text.
    f["begin"] = PointJson(last);
    f["middle"] = PointJson(first);
    f["end"] = PointJson(third);
}

// The label starts from the host's default label, whose class decides how the text is stored. If
// the defaults cannot be read, the error is reported and the method answers 0 without a label.
int CACDocumentCreator::CreateMultileaderElement(CACMultiLeader& leader, const std::wstring& convertedText,
                                                 const Point3DKV& position, double height,
                                                 const TACTransformation& transformation, double /*meanScale*/,
                                                 double /*angle*/, int32_t /*layer*/, int16_t /*story*/,
                                                 TACDrawAttributes& attributes, ElementGroup container)
{
    // Lines, paragraph positions and stored text all derive from this one string, which keeps them
    // in step. The single-line form swaps each return for a blank and so keeps the same length.
    const std::u16string labelText = HostText(LineBreaksToReturns(convertedText));
    const std::vector<std::u16string> lines = SplitAt(labelText, u'\r');
    std::u16string singleLine = labelText;
    std::replace(singleLine.begin(), singleLine.end(), u'\r', u' ');

    kvhost::Element label;
    const int32_t defaults = kvhost::GetElementDefaults(kvhost::ElementType_Label, label);
    if (defaults != 0) {
        importing::ReportApiErrorWithBeep("ACAPI_Element_GetDefaults", defaults);
        return 0;
    }
    ApplyTextSettings(label, leader, 0.0, height, attributes);
    PlaceLabelLeader(label, leader, labelText, convertedText, position, height, transformation);

    const TextFont font = FindTextFont(leader);
    // Replaces the anchor that ApplyTextSettings derived from the alignment.
    label.fields["anchor"] = 3;
    label.fields["frame"] = 0;
    label.fields["font"] = font.index;
    label.fields["textFont"] = font.index;
    label.fields["pen"] = RecordPen(attributes);

    kvhost::ParagraphList paragraphs;
    // A label of the text class gets one paragraph per line; other classes get the text on a
    // single line and no paragraph list.
    const bool textClass = label.fields.get("labelClass", 0).asUInt() == kvhost::kLabelClassText;
    if (textClass) {
        if (kvhost::AllocateParagraphs(static_cast<int32_t>(lines.size()), paragraphs) != 0)
            return kvhost::APIERR_MEMFULL;
        int32_t from = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            kvhost::TextParagraph paragraph;
            paragraph.from = from;
            paragraph.range = static_cast<int32_t>(lines[i].size());
            paragraph.justification = 0;
            paragraph.spacing = -1.0;
            kvhost::TextRun run;
            // Counted from the start of its paragraph and not of the text, so 0 with the
            // paragraph's range covers the whole line.
            run.from = 0;
            run.range = paragraph.range;
            run.pen = static_cast<int16_t>(attributes.pen);
            run.effects = 0;
            run.font = font.index;
            run.style = 0;
            run.size = height;
            paragraph.runs.push_back(run);
            paragraph.tabs.push_back(0.0);
            paragraph.lineEnds.push_back(paragraph.range);
            const int32_t err = kvhost::SetParagraph(paragraphs, static_cast<int32_t>(i), paragraph);
            if (err != 0) {
                // The list is released before this early way out; the normal way releases it after
                // the label was created.
                kvhost::DisposeParagraphs(paragraphs);
                return err;
            }
            // The + 1 steps over the return between two lines. For "AB", return, "CDE" the
            // paragraphs start at 0 and 3 with ranges 2 and 3.
            from += paragraph.range + 1;
        }
        label.fields["text"] = kvhost::ToUtf8(labelText);
        label.fields["paragraphs"] = true;
        label.fields["paragraphCount"] = static_cast<Json::Int>(lines.size());
    } else {
        label.fields["text"] = kvhost::ToUtf8(singleLine);
    }
    label.fields["singleLineText"] = kvhost::ToUtf8(singleLine);

    const int32_t err = kvhost::CreateLabelElement(label, textClass ? &paragraphs : nullptr);
    kvhost::DisposeParagraphs(paragraphs);
    if (err != 0)
        return err;
    AddToGroup(container, label.header.guid);
    return 0;
}

// Kind 4 makes a radial dimension, 3 an angular one and all others a linear one. It answers 0
// whether or not the host accepted the record; a refused one just does not join the group.
int CACDocumentCreator::CreateDimensionElement(const TACTransformation& transformation, CACDimension& dimension,
                                               int32_t layer, int16_t story, TACDrawAttributes& attributes,
                                               ElementGroup container)
{
    constexpr double f = 0.1;
    kvhost::Element record;
    record.header.layer = layer;
    record.header.story = story;
    Json::Value& fields = record.fields;
    // A pen of 0 or more in the attributes replaces all three given pens.
    const auto pens = [&](int32_t a, int32_t b, int32_t c) {
        Json::Value list(Json::arrayValue);
        for (int32_t pen : {a, b, c})
            list.append(attributes.pen >= 0 ? attributes.pen : pen);
        fields["pens"] = list;
    };
    // Without a text of its own the dimension leaves both fields out of the record.
    const auto dimensionText = [&] {
        if (!dimension.text.empty()) {
            fields["text"] = kvhost::ToUtf8(HostText(LineBreaksToReturns(dimension.text)));
            fields["textOn"] = true;
        }
    };
    if (dimension.dimensionKind == 4) {
        record.header.type = kvhost::ElementType_RadialDimension;
    } else if (dimension.dimensionKind == 3) {
        record.header.type = kvhost::ElementType_AngularDimension;
        pens(1, 45, 46);
        fields["textPosition"] = PointJson(Transformed(transformation, dimension.textX, dimension.textY));
        fields["textSize"] = dimension.definitionValue3 * f;
        fields["value"] = dimension.definitionValue2 * f;
        fields["arcOffset"] = 0.2;
        dimensionText();
        // The four arm points are read by index, so they need at least four entries; with fewer,
        // the centre and both factors are left out as well.
        if (dimension.points.size() > 3) {
            fields["center"] = PointJson(Transformed(transformation, dimension.startX, dimension.startY));
            fields["radiusFactor"] = 0.3;
            fields["armFactor"] = 0.8;
            Json::Value arms(Json::arrayValue);
            for (size_t i = 0; i < 4; ++i)
                arms.append(PointJson(Transformed(transformation, dimension.points[i].x, dimension.points[i].y)));
            fields["arms"] = arms;
        }
    } else {
        record.header.type = kvhost::ElementType_Dimension;
        pens(1, 46, 45);
        // Kinds 1 and 2 keep their number as orientation, any other kind gets 0.
        fields["orientation"] = dimension.dimensionKind == 1 ? 1 : dimension.dimensionKind == 2 ? 2 : 0;
        fields["textPosition"] = PointJson(Transformed(transformation, dimension.textX, dimension.textY));
        const Point3DKV s = Transformed(transformation, dimension.startX, dimension.startY);
        const Point3DKV e = Transformed(transformation, dimension.endX, dimension.endY);
        const double dx = e.x - s.x, dy = e.y - s.y;
        Json::Value points(Json::arrayValue);
        for (const Point3DKV& q : {s, e}) {
            Json::Value point(Json::objectValue);
            point["point"] = PointJson(q);
            // (dy, -dx) is the dimension line turned by a right angle at full length. From (0, 0)
            // to (4, 0) the witness ends are (0, -4) and (4, -4).
            point["witnessEnd"] = PointJson(Point3DKV{q.x + dy, q.y - dx, 0.0});
            point["offset"] = dimension.definitionValue1 * 0.01;
            point["textSize"] = dimension.definitionValue3 * f;
            points.append(point);
        }
        fields["points"] = points;
        // A negative value means not set and is replaced by 12.5, which gives an extension of
        // 1.25.
        fields["extension"] = (dimension.definitionValue2 < 0.0 ? 12.5 : dimension.definitionValue2) * f;
        fields["textSize"] = dimension.definitionValue3 * f;
        dimensionText();
    }
    if (kvhost::CreateElement(record) == 0)
        AddToGroup(container, record.header.guid);
    return 0;
}

// corner is the lower left corner of the picture, and width and height are added to it. The answer
// comes from reading the element back at the end, not from the creation call.
int CACDocumentCreator::CreateImageElement(const Point3DKV& /*center*/, const Point3DKV& corner, double width,
                                           double height, double angle, const std::wstring& filePath, int32_t layer,
                                           int16_t story, ElementGroup container)
{
    const std::u16string location = HostText(filePath);
    kvhost::ImageInfo info;
    kvhost::GetImageInfo(location, info);

    kvhost::Element record;
    record.header.type = kvhost::ElementType_Picture;
    record.header.layer = layer;
    record.header.story = story;
    // The format also decides transparency: a path that contains ".png" gets 5 and is transparent,
    // any other gets 4 and is not.
    const int32_t format = filePath.find(L".png") != std::wstring::npos ? 5 : 4;
    record.fields["rotation"] = angle;
    record.fields["format"] = format;
    record.fields["transparent"] = format == 5;
    record.fields["embedded"] = true;
    record.fields["anchor"] = 4;
    Json::Value destination(Json::objectValue);
    destination["left"] = corner.x;
    destination["bottom"] = corner.y;
    destination["right"] = corner.x + width;
    destination["top"] = corner.y + height;
    record.fields["destination"] = destination;

    // Only a regular file is read: a folder or a vanished file has no length.
    const std::filesystem::path path(kvhost::ToUtf8(location));
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(path, error);
    const uintmax_t length = regular ? std::filesystem::file_size(path, error) : 0;
    // file_size can fail after the first test has passed, so its error code is checked as well
    // before memory is requested.
    if (!regular || error)
        return -36;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Tiff file size: %d", static_cast<int>(length));
    kvos::DebugOutput::Write(buffer);
    char** data = kvhost::MemAllocHandle(static_cast<size_t>(length));
    if (data == nullptr)
        return kvhost::APIERR_MEMFULL;
    std::ifstream in(path, std::ios::binary);
    in.read(*data, static_cast<std::streamsize>(length));
    // The file may have changed since its length was taken. A short read frees the block and gives
    // the same code as a file that is not there.
    if (!in || static_cast<uintmax_t>(in.gcount()) != length) {
        kvhost::MemFreeHandle(data);
        return -36;
    }
    if (kvhost::CreatePictureElement(record, data) == 0)
        AddToGroup(container, record.header.guid);
    // The block still belongs to this method after the host call and is freed whether or not the
    // picture was created.
    kvhost::MemFreeHandle(data);

    kvhost::Element readBack;
    return kvhost::GetElement(record.header.guid, readBack);
}

} // namespace vanteo
