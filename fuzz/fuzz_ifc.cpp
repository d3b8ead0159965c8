// STEP/IFC files: parsed, unit scales read, and the model summary merged into an XML file.
#include "FuzzSupport.h"
#include "Ifc/IfcStepFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = kvfuzz::WriteInput("in.ifc", data, size);
    const std::string xml = kvfuzz::Folder() + "/summary.xml";
    std::remove(xml.c_str());
    try {
        IfcStepFile file(kvfuzz::Wide(path));
        file.FindRecordByTag("x");
        file.ExtractMetadataFromFile(kvfuzz::Wide(xml));
    } catch (...) {}
    return 0;
}
