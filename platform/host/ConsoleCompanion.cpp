// The console's commands for what the companion add-on keeps: walls with a
// composite, element IFC properties, hand edits and changes of elements.
#include "ConsoleCompanion.h"

#include "host/api/CompanionApi.h"
#include "host/api/HostControl.h"
#include "host/api/PendingAttributes.h"

#include <fstream>
#include <sstream>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvhost::console {

namespace {

// Text that parses but gives the null GUID is refused as well, so the commands below go on only
// with a GUID that is not null.
bool ReadGuid(const std::string& text, Guid& g) { return Guid::FromText(text, g) && !g.IsNull(); }

// The accepted range is 1 to 32767. Zero is never accepted, and the callers rely on that: they
// start from 0 and read it afterwards as "no composite given". On failure the value is left as it
// was.
bool ReadNumber(const std::string& text, int32_t& value)
{
    try {
        size_t used = 0;
        // stol stops at the first character that is no digit, so "12x" gives 12 with used at 2.
        // The comparison with the length of 3 then refuses it. Text without digits, or too large
        // for a long, throws and ends in the catch below.
        const long v = std::stol(text, &used);
        if (used != text.size() || v < 1 || v > 32767)
            return false;
        value = static_cast<int32_t>(v);
        return true;
    } catch (...) {
        return false;
    }
}

std::string Code(int32_t rc)
{
    char text[16];
    // The cast makes a negative code print as its 32-bit pattern, so -1 becomes 0xFFFFFFFF. That
    // is ten characters and a terminator, which fits the buffer.
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<uint32_t>(rc));
    return text;
}

// Kinds 0 and 3 share the integer member, so a logical is shown as a number and not as a word.
// Reals come out with six decimals: 0.25 prints as 0.250000. ReadValue uses the same numbering of
// kinds, so the two switches must stay in step.
std::string ValueText(const IfcProperty& p)
{
    switch (p.nominal.primitive) {
    case 0:
    case 3: return std::to_string(p.nominal.integer);
    case 1: return std::to_string(p.nominal.real);
    case 2: return p.nominal.boolean ? "true" : "false";
    default: return ToUtf8(p.nominal.text);
    }
}

const char* PrimitiveText(int32_t primitive)
{
    switch (primitive) {
    case 0: return "integer";
    case 1: return "real";
    case 2: return "boolean";
    case 3: return "logical";
    default: return "text";
    }
}

// The text as a value of the property's own kind, whole or not at all.
bool ReadValue(const std::string& text, IfcPropertyValue& value)
{
    // The primitive is only read here, so an edit can change a property's value but not its kind.
    // When the text is refused, no member has been written.
    switch (value.primitive) {
    case 0:
    case 3: {
        // strtoll would turn empty text into 0 with nothing left over, which the check below would
        // let through.
        if (text.empty())
            return false;
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old error would
        // otherwise refuse a good number.
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (errno || *end)
            return false;
        value.integer = v;
        return true;
    }
    case 1: {
        if (text.empty())
            return false;
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(text.c_str(), &end);
        // A rest such as the "mm" in "12mm" leaves end on a character and is refused. "inf" and
        // "nan" parse without an error, so isfinite has to stop them, while 1e999 already fails
        // through errno.
        if (errno || *end || !std::isfinite(v))
            return false;
        value.real = v;
        return true;
    }
    case 2:
        if (text != "true" && text != "false")
            return false;
        value.boolean = text == "true";
        return true;
    // Any text is taken here, the empty one included.
    default: value.text = ToHostString(text); return true;
    }
}

} // namespace

void CompanionHelp(const CompanionOut& out)
{
    out("  wall [composite]       adds a wall (with the composite's index)");
    out("  ifc <guid>             the IFC properties of an element");
    out("  ifc-edit <guid> <set> <name> <value>  changes one IFC property value by hand");
    out("  touch <guid> [composite]  changes an element (its composite when given), heard as changed");
    out("  composite-doc <index> <file>  stores the file as the composite's user data");
    out("  composites-changed <stamp> <index>...  announces changed composites (event 128)");
}

