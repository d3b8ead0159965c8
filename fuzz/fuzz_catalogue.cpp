// Catalogue XML: fills, materials, composites and profiles, and the user
// data of the first items.
#include "Catalogue/CMaterialXMLParser.h"
#include "FuzzSupport.h"
#include "UserData/KorvelUserData.h"

#include <tinyxml.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::wstring path = kvfuzz::Wide(kvfuzz::WriteInput("in.xml", data, size));
    try {
        CMaterialXMLParser parser;
        kvfuzz::NullProgress progress;
        TiXmlDocument* doc = parser.Parse(path, progress);
        if (doc == nullptr || doc->RootElement() == nullptr)
            return 0;
        // Paths collected first: reading user data moves parts out of the document.
        std::vector<std::string> items;
        for (const TiXmlElement* group = doc->RootElement()->FirstChildElement(); group && items.size() < 16;
             group = group->NextSiblingElement())
            for (const TiXmlElement* item = group->FirstChildElement(); item && items.size() < 16;
                 item = item->NextSiblingElement())
                items.push_back(std::string(group->Value()) + "/" + item->Value() + "[0]");
        for (const std::string& item : items) {
            KorvelUserData userData;
            parser.GetUserData(kvfuzz::Wide(item), userData);
        }
    } catch (...) {}
    return 0;
}
