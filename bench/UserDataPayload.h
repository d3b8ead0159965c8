#pragma once

// The user-data document the user-data benchmarks read: 1,000 property sets
// of 10 properties each (10,000 properties), 2,000 unique properties, 1,000
// multiple values and a few small sections: about 2 MB of one-line XML.
#include <cstdio>
#include <string>

namespace benchpayload {

inline std::string UserDataDocument()
{
    std::string xml = "<KorvelUserData version=\"1.0\"><Properties><Unique>";
    char buffer[512];
    for (int i = 0; i < 2000; ++i) {
        std::snprintf(buffer, sizeof buffer, "<Setting%d>value &amp; %d</Setting%d>", i, i * 7, i);
        xml += buffer;
    }
    xml += "</Unique><Multiple>";
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(buffer, sizeof buffer, "<Tag>tag %d</Tag>", i);
        xml += buffer;
    }
    xml += "</Multiple></Properties><CustomProperties><Psets>";
    for (int s = 0; s < 1000; ++s) {
        std::snprintf(buffer, sizeof buffer,
                      "<Pset Guid=\"6B29FC40-CA47-1067-B31D-%012d\" Name=\"Material set %d\" "
                      "Description=\"Thermal and acoustic data of layer %d\">",
                      s, s, s);
        xml += buffer;
        for (int p = 0; p < 10; ++p) {
            std::snprintf(buffer, sizeof buffer,
                          "<Property Guid=\"3F2504E0-4F89-11D3-9A0C-%06d%06d\" Title=\"Thermal conductivity %d\" "
                          "Name=\"Lambda_%d\" Standard=\"EN ISO 10456\" Unit=\"W/(m.K)\">0.0%d &lt; %d</Property>",
                          s, p, p, p, 41234 + s + p, s * 10 + p);
            xml += buffer;
        }
        xml += "</Pset>";
    }
    xml += "</Psets><ElementSynchronisation><Parent>P1</Parent><SyncHeading>1</SyncHeading>"
           "<PositionOffset x=\"1.5\" y=\"2\" z=\"0\" /></ElementSynchronisation>"
           "<ThermalProperties Lambda=\"0.04\"><Layers><Layer n=\"1\"/><Layer n=\"2\"/></Layers>"
           "</ThermalProperties></CustomProperties></KorvelUserData>";
    return xml;
}

} // namespace benchpayload
