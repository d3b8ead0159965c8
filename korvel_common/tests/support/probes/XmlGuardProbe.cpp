// Reads one XML file, either through the framework's parse guard or with
// TinyXML's own loader, for a run under the memory checker. Built without the
// sanitizers (they and the checker exclude each other).
//   xml_guard_probe guarded|tinyxml FILE
#include "Foundation/KVXMLUtils.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    TiXmlDocument document;
    bool ok = false;
    if (std::strcmp(argv[1], "tinyxml") == 0) {
        ok = document.LoadFile(argv[2]);
    } else {
        std::ifstream in(argv[2], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ok = KVXMLUtils::ParseDocument(document, bytes);
    }
    std::printf("%s\n", ok ? "parsed" : document.ErrorDesc());
    return 0;
}
