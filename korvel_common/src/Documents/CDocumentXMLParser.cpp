/*
 * Reads an SVG-style XML tree into CACDocument objects, one for each svg element found. Parse
 * loads the tree, ParseDocuments counts the elements for progress and sets up a Level per
 * document, and Dispatch then walks the tree depth first, appending to the lists that the Level
 * points to. Symbols redirect their content into a block of their own, patterns mark the elements
 * below them, and groups are flattened into a start and an end entry in one list. The parser owns
 * the documents in documents_ and deletes them in its destructor.
 */
#include "Documents/CDocumentXMLParser.h"

#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/MKVProgressListener.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <cstring>

// The lists and counters that the elements of one level are read into.
struct CDocumentXMLParser::Level
{
    CACDocument* document = nullptr;
    BlockMap* blocks = nullptr;
    ElementList* elements = nullptr;
    PatternList* patterns = nullptr;
    // The pattern whose content is being read, or null outside of one. Listed elements are tied to
    // it.
    TACPattern* pattern = nullptr;
    // A pointer, so that copies of a Level made for deeper nodes keep adding to the same count.
    int64_t* counter = nullptr;
    int64_t total = 0;
    MKVProgressListener* listener = nullptr;
};

namespace {

constexpr int kProgressStep = 300;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of an attribute looked up ignoring case, or null.
const char* FindValue(TiXmlElement* node, const char* name)
{
    const TiXmlAttribute* a = CXMLParser::GetNamedAttribute(node, name, true);
    return a != nullptr ? a->Value() : nullptr;
}

// An absent or empty number leaves the field as it is.
void ReadNumber(TiXmlElement* node, const char* name, double& field)
{
    const char* text = FindValue(node, name);
    if (text != nullptr && *text != '\0')
        field = CUtils::ToDouble(text, false, 0.0);
}

// An absent attribute and an empty one both give an empty string, so callers cannot tell them
// apart.
std::string ReadText(TiXmlElement* node, const char* name)
{
    const char* text = FindValue(node, name);
    return text != nullptr ? std::string(text) : std::string();
}

void LogFailure(const std::wstring& path, const std::exception& e)
{
    CKVLogger::Log(true, __FILE__, __LINE__, "Parse",
                   TFormatPackage("CDocumentXMLParser::Parse failed: \"{0}\", {1}", CUtils::WstringToStringUTF8(path),
                                  std::string(e.what())));
}

// What an svg element's units read as; none when absent or empty.
std::optional<double> UnitsOf(TiXmlElement* svg)
{
    const char* units = FindValue(svg, "units");
    if (units == nullptr || *units == '\0')
        return std::nullopt;
    return CUtils::ToDouble(units, false, 0.0);
}

// Walks with parent and sibling links instead of recursion, so deep trees cost no call stack. The
// root itself is not counted, nor are text and comment nodes: a group with two lines, followed by
// a text with content, counts as 4.
int64_t CountDescendantElements(const TiXmlNode* root)
{
    int64_t count = 0;
    const TiXmlNode* current = root->FirstChild();
    while (current != nullptr) {
        if (current->Type() == TiXmlNode::TINYXML_ELEMENT)
            ++count;
        if (current->FirstChild() != nullptr) {
            current = current->FirstChild();
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling. Stopping at the root keeps the
        // walk from running on into the siblings of the root.
        while (current != root && current->NextSibling() == nullptr)
            current = current->Parent();
        if (current == root)
            break;
        current = current->NextSibling();
    }
    return count;
}

// Numbers of an origin text: digits, "." and "-" make a number, a blank or a
// comma ends one, any other character only starts a new one after it.
int ScanOrigin(const std::string& text, double& x, double& y)
{
    int found = 0;
    std::string number;
    auto flush = [&]() {
        if (number.empty())
            return;
        const double value = CUtils::ToDouble(number.c_str(), false, 0.0);
        if (found == 0)
            x = value;
        else if (found == 1)
            y = value;
        ++found;
        number.clear();
    };
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '.' || c == '-') {
            number += c;
        } else {
            flush();
        }
    }
    // A number that runs up to the end of the text has no character after it to close it.
    flush();
    return found;
}

// Pairs of numbers separated by commas or blanks; a lone last number adds
// nothing.
void ReadPoints(const std::string& text, std::vector<Point3DKV>& points)
{
    bool pending = false;
    double x = 0.0;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ',' || IsBlank(text[i])))
            ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ',' && !IsBlank(text[i]))
            ++i;
        // Only separators were left, so the text is finished.
        if (start == i)
            break;
        const double value = CUtils::ToDouble(text.substr(start, i - start).c_str(), false, 0.0);
        if (!pending) {
            x = value;
            pending = true;
        } else {
            Point3DKV p;
            p.x = x;
            p.y = value;
            points.push_back(p);
            pending = false;
        }
    }
}

