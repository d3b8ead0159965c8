#include "UserData/XmlPrinter.h"

#include <cstring>

namespace UserDataXml {
namespace {

// TinyXML's escaping, except that a text which looks like a character
// reference ("&#x41;") is escaped too rather than passed through, so it reads
// back as the same text.
void Escape(const std::string& value, std::string& out)
{
    for (const char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            if (c < 32) {
                static const char kHex[] = "0123456789ABCDEF";
                out += "&#x";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
                out += ';';
            } else {
                out += ch;
            }
        }
    }
}

// A text node's text as the reader will take it back: only single blanks
// between other characters survive its condensing, so the others are
// written as references.
void AppendText(const std::string& value, std::string& out)
{
    std::string escaped;
    Escape(value, escaped);
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == ' ' && (i == 0 || i + 1 == escaped.size() || escaped[i - 1] == ' ' || escaped[i + 1] == ' '))
            out += "&#x20;";
        else
            out += c;
    }
}

bool IsBlank(const std::string& value)
{
    for (const char c : value)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f')
            return false;
    return !value.empty();
}

void AppendAttribute(const TiXmlAttribute& attribute, std::string& out)
{
    const char quote = attribute.ValueStr().find('"') == std::string::npos ? '"' : '\'';
    out += attribute.Name();
    out += '=';
    out += quote;
    Escape(attribute.ValueStr(), out);
    out += quote;
}

class CompactPrinter : public TiXmlVisitor
{
public:
    explicit CompactPrinter(std::string& out) : out_(out) {}

    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* first) override
    {
        out_ += '<';
        out_ += element.Value();
        for (const TiXmlAttribute* a = first; a; a = a->Next()) {
            out_ += ' ';
            AppendAttribute(*a, out_);
        }
        out_ += element.FirstChild() ? ">" : " />";
        return true;
    }

    bool VisitExit(const TiXmlElement& element) override
    {
        if (element.FirstChild()) {
            out_ += "</";
            out_ += element.Value();
            out_ += '>';
        }
        return true;
    }

    bool Visit(const TiXmlText& text) override
    {
        // The reader drops a text of blanks alone unless it is CDATA.
        if ((text.CDATA() || IsBlank(text.ValueStr())) && !std::strstr(text.Value(), "]]>")) {
            out_ += "<![CDATA[";
            out_ += text.Value();
            out_ += "]]>";
        } else {
            AppendText(text.ValueStr(), out_);
        }
        return true;
    }

    bool Visit(const TiXmlDeclaration& declaration) override
    {
        declaration.Print(nullptr, 0, &out_);
        return true;
    }

    bool Visit(const TiXmlComment& comment) override
    {
        out_ += "<!--";
        out_ += comment.Value();
        out_ += "-->";
        return true;
    }

    bool Visit(const TiXmlUnknown& unknown) override
    {
        out_ += '<';
        out_ += unknown.Value();
        out_ += '>';
        return true;
    }

private:
    std::string& out_;
};

} // namespace

std::string PrintCompact(const TiXmlNode& node)
{
    std::string out;
    CompactPrinter printer(out);
    node.Accept(&printer);
    return out;
}

} // namespace UserDataXml
