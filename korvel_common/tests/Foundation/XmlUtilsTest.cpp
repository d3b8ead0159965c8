/*
 * Exercises the KVXMLUtils helpers on top of TinyXML: looking up, creating and removing children,
 * copying and moving subtrees, converting text to typed values and back, and parsing bytes that
 * may be cut short. The tree tests parse a small literal with Parse, call a helper and compare its
 * result or the tree as PrintXml shows it. Element pointers belong to their TiXmlDocument and are
 * valid only while it holds them. The tests of cut input place bytes against an unreadable page
 * through GuardedBuffer, so that reading too far faults instead of going unnoticed.
 */
#include "Foundation/KVException.h"
#include "Foundation/KVXMLUtils.h"

#include "support/TestSupport.h"
#include "support/XmlText.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace KVXMLUtils;

// Parses text into doc and returns its root element.
TiXmlElement* Parse(TiXmlDocument& doc, const char* text)
{
    doc.Parse(text);
    // A fatal assertion cannot be used in a function that returns a value, so a failed parse is
    // recorded and the root is still returned, null if there is none. The element is owned by doc,
    // which must outlive it.
    EXPECT_FALSE(doc.Error()) << doc.ErrorDesc();
    return doc.RootElement();
}

using kvtest::PrintXml;

TEST(XmlLookups, FindsChildrenByExactNameAndPosition)
{
    TiXmlDocument doc;
    // The names differ by suffix and by case, so a prefix match or a case-blind match would change
    // the counts below.
    TiXmlElement* root = Parse(doc, "<R><Property n='1'/><PropertySet/><property/><Property n='2'/></R>");
    EXPECT_EQ(CountChildElementsByName(root, "Property"), 2);
    EXPECT_EQ(CountChildElementsByName(root, "property"), 1);
    EXPECT_EQ(CountChildElementsByName(&doc, "R"), 0) << "a document is not an element";
    EXPECT_EQ(CountChildElementsByName(nullptr, "R"), 0);

    // The cast picks the read-only overload; the one for a non-const element can also create
    // children. Positions count matching children only: index 1 is the fourth child of the root.
    const TiXmlElement* second = FindChildElementByName(static_cast<const TiXmlNode*>(root), "Property", 1);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->Attribute("n"), "2");
    // A negative position is taken as the first match, while one past the last match gives null.
    EXPECT_STREQ(FindChildElementByName(static_cast<const TiXmlNode*>(root), "Property", -3)->Attribute("n"), "1");
    EXPECT_EQ(FindChildElementByName(static_cast<const TiXmlNode*>(root), "Property", 2), nullptr);
    EXPECT_EQ(FindChildElementByName(static_cast<const TiXmlNode*>(nullptr), "Property", 0), nullptr);

    const TiXmlElement* first = FirstChildElement(static_cast<const TiXmlNode*>(root), "Property");
    EXPECT_EQ(NextSiblingElement(first, "Property"), second);
    EXPECT_EQ(NextSiblingElement(second, "Property"), nullptr);
    EXPECT_EQ(FirstChildElement(static_cast<TiXmlNode*>(nullptr), "x"), nullptr);
}

TEST(XmlLookups, CreatesOneElementWhenAskedForAMissingOne)
{
    TiXmlDocument doc;
    TiXmlElement* root = Parse(doc, "<R><P/><P/></R>");
    // Position 5 is asked for with two P elements present, yet a single one is appended, not
    // enough to reach the position: the count goes from 2 to 3. The new element therefore sits at
    // index 2, and asking for index 5 again without creation still finds nothing.
    TiXmlElement* made = FindChildElementByName(root, "P", 5, true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(CountChildElementsByName(root, "P"), 3);
    EXPECT_EQ(root->LastChild(), made);
    EXPECT_EQ(FindChildElementByName(root, "P", 5, false), nullptr);
    EXPECT_EQ(FindChildElementByName(root, "P", 0, true), root->FirstChild()) << "found ones are not duplicated";

    // Empty and null names are refused before the tree is touched; the count after the loop is
    // still 3.
    for (const char* bad : {"", static_cast<const char*>(nullptr)}) {
        try {
            FindChildElementByName(root, bad, 0, true);
            ADD_FAILURE() << "no exception";
        } catch (const KVException& e) {
            EXPECT_STREQ(e.what(), "XML Element with empty name is invalid");
            EXPECT_EQ(e.GetErrorCode(), 0);
        }
    }
    EXPECT_EQ(CountChildElementsByName(root, "P"), 3);
}

TEST(XmlLookups, AttributeMatchSkipsElementsWithoutIt)
{
    TiXmlDocument doc;
    // The first E lacks the attribute and the second has another value; of the two that match, the
    // earlier one in the document wins, which is id 3.
    TiXmlElement* root = Parse(doc, "<R><E/><E k='other'/><E k='v' id='3'/><E k='v' id='4'/></R>");
    const TiXmlElement* found = FindChildElementByNameAndAttribute(root, "E", "k", "v");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->Attribute("id"), "3");
    EXPECT_EQ(FindChildElementByNameAndAttribute(root, "E", "k", "V"), nullptr);
    // An absent attribute does not count as an empty one, so searching for "" finds nothing here.
    EXPECT_EQ(FindChildElementByNameAndAttribute(root, "E", "missing", ""), nullptr);
}

