/*
 * Joins a message with up to eight arguments and substitutes them for its numbered placeholders.
 * The constructors pass their arguments through Fill, which copies them into the args array;
 * ToString and ToWString then render the message first and replace one placeholder index after
 * another in the result. The StringUtils functions build a temporary package and render it in the
 * same expression, so they keep no pointer to the caller's texts after returning.
 */
#include "Foundation/TFormatPackage.h"

#include "Utils/CUtils.h"

namespace {

// Builds the three-character text "{i}" for either string type; i = 3 gives "{3}". The braces pick
// the initializer-list constructor, and the cast is needed because '0' + i is an int, which braces
// refuse to narrow. i must be a single digit, 0 to 9; with kMaxArgs at 8 the highest in use is 7.
template <class Text>
Text Placeholder(int i)
{
    return Text{'{', static_cast<typename Text::value_type>('0' + i), '}'};
}

} // namespace

// Copies n arguments into the first n slots; the slots beyond keep kind kNone from their default
// constructor. n is not checked against kMaxArgs, so a caller must keep it within 0..8, as the
// constructors here do. Only the kind and the word are copied, so a text argument still points at
// the caller's string.
void TFormatPackage::Fill(const TFormatArg* const* given, int n)
{
    for (int i = 0; i < n; ++i)
        args[i] = *given[i];
    count = n;
}

// Fill with 0 does not touch the null array but still sets count, which has no initializer of its
// own.
TFormatPackage::TFormatPackage(const TMessage& m) : message(m) { Fill(nullptr, 0); }

TFormatPackage::TFormatPackage(const TMessage& m, const TFormatArg& a0) : message(m)
{
    // These addresses are needed only while the constructor runs; Fill copies the objects behind
    // them.
    const TFormatArg* given[] = {&a0};
    Fill(given, 1);
}

TFormatPackage::TFormatPackage(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1) : message(m)
{
    const TFormatArg* given[] = {&a0, &a1};
    Fill(given, 2);
}

TFormatPackage::TFormatPackage(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2)
    : message(m)
{
    const TFormatArg* given[] = {&a0, &a1, &a2};
    Fill(given, 3);
}

TFormatPackage::TFormatPackage(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                               const TFormatArg& a3)
    : message(m)
{
    const TFormatArg* given[] = {&a0, &a1, &a2, &a3};
    Fill(given, 4);
}

TFormatPackage::TFormatPackage(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                               const TFormatArg& a3, const TFormatArg& a4)
    : message(m)
{
    const TFormatArg* given[] = {&a0, &a1, &a2, &a3, &a4};
    Fill(given, 5);
}

TFormatPackage::TFormatPackage(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                               const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5)
    : message(m)
{
    const TFormatArg* given[] = {&a0, &a1, &a2, &a3, &a4, &a5};
    Fill(given, 6);
}

TFormatPackage::TFormatPackage(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                               const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5, const TFormatArg& a6)
    : message(m)
{
    const TFormatArg* given[] = {&a0, &a1, &a2, &a3, &a4, &a5, &a6};
    Fill(given, 7);
}

TFormatPackage::TFormatPackage(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                               const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5, const TFormatArg& a6,
                               const TFormatArg& a7)
    : message(m)
{
    const TFormatArg* given[] = {&a0, &a1, &a2, &a3, &a4, &a5, &a6, &a7};
    Fill(given, 8);
}

std::string TFormatPackage::ToString() const
{
    std::string result = message.Render();
    // count is a public field, so it is clamped to the array's bounds before it drives the loop:
    // -1 gives 0, 12 gives 8.
    const int n = count < 0 ? 0 : (count > kMaxArgs ? kMaxArgs : count);
    // Ascending order shapes the result: for "{0}-{1}" with arguments "{1}" and "b", step 0 gives
    // "{1}-{1}" and step 1 gives "b-b". A message placeholder numbered n or higher stays in the
    // text as written.
    for (int i = 0; i < n; ++i)
        CUtils::ReplaceAllSubstrings(result, Placeholder<std::string>(i), args[i].Render());
    return result;
}

// Renders message and arguments wide from the start instead of converting the result of ToString,
// so wide texts are not turned into UTF-8 and back.
std::wstring TFormatPackage::ToWString() const
{
    std::wstring result = message.RenderWide();
    const int n = count < 0 ? 0 : (count > kMaxArgs ? kMaxArgs : count);
    for (int i = 0; i < n; ++i)
        CUtils::ReplaceAllSubstrings(result, Placeholder<std::wstring>(i), args[i].RenderWide());
    return result;
}

namespace StringUtils {

// With no arguments nothing is replaced, so any placeholders in m appear literally in the result.
std::string FormatString(const TMessage& m) { return TFormatPackage(m).ToString(); }

std::string FormatString(const TMessage& m, const TFormatArg& a0) { return TFormatPackage(m, a0).ToString(); }

std::string FormatString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1)
{
    return TFormatPackage(m, a0, a1).ToString();
}

std::string FormatString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2)
{
    return TFormatPackage(m, a0, a1, a2).ToString();
}

std::string FormatString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                         const TFormatArg& a3)
{
    return TFormatPackage(m, a0, a1, a2, a3).ToString();
}

std::string FormatString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                         const TFormatArg& a3, const TFormatArg& a4)
{
    return TFormatPackage(m, a0, a1, a2, a3, a4).ToString();
}

std::string FormatString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                         const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5)
{
    return TFormatPackage(m, a0, a1, a2, a3, a4, a5).ToString();
}

std::string FormatString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                         const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5, const TFormatArg& a6)
{
    return TFormatPackage(m, a0, a1, a2, a3, a4, a5, a6).ToString();
}

std::string FormatString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                         const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5, const TFormatArg& a6,
                         const TFormatArg& a7)
{
    return TFormatPackage(m, a0, a1, a2, a3, a4, a5, a6, a7).ToString();
}

std::wstring FormatWString(const TMessage& m) { return TFormatPackage(m).ToWString(); }

std::wstring FormatWString(const TMessage& m, const TFormatArg& a0) { return TFormatPackage(m, a0).ToWString(); }

std::wstring FormatWString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1)
{
    return TFormatPackage(m, a0, a1).ToWString();
}

std::wstring FormatWString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2)
{
    return TFormatPackage(m, a0, a1, a2).ToWString();
}

std::wstring FormatWString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                           const TFormatArg& a3)
{
    return TFormatPackage(m, a0, a1, a2, a3).ToWString();
}

std::wstring FormatWString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                           const TFormatArg& a3, const TFormatArg& a4)
{
    return TFormatPackage(m, a0, a1, a2, a3, a4).ToWString();
}

std::wstring FormatWString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                           const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5)
{
    return TFormatPackage(m, a0, a1, a2, a3, a4, a5).ToWString();
}

std::wstring FormatWString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                           const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5, const TFormatArg& a6)
{
    return TFormatPackage(m, a0, a1, a2, a3, a4, a5, a6).ToWString();
}

std::wstring FormatWString(const TMessage& m, const TFormatArg& a0, const TFormatArg& a1, const TFormatArg& a2,
                           const TFormatArg& a3, const TFormatArg& a4, const TFormatArg& a5, const TFormatArg& a6,
                           const TFormatArg& a7)
{
    return TFormatPackage(m, a0, a1, a2, a3, a4, a5, a6, a7).ToWString();
}

} // namespace StringUtils
