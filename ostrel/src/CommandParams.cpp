/*
 * Turns the host's named parameters into values the command handlers can use, and turns their
 * answers and stored records back into the host's forms. The text readers share ReadText, which
 * keeps a missing parameter apart from one of another kind, so that a default covers the first
 * case alone. A text target is written only on success or from a default.
 */
#include "CommandParams.h"

#include "UserData/KorvelUserData.h"

#include <cstdio>
#include <cstring>

namespace ostrel {

// Each character carries 7 bits, highest first, and acc holds the bits not yet written. Eight
// characters thus give 7 bytes. For count 16, 18 characters reach 15 bytes and the 19th completes
// the last one, with 5 bits left over; a 20th is answered with kTooManyCharacters after the bytes
// are filled.
int32_t UnpackBytes(const std::string& text, unsigned char* bytes, size_t count)
{
    uint32_t acc = 0;
    int bits = 0;
    size_t done = 0;
    size_t used = 0;
    for (; used < text.size() && done < count; ++used) {
        acc = (acc << 7) | (static_cast<unsigned char>(text[used]) & 0x7F);
        bits += 7;
        if (bits >= 8) {
            bytes[done++] = static_cast<unsigned char>(acc >> (bits - 8));
            bits -= 8;
            acc &= (1u << bits) - 1;
        }
    }
    return used < text.size() ? kTooManyCharacters : kvhost::NoError;
}

namespace {

int32_t ReadText(kvhost::ParamList* list, const char* name, int index, std::string& text, bool& found)
{
    kvhost::CommandParam p;
    found = false;
    const int32_t rc = kvhost::ParamListGetByName(list, ParameterName(name, index), p);
    if (rc != kvhost::NoError)
        return rc;
    // Set before the kind is tested, so a parameter of another kind is an error and is not
    // replaced by the default.
    found = true;
    if (p.kind != kvhost::Param_Text)
        return kvhost::APIERR_BADPARS;
    text = p.text;
    return kvhost::NoError;
}

} // namespace

int32_t GetTextParameter(kvhost::ParamList* list, const char* name, std::string& target, const char* def, int index)
{
    std::string text;
    bool found = false;
    const int32_t rc = ReadText(list, name, index, text, found);
    if (!found) {
        // A null def means no default; an empty text is one.
        if (!def)
            return rc;
        target = def;
        return kvhost::NoError;
    }
    if (rc == kvhost::NoError)
        target = text;
    return rc;
}

int32_t GetUniTextParameter(kvhost::ParamList* list, const char* name, std::u16string& target, const char16_t* def,
                            int index)
{
    std::string text;
    bool found = false;
    const int32_t rc = ReadText(list, name, index, text, found);
    if (!found) {
        if (!def)
            return rc;
        target = def;
        return kvhost::NoError;
    }
    if (rc == kvhost::NoError)
        target = kvhost::ToHostString(text);
    return rc;
}

int32_t GetBytesParameter(kvhost::ParamList* list, const char* name, unsigned char* bytes, size_t count, int index)
{
    kvhost::CommandParam p;
    const int32_t rc = kvhost::ParamListGetByName(list, ParameterName(name, index), p);
    if (rc != kvhost::NoError)
        return rc;
    return UnpackBytes(p.text, bytes, count);
}

AddonWrapper& FindAddonWrapper(AddonWrapperTable& table, kvhost::ParamList* list)
{
    kvhost::CommandParam p;
    int32_t id = 0;
    if (kvhost::ParamListGetByName(list, "addon_id", p) == kvhost::NoError && p.kind == kvhost::Param_Integer)
        id = p.integer;
    // Callers without a usable id share entry 0.
    return table[id];
}

int32_t WriteAnswer(const std::string& bytes, char* result)
{
    // The NUL counts: "abc" needs a block of 4 bytes, and an empty answer still needs 1, so
    // without a block even that is refused.
    const size_t capacity = result ? kvhost::MemPtrSize(result) : 0;
    if (bytes.size() + 1 > capacity)
        return kResultDoesNotFit;
    if (!bytes.empty())
        std::memcpy(result, bytes.data(), bytes.size());
    result[bytes.size()] = 0;
    return kvhost::NoError;
}

kvhost::UserData StoredRecord(const std::string& text, int32_t flags)
{
    kvhost::UserData data;
    data.version = kRecordVersion;
    data.platformSign = kPlatformSign;
    data.flags = flags;
    data.bytes = text;
    return data;
}

int32_t ReadStoredRecord(const kvhost::UserData& stored, KorvelUserData& data)
{
    if (stored.version > kRecordVersion)
        return kVersionTooHigh;
    return data.ReadFromMemory(stored.bytes.c_str());
}

int32_t CompositeOf(const kvhost::Element& element)
{
    switch (element.header.type) {
    case kvhost::ElementType_Wall:
    case kvhost::ElementType_Slab:
    case kvhost::ElementType_Roof:
    case kvhost::ElementType_Shell: {
        const Json::Value& c = element.fields["composite"];
        // A composite that is missing or no integer counts as none.
        return c.isInt() ? c.asInt() : 0;
    }
    default: return 0;
    }
}

} // namespace ostrel
