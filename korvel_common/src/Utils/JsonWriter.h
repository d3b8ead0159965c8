#pragma once

#include "Foundation/KorvelExport.h"

#include <json/value.h>

#include <cstddef>
#include <functional>
#include <string>

// Writes a Json::Value as the JSON library's stream writer does with
// "indentation" = "" and its other defaults, byte for byte (member order,
// "%.17g" numbers, escapes, comments), by walking the value once into one
// buffer: what the web answers send. Any other layout or setting is the
// library's own StreamWriterBuilder's.
class KORVEL_API JsonWriter
{
public:
    // The one layout there is; callers name it where they make the writer.
    static JsonWriter Compact() { return JsonWriter(); }

    // Appends the text of value to out.
    void Append(const Json::Value& value, std::string& out) const;
    std::string Write(const Json::Value& value) const;

    // Writes the text in runs of whole pieces of pieceSize bytes, straight
    // from the writer's own buffer: a run as soon as more than piecesPerRun
    // pieces wait (between values, or before the buffer would grow past
    // them), and at the end, with last set, the rest, whose last piece may
    // be shorter. A sink that returns false ends the writing early.
    using PieceSink = std::function<bool(const char* data, size_t size, bool last)>;
    void WritePieces(const Json::Value& value, size_t pieceSize, size_t piecesPerRun, const PieceSink& sink) const;
};
