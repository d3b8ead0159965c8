// The XML reader base: loading with its log lines, lookups by tag and
// attribute name, texts, and the nesting guard.
#include "Catalogue/CXMLParser.h"
#include "Utils/CUtils.h"
#include "support/LoggedErrors.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>

namespace {

std::wstring W(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

// Turns nodes into labels so that a whole result, order included, can be compared in one
// assertion. The id attribute is preferred; a node that is no element, or has no id, falls back to
// Value(), which keeps a null pointer out of the std::string.
std::vector<std::string> Names(const std::vector<TiXmlNode*>& nodes)
{
    std::vector<std::string> names;
    for (TiXmlNode* n : nodes) {
        const char* id = n->ToElement() ? n->ToElement()->Attribute("id") : nullptr;
        names.push_back(id ? id : n->Value());
    }
    return names;
}

TEST(XmlReaderBase, LoadFailureThenSuccess)
{
    kvtest::TempDir dir;
    CXMLParser parser;
    kvtest::LoggedErrors log;
    EXPECT_EQ(parser.Parse(W(dir / "missing.xml")), nullptr);
    EXPECT_TRUE(log.Contains("CXMLParser::Parse failed to load file: \"" + (dir / "missing.xml") + "\", err: "));
    EXPECT_NE(parser.GetDocument(), nullptr); // the failed document stays until the next load

    // Element b is still open when a is closed, so the file exists but does not load. The same
    // parser must then accept good.xml, which shows that neither failure blocks a later load.
    kvtest::WriteFile(dir / "bad.xml", "<a><b></a>");
    EXPECT_EQ(parser.Parse(W(dir / "bad.xml")), nullptr);

    kvtest::WriteFile(dir / "good.xml", "<?xml version=\"1.0\"?>\n<root><Name>x</Name></root>");
    TiXmlDocument* doc = parser.Parse(W(dir / "good.xml"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc, parser.GetDocument());
    EXPECT_STREQ(doc->RootElement()->Value(), "root");

    // A UTF-8 file name.
    kvtest::WriteFile(dir / "plán.xml", "<r/>");
    EXPECT_NE(parser.Parse(W(dir / "plán.xml")), nullptr);
}

TEST(XmlReaderBase, NestingGuard)
{
    kvtest::TempDir dir;
    std::string deep;
    // None of the 20000 elements is closed, so a null result alone could also come from malformed
    // input. The logged text with the limit of 1000 ties the refusal to the nesting guard.
    for (int i = 0; i < 20000; ++i)
        deep += "<x>";
    kvtest::WriteFile(dir / "deep.xml", deep);
    CXMLParser parser;
    kvtest::LoggedErrors log;
    EXPECT_EQ(parser.Parse(W(dir / "deep.xml")), nullptr);
    EXPECT_TRUE(log.Contains("elements nested deeper than 1000"));

    // Depth counts elements with a separate end tag: in the fourth row a is 1, c is 2 and d is 3,
    // while the self-closing b adds nothing. Angle brackets inside quotes, comments and CDATA are
    // skipped.
    struct Case
    {
        const char* text;
        int depth;
    } cases[] = {
        {"", 0},
        {"<a/>", 1 - 1},
        {"<a></a>", 1},
        {"<a><b/><c><d></d></c></a>", 3},
        {"<a x='/>'><b y=\"<c>\"></b></a>", 2},
        {"<!-- <a><b> --><a/>", 0},
        {"<![CDATA[<a><b>]]><a></a>", 1},
        {"<?pi x?><!DOCTYPE r SYSTEM 'r.dtd'><r></r>", 1},
        // TinyXML ends an instruction or declaration at its first ">".
        {"<?pi <a> ?><r></r>", 0},
        {"<a><b></b><c></c></a>", 2},
        {"<a / >", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CXMLParser::MeasureNestingDepth(c.text, std::strlen(c.text), 100), c.depth) << c.text;
}

TEST(XmlReaderBase, Lookups)
{
    TiXmlDocument doc;
    // a1 holds b1 and a2, and a2 holds a3; beside a1 stand a comment, Name, a4 and a text. The
    // same tag at several levels tells descendant searches from child and sibling searches.
    doc.Parse("<root id='r'><a id='a1'><b id='b1'/><a id='a2'><a id='a3'/></a></a>"
              "<!--c--><Name id='n'/><a id='a4'/>text</root>");
    TiXmlElement* root = doc.RootElement();

    std::vector<TiXmlNode*> found;
    // The return value is 0 although four nodes match, so it is no count; the matches arrive in
    // the vector, in document order.
    EXPECT_EQ(CXMLParser::FindNodesByTagName(&doc, "a", found), 0);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"a1", "a2", "a3", "a4"}));
    found.clear();
    TiXmlNode* a2 = root->FirstChildElement("a")->FirstChildElement("a");
    CXMLParser::FindNodesByTagName(a2, "a", found); // the node itself, not its siblings
    EXPECT_EQ(Names(found), (std::vector<std::string>{"a2", "a3"}));
    found.clear();
    CXMLParser::FindNodesByTagName(nullptr, "a", found);
    EXPECT_TRUE(found.empty());

    EXPECT_EQ(CXMLParser::FindChildByTagName(*root, "name", false), nullptr);
    TiXmlNode* name = CXMLParser::FindChildByTagName(*root, "name", true);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->ToElement()->Attribute("id"), "n");
    EXPECT_NE(CXMLParser::FindChildByTagName(*root, "c", false), nullptr); // any kind of node