TEST(XmlChanges, NewAndRemove)
{
    TiXmlDocument doc;
    TiXmlElement* root = Parse(doc, "<R><A/><B/><A/></R>");
    TiXmlElement* added = NewChildElementByName(root, "A");
    EXPECT_EQ(root->LastChild(), added);
    // The result tells whether anything was removed. The first call takes out both parsed A
    // elements and the added one, so the second has nothing left to do.
    EXPECT_TRUE(RemoveChildElementsByName(root, "A"));
    EXPECT_FALSE(RemoveChildElementsByName(root, "A"));
    EXPECT_EQ(PrintXml(root), "<R><B /></R>");
}

TEST(XmlChanges, CloneCopiesAndMergeMoves)
{
    const char* sourceText = "<S a='new' b='2'><X>1</X><Y><Z/></Y></S>";
    const char* targetText = "<T a='old' keep='k'><Old/></T>";
    {
        TiXmlDocument src, dst;
        TiXmlElement* source = Parse(src, sourceText);
        TiXmlElement* target = Parse(dst, targetText);
        // The target keeps its own name and the attributes the source lacks, takes the source's
        // value where both have one (a becomes "new") and gains the rest (b). Its old children are
        // dropped, not joined with the new ones.
        CloneNodeTree(target, source);
        EXPECT_EQ(PrintXml(target), "<T a=\"new\" keep=\"k\" b=\"2\"><X>1</X><Y><Z /></Y></T>");
        EXPECT_EQ(PrintXml(source), "<S a=\"new\" b=\"2\"><X>1</X><Y><Z /></Y></S>");
        // Copying a node onto itself must change nothing; dropping the children before reading
        // them would empty it.
        CloneNodeTree(target, target);
        EXPECT_EQ(PrintXml(target), "<T a=\"new\" keep=\"k\" b=\"2\"><X>1</X><Y><Z /></Y></T>");
    }
    {
        TiXmlDocument src, dst;
        TiXmlElement* source = Parse(src, sourceText);
        TiXmlElement* target = Parse(dst, targetText);
        MergeNodeTrees(target, source);
        EXPECT_EQ(PrintXml(target), "<T a=\"new\" keep=\"k\" b=\"2\"><X>1</X><Y><Z /></Y></T>");
        // Merging moves the children out of the source, but its attributes are copied and stay
        // behind.
        EXPECT_EQ(source->FirstChild(), nullptr);
        EXPECT_STREQ(source->Attribute("a"), "new");
    }
}

// A node may take over the content of one of its own descendants: the
// source is read before the target lets go of its old children.
TEST(XmlChanges, SourceInsideTheTargetIsReadBeforeTheTargetIsCleared)
{
    const char* text = "<T keep='k'><Old/><S a='s'><X>1</X><Y/></S></T>";
    {
        TiXmlDocument doc;
        TiXmlElement* target = Parse(doc, text);
        // S is itself one of the children that T gives up, so its attribute and children have to
        // be secured before T is cleared.
        CloneNodeTree(target, FirstChildElement(target, "S"));
        EXPECT_EQ(PrintXml(target), "<T keep=\"k\" a=\"s\"><X>1</X><Y /></T>");
    }
    {
        TiXmlDocument doc;
        TiXmlElement* target = Parse(doc, text);
        // X lies two levels down and holds just the text "1", with no attributes, so T ends with
        // its own keep and that text. The whole S branch, X included, goes with the old content,
        // and inner must not be used after the merge.
        TiXmlElement* inner = FirstChildElement(FirstChildElement(target, "S"), "X");
        MergeNodeTrees(target, inner);
        EXPECT_EQ(PrintXml(target), "<T keep=\"k\">1</T>");
    }
}

