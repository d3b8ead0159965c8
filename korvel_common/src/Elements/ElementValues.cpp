#include "Elements/ElementValues.h"

#include "Elements/RecordJson.h"

#include <utility>

using RecordJson::operator""_key;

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
    out["min"_key] = min;
    out["max"_key] = max;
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
    out["gross"_key] = gross;
    out["net"_key] = net;
}