    TiXmlNode* a1 = root->FirstChildElement("a");
    // a2 is a child of a1, so the first match past the comment and Name is a4.
    // FindSiblingElementsByTagName below looks both ways: from Name it returns a1 before it and a4
    // after it.
    TiXmlElement* sibling = CXMLParser::FindFirstSiblingByTagName(a1, "a");
    ASSERT_NE(sibling, nullptr);
    EXPECT_STREQ(sibling->Attribute("id"), "a4");
    EXPECT_EQ(CXMLParser::FindFirstSiblingByTagName(nullptr, "a"), nullptr);
    EXPECT_EQ(CXMLParser::FindFirstSiblingByTagName(a1, "b"), nullptr);
    found.clear();
    CXMLParser::FindSiblingElementsByTagName(name, "a", found);
    EXPECT_EQ(Names(found), (std::vector<std::string>{"a1", "a4"}));

    TiXmlElement* b1 = a1->FirstChildElement("b");
    b1->SetAttribute("Width", "3");
    EXPECT_EQ(CXMLParser::GetNamedAttribute(b1, "width", false), nullptr);
    ASSERT_NE(CXMLParser::GetNamedAttribute(b1, "width", true), nullptr);
    EXPECT_STREQ(CXMLParser::GetNamedAttribute(b1, "width", true)->Value(), "3");
    EXPECT_EQ(CXMLParser::GetNamedAttribute(static_cast<TiXmlElement*>(nullptr), "id", true), nullptr);
}

TEST(XmlReaderBase, TextValuesAndBlanks)
{
    TiXmlDocument doc;
    doc.Parse("<r><t>hello</t><e><x/>after</e><n/></r>");
    TiXmlElement* r = doc.RootElement();
    EXPECT_EQ(CXMLParser::GetNodeTextValue(r->FirstChildElement("t"), "d"), "hello");
    // The text must be the first child: e starts with the element x, so the text behind it is
    // passed over and the default returned. A null default becomes an empty string.
    EXPECT_EQ(CXMLParser::GetNodeTextValue(r->FirstChildElement("e"), "d"), "d");
    EXPECT_EQ(CXMLParser::GetNodeTextValue(r->FirstChildElement("n"), nullptr), "");
    EXPECT_EQ(CXMLParser::GetNodeTextValue(nullptr, "d"), "d");
    EXPECT_EQ(CXMLParser::GetNodeTextValue(r->FirstChildElement("t")->FirstChild(), "d"), "d");

    for (char c : {' ', '\t', '\n', '\r'})
        EXPECT_TRUE(CXMLParser::IsBlankChar(c));
    // Vertical tab and form feed are white space to std::isspace but not here.
    for (char c : {'\v', '\f', 'a', '\0'})
        EXPECT_FALSE(CXMLParser::IsBlankChar(c));
}

TEST(XmlReaderBase, Diagnostics)
{
    TiXmlDocument doc;
    doc.Parse("<r a='5' b='2.5' c='x'><s d='1'/></r>");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CXMLParser::GetAttributes(doc.RootElement()), 3);
    CXMLParser::ProcessNode(&doc);
    const std::string out = testing::internal::GetCapturedStdout();
    // Each numeric attribute prints an int and a double, so 2.5 gives int=2 d=2.5; c='x' prints
    // nothing yet counts towards the 3 returned. The root's values appear twice, from
    // GetAttributes and again from ProcessNode, which goes on to s.
    EXPECT_EQ(out, " int=5 d=5.0 int=2 d=2.5 int=5 d=5.0 int=2 d=2.5 int=1 d=1.0");
    EXPECT_EQ(CXMLParser::GetAttributes(nullptr), 0);
}

} // namespace