TEST(XmlReads, TypedAttributeValues)
{
    TiXmlDocument doc;
    TiXmlElement* e = Parse(doc, "<E t1='TRUE' t2='1' f1='yes' f2='' d1='1,5' d2='2.25' dx='abc' "
                                 "i1='2147483646' i2='2147483647' i3='-2147483648' i4='-2147483647' i5='12x' "
                                 "l1='9000000000' lx='zz'/>");
    // "TRUE" in any case and "1" are true. Any other present value tested here, even the empty
    // one, is false whatever the default; the default applies only to a missing attribute or a
    // null element.
    struct BoolCase
    {
        const char* name;
        bool def;
        bool expected;
    } bools[] = {{"t1", false, true}, {"t2", false, true},     {"f1", true, false},
                 {"f2", true, false}, {"missing", true, true}, {"missing", false, false}};
    for (const auto& c : bools)
        EXPECT_EQ(GetAttributeBoolValue(e, c.name, c.def), c.expected) << c.name;
    EXPECT_TRUE(GetAttributeBoolValue(nullptr, "t1", true));

    // A comma works as the decimal separator too, so "1,5" gives 1.5. Text without a number gives
    // the default.
    EXPECT_DOUBLE_EQ(GetAttributeDoubleValue(e, "d1", -1), 1.5);
    EXPECT_DOUBLE_EQ(GetAttributeDoubleValue(e, "d2", -1), 2.25);
    EXPECT_DOUBLE_EQ(GetAttributeDoubleValue(e, "dx", -1), -1);
    EXPECT_DOUBLE_EQ(GetAttributeDoubleValue(e, "missing", -7), -7);

    // Both ends of the int range count as failed conversions and give the default, so the widest
    // values that can be read are 2147483646 and -2147483647. Leading digits are enough: "12x"
    // reads as 12.
    struct IntCase
    {
        const char* name;
        int expected;
    } ints[] = {{"i1", 2147483646}, {"i2", -9}, {"i3", -9},     {"i4", -2147483647},
                {"i5", 12},         {"dx", -9}, {"missing", -9}};
    for (const auto& c : ints)
        EXPECT_EQ(GetAttributeIntValue(e, c.name, -9), c.expected) << c.name;

    EXPECT_EQ(GetAttributeLongValue(e, "l1", 0), 9000000000LL);
    EXPECT_EQ(GetAttributeLongValue(e, "lx", 5), 5);
    EXPECT_EQ(GetAttributeLongValue(nullptr, "l1", 6), 6);
}

TEST(XmlReads, TypedElementValues)
{
    TiXmlDocument doc;
    TiXmlElement* root = Parse(doc, "<R><Big>4294967297</Big><Real>3,25</Real><Long>-9000000000</Long>"
                                    "<Empty/><Nested><Inner>x</Inner>tail</Nested><Text>gr\xC3\xBCn</Text></R>");
    // 4294967297 is 2^32 + 1, and only the low 32 bits survive, leaving 1. The attribute reader
    // differs, giving its default for 2147483647.
    EXPECT_EQ(GetElementIntValue(FirstChildElement(root, "Big"), 0), 1);
    EXPECT_DOUBLE_EQ(GetElementDoubleValue(FirstChildElement(root, "Real"), 0), 3.25);
    EXPECT_EQ(GetElementLongValue(FirstChildElement(root, "Long"), 0), -9000000000LL);
    // The numeric readers fall back to the default for an element without text, whereas the text
    // readers below answer an empty string for it and keep the default for a null element.
    EXPECT_EQ(GetElementIntValue(FirstChildElement(root, "Empty"), 8), 8);
    EXPECT_EQ(GetElementIntValue(nullptr, 8), 8);

    EXPECT_EQ(GetElementTextValue(FirstChildElement(root, "Empty"), "def"), "");
    EXPECT_EQ(GetElementTextValue(FirstChildElement(root, "Nested"), "def"), "") << "first child is no text";
    EXPECT_EQ(GetElementTextValue(nullptr, "def"), "def");
    const std::wstring green = {L'g', L'r', 0x00FC, L'n'};
    EXPECT_EQ(GetElementValue(FirstChildElement(root, "Text"), L"def"), green);
    EXPECT_EQ(GetElementValue(FirstChildElement(root, "Empty"), L"def"), L"");
    EXPECT_EQ(GetElementValue(nullptr, L"def"), L"def");

    // The raw text: the given stand-in where there is none, even for a null element.
    EXPECT_STREQ(TextOf(FirstChildElement(root, "Text")), "gr\xC3\xBCn");
    EXPECT_EQ(TextOf(FirstChildElement(root, "Empty")), nullptr);
    EXPECT_EQ(TextOf(FirstChildElement(root, "Nested")), nullptr) << "first child is no text";
    EXPECT_EQ(TextOf(nullptr), nullptr);
    EXPECT_STREQ(TextOf(FirstChildElement(root, "Empty"), ""), "");
    EXPECT_STREQ(TextOf(nullptr, "none"), "none");
}

