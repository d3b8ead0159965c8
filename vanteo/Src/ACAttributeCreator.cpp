#include "ACAttributeCreator.h"

namespace vanteo {

int32_t ACAttributeCreator::GetPens(PenTable& pens)
{
    pens.assign(256, kvhost::Pen{});
    return kvhost::GetCurrentPens(pens);
}

int32_t ACAttributeCreator::PensToJson(const PenTable& pens, Json::Value& out)
{
    out = Json::Value(Json::arrayValue);
    for (size_t i = 1; i < 256 && i < pens.size(); ++i) {
        const kvhost::Pen& p = pens[i];
        Json::Value v;
        v["id"] = static_cast<int>(i);
        v["r"] = static_cast<int>(p.red * 255);
        v["g"] = static_cast<int>(p.green * 255);
        v["b"] = static_cast<int>(p.blue * 255);
        v["width"] = p.width;
        v["descr"] = kvhost::ToUtf8(p.description);
        out.append(v);
    }
    return 0;
}

} // namespace vanteo
