/*
 * Carries a message and its arguments from a call site to the place that renders them, with
 * one-call helpers for callers that want the text at once. The constructors take each argument as
 * a TFormatArg and record how many were given; both renderings only read message, args and count,
 * so a package can be rendered repeatedly. Since texts are held by pointer, a stored package needs
 * them kept alive, while the StringUtils helpers return text of their own.
 */
#pragma once

#include "Foundation/KorvelExport.h"
#include "Foundation/TFormatArg.h"
#include "Foundation/TMessage.h"

#include <cstdint>
#include <string>

// A message with up to eight arguments, copied by value; copies still point
// at the caller's texts. Nothing is rendered (or allocated) until ToString or
// ToWString is called. Where a rendering must happen after the caller's texts
// may be gone, render once into a TRenderedPackage and keep that instead.
class KORVEL_API TFormatPackage
{
public:
    // Raising this takes more than a larger array: a constructor and a pair of StringUtils
    // overloads are written out for each argument count, and placeholders are built from a single
    // digit, which ends at 9.
    static constexpr int kMaxArgs = 8;

    // Not explicit, so a TMessage converts to a package by itself. A bare string literal passed
    // where a package is expected does not, because that would take two user-defined conversions
    // in a row.
    TFormatPackage(const TMessage& message);
    // An argument may be of any type TFormatArg can be built from, so one call can mix 5, 2.5 and
    // a std::string. A temporary std::string dies at the end of the full expression that builds
    // the package, so a named package built from one must not be rendered later.
    TFormatPackage(const TMessage& message, const TFormatArg& a0);
    TFormatPackage(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1);
    TFormatPackage(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2);
    TFormatPackage(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                   const TFormatArg& a3);
    TFormatPackage(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                   const TFormatArg& a3, const TFormatArg& a4);
    TFormatPackage(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                   const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5);
    TFormatPackage(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                   const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5, const TFormatArg& a6);
    TFormatPackage(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                   const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5, const TFormatArg& a6,
                   const TFormatArg& a7);

    // Each placeholder "{i}" with i below the count is replaced, in ascending
    // order of i, by argument i; later arguments also replace their
    // placeholders inside earlier arguments' texts.
    std::string ToString() const;
    std::wstring ToWString() const;

    TMessage message;
    // Slots from count upwards hold default arguments of kind kNone and are not rendered.
    TFormatArg args[kMaxArgs];
    // Number of leading slots in use. Rendering treats a value outside 0..kMaxArgs as the nearest
    // bound.
    int32_t count;

private:
    // given must hold n valid pointers, with n at most kMaxArgs; it may be null when n is 0.
    void Fill(const TFormatArg* const* given, int n);
};

namespace StringUtils {

// Renders the package of the arguments in one call.
KORVEL_API std::string FormatString(const TMessage& message);
// Temporaries may be passed as arguments here: they live until the caller's full expression ends,
// and rendering is finished before the call returns.
KORVEL_API std::string FormatString(const TMessage& message, const TFormatArg& a0);
KORVEL_API std::string FormatString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1);
KORVEL_API std::string FormatString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                    const TFormatArg& a2);
KORVEL_API std::string FormatString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                    const TFormatArg& a2, const TFormatArg& a3);
KORVEL_API std::string FormatString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                    const TFormatArg& a2, const TFormatArg& a3, const TFormatArg& a4);
KORVEL_API std::string FormatString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                    const TFormatArg& a2, const TFormatArg& a3, const TFormatArg& a4,
                                    const TFormatArg& a5);
KORVEL_API std::string FormatString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                    const TFormatArg& a2, const TFormatArg& a3, const TFormatArg& a4,
                                    const TFormatArg& a5, const TFormatArg& a6);
KORVEL_API std::string FormatString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                    const TFormatArg& a2, const TFormatArg& a3, const TFormatArg& a4,
                                    const TFormatArg& a5, const TFormatArg& a6, const TFormatArg& a7);

// Same substitution as FormatString, giving wide text; narrow texts among the arguments are
// converted from UTF-8.
KORVEL_API std::wstring FormatWString(const TMessage& message);
KORVEL_API std::wstring FormatWString(const TMessage& message, const TFormatArg& a0);
KORVEL_API std::wstring FormatWString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1);
KORVEL_API std::wstring FormatWString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                      const TFormatArg& a2);
KORVEL_API std::wstring FormatWString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                      const TFormatArg& a2, const TFormatArg& a3);
KORVEL_API std::wstring FormatWString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                      const TFormatArg& a2, const TFormatArg& a3, const TFormatArg& a4);
KORVEL_API std::wstring FormatWString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                      const TFormatArg& a2, const TFormatArg& a3, const TFormatArg& a4,
                                      const TFormatArg& a5);
KORVEL_API std::wstring FormatWString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                      const TFormatArg& a2, const TFormatArg& a3, const TFormatArg& a4,
                                      const TFormatArg& a5, const TFormatArg& a6);
KORVEL_API std::wstring FormatWString(const TMessage& message, const TFormatArg& a0, const TFormatArg& a1,
                                      const TFormatArg& a2, const TFormatArg& a3, const TFormatArg& a4,
                                      const TFormatArg& a5, const TFormatArg& a6, const TFormatArg& a7);

} // namespace StringUtils
