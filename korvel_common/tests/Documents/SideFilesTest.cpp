// The clip and transform side files of a drawing and the cropped copy.
#include "Documents/CDocumentXMLParser.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cfloat>
#include <cmath>

namespace {

std::wstring Wide(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }

const char* kDrawing = "<svg><line x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\"/></svg>";

// A reader that loaded dir/name, with the given side files beside it.
struct SideFiles
{
    // The drawing has to be on disk before Parse runs, and Parse has to succeed before Write is
    // used, because Write asks the reader for a path that it derives from the drawing it loaded. A
    // failed Parse is reported here but does not stop the test.
    explicit SideFiles(const std::string& name = "plan.svg") : path(dir / name)
    {
        kvtest::WriteFile(path, kDrawing);
        EXPECT_NE(reader.Parse(Wide(path), nullptr), nullptr);
    }
    // The ending, such as "clip", goes to the reader and comes back as a full path, so the text
    // lands exactly where the reader will look. The path is wide and is turned back to UTF-8 for
    // the file helper.
    void Write(const std::string& ending, const std::string& text)
    {
        const std::wstring side = reader.GetSideFilePath(Wide(ending));
        kvtest::WriteFile(CUtils::WstringToStringUTF8(side), text);
    }
    // Members are built in the order they are declared, and the constructor makes path out of dir,
    // so dir has to stay above path.
    kvtest::TempDir dir;
    std::string path;
    CDocumentXMLParser reader;
};

TEST(SideFiles, ClipFiles)
{
    // A clip file lists minX, minY, maxX, maxY and then, if both are there, minZ and maxZ. So
    // "1,2,3,4,-5,6" gives the corners (1, 2, -5) and (3, 4, 6). A lone fifth number leaves both Z
    // values at 0, and numbers after the sixth are ignored. Blanks around a number and empty
    // pieces between commas do no harm, but blanks alone do not separate numbers.
    struct Case
    {
        const char* text;
        // True when the text must give no box at all: fewer than four numbers, or a piece that is
        // not a finite number. The six zeros in such a row are fillers and are not compared.
        bool empty;
        double minX, minY, minZ, maxX, maxY, maxZ;
    } cases[] = {
        {"10, 20, 110, 220", false, 10, 20, 0, 110, 220, 0},
        {"10,20,110,220,5", false, 10, 20, 0, 110, 220, 0},
        {"1,2,3,4,-5,6", false, 1, 2, -5, 3, 4, 6},
        {"1,2,3,4,5,6,7,8", false, 1, 2, 5, 3, 4, 6},
        {" 1 ,\t2\r\n, 3 ,\n4\n", false, 1, 2, 0, 3, 4, 0},
        {"1,,2,,3,,4", false, 1, 2, 0, 3, 4, 0},
        {"1,2,3", true, 0, 0, 0, 0, 0, 0},
        {"", true, 0, 0, 0, 0, 0, 0},
        {"a,b,c,d", true, 0, 0, 0, 0, 0, 0},
        {"1,2,x,4", true, 0, 0, 0, 0, 0, 0},
        {"1,2,nan,4", true, 0, 0, 0, 0, 0, 0},
        {"1,2,inf,4", true, 0, 0, 0, 0, 0, 0},
        {"1,2,1e999,4", true, 0, 0, 0, 0, 0, 0},
        {"1 2 3 4", true, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        // A new folder and reader for each row, so no clip file of an earlier row can be read by
        // mistake.
        SideFiles f;
        f.Write("clip", k.text);
        const TACBoundingBox box = f.reader.ParseClip();
        // An empty box is inside out, with its minimum at DBL_MAX and its maximum at -DBL_MAX, so
        // the first point added to it would set both. Zeros here would instead mean a real box at
        // the origin.
        if (k.empty) {
            EXPECT_TRUE(box.IsEmpty()) << k.text;
            EXPECT_EQ(box.minX, DBL_MAX) << k.text;
            EXPECT_EQ(box.maxZ, -DBL_MAX) << k.text;
            continue;
        }
        EXPECT_EQ(box.minX, k.minX) << k.text;
        EXPECT_EQ(box.minY, k.minY) << k.text;
        EXPECT_EQ(box.minZ, k.minZ) << k.text;
        EXPECT_EQ(box.maxX, k.maxX) << k.text;
        EXPECT_EQ(box.maxY, k.maxY) << k.text;
        EXPECT_EQ(box.maxZ, k.maxZ) << k.text;
    }
    // Without a clip file beside the drawing the result is the same empty box, not an error.
    SideFiles none;
    EXPECT_TRUE(none.reader.ParseClip().IsEmpty());
    // This reader has parsed nothing and so has no drawing path to derive a side file from. Both
    // calls still have to return their neutral values, an empty box and the identity.
    CDocumentXMLParser unread;
    EXPECT_TRUE(unread.ParseClip().IsEmpty());
    EXPECT_TRUE(unread.ParseTransformation().IsIdentity());
}

TEST(SideFiles, TransformFiles)
{
    // Two numbers are a shift, so "5,6" gives the identity matrix with tx 5 and ty 6. Six numbers
    // are the whole matrix in the order a, b, c, d, tx, ty. Other counts give the identity, and
    // seven numbers are refused here, where a clip file would drop the surplus.
    struct Case
    {
        const char* text;
        double a, b, c, d, tx, ty;
    } cases[] = {
        {"5,6", 1, 0, 0, 1, 5, 6},
        {"1,0,0,1,5,6", 1, 0, 0, 1, 5, 6},
        {"0, -1, 1, 0, 10, 20", 0, -1, 1, 0, 10, 20},
        {"1,2,3", 1, 0, 0, 1, 0, 0},
        {"1,2,3,4,5,6,7", 1, 0, 0, 1, 0, 0},
        {"5", 1, 0, 0, 1, 0, 0},
        {"five,6", 1, 0, 0, 1, 0, 0},
        {"", 1, 0, 0, 1, 0, 0},
    };
    for (const Case& k : cases) {
        SideFiles f;
        f.Write("transform", k.text);
        const TACTransformation t = f.reader.ParseTransformation();
        // Exact comparison is fine because the expected values are small whole numbers, which a
        // double holds without rounding.
        EXPECT_EQ(t.a, k.a) << k.text;
        EXPECT_EQ(t.b, k.b) << k.text;
        EXPECT_EQ(t.c, k.c) << k.text;
        EXPECT_EQ(t.d, k.d) << k.text;
        EXPECT_EQ(t.tx, k.tx) << k.text;
        EXPECT_EQ(t.ty, k.ty) << k.text;
    }
}

TEST(SideFiles, NamesReplaceTheEndingOfTheFileNameOnly)
{
    SideFiles dotted("plan.svg");
    EXPECT_EQ(dotted.reader.GetSideFilePath(L"clip"), Wide(dotted.dir / "plan.clip"));
    kvtest::TempDir dir;
    // The folder name holds a dot on purpose. The quotes keep the shell from splitting a temporary
    // path that contains blanks.
    ASSERT_EQ(system(("mkdir -p '" + dir.path() + "/a.b'").c_str()), 0);
    const std::string inFolder = dir / "a.b/plan.svg";
    kvtest::WriteFile(inFolder, kDrawing);
    kvtest::WriteFile(dir / "a.b/plan.clip", "1,2,3,4");
    CDocumentXMLParser reader;
    ASSERT_NE(reader.Parse(Wide(inFolder), nullptr), nullptr);
    // The fourth number of "1,2,3,4" is maxY, so 4 shows that the file in a.b was found and read.
    EXPECT_EQ(reader.ParseClip().maxY, 4.0);
    // A file name without an ending gets one; a dot in a folder name is not
    // the file's ending.
    kvtest::WriteFile(dir / "a.b/plain", kDrawing);
    // Cutting "a.b/plain" at its last dot would give "a.transform" in the parent folder. The
    // search for the ending therefore has to stop at the last path separator.
    CDocumentXMLParser plain;
    ASSERT_NE(plain.Parse(Wide(dir / "a.b/plain"), nullptr), nullptr);
    EXPECT_EQ(plain.GetSideFilePath(L"transform"), Wide(dir / "a.b/plain.transform"));
}

// A document loaded from text, its elements found by id.
struct Copy
{
    explicit Copy(const std::string& xml)
    {
        xmlDocument.Parse(xml.c_str());
        EXPECT_FALSE(xmlDocument.Error());
    }
    // The pointer belongs to xmlDocument. Once Saved has removed the element it dangles and may
    // only be compared, not followed.
    TiXmlElement* ById(const char* id) { return Find(xmlDocument.RootElement(), id); }
    // Searches depth first: an element, then its children, then its next sibling, so the first
    // match in document order wins. A null start, as from an element without children, skips the
    // loop and returns null.
    static TiXmlElement* Find(TiXmlElement* e, const char* id)
    {
        for (; e != nullptr; e = e->NextSiblingElement()) {
            const char* value = e->Attribute("id");
            if (value != nullptr && std::string(value) == id)
                return e;
            if (TiXmlElement* inner = Find(e->FirstChildElement(), id))
                return inner;
        }
        return nullptr;
    }
    // Saving takes the listed nodes out of xmlDocument itself, not out of a separate tree, so a
    // test that needs the full drawing again has to build a new Copy. A second call overwrites the
    // same file.
    std::string Saved(const std::vector<TXMLRemoveInfo>& list)
    {
        const std::string path = dir / "copy_cropped.svg";
        EXPECT_TRUE(CDocumentXMLParser::SaveCopyWithoutNodes(&xmlDocument, list, Wide(path)));
        return kvtest::ReadFile(path);
    }
    kvtest::TempDir dir;
    TiXmlDocument xmlDocument;
};

// Empty indices ask for the whole element to go. Otherwise each number followed by a semicolon
// names a subpath of the path, counted from 0.
TXMLRemoveInfo Remove(TiXmlNode* node, const std::string& indices = "")
{
    TXMLRemoveInfo info;
    info.node = node;
    info.subPathIndices = indices;
    info.creatorMark = 1;
    return info;
}

TEST(CroppedCopy, WholeElementsAndSubpaths)
{
    // Two paths with the same data, one under "d" and one under "D", since both spellings have to
    // be found and cut. The circle is not listed and has to survive.
    const std::string svg = "<svg><line id=\"l\" x1=\"0\"/><path id=\"p\" d=\"M0 0 L1 1 M5 5 L6 6 M9 9 L10 10\"/>"
                            "<path id=\"q\" D=\"M0 0 L1 1 M5 5 L6 6 M9 9 L10 10\"/><circle id=\"c\"/></svg>";
    // A cut runs from one move command up to the next, blanks included, so "0;2;" leaves "M5 5 L6
    // 6 " with its trailing blank. A piece that is no valid index removes nothing, and in "0;2"
    // the 2 has no semicolon after it and is not counted. Removing every subpath leaves an empty
    // attribute on an element that stays.
    struct Case
    {
        const char* name;
        const char* indices; // for p
        const char* expectedD;
    } cases[] = {
        {"first and last", "0;2;", "M5 5 L6 6 "},
        {"middle", "1;", "M0 0 L1 1 M9 9 L10 10"},
        {"all", "0;1;2;", ""},
        {"unnamable indices", "x;;-3;99; 1x;", "M0 0 L1 1 M5 5 L6 6 M9 9 L10 10"},
        {"only pieces before a ;", "0;2", "M5 5 L6 6 M9 9 L10 10"},
        {"blanks around a number", " 2 ;", "M0 0 L1 1 M5 5 L6 6 "},
    };
    for (const Case& k : cases) {
        Copy copy(svg);
        // The entry with a null node has to be passed over without harm to the others.
        const std::string saved = copy.Saved(
            {Remove(copy.ById("l")), Remove(copy.ById("p"), k.indices), Remove(copy.ById("q"), "1;"), Remove(nullptr)});
        TiXmlDocument back;
        back.Parse(saved.c_str());
        ASSERT_FALSE(back.Error()) << saved;
        EXPECT_EQ(Copy::Find(back.RootElement(), "l"), nullptr) << k.name;
        TiXmlElement* p = Copy::Find(back.RootElement(), "p");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p->Attribute("d")), k.expectedD) << k.name;
        EXPECT_EQ(std::string(Copy::Find(back.RootElement(), "q")->Attribute("D")), "M0 0 L1 1 M9 9 L10 10");
        EXPECT_NE(Copy::Find(back.RootElement(), "c"), nullptr);
    }
}

