/*
 * Builds DXF text from pairs of group code and value and reads it back through CDXFReader. Pairs
 * writes the text that Section, LayerTable and File put together, in the order the sections have
 * in the file. ReadText stores such a text in a temporary file and passes it to ReadPath, whose
 * Read carries the document and the reader's result code.
 */
#pragma once

// Small DXF files written by the tests, and a read of them into a document.
#include "DXFReader.h"
#include "Documents/ACElements.h"
#include "Documents/CACDocument.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dxftest {

using Pair = std::pair<int, std::string>;

inline std::string Pairs(const std::vector<Pair>& pairs)
{
    std::string out;
    for (const Pair& p : pairs)
        out += std::to_string(p.first) + "\n" + p.second + "\n";
    return out;
}

inline std::string Section(const std::string& name, const std::string& body)
{
    return Pairs({{0, "SECTION"}, {2, name}}) + body + Pairs({{0, "ENDSEC"}});
}

// A file with the given TABLES body (without the section pairs) and entities.
inline std::string File(const std::string& entities, const std::string& tables = std::string(),
                        const std::string& header = std::string())
{
    std::string out;
    if (!header.empty())
        out += Section("HEADER", header);
    if (!tables.empty())
        out += Section("TABLES", tables);
    out += Section("ENTITIES", entities);
    out += Pairs({{0, "EOF"}});
    return out;
}

// A plot value of 0 goes out as code 290 and keeps the layer's entities out of the document.
inline std::string Layer(const std::string& name, int color, int plot = 1)
{
    return Pairs({{0, "LAYER"}, {2, name}, {62, std::to_string(color)}, {290, std::to_string(plot)}});
}

inline std::string LayerTable(const std::string& layers)
{
    return Pairs({{0, "TABLE"}, {2, "LAYER"}}) + layers + Pairs({{0, "ENDTAB"}});
}

struct Read
{
    // The pointers from All and First lead into this document, so the Read must be kept while they
    // are used.
    std::unique_ptr<CACDocument> document;
    int result = 0;

    template <typename T>
    std::vector<T*> All() const
    {
        std::vector<T*> out;
        for (CACDocumentElement* e : document->topElements)
            if (auto* t = dynamic_cast<T*>(e))
                out.push_back(t);
        return out;
    }
    // Null when no top element has the class.
    template <typename T>
    T* First() const
    {
        auto all = All<T>();
        return all.empty() ? nullptr : all.front();
    }
};

inline Read ReadPath(const std::string& path, MKVProgressListener* listener = nullptr)
{
    Read r;
    const std::wstring wide = CUtils::StringUTF8ToWstring(path);
    r.document = std::make_unique<CACDocument>(wide);
    CDXFReader reader;
    r.result = reader.ReadDXFDocument(wide, r.document.get(), listener);
    return r;
}

inline Read ReadText(const std::string& text, MKVProgressListener* listener = nullptr)
{
    // Declared first, so the directory outlives the read below.
    kvtest::TempDir dir;
    const std::string path = dir / "drawing.dxf";
    kvtest::WriteFile(path, text);
    return ReadPath(path, listener);
}

} // namespace dxftest
