/*
 * Turns a text drawing file into document elements in two stages: the file is first cut into one
 * list of group pairs per section, then the lists are split into entries and converted. Value
 * texts live in one arena, pairs point into it and entries point at pairs, so the DXFSections
 * object must outlive every entry and its lists must not grow once split. Tables are built first
 * because entities, blocks, inserts and line types are all given them. Inserts are resolved after
 * both the entities and the blocks exist, and complex line types are applied last.
 */
#include "DXFReader.h"

#include "DXFBlock.h"
#include "DXFEntities.h"
#include "DXFEntity.h"
#include "DXFLineTypes.h"
#include "DXFTables.h"
#include "Documents/CACDocument.h"
#include "Foundation/CKVLogger.h"
#include "Foundation/SplitProgressListener.h"
#include "Utils/CUtils.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

void LogError(const char* function, const TFormatPackage& package)
{
    CKVLogger::Log(true, "DXFReader", __LINE__, function, package);
}

// Lines of the file, two a pair, counted as they are read.
class PairReader
{
public:
    explicit PairReader(std::istream& in) : in_(in) {}

    // Fails if either line of the pair is missing, so a code without its value is never delivered.
    // The public fields are only meaningful after true, since a failed read may have changed value
    // but not code. Line numbers start at 1, which gives the first pair a valueLine of 2.
    bool Next()
    {
        if (!ReadLine(codeLine_))
            return false;
        ++line_;
        if (!ReadLine(value))
            return false;
        ++line_;
        code = DXFReadInt(codeLine_.c_str());
        valueLine = line_;
        return true;
    }

    int32_t code = 0;
    std::string value;
    int32_t valueLine = 0;

private:
    // The line reader marks the end only when nothing was left to read.
    bool ReadLine(std::string& line)
    {
        CUtils::SafeGetlineSlow(in_, line);
        return !in_.eof() && !in_.fail();
    }

    std::istream& in_;
    std::string codeLine_;
    int32_t line_ = 0;
};

std::string UpperTrimmed(const std::string& text)
{
    std::string out = CUtils::ToUpperCase(CUtils::Trim(text, " \t\r\n"));
    return out;
}

} // namespace

// The index found is the section kind, so the order of the names must match DXFSectionKind.
// ENTITIES is at index 4, which is kDXFEntities.
int32_t DXFSectionKindFromName(const char* value)
{
    static const char* const kNames[] = {"HEADER",   "CLASSES", "TABLES",        "BLOCKS",
                                         "ENTITIES", "OBJECTS", "THUMBNAILIMAGE"};
    for (int32_t i = 0; i < 7; ++i)
        if (DXFStartsWith(value, kNames[i]))
            return i;
    return -1;
}

// The name is compared trimmed and in upper case, so " ansi_1252 " gives MSWIN1252 and DOS850
// gives MSWIN850.
std::string DXFCodePageFromHeader(const std::string& value)
{
    const std::string name = UpperTrimmed(value);
    // Gives the rest of the name from that position, or an empty string when nothing is left or a
    // character is not a digit. ANSI_ and ANSI_12X therefore both name no code page.
    auto digitsAfter = [&](size_t at) -> std::string {
        if (at >= name.size())
            return std::string();
        for (size_t i = at; i < name.size(); ++i)
            if (name[i] < '0' || name[i] > '9')
                return std::string();
        return name.substr(at);
    };
    if (DXFStartsWith(name, "ANSI_")) {
        const std::string digits = digitsAfter(5);
        return digits.empty() ? std::string() : "MSWIN" + digits;
    }
    if (DXFStartsWith(name, "DOS")) {
        const std::string digits = digitsAfter(3);
        return digits.empty() ? std::string() : "MSWIN" + digits;
    }
    if (DXFStartsWith(name, "ISO8859-")) {
        const std::string digits = digitsAfter(8);
        // Two digits at most also keep std::stoi below from overflowing. ISO8859-1 becomes 28590 +
        // 1, MSWIN28591, and ISO8859-15 becomes MSWIN28605.
        if (digits.empty() || digits.size() > 2)
            return std::string();
        if (digits == "2")
            return "ISO8859P2";
        return "MSWIN" + std::to_string(28590 + std::stoi(digits));
    }
    if (name == "UTF8" || name == "UTF-8")
        return "MSWIN65001";
    if (name == "BIG5")
        return "MSWIN950";
    if (name == "GB2312")
        return "MSWIN936";
    if (name == "KSC5601")
        return "MSWIN949";
    if (name == "JOHAB")
        return "MSWIN1361";
    return std::string();
}

