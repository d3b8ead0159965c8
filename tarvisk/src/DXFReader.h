#pragma once

// Reads a DXF drawing (text form) into a CAC document.
#include "DXFGroupPair.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CACDocument;
class MKVProgressListener;

enum DXFSectionKind : int32_t
{
    kDXFHeader = 0,
    kDXFClasses = 1,
    kDXFTables = 2,
    kDXFBlocks = 3,
    kDXFEntities = 4,
    kDXFObjects = 5,
    kDXFThumbnailImage = 6,
};

// Everything the file reader keeps during one read: the pairs of the seven
// sections and the arena holding every value text.
struct DXFSections
{
    std::array<std::vector<DXFGroupPair>, 7> pairs;
    std::unique_ptr<char[]> arena;
    size_t arenaSize = 0;
    size_t arenaUsed = 0;
    bool arenaFull = false; // the file grew while it was read

    std::vector<DXFGroupPair>& header() { return pairs[kDXFHeader]; }
    std::vector<DXFGroupPair>& tables() { return pairs[kDXFTables]; }
    std::vector<DXFGroupPair>& blocks() { return pairs[kDXFBlocks]; }
    std::vector<DXFGroupPair>& entities() { return pairs[kDXFEntities]; }
};

// Section kind of a name (a prefix match), -1 for anything else.
int32_t DXFSectionKindFromName(const char* value);

// The iconv-backed code page ("MSWIN<n>", "ISO8859P2", ...) named by a
// $DWGCODEPAGE value; empty when it names none we know.
std::string DXFCodePageFromHeader(const std::string& value);

class CDXFReader
{
public:
    // 0 read (also when nothing was usable), -1 cannot open, -3 stopped by
    // the listener. Nothing is added to the document unless 0.
    int32_t ReadDXFDocument(std::wstring path, CACDocument* document, MKVProgressListener* listener);
    int32_t ReadFileToSections(const std::wstring& path, DXFSections& sections, MKVProgressListener* listener);
    void SplitDXFSectionEntries(const std::vector<DXFGroupPair>& pairs, DXFEntryList& entries,
                                MKVProgressListener* listener);
};
