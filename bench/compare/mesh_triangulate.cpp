// Prints the triangles of a terrain map file the way "qdelaunay Qt i" does:
// the count, then one line of three point numbers per triangle.
// mesh_triangulate <map file> [--sort] [--quiet]
#include "Elements/GeoMesh.h"
#include "Utils/CUtils.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mesh_triangulate <map file> [--sort] [--quiet]\n");
        return 2;
    }
    bool sort = false, quiet = false;
    for (int i = 2; i < argc; ++i) {
        sort = sort || std::strcmp(argv[i], "--sort") == 0;
        quiet = quiet || std::strcmp(argv[i], "--quiet") == 0;
    }
    GeoMesh mesh;
    std::string path = argv[1];
    if (mesh.LoadFromFile(std::wstring(path.begin(), path.end()), sort) != 0) {
        std::fprintf(stderr, "mesh_triangulate: %s is not a map file\n", argv[1]);
        return 1;
    }
    const auto& triangles = mesh.GetAsTriangles();
    std::printf("%zu\n", triangles.size());
    if (quiet)
        return 0;
    std::string out;
    out.reserve(triangles.size() * 24);
    char line[64];
    for (const KVTriangle& t : triangles) {
        const int n = std::snprintf(line, sizeof line, "%d %d %d\n", t.vertices[0], t.vertices[1], t.vertices[2]);
        out.append(line, size_t(n));
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