TEST(XmlWrites, TextChangesOnlyWhenDifferent)
{
    TiXmlDocument doc;
    TiXmlElement* root = Parse(doc, "<R><E/></R>");
    TiXmlElement* e = FirstChildElement(root, "E");
    // The result says whether the text changed, so writing the same text again gives false. The
    // characters are stored as given and escaped only on printing.
    EXPECT_TRUE(SetElementText(e, "a<b", false));
    EXPECT_FALSE(SetElementText(e, "a<b", false));
    EXPECT_EQ(PrintXml(e), "<E>a&lt;b</E>");
    EXPECT_TRUE(SetElementTextValue(e, std::string("x]y"), true));
    EXPECT_EQ(PrintXml(e), "<E><![CDATA[x]y]]></E>");
    EXPECT_TRUE(SetElementTextValue(e, std::string("plain"), false));
    EXPECT_EQ(PrintXml(e), "<E><![CDATA[plain]]></E>") << "an existing CDATA mark stays";

    TiXmlElement* n = NewChildElementByName(root, "N");
    EXPECT_TRUE(SetElementIntValue(n, -42));
    EXPECT_EQ(GetElementTextValue(n, ""), "-42");
    EXPECT_TRUE(SetElementLongValue(n, 9000000000LL));
    EXPECT_EQ(GetElementTextValue(n, ""), "9000000000");
    EXPECT_TRUE(SetElementDoubleValue(n, 0.5));
    EXPECT_EQ(GetElementTextValue(n, ""), "0.5");
    // The number is compared in its written form: 0.5 yields the text already there, so nothing
    // changes.
    EXPECT_FALSE(SetElementDoubleValue(n, 0.5));
    // The last two units are a surrogate pair for one character: 0x10000 + 0x3D * 0x400 + 0x200 =
    // 0x1F600. It must become a single four-byte UTF-8 sequence, not two three-byte ones, and turn
    // back into the same pair when read.
    const std::wstring word = {L'\x10D', L'a', 0xD83D, 0xDE00};
    EXPECT_TRUE(SetElementTextValue(n, word));
    // The literal is split because 'a' is a hex digit and would otherwise be taken into the escape
    // before it.
    EXPECT_EQ(GetElementTextValue(n, ""), "\xC4\x8D"
                                          "a\xF0\x9F\x98\x80");
    EXPECT_EQ(GetElementValue(n, L""), word);
}

