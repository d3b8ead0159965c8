// User data XML: read from memory, then printed and turned into JSON.
#include "FuzzSupport.h"
#include "UserData/KorvelUserData.h"

#include <json/json.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        KorvelUserData userData;
        if (userData.ReadFromMemory(text.c_str()) == 0) {
            std::string out;
            userData.Serialize(out);
            Json::Value json;
            userData.ToJson(json);
            KorvelUserData copy;
            copy.SetFromJson(json);
        }
    } catch (...) {}
    return 0;
}