// Values are compared with exact case, although the names of attributes are looked up ignoring
// case. Anything unknown, or no value, falls into class 0, as it does for the horizontal class.
int VerticalClass(const std::string& text)
{
    if (text == "middle" || text == "center")
        return 1;
    if (text == "hanging" || text == "top")
        return 2;
    return 0;
}

int HorizontalClass(const std::string& text)
{
    if (text == "middle")
        return 1;
    if (text == "end")
        return 2;
    return 0;
}

// Keypad code by horizontal (rows) and vertical (columns) class.
constexpr int kAlignment[3][3] = {{7, 4, 1}, {8, 5, 2}, {9, 6, 3}};

// Cut to an integer; outside the int range (where the cast is undefined) 0.
int32_t ToInt32(double value)
{
    // Written as a negated range so that NaN, which fails both comparisons, also ends up as 0. The
    // limits are open because the cast cuts toward zero: 2147483647.9 still fits.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0;
    return static_cast<int32_t>(value);
}

int32_t PackRGB(const char* text)
{
    const StructRGB rgb = CUtils::ToRGB(text);
    // Red takes the high byte and blue the low one: 255, 128, 0 gives 0xFF8000.
    return int32_t((uint32_t(rgb.red) << 16) | (uint32_t(rgb.green) << 8) | uint32_t(rgb.blue));
}

} // namespace

CDocumentXMLParser::CDocumentXMLParser() = default;

CDocumentXMLParser::CDocumentXMLParser(const std::wstring& path, MKVProgressListener* listener)
{
    // The null that Parse returns on failure is not passed on, and a std::exception thrown while
    // loading or reading is caught there.
    Parse(path, listener);
}

CDocumentXMLParser::~CDocumentXMLParser()
{
    // Pointers to these documents that were handed out become invalid together with the parser.
    for (CACDocument* document : documents_)
        delete document;
    documents_.clear();
}

TiXmlDocument* CDocumentXMLParser::Parse(const std::wstring& path, MKVProgressListener* listener)
{
    try {
        if (CXMLParser::Parse(path) == nullptr)
            return nullptr;
    } catch (const std::exception& e) {
        LogFailure(path, e);
        return nullptr;
    }
    // The loaded tree is released and then adopted again by the other overload, so files and
    // ready-made trees share the same reading code.
    return Parse(Release(), path, listener);
}

TiXmlDocument* CDocumentXMLParser::Parse(std::unique_ptr<TiXmlDocument> loaded, const std::wstring& path,
                                         MKVProgressListener* listener)
{
    if (Adopt(std::move(loaded)) == nullptr)
        return nullptr;
    try {
        // Has to be set first, since ParseDocuments gives this path to every document it creates.
        filePath_ = path;
        ParseDocuments(document_, documents_, listener);
        return document_;
    } catch (const std::exception& e) {
        // Documents read before the exception stay in documents_, so a null result does not mean
        // that the list is empty.
        LogFailure(path, e);
        return nullptr;
    }
}

// Gives one entry per svg in the order they are found, with no value where units are missing, and
// builds no documents.
std::vector<std::optional<double>> CDocumentXMLParser::ReadUnits(TiXmlDocument* xmlDocument)
{
    std::vector<TiXmlNode*> svgs;
    FindNodesByTagName(xmlDocument, "svg", svgs);
    std::vector<std::optional<double>> units;
    for (TiXmlNode* svg : svgs)
        units.push_back(UnitsOf(svg->ToElement()));
    return units;
}