TEST(XmlNames, MakeValidElementName)
{
    // The result has as many units as the input. A first character that may not start a name is
    // replaced by ':', so "1st" becomes ":st" with the digit lost, and a bad one further on
    // becomes '.'. Some characters, such as digits, '-' and 0xB7, are refused only at the start. A
    // surrogate pair counts as two bad units and gives two dots.
    struct Case
    {
        std::wstring in;
        std::wstring out;
    } cases[] = {
        {L"1st floor", L":st.floor"},
        {L"Floor2", L"Floor2"},
        {L"", L""},
        {L"-a.b-c", L":a.b-c"},
        {L"a/b\\c", L"a.b.c"},
        {std::wstring{0xC0, 0xD7, 0xB7}, std::wstring{0xC0, L'.', 0xB7}},
        {std::wstring{0xB7, L'x'}, std::wstring{L':', L'x'}},
        {std::wstring{L'x', 0x203F, 0x2040, 0x2041, 0x4E2D}, std::wstring{L'x', 0x203F, 0x2040, L'.', L'.'}},
        {std::wstring{L'x', 0xD83D, 0xDE00}, L"x.."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeValidElementName(c.in), c.out);
    EXPECT_EQ(Utf8ToWchar(nullptr), L"");
    EXPECT_EQ(WcharToUtf8(Utf8ToWchar("\xC5\xA1")), "\xC5\xA1");
}

// --- XML from outside ---

// Two pages, the second inaccessible: bytes copied to the end of the first
// are followed by nothing that can be read, so any read past them faults,
// also in code the address sanitizer does not see (TinyXML is not built
// with it).
class GuardedBuffer
{
public:
    GuardedBuffer()
    {
        // Both pages are mapped as one block, which guarantees that the second directly follows
        // the first; only then is access to the second taken away.
        page_ =
            static_cast<char*>(mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (page_ != MAP_FAILED)
            mprotect(page_ + kPage, kPage, PROT_NONE);
    }
    ~GuardedBuffer()
    {
        if (page_ != MAP_FAILED)
            munmap(page_, 2 * kPage);
    }
    // The constructor has no other way to report a failed mapping.
    bool ok() const { return page_ != MAP_FAILED; }
    // The bytes end right before the inaccessible page.
    const char* Place(const std::string& bytes)
    {
        // The bytes must fit in one page: 18 of them start at offset 4078 and end at 4095. No
        // terminator is added, and a later call writes over the same end of the page, so an
        // earlier result should no longer be used.
        char* at = page_ + kPage - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

private:
    // Must be a multiple of the system's page size, because mprotect takes only page-aligned
    // addresses.
    static constexpr size_t kPage = 4096;
    char* page_;
};

// 18-byte texts that end inside a UTF-8 sequence; TinyXML reads past the end
// of each (found by fuzzing it against a guard page).
const std::vector<std::string> kCutTexts = {
    std::string("<a>\xEF\xBB\xBF\xC3----&ampa=\xF0", 18),
    std::string("<a>='\xE2\x82?&amp=''\xC3/\xC3", 18),
};

TEST(XmlOutside, TinyXmlReadsPastTheEndOfACutText)
{
    // Shows the fault the parse buffer guards against.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // This style starts the test program afresh for the child instead of continuing from a fork.
    for (const std::string& text : kCutTexts) {
        // The block runs in a child process, so the fault ends the child and not the test run. The
        // text does get its zero, which makes 19 bytes with the zero as the last readable one;
        // TinyXML still steps over it, because a lead byte near the end makes it skip ahead.
        EXPECT_DEATH(
            {
                GuardedBuffer guard;
                std::string terminated = text + '\0';
                TiXmlDocument doc;
                doc.Parse(guard.Place(terminated), nullptr, TIXML_ENCODING_UTF8);
            },
            "");
    }
}

TEST(XmlOutside, CutTextsParseOrFailCleanly)
{
    GuardedBuffer guard;
    ASSERT_TRUE(guard.ok());
    for (const std::string& text : kCutTexts) {
        SCOPED_TRACE(text);
        ASSERT_EQ(text.size(), 18u);
        for (const TiXmlEncoding encoding : {TIXML_DEFAULT_ENCODING, TIXML_ENCODING_UTF8, TIXML_ENCODING_LEGACY}) {
            // Read from exactly its 18 bytes, nothing after them.
            TiXmlDocument doc;
            // Only the length marks the end here, as there is no zero before the unreadable page.
            // ParseDocument therefore has to work on a copy of its own and must not look for a
            // terminator in the input.
            EXPECT_FALSE(ParseDocument(doc, guard.Place(text), text.size(), encoding));
            EXPECT_TRUE(doc.Error());
            EXPECT_STRNE(doc.ErrorDesc(), "");
            // TinyXML on the parse buffer itself, also placed before the guard.
            const std::string buffer = MakeParseBuffer(text.data(), text.size());
            TiXmlDocument direct;
            // With the padded buffer itself against the page, whatever TinyXML reads too far has
            // to be covered by the spare zeros. Place overwrites the text from the check above,
            // which is no longer needed.
            direct.Parse(guard.Place(buffer), nullptr, encoding);
            EXPECT_TRUE(direct.Error());
        }
    }
}

TEST(XmlOutside, ParseBufferCutsOnlyAnUnfinishedLastSequence)
{
    struct Case
    {
        std::string in;
        std::string kept;
    };
    // The lead byte gives the length of a sequence: 0xC3 two bytes, 0xE2 three, 0xF0 four. A last
    // sequence with fewer bytes is dropped whole, so "\xE2\x82" goes while "\xE2\x82\xAC" stays.
    const Case cases[] = {
        {"<a>x</a>", "<a>x</a>"},
        {"<a>\xC3\xBC</a>", "<a>\xC3\xBC</a>"},
        {"<a/>\xC3", "<a/>"},
        {"<a/>\xE2\x82", "<a/>"},
        {"<a/>\xE2\x82\xAC", "<a/>\xE2\x82\xAC"},
        {"<a/>\xF0\x9F\x98", "<a/>"},
        {"<a/>\xF0\x9F\x98\x80", "<a/>\xF0\x9F\x98\x80"},
        {"<a/>\x82", "<a/>\x82"}, // a stray continuation byte starts nothing
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string buffer = MakeParseBuffer(c.in.data(), c.in.size());
        // At least four zeros must follow the kept text, as many bytes as the longest UTF-8
        // sequence has. Stopping here on a short buffer also keeps the substr below within range.
        ASSERT_GE(buffer.size(), c.kept.size() + 4) << c.in;
        EXPECT_EQ(buffer.substr(0, c.kept.size()), c.kept);
        EXPECT_EQ(buffer.find_first_not_of('\0', c.kept.size()), std::string::npos) << "spare zeros follow";
    }
    // With null data the stated length of 5 must not be believed, and nothing but zeros may come
    // back.
    EXPECT_EQ(MakeParseBuffer(nullptr, 5).find_first_not_of('\0'), std::string::npos);
}

TEST(XmlOutside, WholeDocumentsParseAsBefore)
{
    TiXmlDocument doc;
    ASSERT_TRUE(ParseDocument(doc, std::string("<?xml version=\"1.0\"?><r a=\"\xC5\xA1\"><e>text</e></r>")));
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_EQ(GetElementTextValue(FirstChildElement(doc.RootElement(), "e"), "none"), "text");
    EXPECT_STREQ(doc.RootElement()->Attribute("a"), "\xC5\xA1");
    // A cut last character costs only itself.
    ASSERT_TRUE(ParseDocument(doc, std::string("<r>x</r>\xE2\x82")));
    EXPECT_STREQ(doc.RootElement()->Value(), "r");
    // Dropping a cut last character does not make the parser lenient: an end tag that does not
    // match is still an error.
    EXPECT_FALSE(ParseDocument(doc, std::string("<r><e></r>")));

    kvtest::TempDir dir;
    const std::string file = dir / "data.xml";
    kvtest::WriteFile(file, "<r>\r\n<e>one\r\r\ntwo</e>\r\n</r>\xC3");
    // doc still carries the error and content of the parse that just failed, so success here also
    // shows that loading starts over.
    ASSERT_TRUE(LoadDocument(doc, std::wstring(file.begin(), file.end())));
    EXPECT_EQ(GetElementTextValue(FirstChildElement(doc.RootElement(), "e"), ""), "one two");
    const bool condense = TiXmlBase::IsWhiteSpaceCondensed();
    // The setting is shared by all TinyXML documents and acts during parsing, hence the second
    // load of the same file and the saved value put back. In "one\r\r\ntwo" the lone \r and the
    // \r\n each become one \n, giving two line breaks, which the condensed reading above had
    // turned into one space.
    TiXmlBase::SetCondenseWhiteSpace(false);
    ASSERT_TRUE(LoadDocument(doc, std::wstring(file.begin(), file.end())));
    TiXmlBase::SetCondenseWhiteSpace(condense);
    EXPECT_EQ(GetElementTextValue(FirstChildElement(doc.RootElement(), "e"), ""), "one\n\ntwo");
    EXPECT_FALSE(LoadDocument(doc, L"/nonexistent/data.xml"));
}

} // namespace
