// Path data: one path element into one CACPath of subpaths and segments.
#include "Documents/ACElements.h"
#include "Documents/CDocumentXMLParser.h"
#include "Documents/TEllypticArc.h"
#include "Streams/Reader.h"

#include <tinyxml.h>

#include <cmath>

namespace {

// Reads the d text of one path node into subpaths of absolute points. ParsePath creates the
// element and fills its common attributes, then runs two loops: the outer one makes a subpath, the
// inner one takes a command from CommandOf or repeats the last, reads its numbers and appends a
// segment. The current and start points live outside both loops, since a relative move counts from
// where the previous subpath ended. Results reach the path only after the whole text was read, so
// a null return stores none of them.
struct Command
{
    char letter = 0;
    int kind = 0;
    int count = 0;
    bool relative = false;
};

// Folds the letter to upper case and keeps its case as the relative flag: 'l' gives letter 'L',
// two numbers, relative. When it returns false, command is left as it was.
bool CommandOf(int c, Command& command)
{
    const char upper = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    switch (upper) {
    case 'M':
        command.kind = TACPathSegment::kMove;
        command.count = 2;
        break;
    case 'L':
        command.kind = TACPathSegment::kLine;
        command.count = 2;
        break;
    case 'H':
        command.kind = TACPathSegment::kLine;
        command.count = 1;
        break;
    case 'V':
        command.kind = TACPathSegment::kLine;
        command.count = 1;
        break;
    case 'C':
        command.kind = TACPathSegment::kCubic;
        command.count = 6;
        break;
    case 'S':
        command.kind = TACPathSegment::kCubic;
        command.count = 4;
        break;
    case 'Q':
        command.kind = TACPathSegment::kQuadratic;
        command.count = 4;
        break;
    case 'T':
        command.kind = TACPathSegment::kQuadratic;
        command.count = 2;
        break;
    case 'A':
        command.kind = TACPathSegment::kArc;
        command.count = 7;
        break;
    case 'Z':
        command.kind = TACPathSegment::kClose;
        command.count = 0;
        break;
    default: return false;
    }
    command.letter = upper;
    // Were 'z' relative, ParsePath would add the current point to the start point the close
    // returns to.
    command.relative = c >= 'a' && c <= 'z' && upper != 'Z';
    return true;
}

} // namespace

CACPath* CDocumentXMLParser::ParsePath(TiXmlElement* node, CACDocument* owner, TACPattern* pattern)
{
    auto* path = new CACPath(owner);
    ParseCommonAttributes(node, path);
    const TiXmlAttribute* d = GetNamedAttribute(node, "d", true);
    // A node without d gives a path with no subpaths, not null.
    const std::string data = d != nullptr ? d->Value() : "";

    StringReader reader(data.c_str());
    reader.SetSeparators(" ,\t\r\n");

    std::vector<TACSubPath> subPaths;
    int32_t segmentCount = 0;
    int32_t arcCount = 0;
    double curX = 0.0, curY = 0.0;
    double startX = 0.0, startY = 0.0;

    while (!reader.IsAtEnd()) {
        TACSubPath subPath;
        Command command;
        bool haveCommand = false;
        while (true) {
            if (reader.SkipSeparators() == -1)
                break;
            const int c = reader.NextChar();
            Command next;
            if (CommandOf(c, next)) {
                // Only a written letter gets here, as repeated pairs after a move are already
                // lines. It is put back so that the outer loop reads it again as the first command
                // of the next subpath.
                if (next.kind == TACPathSegment::kMove && !subPath.segments.empty()) {
                    reader.Skip(-1);
                    break;
                }
                command = next;
                haveCommand = true;
            } else {
                // The character may begin a number, so it goes back for ReadDouble and the last
                // command repeats: "L 1 1 2 2" gives two lines.
                reader.Skip(-1);
                // A number where no command takes one (at the start, after a
                // close) or an unknown letter: the data is unreadable.
                if (!haveCommand || command.count == 0)
                    return nullptr;
            }

            double n[7] = {};
            for (int i = 0; i < command.count; ++i) {
                // Infinite or NaN values are no coordinates either.
                if (reader.ReadDouble(n[i]) < 0 || !std::isfinite(n[i]))
                    return nullptr;
            }

            double x = 0.0, y = 0.0;
            // Picks the end point of the segment; the control points of C, S and Q are read but
            // not kept.
            switch (command.letter) {
            case 'M':
            case 'L':
            case 'T':
                x = n[0];
                y = n[1];
                break;
            case 'H':
                x = n[0];
                // The offset added below makes up for the zero: from (3, 4), "h 5" gives (5, 0)
                // and then (8, 4), while "H 5" gives (5, 4).
                y = command.relative ? 0.0 : curY;
                break;
            case 'V':
                x = command.relative ? 0.0 : curX;
                y = n[0];
                break;
            case 'C':
                x = n[4];
                y = n[5];
                break;
            case 'S':
            case 'Q':
                x = n[2];
                y = n[3];
                break;
            case 'A':
                x = n[5];
                y = n[6];
                break;
            case 'Z':
                x = startX;
                y = startY;
                break;
            default: break;
            }
            if (command.relative) {
                x += curX;
                y += curY;
            }
            if (command.kind == TACPathSegment::kMove) {
                startX = x;
                startY = y;
            }
            double arcAngle = 0.0;
            if (command.kind == TACPathSegment::kArc) {
                // Must run before curX and curY move on, as the arc goes from the current point to
                // the end point, already absolute here. A flag counts as set only when it is
                // exactly 1.
                arcAngle = TEllypticArc(curX, curY, x, y, n[0], n[1], n[2], n[3] == 1.0, n[4] == 1.0).GetArcAngle();
                ++arcCount;
            }
            // Every stored subpath begins with a move; SaveCopyWithoutNodes takes the front
            // segment as the start point. Data opening with "L 5 5" gets a move to (0, 0) first,
            // so segmentCount becomes 2.
            if (subPath.segments.empty() && command.kind != TACPathSegment::kMove) {
                TACPathSegment move;
                move.kind = TACPathSegment::kMove;
                move.x = curX;
                move.y = curY;
                subPath.segments.push_back(move);
                ++segmentCount;
            }
            TACPathSegment segment;
            segment.kind = command.kind;
            segment.x = x;
            segment.y = y;
            segment.arcAngle = arcAngle;
            subPath.segments.push_back(segment);
            ++segmentCount;
            curX = x;
            curY = y;
            // Further pairs after a move are lines and keep its relative flag: "m 1 1 2 2" moves
            // to (1, 1) and draws to (3, 3). After a close the count stays 0, so a bare number
            // there is refused.
            if (command.kind == TACPathSegment::kMove || command.kind == TACPathSegment::kClose) {
                command.kind = TACPathSegment::kLine;
                command.letter = 'L';
            }
            if (reader.SkipSeparators() == -1)
                break;
        }
        // A lone move is no closed figure.
        if (subPath.segments.size() > 1 && curX == startX && curY == startY)
            subPath.segments.back().kind = TACPathSegment::kClose;
        // Data of separators only leaves the inner loop before a segment is made, and that empty
        // subpath must not be stored.
        if (!subPath.segments.empty())
            subPaths.push_back(std::move(subPath));
    }

    path->subPaths = std::move(subPaths);
    path->segmentCount = segmentCount;
    path->arcCount = arcCount;
    if (pattern != nullptr)
        path->SetPattern(pattern);
    path->SetParsedXMLNode(node);
    return path;
}
