// Our side of bench/compare/thermal_compare.py: a thermal model of N shapes
// written as JSON text and read back, N given on the command line. Prints
// the seconds of both and writes the document to the file given, so that
// python3's json does the same with the same bytes.
#include "ThermalModel.h"
#include "Utils/JsonWriter.h"

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

Shape3DP Shape(int i)
{
    Shape3D base;
    for (int f = 0; f < 6; ++f) {
        Poly3D face;
        face.normal = {0, 0, 1};
        for (int k = 0; k < 4; ++k)
            face.outline.points.push_back({k * 0.25 + i, k * 0.5, f * 0.1});
        base.faces.push_back(face);
    }
    Shape3DP s(base);
    s.layers = {{0.015, 4}, {0.3, 1}, {0.1, 2}};
    s.wall_id = 1000000 + i;
    s.has_conditions = true;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    ThermalModel model;
    for (int i = 0; i < count; ++i)
        model.shapes.push_back(Shape(i));
    model.materials.resize(3);

    auto start = std::chrono::steady_clock::now();
    Json::Value out;
    model.ToJson(out);
    const std::string text = JsonWriter(JsonWriter::Compact()).Write(out);
    const double write = Seconds(start);

    start = std::chrono::steady_clock::now();
    Json::Value in;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &in, &errors))
        return 1;
    ThermalModel back;
    back.FromJson(in);
    const double read = Seconds(start);
    if (back.shapes.size() != model.shapes.size())
        return 2;
    if (argc > 2)
        std::ofstream(argv[2], std::ios::binary) << text;
    std::printf("write %.6f s\nread %.6f s\nbytes %zu\n", write, read, text.size());
    return 0;
}