TEST(CroppedCopy, TextBeforeTheFirstMoveCountsAsTheReaderCountsIt)
{
    // A relative move is made absolute when the subpath before it goes. In the first row the pen
    // stands at 2,2, so "m3 3" becomes "M5 5". In the second, the pair after the move is an
    // implied relative line and needs an explicit "l", or it would turn absolute. In the fourth,
    // the removed subpath ends at 6,6, so "m1 1" becomes "M7 7".
    struct Case
    {
        const char* d;
        const char* indices;
        const char* expected;
    } cases[] = {
        // A relative move that loses the subpath before it starts where it
        // did; pairs after it stay relative lines.
        {"  M1 1 L2 2 m3 3 l1 1", "0;", "M5 5 l1 1"},
        {"M1 1 L2 2 m3 3 4 4", "0;", "M5 5 l 4 4"},
        {"m1 1 l1 1 z m3 3 l1 0", "0;", "M4 4 l1 0"}, // after z the start point counts
        {"M1 1 L2 2 m3 3 l1 1 m1 1", "1;", "M1 1 L2 2 M7 7"},
        {"M1 1 L2 2 m3 3 l1 1", "1;", "M1 1 L2 2 "},
        {"L5 5 M1 1 L2 2", "0;", "M1 1 L2 2"}, // the reader's subpath 0 is the leading line
        {"L5 5 M1 1 L2 2", "1;", "L5 5 "},
        {"", "0;", ""},
    };
    for (const Case& k : cases) {
        Copy copy(std::string("<svg><path id=\"p\" d=\"") + k.d + "\"/></svg>");
        const std::string saved = copy.Saved({Remove(copy.ById("p"), k.indices)});
        TiXmlDocument back;
        back.Parse(saved.c_str());
        EXPECT_EQ(std::string(Copy::Find(back.RootElement(), "p")->Attribute("d")), k.expected) << k.d;
    }
}

