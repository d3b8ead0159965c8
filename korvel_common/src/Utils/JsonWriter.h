#pragma once

#include "Foundation/KorvelExport.h"

#include <json/value.h>

#include <cstddef>
#include <functional>
#include <string>

namespace Json {
class StreamWriterBuilder;
}

// Writes a Json::Value as text, byte for byte as the JSON library's stream
// writer does with the same settings (member order, "%.17g" numbers, escapes,
// indentation, comments), but by walking the value once and appending to one
// string, which is what the web answers need per request.
class KORVEL_API JsonWriter
{
public:
    // The stream writer builder's settings, with its defaults.
    struct Settings
    {
        std::string indentation = "\t";
        bool comments = true;          // commentStyle "All" (false: "None")
        bool decimalPlaces = false;    // precisionType "decimal" (else "significant")
        unsigned precision = 17;       // at most 17
        bool useSpecialFloats = false; // NaN and infinities as NaN, Infinity, -Infinity
        bool emitUTF8 = false;         // non-ASCII text as it is, not as \u escapes
        bool dropNullPlaceholders = false;
        bool yamlCompatibility = false; // ": " between member name and value
    };

    // indentation "" and the defaults otherwise: what the web answers send.
    static Settings Compact();
    // The settings a builder would give its writer; throws std::runtime_error
    // where the builder would (an unknown commentStyle or precisionType).
    static Settings FromBuilder(const Json::StreamWriterBuilder& builder);

    JsonWriter(); // the builder's defaults
    explicit JsonWriter(Settings settings);

    // Appends the text of value to out.
    void Append(const Json::Value& value, std::string& out) const;
    std::string Write(const Json::Value& value) const;

    // Writes the text piece by piece: sink gets the pending bytes each time
    // at least pieceSize of them are waiting (between values), before one
    // value would overflow the buffer (pieceSize plus 16 KiB), and the rest
    // at the end. A sink that returns false ends the writing early.
    using Sink = std::function<bool(const char* data, size_t size)>;
    void Write(const Json::Value& value, size_t pieceSize, const Sink& sink) const;

    // Writes the text in runs of whole pieces of pieceSize bytes, straight
    // from the writer's own buffer: a run as soon as more than piecesPerRun
    // pieces wait (between values, or before the buffer would grow past
    // them), and at the end, with last set, the rest, whose last piece may
    // be shorter. A sink that returns false ends the writing early.
    using PieceSink = std::function<bool(const char* data, size_t size, bool last)>;
    void WritePieces(const Json::Value& value, size_t pieceSize, size_t piecesPerRun, const PieceSink& sink) const;

private:
    Settings settings_;
};
