// Cadastre exchange files: read into the model, and the model's map written.
#include "Documents/Cadastre/VfkData.h"
#include "Documents/Cadastre/VfkParser.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvfuzz::WriteInput("in.vfk", data, size);
    try {
        VfkData model;
        if (VfkParser::Parse(kvfuzz::Wide(path), model, nullptr))
            model.WriteSvg(kvfuzz::Wide(kvfuzz::Folder() + "/map.svg"), 1, false, 0, 0);
    } catch (...) {
    }
    return 0;
}
