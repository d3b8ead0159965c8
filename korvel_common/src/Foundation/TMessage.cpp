/*
 * Remembers where a message text lies and in which of four forms, and converts it to UTF-8 or wide
 * text when rendered. The constructors set kind to match the pointer's real type; both renderings
 * cast by kind, so changing one field without the other could read the text as the wrong type.
 */
#include "Foundation/TMessage.h"

#include "Utils/CUtils.h"

namespace {
const char kInvalidMessage[] = "invalid message type";
}

TMessage::TMessage(const char* t) : kind(kNarrowChars), text(t) {}
TMessage::TMessage(const wchar_t* t) : kind(kWideChars), text(t) {}
TMessage::TMessage(const std::string& t) : kind(kNarrowString), text(&t) {}
TMessage::TMessage(const std::wstring& t) : kind(kWideString), text(&t) {}

std::string TMessage::Render() const
{
    if (text) {
        switch (kind) {
        case kNarrowChars: return static_cast<const char*>(text);
        case kWideChars: return CUtils::WstringToStringUTF8(static_cast<const wchar_t*>(text));
        case kNarrowString: return *static_cast<const std::string*>(text);
        case kWideString: return CUtils::WstringToStringUTF8(*static_cast<const std::wstring*>(text));
        default: break;
        }
    }
    return kInvalidMessage;
}

std::wstring TMessage::RenderWide() const
{
    if (text) {
        switch (kind) {
        case kNarrowChars: return CUtils::StringUTF8ToWstring(static_cast<const char*>(text));
        case kWideChars: return static_cast<const wchar_t*>(text);
        case kNarrowString: return CUtils::StringUTF8ToWstring(*static_cast<const std::string*>(text));
        case kWideString: return *static_cast<const std::wstring*>(text);
        default: break;
        }
    }
    // sizeof counts the closing NUL, so 1 is subtracted to keep it out of the text; the ASCII
    // chars widen one by one.
    return std::wstring(kInvalidMessage, kInvalidMessage + sizeof(kInvalidMessage) - 1);
}
