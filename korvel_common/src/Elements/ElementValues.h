#pragma once

#include "Foundation/KorvelExport.h"

#include <json/value.h>

#include <cstdint>

// Small value types of the element records. All are plain data.

enum TBool3Values : int32_t
{
    kBool3False = 0,
    kBool3True = 1,
    kBool3NotSet = 2,
};

// A flag that may be unknown; a new one is not set.
struct KORVEL_API TBool3
{
    TBool3Values value = kBool3NotSet;

    TBool3() = default;
    TBool3(TBool3Values v) : value(v) {}
    TBool3(bool v) : value(v ? kBool3True : kBool3False) {}

    bool IsSet() const { return value != kBool3NotSet; }
    // True only when set to true.
    operator bool() const { return value == kBool3True; }
};

struct KORVEL_API TRange
{
    double min = 0;
    double max = 0;

    // The smaller value becomes min.
    TRange& Set(double a, double b);
    TRange& operator=(double v)
    {
        min = max = v;
        return *this;
    }
    // out becomes {"min", "max"}.
    void ToJson(Json::Value& out) const;
};

struct KORVEL_API TGrossNet
{
    double net = 0;
    double gross = 0;

    TGrossNet& Set(double grossValue, double netValue);
    // Exchanges both values with the other pair.
    TGrossNet& Swap(TGrossNet& other);
    // out becomes {"gross", "net"}.
    void ToJson(Json::Value& out) const;
};
