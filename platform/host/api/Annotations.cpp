/*
 * Keeps the host's font table and serves labels, pictures and image files to callers of the API.
 * One shared state holds the fonts, the refused element defaults and a switch that makes paragraph
 * allocation fail. The control functions change that state, the API functions consult it, and
 * ResetAnnotations puts it back to its start. A label with paragraphs is built in order: allocate
 * the list, set each paragraph, create the label, dispose of the list. Labels and pictures are
 * checked and completed here, then handed to CreateElement.
 */
#include "host/api/Annotations.h"

#include "host/api/HostState.h"

#include <fstream>
#include <map>
#include <new>
#include <sys/stat.h>

namespace kvhost {

namespace {

struct AnnotationState
{
    std::vector<FontRecord> fonts;
    // Maps an element type to the error code that AnnotationDefaults returns for it. A type that
    // is absent is not refused.
    std::map<int32_t, int32_t> refusedDefaults;
    bool failParagraphs = false;
};

std::vector<FontRecord> StandardFonts()
{
    return {{1, u"Arial", 0.212, 1.0, 0.716},
            {2, u"Times New Roman", 0.216, 1.0, 0.662},
            {3, u"Courier New", 0.300, 1.0, 0.571},
            {4, u"osifont", 0.200, 1.0, 0.700}};
}

AnnotationState& A()
{
    static AnnotationState state{StandardFonts(), {}, false};
    return state;
}

Json::Value ParagraphToJson(const TextParagraph& p)
{
    Json::Value out(Json::objectValue);
    out["from"] = p.from;
    out["range"] = p.range;
    out["justification"] = p.justification;
    out["firstIndent"] = p.firstIndent;
    out["indent"] = p.indent;
    out["rightIndent"] = p.rightIndent;
    out["spacing"] = p.spacing;
    Json::Value runs(Json::arrayValue);
    for (const TextRun& r : p.runs) {
        Json::Value run(Json::objectValue);
        run["from"] = r.from;
        run["range"] = r.range;
        run["pen"] = r.pen;
        run["effects"] = r.effects;
        run["font"] = r.font;
        run["style"] = r.style;
        run["size"] = r.size;
        runs.append(run);
    }
    out["runs"] = runs;
    Json::Value tabs(Json::arrayValue);
    for (double t : p.tabs)
        tabs.append(t);
    out["tabs"] = tabs;
    Json::Value ends(Json::arrayValue);
    for (int32_t e : p.lineEnds)
        ends.append(e);
    out["lineEnds"] = ends;
    return out;
}

// Returns fewer bytes than asked when the file is shorter, and an empty string when it cannot be
// opened, so callers must check the size before they index into it.
std::string ReadHead(const std::string& path, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// Needs four bytes from the given position on. Each char goes through unsigned char first, because
// a negative one would spread its sign bits over the higher bytes. The bytes 00 00 01 2C give 300.
uint32_t BigEndian32(const std::string& b, size_t at)
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

} // namespace

int32_t SearchFont(const std::u16string& name, int32_t& index)
{
    KVH_MAIN_ONLY("SearchFont");
    // The name has to match exactly, so "arial" does not find "Arial". The index is left untouched
    // when nothing matches.
    for (const FontRecord& f : A().fonts)
        if (f.name == name) {
            index = f.index;
            return NoError;
        }
    return APIERR_BADNAME;
}

int32_t GetFont(int32_t index, FontRecord& font)
{
    KVH_MAIN_ONLY("GetFont");
    for (const FontRecord& f : A().fonts)
        if (f.index == index) {
            font = f;
            return NoError;
        }
    return APIERR_BADINDEX;
}

int32_t AllocateParagraphs(int32_t count, ParagraphList& list)
{
    KVH_MAIN_ONLY("AllocateParagraphs");
    // A count of zero is allowed and gives an empty list, which is not the same as a null one:
    // CreateLabelElement accepts the first and refuses the second.
    if (count < 0)
        return APIERR_BADPARS;
    if (A().failParagraphs)
        return APIERR_MEMFULL;
    try {
        // The list owns this vector until DisposeParagraphs deletes it. Neither SetParagraph nor
        // CreateLabelElement frees it.
        list.paragraphs = new std::vector<TextParagraph>(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        list.paragraphs = nullptr;
        return APIERR_MEMFULL;
    }
    return NoError;
}

int32_t SetParagraph(ParagraphList& list, int32_t index, const TextParagraph& paragraph)
{
    KVH_MAIN_ONLY("SetParagraph");
    if (list.paragraphs == nullptr || index < 0 || static_cast<size_t>(index) >= list.paragraphs->size())
        return APIERR_BADPARS;
    // A paragraph needs at least one run and one tab to be stored.
    if (paragraph.runs.empty() || paragraph.tabs.empty())
        return APIERR_BADPARS;
    // The assignment copies the runs, tabs and line ends, which may need memory. The exception is
    // turned into an error code here and does not reach the caller.
    try {
        (*list.paragraphs)[static_cast<size_t>(index)] = paragraph;
    } catch (const std::bad_alloc&) {
        return APIERR_MEMFULL;
    }
    return NoError;
}

void DisposeParagraphs(ParagraphList& list)
{
    delete list.paragraphs;
    // Setting the pointer to null makes a second call harmless, since deleting null does nothing.
    list.paragraphs = nullptr;
}

int32_t CreateLabelElement(Element& element, const ParagraphList* paragraphs)
{
    KVH_MAIN_ONLY("CreateLabelElement");
    if (element.header.type != ElementType_Label || !element.fields.isObject())
        return APIERR_BADPARS;
    // The element's own flag decides whether the list is used. Without it, a list passed in is
    // ignored and the label is created from its fields alone.
    if (element.fields.get("paragraphs", false).asBool()) {
        if (paragraphs == nullptr || paragraphs->paragraphs == nullptr)
            return APIERR_BADPARS;
        const auto& list = *paragraphs->paragraphs;
        // A missing count reads as -1, which no list size equals, so the caller has to state the
        // count even for an empty list.
        if (element.fields.get("paragraphCount", -1).asInt64() != static_cast<int64_t>(list.size()))
            return APIERR_BADPARS;
        // Positions and lengths count UTF-16 units of the converted text, not bytes of the UTF-8
        // string in the field.
        const std::u16string text = ToHostString(element.fields.get("text", "").asString());
        Json::Value out(Json::arrayValue);
        for (const TextParagraph& p : list) {
            // The signs are tested before the casts, which would turn a negative number into a
            // huge one. For a text of 10 units, from 6 with range 4 just fits, while range 5 is
            // refused.
            if (p.runs.empty() || p.from < 0 || p.range < 0 ||
                static_cast<size_t>(p.from) + static_cast<size_t>(p.range) > text.size())
                return APIERR_BADPARS;
            out.append(ParagraphToJson(p));
        }
        // The field is written only after every paragraph has passed, so a refused label leaves
        // the caller's element unchanged.
        element.fields["paragraphList"] = out;
    }
    return CreateElement(element);
}

int32_t CreatePictureElement(Element& element, char** data)
{
    KVH_MAIN_ONLY("CreatePictureElement");
    if (element.header.type != ElementType_Picture || data == nullptr || *data == nullptr)
        return APIERR_BADPARS;
    // The length comes from the memory handle and not from a terminator, so picture bytes may
    // contain zeros. Base64 then lets them be kept as a JSON string, which GetPictureData decodes
    // again.
    const size_t size = MemHandleSize(data);
    element.fields["dataSize"] = static_cast<Json::Int64>(size);
    element.fields["data"] = detail::Base64Encode(std::string(*data, size));
    return CreateElement(element);
}

int32_t GetPictureData(const Guid& guid, std::string& bytes)
{
    KVH_MAIN_ONLY("GetPictureData");
    Element element;
    if (int32_t rc = GetElement(guid, element))
        return rc;
    if (element.header.type != ElementType_Picture)
        return APIERR_BADELEMENTTYPE;
    return detail::Base64Decode(element.fields.get("data", "").asString(), bytes) ? NoError : APIERR_GENERAL;
}

int32_t GetImageInfo(const std::u16string& location, ImageInfo& info)
{
    KVH_MAIN_ONLY("GetImageInfo");
    if (location.empty())
        return APIERR_BADPARS;
    const std::string path = detail::Utf8(location);
    struct stat st
    {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return APIERR_GENERAL;
    // Earlier content is cleared once the path is known to be a regular file. A format not
    // recognised below still returns NoError, with the size filled in and the rest at its
    // defaults.
    info = ImageInfo{};
    info.size = static_cast<int64_t>(st.st_size);
    const std::string head = ReadHead(path, 24);
    // A PNG begins with an 8-byte signature, then the length and type of its first chunk, 4 bytes
    // each. Width therefore starts at byte 16 and height at byte 20, and all 24 bytes must be
    // present.
    if (head.size() >= 24 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        info.format = u"png";
        info.width = static_cast<int32_t>(BigEndian32(head, 16));
        info.height = static_cast<int32_t>(BigEndian32(head, 20));
    } else if (head.size() >= 4 && (head.compare(0, 4, "II*\0", 4) == 0 || head.compare(0, 4, "MM\0*", 4) == 0)) {
        info.format = u"tiff";
    } else if (head.size() >= 3 && head.compare(0, 3, "\xff\xd8\xff") == 0) {
        info.format = u"jpeg";
    }
    return NoError;
}

namespace control {

void SetFonts(const std::vector<FontRecord>& fonts)
{
    A().fonts.clear();
    int32_t index = 1;
    for (FontRecord f : fonts) {
        // The incoming index is overwritten: fonts are numbered from 1 in the order given, so two
        // fonts marked 7 and 9 become 1 and 2.
        f.index = index++;
        A().fonts.push_back(f);
    }
}

std::vector<FontRecord> Fonts() { return A().fonts; }

void RefuseElementDefaults(int32_t type, int32_t code)
{
    // Code 0 lifts the refusal by removing the entry. If it were stored, AnnotationDefaults would
    // empty the element and still report success.
    if (code == 0)
        A().refusedDefaults.erase(type);
    else
        A().refusedDefaults[type] = code;
}

void FailParagraphAllocations(bool fail) { A().failParagraphs = fail; }

} // namespace control

namespace detail {

int32_t AnnotationDefaults(int32_t type, Element& element)
{
    auto it = A().refusedDefaults.find(type);
    if (it != A().refusedDefaults.end()) {
        // A refused type hands back an empty element together with the code, so no values from the
        // caller remain in it.
        element = Element{};
        return it->second;
    }
    // Only labels get defaults here; for other types the element is left as it came.
    if (type == ElementType_Label) {
        element.fields["labelClass"] = static_cast<Json::UInt>(kLabelClassText);
        element.fields["pen"] = 1;
        element.fields["size"] = 2.5;
        element.fields["width"] = 0.0;
        element.fields["nonBreaking"] = true;
    }
    return NoError;
}

void ResetAnnotations() { A() = AnnotationState{StandardFonts(), {}, false}; }

} // namespace detail

} // namespace kvhost