// Fills the lists in file order and stops at EOF, at the end of the input or when the arena is
// full. All three return 0 and keep the pairs stored so far.
int32_t CDXFReader::ReadFileToSections(const std::wstring& path, DXFSections& sections, MKVProgressListener* listener)
{
    // Binary mode makes the end position a byte count, which the arena size below relies on.
    std::ifstream in(CUtils::WstringToStringUTF8(CUtils::ToSystemPath(path)), std::ios::binary);
    if (!in.is_open())
        return -1;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.clear(); // a stream that cannot seek (a pipe) is still read
    in.seekg(0, std::ios::beg);
    in.clear();
    const size_t size = end > 0 ? static_cast<size_t>(end) : 0;

    // A value needs its length plus a terminator, and the line break it had in the file already
    // pays for that byte. A file of 1000 bytes gets 1501. The arena is never enlarged, because
    // that would move the texts the pairs point to.
    sections.arenaSize = size + size / 2 + 1;
    sections.arena.reset(new char[sections.arenaSize]);
    sections.arenaUsed = 0;
    sections.arenaFull = false;
    for (auto& list : sections.pairs)
        list.clear();
    // Reserving only saves reallocations, the lists still grow as needed. A file of 1000000 bytes
    // reserves 100000 entity pairs and 1000 block pairs.
    const size_t small = 500;
    const size_t perThousand = size / 1000;
    sections.pairs[kDXFHeader].reserve(small);
    sections.pairs[kDXFClasses].reserve(small);
    sections.pairs[kDXFThumbnailImage].reserve(std::max(small, perThousand));
    sections.pairs[kDXFEntities].reserve(size / 10);
    sections.pairs[kDXFBlocks].reserve(perThousand);
    sections.pairs[kDXFObjects].reserve(perThousand);

    PairReader pair(in);
    int32_t lastReported = 0;
    // Stores one pair; false when the arena is full (the file grew).
    auto store = [&](std::vector<DXFGroupPair>& list) -> bool {
        const size_t length = pair.value.size();
        // arenaUsed never exceeds arenaSize, so the unsigned subtraction cannot wrap.
        if (length + 1 > sections.arenaSize - sections.arenaUsed) {
            sections.arenaFull = true;
            LogError("CDXFReader::ReadFileToSections",
                     TFormatPackage("DXFReader stopped at line {0}: the file grew while it was read",
                                    static_cast<int>(pair.valueLine)));
            return false;
        }
        char* target = sections.arena.get() + sections.arenaUsed;
        std::memcpy(target, pair.value.data(), length);
        target[length] = '\0';
        sections.arenaUsed += length + 1;
        list.push_back(DXFGroupPair{target, pair.valueLine, pair.code});
        return true;
    };

    bool have = pair.Next();
    while (have) {
        if (DXFStartsWith(pair.value, "EOF"))
            break;
        if (pair.code == 0 && DXFStartsWith(pair.value, "SECTION")) {
            if (!pair.Next())
                break;
            // have is still true here, so the loop tests this pair without reading another. A
            // SECTION directly followed by a second SECTION is handled this way.
            if (pair.code != 2)
                continue; // look at this pair as any other
            const int32_t kind = DXFSectionKindFromName(pair.value.c_str());
            // The pairs of an unknown section are passed over by the outer loop, which reacts only
            // to EOF and the next SECTION.
            if (kind < 0) {
                LogError("CDXFReader::ReadFileToSections",
                         TFormatPackage("DXFReader found unknown section: {0}", static_cast<int>(kind)));
                have = pair.Next();
                continue;
            }
            // The list is not cleared here, so a second section of the same kind is appended to
            // the first.
            std::vector<DXFGroupPair>& list = sections.pairs[static_cast<size_t>(kind)];
            // Only ENDSEC ends a section. An EOF or SECTION pair met before it is stored like any
            // other.
            for (;;) {
                if (!pair.Next())
                    return 0;
                if (pair.code == 0 && DXFStartsWith(pair.value, "ENDSEC"))
                    break;
                if (listener != nullptr && pair.valueLine / 10000 != lastReported / 10000) {
                    lastReported = pair.valueLine;
                    const double position = static_cast<double>(std::max<std::streamoff>(0, in.tellg()));
                    if (!listener->SetProgressValue(position, static_cast<double>(size), 0.0))
                        return -3;
                }
                if (!store(list))
                    return 0;
            }
        }
        have = pair.Next();
    }
    return 0;
}

