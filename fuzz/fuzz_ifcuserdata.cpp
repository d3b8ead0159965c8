// IFC user data as the definition service answers it: merged into a cache,
// normalised, listed and turned into JSON.
#include "FuzzSupport.h"
#include "Ifc/IFCUserData.h"

#include <json/json.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        IFCUserData cache;
        if (cache.Parse(text.c_str()) == 0) {
            Json::Value json;
            cache.ToJSON(json);
            for (const IFCUserDataProperty& p : cache.ListProperties()) {
                p.GetValueAsString();
                p.GetValuesCount();
            }
        }
    } catch (...) {}
    return 0;
}
