#pragma once

// Annotation elements: texts (15), labels (16), linear, radial and angular
// dimensions (11, 12, 14) and pictures (31); the font table; image
// information. Same rules as HostApi.h: main thread only, a result code for
// every call. Records are plain elements (CreateElement); labels with
// paragraphs and pictures with embedded bytes go through the calls below.
#include "host/api/HostApi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvhost {

enum AnnotationElementType : int32_t
{
    ElementType_Dimension = 11,
    ElementType_RadialDimension = 12,
    ElementType_AngularDimension = 14,
    ElementType_Text = 15,
    ElementType_Label = 16,
    ElementType_Picture = 31,
};

// A label's class code: a text label.
constexpr uint32_t kLabelClassText = FourCC("TEXT");

// One font of the host's table. The three size metrics stand in the order
// the record holds them: descent, em height, cap height (font units).
struct FontRecord
{
    int32_t index = 0; // from 1
    std::u16string name;
    double descent = 0.0;
    double emHeight = 0.0;
    double capHeight = 0.0;
};

// The index of the font of that name (exact, case-sensitive); APIERR_BADNAME
// when there is none.
KVHOST_API int32_t SearchFont(const std::u16string& name, int32_t& index);
// APIERR_BADINDEX for an index not in the table.
KVHOST_API int32_t GetFont(int32_t index, FontRecord& font);

// One run of a label paragraph.
struct TextRun
{
    int32_t from = 0;  // offset in the paragraph
    int32_t range = 0; // characters
    int16_t pen = 1;
    int32_t effects = 0;
    int32_t font = 0;
    int32_t style = 0;
    double size = 1.0;
};

// One label paragraph: its runs, tab stops and line ends.
struct TextParagraph
{
    int32_t from = 0; // first character of the label text
    int32_t range = 0;
    int32_t justification = 0;
    double firstIndent = 0.0, indent = 0.0, rightIndent = 0.0;
    double spacing = -1.0;
    std::vector<TextRun> runs;
    std::vector<double> tabs;
    std::vector<int32_t> lineEnds;
};

// Paragraph lists are host memory: allocated by count, each entry filled,
// then handed to CreateLabelElement, then freed.
struct ParagraphList
{
    std::vector<TextParagraph>* paragraphs = nullptr;
};
// APIERR_MEMFULL when the host cannot give that many; APIERR_BADPARS below 0.
KVHOST_API int32_t AllocateParagraphs(int32_t count, ParagraphList& list);
// APIERR_BADPARS for an index outside the list or sub-lists shorter than
// their minimum (runs 1, tabs 1, line ends 0).
KVHOST_API int32_t SetParagraph(ParagraphList& list, int32_t index, const TextParagraph& paragraph);
KVHOST_API void DisposeParagraphs(ParagraphList& list);

// Creates a label (type 16). A paragraph-based label ("paragraphs": true in
// its fields) needs the list, whose count must equal "paragraphCount" and
// whose ranges must lie within "text".
KVHOST_API int32_t CreateLabelElement(Element& element, const ParagraphList* paragraphs);

// Creates a picture (type 31) embedding the block (a MemAllocHandle) whole;
// the host keeps a copy. APIERR_BADPARS without data.
KVHOST_API int32_t CreatePictureElement(Element& element, char** data);
// The embedded bytes of a picture.
KVHOST_API int32_t GetPictureData(const Guid& guid, std::string& bytes);

// What the host's image library reads of an image file.
struct ImageInfo
{
    std::u16string format;         // "png", "tiff", "jpeg", or "" when unknown
    int64_t size = 0;              // bytes
    int32_t width = 0, height = 0; // pixels, when the format tells them
};
// APIERR_BADPARS for an empty location, APIERR_GENERAL for one that is not a
// readable regular file.
KVHOST_API int32_t GetImageInfo(const std::u16string& location, ImageInfo& info);

namespace control {
// Replaces the font table (indices from 1 in the order given). The table
// after Reset: "Arial", "Times New Roman", "Courier New", "osifont".
KVHOST_API void SetFonts(const std::vector<FontRecord>& fonts);
KVHOST_API std::vector<FontRecord> Fonts();
// Element defaults of the type answer the code (0: no longer).
KVHOST_API void RefuseElementDefaults(int32_t type, int32_t code);
// The next paragraph allocations answer APIERR_MEMFULL.
KVHOST_API void FailParagraphAllocations(bool fail);
} // namespace control

namespace detail {
// Fills the annotation defaults of the type; the refusal of a test, if any.
int32_t AnnotationDefaults(int32_t type, Element& element);
void ResetAnnotations();
} // namespace detail

} // namespace kvhost
