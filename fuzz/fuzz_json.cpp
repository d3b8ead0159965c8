// Any text the JSON library reads, with the reader's settings taken from
// the first byte: our compact writer gives the bytes of the library's own
// stream writer with indentation "", whole and in runs of pieces, for the
// value read and for a copy of it with holes in an array.
#include "Utils/JsonWriter.h"

#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string Reference(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

void Check(const Json::Value& value, size_t piece, size_t run)
{
    const std::string reference = Reference(value);
    const JsonWriter writer = JsonWriter::Compact();
    const std::string ours = writer.Write(value);
    if (ours != reference) {
        size_t at = 0;
        while (at < ours.size() && at < reference.size() && ours[at] == reference[at])
            ++at;
        std::fprintf(stderr, "texts differ at byte %zu of %zu / %zu\n ours:    %.80s\n library: %.80s\n", at,
                     ours.size(), reference.size(), ours.c_str() + (at > 20 ? at - 20 : 0),
                     reference.c_str() + (at > 20 ? at - 20 : 0));
        std::abort();
    }
    std::string joined;
    bool ended = false;
    writer.WritePieces(value, piece, run, [&](const char* data, size_t size, bool last) {
        if (ended || (!last && size % piece != 0)) {
            std::fprintf(stderr, "a run of %zu bytes after the end or not of whole pieces of %zu\n", size, piece);
            std::abort();
        }
        ended = last;
        joined.append(data, size);
        return true;
    });
    if (!ended || joined != reference) {
        std::fprintf(stderr, "the pieces of %zu bytes do not add up to the text\n", piece);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const unsigned mode = size > 0 ? data[0] : 0;
    Json::CharReaderBuilder builder;
    builder["allowSpecialFloats"] = (mode & 1) != 0;
    builder["allowSingleQuotes"] = (mode & 2) != 0;
    builder["allowDroppedNullPlaceholders"] = (mode & 4) != 0;
    builder["allowNumericKeys"] = (mode & 8) != 0;
    builder["collectComments"] = (mode & 16) == 0;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    try {
        if (!reader->parse(text, text + size, &value, &errors))
            return 0;
    } catch (const Json::Exception&) {
        return 0; // nested past the reader's limit: its own refusal
    }
    const size_t piece = 1 + size % 61;
    const size_t run = 1 + size % 3;
    Check(value, piece, run);
    if (value.isArray()) {
        // The reader makes no holes; code that sets an index past the end does.
        value[static_cast<Json::ArrayIndex>(value.size() + 1 + size % 3)] = true;
        Check(value, piece, run);
    }
    return 0;
}
