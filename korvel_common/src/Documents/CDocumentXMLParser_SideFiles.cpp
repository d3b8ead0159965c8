#include "Documents/CDocumentXMLParser.h"

#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Streams/Reader.h"
#include "Utils/CUtils.h"

#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {

// Every number of the side file, or nothing when a piece is not a finite
// number: a damaged file must not turn into a box at the origin.
std::vector<double> ReadSideNumbers(const std::wstring& path)
{
    std::vector<double> numbers;
    const std::wstring text = CUtils::LoadFileToWString(path);
    if (text.empty())
        return numbers;
    for (const std::wstring& piece : CUtils::Split(text, L',', true, true)) {
        const double value = CUtils::ToDouble(piece.c_str(), false, std::numeric_limits<double>::quiet_NaN());
        if (!std::isfinite(value))
            return {};
        numbers.push_back(value);
    }
    return numbers;
}

bool IsPathSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The indices named by "0;2;": each number before a ";". Pieces that are
// not plain decimal numbers name nothing.
std::set<size_t> ReadSubPathIndices(const std::string& text)
{
    std::set<size_t> indices;
    size_t start = 0;
    for (size_t semicolon = text.find(';'); semicolon != std::string::npos; semicolon = text.find(';', start)) {
        std::string piece = text.substr(start, semicolon - start);
        start = semicolon + 1;
        const size_t first = piece.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            continue;
        piece = piece.substr(first, piece.find_last_not_of(" \t\r\n") - first + 1);
        if (piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos)
            continue;
        indices.insert(size_t(std::stoul(piece)));
    }
    return indices;
}

TiXmlAttribute* FindDataAttribute(TiXmlElement* element)
{
    for (TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next()) {
        const char* name = a->Name();
        if (name != nullptr && (std::strcmp(name, "d") == 0 || std::strcmp(name, "D") == 0))
            return a;
    }
    return nullptr;
}

// A subpath that starts with a relative move and now follows other text than
// in the source: the move becomes absolute at the point it reached there, so
// the subpath stays where it was. The pairs after the first one stay
// relative lines.
std::string WithAbsoluteMove(const std::string& piece, const Point3DKV& start)
{
    StringReader reader(piece.c_str() + 1, piece.size() - 1);
    reader.SetSeparators(" ,\t\r\n");
    double dx = 0.0, dy = 0.0;
    if (reader.ReadDouble(dx) < 0 || reader.ReadDouble(dy) < 0)
        return piece;
    const std::string rest = piece.substr(1 + size_t(reader.GetPosition()));
    std::string result = "M";
    CUtils::FromDouble(start.x, result);
    result += ' ';
    CUtils::FromDouble(start.y, result);
    const size_t next = rest.find_first_not_of(" ,\t\r\n");
    if (next != std::string::npos && std::strchr("0123456789+-.", rest[next]) != nullptr)
        result += " l";
    result += rest;
    return result;
}

// The d text without the named subpaths. A subpath starts at each M or m;
// text before the first one is a subpath of its own when it holds more than
// separators, as the path reader counts it. starts holds the reader's start
// point of every subpath (empty when it does not match the text).
std::string WithoutSubPaths(const std::string& data, const std::set<size_t>& drop, const std::vector<Point3DKV>& starts)
{
    std::vector<std::pair<size_t, size_t>> pieces;
    size_t first = data.find_first_of("Mm");
    const size_t lead = first == std::string::npos ? data.size() : first;
    if (data.substr(0, lead).find_first_not_of(" ,\t\r\n") != std::string::npos)
        pieces.emplace_back(0, lead);
    while (first != std::string::npos) {
        const size_t next = data.find_first_of("Mm", first + 1);
        const size_t end = next == std::string::npos ? data.size() : next;
        pieces.emplace_back(first, end);
        first = next;
    }
    const bool rewrite = starts.size() == pieces.size();
    std::string result;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (drop.count(i) != 0)
            continue;
        const std::string piece = data.substr(pieces[i].first, pieces[i].second - pieces[i].first);
        if (rewrite && piece[0] == 'm' && i > 0 && drop.count(i - 1) != 0)
            result += WithAbsoluteMove(piece, starts[i]);
        else
            result += piece;
    }
    return result;
}

} // namespace