// An entry ends just before the next pair with code 0, so the codes 0, 8, 10, 0, 8 give entries of
// three and two pairs. Pairs ahead of the first code 0 form an entry of their own. The entries
// hold addresses of elements of pairs, which must stay in place while they are used.
void CDXFReader::SplitDXFSectionEntries(const std::vector<DXFGroupPair>& pairs, DXFEntryList& entries,
                                        MKVProgressListener* listener)
{
    DXFEntry current;
    const size_t count = pairs.size();
    for (size_t i = 0; i < count; ++i) {
        if (listener != nullptr && i % 10000 == 0)
            listener->SetProgressValue(static_cast<double>(i), static_cast<double>(count), 0.0);
        current.push_back(&pairs[i]);
        if (i + 1 < count && pairs[i + 1].groupCode == 0) {
            entries.push_back(std::move(current));
            // A moved-from vector has no guaranteed content, so it is replaced by an empty one.
            current = DXFEntry();
        }
    }
    if (!current.empty())
        entries.push_back(std::move(current));
}

int32_t CDXFReader::ReadDXFDocument(std::wstring path, CACDocument* document, MKVProgressListener* listener)
{
    if (document == nullptr)
        return -1;
    std::unique_ptr<SplitProgressListener> split;
    if (listener != nullptr)
        split = std::make_unique<SplitProgressListener>(*listener, 12, 6);
    // Null when there is no listener, and the calls below are then given a null listener.
    MKVProgressListener* phases = split.get();

    DXFSections sections;
    const int32_t result = ReadFileToSections(path, sections, phases);
    if (result != 0)
        return result;

    // Texts that are not UTF-8 are in the drawing's code page.
    std::string codePage;
    const std::vector<DXFGroupPair>& header = sections.header();
    // Written as i + 1 < size so that an empty header does not wrap, and so that the value pair
    // after the name can be read.
    for (size_t i = 0; i + 1 < header.size(); ++i) {
        if (header[i].groupCode == 9 && std::strcmp(header[i].value, "$DWGCODEPAGE") == 0 &&
            header[i + 1].groupCode == 3) {
            codePage = DXFCodePageFromHeader(header[i + 1].value);
            break;
        }
    }
    // This local lives until the function returns, so it has to be created before the conversions
    // below.
    DXFCodePageScope codePageScope(codePage);

    if (split)
        split->NextPhase(1);
    DXFTables tables;
    {
        DXFEntryList tableEntries;
        SplitDXFSectionEntries(sections.tables(), tableEntries, phases);
        tables = BuildDXFTables(tableEntries);
    }

    if (split)
        split->NextPhase(1);
    DXFEntryList entityEntries;
    SplitDXFSectionEntries(sections.entities(), entityEntries, phases);
    // Must stay alive until the inserts are resolved, as its insert records are used there.
    CDXFEntities entities(std::move(entityEntries), tables, document);

    if (split)
        split->NextPhase(1);
    const std::vector<CACDocumentElement*>& converted = entities.GetConvertedElements();
    const size_t n = converted.size();
    document->topElements.reserve(document->topElements.size() + n);
    const double total = n == 0 ? 1.0 : static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
        // Goes to the caller's listener directly, covering the ninth twelfth of the whole: element
        // 2000 of 4000 gives 100 * 8.5 / 12, about 70.8.
        if (listener != nullptr && i % 1000 == 0)
            listener->SetProgressValue(100.0 * (8.0 + static_cast<double>(i) / total) / 12.0, 100.0, 0.0);
        document->topElements.push_back(converted[i]);
    }

    if (split)
        split->NextPhase(1);
    DXFBlockList blocks;
    {
        DXFEntryList blockEntries;
        SplitDXFSectionEntries(sections.blocks(), blockEntries, phases);
        blocks = BuildDXFBlocks(blockEntries, tables, document);
    }

    if (split)
        split->NextPhase(1);
    ResolveDXFInserts(entities.GetInsertRecords(), DXFBlockPointers(blocks), tables, document, nullptr, phases);

    if (split)
        split->NextPhase(1);
    ApplyDXFComplexLineTypes(document, tables, phases);
    return 0;
}