void CDocumentXMLParser::ParseDocuments(TiXmlDocument* xmlDocument, std::vector<CACDocument*>& documents,
                                        MKVProgressListener* listener)
{
    std::vector<TiXmlNode*> svgs;
    FindNodesByTagName(xmlDocument, "svg", svgs);
    // A separate pass over the tree supplies the total before reading starts, since progress is
    // reported against it.
    int64_t total = 0;
    for (TiXmlNode* svg : svgs)
        total += CountDescendantElements(svg);

    int64_t counter = 0;
    // Kept outside the loop, so an svg without an origin takes over the one before it; the first
    // starts from 0, 0. An origin of "100,50" is stored negated, as -100 and -50.
    double offsetX = 0.0;
    double offsetY = 0.0;
    for (TiXmlNode* node : svgs) {
        TiXmlElement* svg = node->ToElement();
        auto* document = new CACDocument(filePath_);
        currentDocument_ = document;
        documents.push_back(document); // owned from here on, even if reading fails

        const char* origin = FindValue(svg, "origin");
        if (origin != nullptr)
            ScanOrigin(origin, offsetX, offsetY);
        document->originX = -offsetX;
        document->originY = -offsetY;
        // Tests whether a value is present, not whether it is nonzero, so units that read as 0 are
        // stored too, while absent units keep the default of the document.
        if (const std::optional<double> units = UnitsOf(svg))
            document->units = *units;
        document->xmlDocument = xmlDocument;

        Level level;
        level.document = document;
        level.blocks = &document->blocks;
        level.elements = &document->topElements;
        level.patterns = &document->patterns;
        level.counter = &counter;
        level.total = total;
        level.listener = listener;
        DispatchChildren(svg, level, 1);
    }
}

// Reads one element and its content into lists given by the caller. It starts with a fresh count,
// no known total, no current pattern and depth 1, so the nesting limit is measured from this
// element.
void CDocumentXMLParser::ParseNode(TiXmlElement* element, CACDocument* owner, BlockMap& blocks, ElementList& elements,
                                   PatternList& patterns, MKVProgressListener* listener)
{
    if (element == nullptr || owner == nullptr)
        return;
    int64_t counter = 0;
    Level level;
    level.document = owner;
    level.blocks = &blocks;
    level.elements = &elements;
    level.patterns = &patterns;
    level.counter = &counter;
    level.total = 0;
    level.listener = listener;
    Dispatch(element, level, 1);
}

// Progress goes out every few hundred elements; its answer does not stop
// the reading.
void CDocumentXMLParser::Count(Level& level)
{
    ++*level.counter;
    if (level.listener != nullptr && *level.counter % kProgressStep == 0)
        level.listener->SetProgressValue(double(*level.counter), double(level.total), 0.0);
}

