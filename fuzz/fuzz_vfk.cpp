// Cadastre exchange files: read into the model, the model's map written, and
// the map read back as a drawing (the way the add-on places it).
#include "Documents/CDocumentXMLParser.h"
#include "Documents/Cadastre/VfkData.h"
#include "Documents/Cadastre/VfkParser.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvfuzz::WriteInput("in.vfk", data, size);
    const std::wstring map = kvfuzz::Wide(kvfuzz::Folder() + "/map.svg");
    try {
        VfkData model;
        if (VfkParser::Parse(kvfuzz::Wide(path), model, nullptr) && model.WriteSvg(map, 1, false, 0, 0)) {
            CDocumentXMLParser parser;
            kvfuzz::NullProgress progress;
            parser.Parse(map, &progress);
        }
    } catch (...) {}
    return 0;
}
