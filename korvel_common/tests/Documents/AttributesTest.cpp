// Colours, pens, widths, fonts, kept attributes and transform lists.
#include "Documents/TACTransformation.h"
#include "ReadHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kvtest::NodeRead;

TEST(DrawingColours, NameTable)
{
    struct Case
    {
        const char* name;
        uint32_t rgb;
        uint32_t pen;
    } cases[] = {
        {"red", 0xFF0000, 201},
        {"orange", 0xFFA500, 83},
        {"blue", 0x0000FF, 221},
        {"green", 0x008000, 241},
        {"black", 0x000000, 1},
        {"lime", 0x00FF00, 80},
        {"pink", 0xFFC0CB, 115},
        {"brown", 0xA52A2A, 8},
        {"violet", 0xEE82EE, 55},
        {"grey", 0x808080, 22},
        {"cyan", 0x00FFFF, 110},
        {"gold", 0xFFD700, 94},
        {"coral", 0xFF7F50, 83},
        {"navy", 0x000080, 98},
        {"maroon", 0x800000, 11},
        {"plum", 0xDDA0DD, 71},
        {"indigo", 0x4B0082, 106},
        // not in the table: case matters, no CSS extras
        {"Red", 0, 0},
        {"white", 0, 0},
        {"gray", 0, 0},
        {"", 0, 0},
        {"#12345", 0, 0},
        {"#1234567", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDocumentXMLParser::ColorFromStroke(c.name), c.rgb) << c.name;
        EXPECT_EQ(CDocumentXMLParser::ColorToPen(c.name), c.pen) << c.name;
    }
    EXPECT_EQ(CDocumentXMLParser::ColorFromStroke("#00FF80"), 0x00FF80u);
    EXPECT_EQ(CDocumentXMLParser::ColorFromStroke("#a0b0c0"), 0xA0B0C0u);
    EXPECT_EQ(CDocumentXMLParser::ColorFromStroke("#zz10ff"), 0x0010FFu); // a bad pair counts 0
    EXPECT_EQ(CDocumentXMLParser::ColorToPen("#00FF80"), 0xFFFFFFFFu);    // inherit
}