void CDocumentXMLParser::DispatchChildren(TiXmlElement* node, Level& level, int depth)
{
    // Steps over text and comment nodes; the text branch of Dispatch collects its own text.
    for (TiXmlElement* child = node->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
        Dispatch(child, level, depth);
}

void CDocumentXMLParser::Dispatch(TiXmlElement* node, Level& level, int depth)
{
    // Loaded files are measured before parsing; this guards documents built
    // in memory.
    if (depth > kMaxNestingDepth) {
        // Logged once per parser, since a deep document could otherwise repeat the message for a
        // great many nodes. The skipped element takes its whole subtree with it.
        if (!depthLogged_) {
            depthLogged_ = true;
            CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                           TFormatPackage("CDocumentXMLParser::ParseNode: elements nested deeper than {0} skipped",
                                          kMaxNestingDepth));
        }
        return;
    }
    const char* tag = node->Value();
    CACDocument* owner = level.document;
    CACDocumentElement* listed = nullptr; // takes the current pattern and is listed

    if (std::strcmp(tag, "symbol") == 0) {
        auto* block = new CACBlock(owner, false);
        ParseCommonAttributes(node, block);
        block->id = ReadText(node, "id");
        block->description = ReadText(node, "description");
        // Content of a symbol counts on its own, and the symbol itself is not counted either. The
        // total does include both, so the main count can end below it.
        int64_t ownCounter = 0;
        Level inner;
        inner.document = owner;
        // Nested symbols go into the same map as outer ones. They are entered first, because a
        // block is added only after its children have been read, so on equal ids the nested one
        // stays.
        inner.blocks = level.blocks;
        inner.elements = &block->blockElements;
        inner.patterns = &block->blockPatterns;
        inner.counter = &ownCounter;
        inner.total = 0;
        inner.listener = level.listener;
        DispatchChildren(node, inner, depth + 1);
        level.blocks->emplace(block->id, block); // the first block of an id stays
        return;
    }

    // Children inherit the current pattern unless this node is itself a pattern.
    TACPattern* childPattern = level.pattern;
    if (std::strcmp(tag, "polyline") == 0) {
        auto* e = new CACPolyline(owner);
        ParseCommonAttributes(node, e);
        ReadPoints(ReadText(node, "points"), e->points);
        listed = e;
    } else if (std::strcmp(tag, "use") == 0) {
        auto* e = new CACUse(owner);
        ParseCommonAttributes(node, e);
        ReadNumber(node, "x", e->x);
        ReadNumber(node, "y", e->y);
        std::string name = ReadText(node, "xlink:href");
        // Turns a reference such as "#door" into "door", the form in which symbol ids are stored
        // as block keys.
        if (!name.empty() && name[0] == '#')
            name.erase(0, 1);
        e->blockName = name;
        listed = e;
    } else if (std::strcmp(tag, "line") == 0) {
        auto* e = new CACLine(owner);
        ParseCommonAttributes(node, e);
        ReadNumber(node, "x1", e->startX);
        ReadNumber(node, "y1", e->startY);
        ReadNumber(node, "x2", e->endX);
        ReadNumber(node, "y2", e->endY);
        listed = e;
    } else if (std::strcmp(tag, "path") == 0) {
        // ParsePath is given the pattern as an argument and may return null, so the path is added
        // here and does not go through listed.
        if (CACPath* path = ParsePath(node, owner, level.pattern))
            level.elements->push_back(path);
    } else if (std::strcmp(tag, "pattern") == 0) {
        auto* pattern = new TACPattern;
        level.patterns->push_back(pattern);
        pattern->id = ReadText(node, "id");
        pattern->patternUnits = ReadText(node, "patternUnits");
        ReadNumber(node, "width", pattern->width);
        ReadNumber(node, "height", pattern->height);
        // Applies to the children only: elements inside the pattern are tied to it, while the
        // pattern itself goes into its own list.
        childPattern = pattern;
    } else if (std::strcmp(tag, "circle") == 0) {
        auto* e = new CACCircle(owner);
        ParseCommonAttributes(node, e);
        ReadNumber(node, "cx", e->centerX);
        ReadNumber(node, "cy", e->centerY);
        ReadNumber(node, "r", e->radius);
        listed = e;
    } else if (std::strcmp(tag, "text") == 0) {
        auto* e = new CACText(owner);
        ParseCommonAttributes(node, e);
        ReadNumber(node, "x", e->x);
        ReadNumber(node, "y", e->y);
        const int vertical = VerticalClass(ReadText(node, "alignment-baseline"));
        const int horizontal = HorizontalClass(ReadText(node, "text-anchor"));
        e->alignment = kAlignment[horizontal][vertical];
        const TiXmlNode* lastText = nullptr;
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
            // The last direct text node wins: with "A", a child element and then "B", the text
            // becomes "B". Without a text node the field keeps its default.
            if (child->Type() == TiXmlNode::TINYXML_TEXT)
                lastText = child;
        }
        if (lastText != nullptr)
            e->text = CUtils::StringUTF8ToWstring(lastText->Value());
        listed = e;
    } else if (std::strcmp(tag, "g") == 0) {
        auto* group = new CACGroup(owner);
        ParseCommonAttributes(node, group);
        group->id = ReadText(node, "id");
        group->groupMode = ReadText(node, "inkscape:groupmode");
        group->label = ReadText(node, "inkscape:label");
        group->layer = ReadText(node, "layer");
        // The three color attributes are tried in turn and a later one overwrites an earlier one,
        // so ADColor wins over ACColor, and both win over inkscape:color.
        if (const char* c = FindValue(node, "inkscape:color"))
            group->groupColor = ToInt32(CUtils::ToDouble(c, false, 0.0));
        if (const char* c = FindValue(node, "ACColor"))
            group->groupColor = PackRGB(c);
        if (const char* c = FindValue(node, "ADColor"))
            group->groupColor = PackRGB(c);
        level.elements->push_back(group);
        Count(level);
        DispatchChildren(node, level, depth + 1);
        // The end entry closes the group in the flat list: a group with two lines gives four
        // entries. It must follow the children, which is why this branch reads them itself and
        // returns early.
        auto* end = new CACGroupEnd(owner);
        end->SetParsedXMLNode(node);
        level.elements->push_back(end);
        return;
    } else if (std::strcmp(tag, "image") == 0) {
        auto* e = new CACImage(owner);
        ParseCommonAttributes(node, e);
        ReadNumber(node, "x", e->x);
        ReadNumber(node, "y", e->y);
        ReadNumber(node, "width", e->width);
        ReadNumber(node, "height", e->height);
        e->filePath = ResolveImageLink(ReadText(node, "xlink:href"));
        listed = e;
    }

    if (listed != nullptr) {
        if (level.pattern != nullptr)
            listed->SetPattern(level.pattern);
        listed->SetParsedXMLNode(node);
        level.elements->push_back(listed);
    }
    // Unknown tags reach this point as well: they list nothing, but they are counted and their
    // children are still read.
    Count(level);
    Level inner = level;
    inner.pattern = childPattern;
    // Children are read after their parent has been listed, so the list keeps document order. The
    // copied Level differs only in its pattern.
    DispatchChildren(node, inner, depth + 1);
}