std::wstring CDocumentXMLParser::GetSideFilePath(const std::wstring& ending) const
{
    const std::wstring& path = filePath_;
    size_t nameStart = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsPathSeparator(path[i]))
            nameStart = i + 1;
    }
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos || dot < nameStart)
        return path + L"." + ending;
    return path.substr(0, dot + 1) + ending;
}

TACBoundingBox CDocumentXMLParser::ParseClip() const
{
    TACBoundingBox box;
    if (filePath_.empty())
        return box;
    const std::vector<double> n = ReadSideNumbers(GetSideFilePath(L"clip"));
    if (n.size() < 4)
        return box;
    box.minX = n[0];
    box.minY = n[1];
    box.maxX = n[2];
    box.maxY = n[3];
    if (n.size() >= 6) {
        box.minZ = n[4];
        box.maxZ = n[5];
    } else {
        box.minZ = 0.0;
        box.maxZ = 0.0;
    }
    return box;
}

TACTransformation CDocumentXMLParser::ParseTransformation() const
{
    if (filePath_.empty())
        return TACTransformation();
    const std::vector<double> n = ReadSideNumbers(GetSideFilePath(L"transform"));
    if (n.size() == 2)
        return TACTransformation::Translation(n[0], n[1]);
    if (n.size() == 6)
        return TACTransformation(n[0], n[1], n[2], n[3], n[4], n[5]);
    return TACTransformation();
}

bool CDocumentXMLParser::SaveCopyWithoutNodes(TiXmlDocument* xmlDocument, const std::vector<TXMLRemoveInfo>& removeList,
                                              const std::wstring& path)
{
    if (xmlDocument == nullptr)
        return false;

    // Decide everything before anything is freed. Only nodes found in this
    // document are touched (an entry may be stale or foreign: it is never
    // followed), and nodes inside a node that goes as a whole are passed
    // over, since their pointers would not survive the removal.
    std::set<TiXmlNode*> live;
    {
        std::vector<TiXmlNode*> pending{xmlDocument};
        while (!pending.empty()) {
            TiXmlNode* node = pending.back();
            pending.pop_back();
            live.insert(node);
            for (TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling())
                pending.push_back(child);
        }
    }
    std::set<TiXmlNode*> whole;
    for (const TXMLRemoveInfo& info : removeList) {
        if (info.node != nullptr && info.node != xmlDocument && info.subPathIndices.empty() && live.count(info.node))
            whole.insert(info.node);
    }
    std::vector<const TXMLRemoveInfo*> trims;
    std::vector<TiXmlNode*> removals;
    std::set<TiXmlNode*> taken;
    for (const TXMLRemoveInfo& info : removeList) {
        TiXmlNode* node = info.node;
        if (node == nullptr || node == xmlDocument || live.count(node) == 0)
            continue;
        bool insideRemoved = false;
        for (TiXmlNode* up = node->Parent(); up != nullptr && !insideRemoved; up = up->Parent())
            insideRemoved = whole.count(up) != 0;
        if (insideRemoved)
            continue;
        if (info.subPathIndices.empty()) {
            if (taken.insert(node).second)
                removals.push_back(node);
        } else if (whole.count(node) == 0) {
            trims.push_back(&info);
        }
    }

    for (const TXMLRemoveInfo* info : trims) {
        TiXmlElement* element = info->node->ToElement();
        if (element == nullptr)
            continue;
        TiXmlAttribute* d = FindDataAttribute(element);
        if (d == nullptr)
            continue;
        const std::set<size_t> drop = ReadSubPathIndices(info->subPathIndices);
        if (drop.empty())
            continue;
        // Where each subpath starts, read as the drawing reader reads it.
        std::vector<Point3DKV> starts;
        {
            CDocumentXMLParser reader;
            CACDocument scratch(L"");
            if (const CACPath* path = reader.ParsePath(element, &scratch, nullptr)) {
                for (const TACSubPath& subPath : path->subPaths) {
                    const TACPathSegment& move = subPath.segments.front();
                    starts.push_back(Point3DKV{move.x, move.y, 0.0});
                }
            }
        }
        d->SetValue(WithoutSubPaths(d->ValueStr(), drop, starts));
    }
    for (TiXmlNode* node : removals)
        node->Parent()->RemoveChild(node);

    return xmlDocument->SaveFile(CUtils::WstringToStringUTF8(path).c_str());
}