TEST(DrawingColours, StyleParam)
{
    struct Case
    {
        const char* style;
        const char* key;
        const char* expected;
    } cases[] = {
        {"stroke-width:2;stroke:red", "stroke", "red"},
        {"stroke-width:2;stroke:red", "stroke-width", "2"},
        {"stroke: red", "stroke", "red"},
        {" fill : #00ff00 ; stroke:none", "fill", "#00ff00"},
        {"fill:none;stroke:orange;stroke-width:1", "stroke", "orange"},
        {"fill:blue", "stroke", ""},
        {"xstroke:red", "stroke", ""},
        {"stroke", "stroke", ""},
        {"", "fill", ""},
        {"stroke:red;stroke:blue", "stroke", "red"},
        {"font-family:Sans:Bold", "font-family", "Sans:Bold"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDocumentXMLParser::GetStyleParam(c.style, c.key), c.expected) << c.style << " / " << c.key;
}

struct AttributeCase
{
    const char* xml;
    int32_t pen;
    uint32_t color;
    double lineWidth;
    int16_t lineType;
    const char* fill;
};

TEST(DrawingAttributes, CommonAttributeTable)
{
    const AttributeCase cases[] = {
        {R"(<line stroke="red"/>)", 201, 0xFF0000, -1, -1, ""},
        {R"(<line fill="blue" stroke="red"/>)", 201, 0xFF0000, -1, -1, "blue"},
        {R"(<line stroke="red" fill="blue"/>)", 221, 0x0000FF, -1, -1, "blue"},
        {R"(<line fill="#00FF80"/>)", -1, 0x00FF80, -1, -1, "#00FF80"},
        {R"(<line style="fill:none;stroke:orange;stroke-width:1"/>)", 83, 0xFFA500, 1, -1, ""},
        {R"(<line style="stroke-width:2;stroke:red"/>)", 201, 0xFF0000, 2, -1, ""},
        {R"(<line style="stroke: red"/>)", 201, 0xFF0000, -1, -1, ""},
        {R"(<line ACpen="300"/>)", 300, 0, -1, -1, ""},
        {R"(<line ACpen="70000"/>)", 4464, 0, -1, -1, ""},
        {R"(<line ACpen="12x"/>)", 12, 0, -1, -1, ""},
        {R"(<line ACline="70000"/>)", -1, 0, -1, 4464, ""},
        {R"(<line ACline="65535"/>)", -1, 0, -1, -1, ""},
        {R"(<line stroke-width="0.35"/>)", -1, 0, 0.35, -1, ""},
        {R"(<line stroke-width="2px"/>)", -1, 0, 0, -1, ""},
        {R"(<line stroke=""/>)", 0, 0, -1, -1, ""},
        {R"(<line stroke="red" ACpen="5"/>)", 5, 0xFF0000, -1, -1, ""},
        {R"(<line ACpen="5" stroke="red"/>)", 201, 0xFF0000, -1, -1, ""},
        {R"(<line stroke="white"/>)", 0, 0, -1, -1, ""},
    };
    for (const AttributeCase& c : cases) {
        NodeRead r(c.xml);
        auto* line = r.Top<CACLine>();
        ASSERT_NE(line, nullptr) << c.xml;
        ASSERT_NE(line->drawAttributes, nullptr) << c.xml;
        EXPECT_EQ(line->drawAttributes->pen, c.pen) << c.xml;
        EXPECT_EQ(line->drawAttributes->color, c.color) << c.xml;
        EXPECT_DOUBLE_EQ(line->drawAttributes->lineWidth, c.lineWidth) << c.xml;
        EXPECT_EQ(line->drawAttributes->lineType, c.lineType) << c.xml;
        EXPECT_EQ(line->fill, c.fill) << c.xml;
    }
}

TEST(DrawingAttributes, NoRecordWithoutDrawingAttributes)
{
    NodeRead r(R"(<line fill="none" stroke="none" id="a" x1="1" d="M0 0" width="3"/>)");
    auto* line = r.Top<CACLine>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->drawAttributes, nullptr);
    EXPECT_EQ(line->fill, "");
    EXPECT_EQ(line->GetAttribute("id"), "a");
    EXPECT_EQ(line->GetAttribute("x1"), "1");
    EXPECT_EQ(line->GetAttribute("width"), "3");
    EXPECT_EQ(line->attributes.count("d"), 0u);
    EXPECT_EQ(line->attributes.count("fill"), 0u);
}

TEST(DrawingAttributes, FontsAndPosition)
{
    NodeRead r("<g>\n  <text font-size=\"3.5\" font-family=\"Sans\" x=\"1\">a</text></g>");
    auto* text = r.Top<CACText>(1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->drawAttributes->textSize, 3.5);
    EXPECT_EQ(text->drawAttributes->fontFamily, "Sans");
    // 1-based line and column of the element's "<".
    EXPECT_EQ(text->GetParsedPositionRow(), 2);
    EXPECT_EQ(text->GetParsedPositionColumn(), 3);
}

struct TransformCase
{
    const char* transform;
    double x, y;   // the point mapped
    double ex, ey; // expected image; NaN: no transformation made
};

TEST(DrawingAttributes, TransformTable)
{
    const double none = std::nan("");
    const TransformCase cases[] = {
        {"rotate(90)", 1, 0, 0, 1},
        {"rotate(90 1 1)", 2, 1, 1, 2},
        {"rotate(90,1,1)", 2, 1, 1, 2},
        {"translate(10)", 0, 0, 10, 0},
        {"translate(10,20)", 0, 0, 10, 20},
        {"translate(10, 20)", 1, 1, 11, 21},
        {"scale(2)", 1, 3, 2, 6},
        {"scale(2,3)", 1, 1, 2, 3},
        {"translate(10 0) rotate(90)", 1, 0, 10, 1},
        {"translate(10,0)rotate(90)", 1, 0, 10, 1},
        {"rotate(30", 1, 0, none, none},
        {"rotate()", 1, 0, none, none},
        {")rotate(30)", 1, 0, none, none},
        {"matrix(1 0 0 1 5 5)", 1, 0, 1, 0},
        {"skewX(30) translate(1 1)", 0, 0, 1, 1},
        {"translate(x)", 2, 2, 2, 2},
    };
    for (const TransformCase& c : cases) {
        NodeRead r(std::string("<line transform=\"") + c.transform + "\"/>");
        auto* line = r.Top<CACLine>();
        ASSERT_NE(line, nullptr) << c.transform;
        if (std::isnan(c.ex)) {
            EXPECT_EQ(line->transformation, nullptr) << c.transform;
            continue;
        }
        ASSERT_NE(line->transformation, nullptr) << c.transform;
        double x = c.x, y = c.y;
        line->transformation->Apply(x, y);
        EXPECT_NEAR(x, c.ex, 1e-9) << c.transform;
        EXPECT_NEAR(y, c.ey, 1e-9) << c.transform;
    }
}

TEST(DrawingAttributes, UseTransformGoesToItsOwnSlot)
{
    NodeRead r(R"~(<use xlink:href="#a" transform="translate(3 4)"/>)~");
    auto* use = r.Top<CACUse>();
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->transformation, nullptr);
    ASSERT_NE(use->useTransformation, nullptr);
    EXPECT_EQ(use->useTransformation->tx, 3);
    EXPECT_EQ(use->useTransformation->ty, 4);
    EXPECT_EQ(use->GetTranformation(), use->useTransformation);
}

} // namespace