TEST(CroppedCopy, BadEntriesAreLeftAlone)
{
    Copy copy("<svg><g id=\"g\"><line id=\"inner\"/></g><rect id=\"nod\"/><path id=\"p\" d=\"M0 0\"/></svg>");
    // Lives on the stack and has no parent, so it must be neither unlinked nor deleted by the
    // save.
    TiXmlElement foreign("line");
    TiXmlDocument other;
    other.Parse("<svg><line id=\"o\"/></svg>");
    TiXmlElement* otherLine = other.RootElement()->FirstChildElement();
    // The arguments are evaluated before the save starts, so the lookups still see the whole tree.
    // The entry built from FirstChild and NextSibling is the rect again, reached as a plain node.
    const std::string saved = copy.Saved({
        Remove(copy.ById("inner")), // inside a node removed later
        Remove(copy.ById("g")),
        Remove(copy.ById("g")),         // twice
        Remove(copy.ById("nod"), "0;"), // no d: stays
        Remove(&foreign),               // not in any document
        Remove(otherLine),              // in another document
        Remove(copy.xmlDocument.RootElement()->FirstChild()->NextSibling(), "0;"),
        Remove(&copy.xmlDocument), // the document itself
    });
    EXPECT_EQ(saved.find("id=\"g\""), std::string::npos);
    EXPECT_NE(saved.find("id=\"nod\""), std::string::npos);
    // The other document has to keep its line, although the list named it.
    EXPECT_NE(other.RootElement()->FirstChildElement(), nullptr);
    EXPECT_NE(saved.find("<svg"), std::string::npos);
}

TEST(CroppedCopy, ASecondCopyPassesOverEntriesOfRemovedNodes)
{
    Copy copy("<svg><line id=\"a\"/><line id=\"b\"/></svg>");
    // The list keeps the bare address of the element, and the first save does not clear it.
    const std::vector<TXMLRemoveInfo> list = {Remove(copy.ById("a"))};
    copy.Saved(list);
    // The same list again names a node that is gone: nothing is followed.
    const std::string again = copy.Saved(list);
    EXPECT_NE(again.find("id=\"b\""), std::string::npos);
}

TEST(CroppedCopy, AFailedSaveIsReported)
{
    Copy copy("<svg><line/></svg>");
    // The list is empty and the document is good, so only the absent folder can make this fail.
    // The next call turns it round, with a usable folder but no document.
    EXPECT_FALSE(CDocumentXMLParser::SaveCopyWithoutNodes(&copy.xmlDocument, {}, Wide(copy.dir / "no/such/dir/x.svg")));
    EXPECT_FALSE(CDocumentXMLParser::SaveCopyWithoutNodes(nullptr, {}, Wide(copy.dir / "x.svg")));
}

} // namespace
