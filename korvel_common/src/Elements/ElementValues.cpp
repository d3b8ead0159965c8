#include "Elements/ElementValues.h"

#include <utility>

TRange& TRange::Set(double a, double b)
{
    if (a > b)
        std::swap(a, b);
    min = a;
    max = b;
    return *this;
}

void TRange::ToJson(Json::Value& out) const
{
    out["min"] = min;
    out["max"] = max;
}

TGrossNet& TGrossNet::Set(double grossValue, double netValue)
{
    gross = grossValue;
    net = netValue;
    return *this;
}

TGrossNet& TGrossNet::Swap(TGrossNet& other)
{
    std::swap(net, other.net);
    std::swap(gross, other.gross);
    return *this;
}

void TGrossNet::ToJson(Json::Value& out) const
{
    out["gross"] = gross;
    out["net"] = net;
}
