// Every reader of outside XML refuses nesting deeper than TinyXML's recursion
// can take, answers its own parse error and leaves the process running.
#include "Addon/ProgressWindow.h"
#include "Catalogue/CMaterialXMLParser.h"
#include "Catalogue/CXMLParser.h"
#include "Foundation/KVException.h"
#include "Foundation/KVXMLUtils.h"
#include "Ifc/IFCUserData.h"
#include "Ifc/IfcStepFile.h"
#include "UserData/KorvelUserData.h"

#include "support/LoggedErrors.h"
#include "support/TestSupport.h"
#include "support/XmlTreeDepth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Widens byte by byte, which is right for ASCII paths only; a multi-byte UTF-8 character would
// come out as several wrong ones.
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The size is reserved up front because callers ask for up to 100000 pieces. times must not be
// negative: the cast to size_t would turn it into a huge reservation.
std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    out.reserve(piece.size() * size_t(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Texts on which a scanner with rules of its own and TinyXML disagree about
// where tags and texts end; each holds 50 levels or hides them.
TEST(XmlNesting, MeasuredAsTinyXmlReadsTheText)
{
    // The declared encoding decides whether a lead byte takes its followers along. In UTF-8, 0xE2
    // announces three bytes, so in "<a>\xE2</a>" it swallows "</", the end tag turns into text and
    // 50 repeats nest 50 deep. Read as windows-1250, the same bytes leave each end tag intact and
    // the elements stay siblings.
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::string legacy = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>";
    struct Case
    {
        const char* what;
        std::string text;
        TiXmlEncoding encoding;
    } cases[] = {
        {"plain", Repeat("<a>", 50) + Repeat("</a>", 50), TIXML_DEFAULT_ENCODING},
        {"declaration ends at its first >", "<!X [>" + Repeat("<a>", 50) + "]>", TIXML_DEFAULT_ENCODING},
        {"instruction ends at its first >", "<r><?pi >" + Repeat("<a>", 50) + "?></r>", TIXML_DEFAULT_ENCODING},
        {"UTF-8 lead byte swallows the end tag", utf8 + Repeat("<a>\xE2</a>", 50), TIXML_DEFAULT_ENCODING},
        {"the same in UTF-8 given by the caller", Repeat("<a>\xE2</a>", 50), TIXML_ENCODING_UTF8},
        {"the same after a byte-order mark", "\xEF\xBB\xBF" + Repeat("<a>\xE2</a>", 50), TIXML_DEFAULT_ENCODING},
        {"a legacy encoding reads bytes singly", legacy + "<r>" + Repeat("<a>\xE2</a>", 50) + "</r>",
         TIXML_DEFAULT_ENCODING},
        {"no declaration reads bytes singly", "<r>" + Repeat("<a>\xE2</a>", 50) + "</r>", TIXML_DEFAULT_ENCODING},
        {"lead byte in a quoted value swallows the quote", utf8 + Repeat("<a v='\xE2'/>'>", 50),
         TIXML_DEFAULT_ENCODING},
        {"numeric reference jumps to a later x", "<r>&#x" + Repeat("<a>", 50) + "x1;</r>", TIXML_DEFAULT_ENCODING},
        {"quoted > and /> stay in the value", Repeat("<a x='/>' y=\"</a>\">", 50) + Repeat("</a>", 50),
         TIXML_DEFAULT_ENCODING},
        {"comments and CDATA hold no elements",
         "<r><!--" + Repeat("<a>", 50) + "--><![CDATA[" + Repeat("<a>", 50) + "]]></r>", TIXML_DEFAULT_ENCODING},
        {"empty elements add no level", "<r>" + Repeat("<a/>", 50) + "</r>", TIXML_DEFAULT_ENCODING},
        {"nothing after the first zero byte", std::string("<r>\xE2\0\0", 6) + Repeat("<a>", 50), TIXML_ENCODING_UTF8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiXmlDocument doc;
        const std::string buffer = KVXMLUtils::MakeParseBuffer(c.text.data(), c.text.size());
        doc.Parse(buffer.c_str(), nullptr, c.encoding);
        const int tree = kvtest::XmlTreeDepth(&doc);
        const int measured = KVXMLUtils::MeasureNestingDepth(c.text.data(), c.text.size(), 1000, c.encoding);
        // The measure may exceed the real tree by one level but never fall below it, since a low
        // figure would let a text through that is too deep for the recursion. For a tree of depth
        // 50, results of 50 and 51 pass, while 49 and 52 fail.
        EXPECT_GE(measured, tree);
        EXPECT_LE(measured, tree + 1);
    }
}

// One way into the library for outside XML, paired with its own test for a refusal, because the
// readers report errors differently: by return code, null result, log entry, exception or an empty
// result. Readers that take a path write the text into dir first; the others ignore it.
struct Reader
{
    const char* name;
    // Reads the text; true when it answered its parse error.
    std::function<bool(const std::string& text, kvtest::TempDir& dir)> refuses;
};

std::vector<Reader> Readers()
{
    return {
        {"user data from memory",
         [](const std::string& text, kvtest::TempDir&) {
             KorvelUserData data;
             const int rc = data.ReadFromMemory(text.c_str());
             return rc == 123003 && std::string(data.GetLastParseErrorMsg()) == "Error parsing Element.";
         }},
        {"IFC user data (definition answers)",
         [](const std::string& text, kvtest::TempDir&) {
             IFCUserData data;
             // The code alone is not enough: no property set may remain from a text that was
             // refused.
             return data.Parse(text.c_str()) == 3 && data.GetPropertySetsCount() == 0;
         }},
        {"property sets from printed text",
         [](const std::string& text, kvtest::TempDir&) {
             KorvelUserData data;
             // Nothing is taken from the call itself, so the refusal is judged by the sets being
             // empty afterwards.
             data.GetPropertySets().SetFromSerializedData(text.c_str());
             return data.GetPropertySets().IsEmpty();
         }},
        {"XML reader base (catalogue, settings, package metadata)",
         [](const std::string& text, kvtest::TempDir& dir) {
             kvtest::WriteFile(dir / "deep.metadata", text);
             CXMLParser parser;
             // The log object has to exist before Parse runs, since its Contains is asked for what
             // Parse reported.
             kvtest::LoggedErrors log;
             return parser.Parse(W(dir / "deep.metadata")) == nullptr &&
                    log.Contains("err: 3, msg: Error parsing Element.");
         }},
        {"catalogue reader",
         [](const std::string& text, kvtest::TempDir& dir) {
             kvtest::WriteFile(dir / "deep.xml", text);
             CMaterialXMLParser parser;
             kvtest::LoggedErrors log;
             CKVDummyProgressListener none;
             return parser.Parse(W(dir / "deep.xml"), none) == nullptr;
         }},
        {"IFC export metadata file",
         [](const std::string& text, kvtest::TempDir& dir) {
             kvtest::WriteFile(dir / "meta.xml", text);
             IfcStepFile file;
             try {
                 file.ExtractMetadataFromFile(W(dir / "meta.xml"));
             } catch (const KVException& e) {
                 // Only KVException is caught; another exception type would leave the lambda and
                 // fail the test.
                 return e.GetErrorCode() == 3;
             }
             // Coming back without an exception means the text was accepted, which counts as no
             // refusal.
             return false;
         }},
    };
}

TEST(XmlNesting, EveryReaderRefusesAHundredThousandLevels)
{
    // Far beyond what recursive parsing can take on a normal stack, so a reader without the check
    // would probably crash the test program instead of failing an expectation. The closed text is
    // well formed, which leaves its depth as the only reason to refuse it.
    const int levels = 100000;
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"open elements", Repeat("<a>", levels)},
        {"closed elements", "<KorvelUserData>" + Repeat("<a>", levels) + Repeat("</a>", levels) + "</KorvelUserData>"},
        {"end tags swallowed by UTF-8 lead bytes", utf8 + Repeat("<a>\xE2</a>", levels)},
    };
    for (const Reader& reader : Readers()) {
        for (const auto& [what, text] : texts) {
            SCOPED_TRACE(std::string(reader.name) + ": " + what);
            // A new directory for each pair of reader and text keeps a file written for one text
            // from being read for the next.
            kvtest::TempDir dir;
            EXPECT_TRUE(reader.refuses(text, dir));
        }
    }
}

TEST(XmlNesting, NestingBelowTheLimitStillReads)
{
    // The 900 inner levels sit inside three outer elements, so the text nests 903 deep. It guards
    // the other side of the limit: lowering the limit below this depth makes the test fail, even
    // if the refusals above still pass.
    const std::string text = "<KorvelUserData version=\"1.0\"><CustomProperties><IFC>" + Repeat("<a>", 900) + "x" +
                             Repeat("</a>", 900) + "</IFC></CustomProperties></KorvelUserData>";
    KorvelUserData data;
    EXPECT_EQ(data.ReadFromMemory(text.c_str()), 0);
    EXPECT_TRUE(data.HasData("IFC"));
    IFCUserData ifc;
    EXPECT_EQ(ifc.Parse(text.c_str()), 0);
    kvtest::TempDir dir;
    kvtest::WriteFile(dir / "ok.xml", text);
    CXMLParser parser;
    EXPECT_NE(parser.Parse(W(dir / "ok.xml")), nullptr);
}

} // namespace