// True means that the first word was one of these commands, even when only a usage line or an
// error code was printed. False is left for unknown words, so that the caller can try elsewhere.
// The first word is read without a check, so the list must not be empty.
bool ExecuteCompanionCommand(const std::vector<std::string>& w, const CompanionOut& out)
{
    const std::string& cmd = w[0];
    if (cmd == "wall") {
        int32_t composite = 0;
        if (w.size() > 2 || (w.size() == 2 && !ReadNumber(w[1], composite))) {
            out("usage: wall [composite]   (the composite's index, e.g. wall 1)");
            return true;
        }
        Element wall;
        GetElementDefaults(ElementType_Wall, wall);
        // Without an index the wall keeps the composite that the defaults gave it.
        if (composite)
            wall.fields["composite"] = composite;
        // The lambda takes the wall by reference, so the GUID printed next is read from the same
        // object that CreateElement was given.
        const int32_t rc = CallUndoableCommand(u"Wall", [&] { return CreateElement(wall); });
        out(rc ? "wall: " + Code(rc) : "wall " + wall.header.guid.ToText());
        return true;
    }
    if (cmd == "ifc") {
        Guid g;
        if (w.size() != 2 || !ReadGuid(w[1], g)) {
            out("usage: ifc <guid>");
            return true;
        }
        std::vector<IfcProperty> properties;
        if (int32_t rc = GetIfcProperties(g, false, properties)) {
            out("ifc: " + Code(rc));
            return true;
        }
        if (properties.empty())
            out("no IFC properties");
        for (const auto& p : properties)
            out("ifc " + ToUtf8(p.set) + "::" + ToUtf8(p.name) + " = " + ValueText(p));
        return true;
    }
    if (cmd == "ifc-edit") {
        Guid g;
        if (w.size() != 5 || !ReadGuid(w[1], g)) {
            out("usage: ifc-edit <guid> <set> <name> <value>");
            return true;
        }
        std::vector<IfcProperty> properties;
        if (int32_t rc = GetIfcProperties(g, false, properties)) {
            out("ifc-edit: " + Code(rc));
            return true;
        }
        IfcProperty* found = nullptr;
        // Set and name must match exactly, including case. When several properties share both, the
        // first one is edited.
        for (auto& p : properties)
            if (!found && ToUtf8(p.set) == w[2] && ToUtf8(p.name) == w[3])
                found = &p;
        if (!found) {
            out("ifc-edit: " + Code(APIERR_BADNAME));
            return true;
        }
        // The value is read as what the property holds; one it cannot take
        // changes nothing and makes no undo step.
        if (!ReadValue(w[4], found->nominal)) {
            out("ifc-edit: \"" + w[4] + "\" is no " + PrimitiveText(found->nominal.primitive) + " value");
            return true;
        }
        // The whole property goes back as it was read, with only its value replaced.
        const IfcProperty edited = *found;
        const int32_t rc = CallUndoableCommand(u"Edit IFC property", [&] { return SetIfcProperty(g, edited); });
        out(rc ? "ifc-edit: " + Code(rc) : "edited");
        return true;
    }
    if (cmd == "composite-doc") {
        int32_t index = 0;
        if (w.size() != 3 || !ReadNumber(w[1], index)) {
            out("usage: composite-doc <index> <file>");
            return true;
        }
        // The file is opened and read before the undoable command starts, so one that cannot be
        // opened makes no undo step.
        std::ifstream in(w[2], std::ios::binary);
        if (!in) {
            out("composite-doc: cannot read " + w[2]);
            return true;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        const int32_t rc = CallUndoableCommand(u"Composite definitions", [&] {
            return SetAttributeUserData(AttributeKind_Composite, index, UserData{1, 0x5757, 12, bytes.str()});
        });
        out(rc ? "composite-doc: " + Code(rc) : "stored");
        return true;
    }
    if (cmd == "composites-changed") {
        PendingAttributes record;
        record.kind = AttributeKind_Composite;
        bool ok = w.size() >= 3;
        // The loop ends at the first bad index and the record is then dropped whole. With the
        // indices "3 x" the 3 is already in the record, but only the usage line appears and
        // nothing is announced.
        for (size_t i = 2; ok && i < w.size(); ++i) {
            int32_t index = 0;
            ok = ReadNumber(w[i], index);
            record.indices.push_back(index);
        }
        if (!ok) {
            out("usage: composites-changed <stamp> <index>...");
            return true;
        }
        record.lastModified = ToHostString(w[1]);
        // Unlike the commands that edit, this one is not wrapped in CallUndoableCommand.
        const int32_t rc = control::AnnounceAttributeChanges(record);
        out(rc ? "composites-changed: " + Code(rc) : "announced");
        return true;
    }
    if (cmd == "touch") {
        Guid g;
        int32_t composite = 0;
        if (w.size() < 2 || w.size() > 3 || !ReadGuid(w[1], g) || (w.size() == 3 && !ReadNumber(w[2], composite))) {
            out("usage: touch <guid> [composite]");
            return true;
        }
        // Both steps run inside one undoable command. The first failing call returns its code at
        // once, so the user data is not written when setting the composite failed.
        const int32_t rc = CallUndoableCommand(u"Change", [&]() -> int32_t {
            if (composite) {
                Element e;
                if (int32_t r = GetElement(g, e))
                    return r;
                e.fields["composite"] = composite;
                if (int32_t r = ChangeElement(e))
                    return r;
            }
            // Writing the user data again makes the host report the element as changed.
            UserData data;
            const int32_t r = GetElementUserData(g, data);
            // An element without user data has nothing to write back, so it gets a default record
            // instead. After this command it therefore does have user data.
            if (r == APIERR_NOUSERDATA)
                return SetElementUserData(g, UserData{});
            return r ? r : SetElementUserData(g, data);
        });
        out(rc ? "touch: " + Code(rc) : "changed");
        return true;
    }
    return false;
}

} // namespace kvhost::console
