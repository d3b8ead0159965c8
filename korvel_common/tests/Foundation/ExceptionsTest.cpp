#include "Foundation/Backtrace.h"
#include "Foundation/KVException.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <dlfcn.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& head) { return text.compare(0, head.size(), head) == 0; }

struct FormatCase
{
    const char* name;
    std::function<std::wstring()> format;
    std::wstring expected;
};

TEST(Exceptions, FormatMsgPerClassAndCode)
{
    const std::vector<FormatCase> cases = {
        {"no code", [] { return KVException("x").FormatMsg(); }, L"x (0)"},
        {"wide message has code 0", [] { return KVException(std::wstring(L"w")).FormatMsg(); }, L"w (0)"},
        {"host code printed signed", [] { return KVException(static_cast<int>(0x81060001u), "x").FormatMsg(); },
         L"x (-2130313215) - General error code."},
        {"last host code", [] { return KVException(static_cast<int>(0x810603EAu), "y").FormatMsg(); },
         L"y (-2130312214) - The originating library part file is missing. The document name is still filled."},
        {"misspelling kept", [] { return KVException(static_cast<int>(0x810600DDu), "z").FormatMsg(); },
         L"z (-2130312995) - The user data cannot be assigned to the element, since there is no free storage "
         L"block avaliable."},
        {"code between host codes", [] { return KVException(static_cast<int>(0x81060004u), "g").FormatMsg(); },
         L"g (-2130313212) - Unknown"},
        {"code without any text", [] { return KVException(123456, "u").FormatMsg(); }, L"u (123456) - Unknown"},
        {"system error number", [] { return KVException(2, "Cannot open").FormatMsg(); },
         L"Cannot open (2) - No such file or directory"},
        {"io exception keeps code", [] { return KVIOException(5, "io").FormatMsg(); }, L"io (5) - Input/output error"},
        {"io exception without code", [] { return KVIOException("io").FormatMsg(); }, L"io (0)"},
        {"error has no code part", [] { return KVError("x").FormatMsg(); }, L"x"},
        {"utf-8 message", [] { return KVError("a\xC4\x8D").FormatMsg(); }, std::wstring{L'a', wchar_t(0x10D)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.format(), c.expected) << c.name;
}

TEST(Exceptions, WhatAndCodes)
{
    EXPECT_STREQ(KVThrowable(nullptr).what(), "Unknown exception");
    EXPECT_STREQ(KVThrowable("").what(), "");
    EXPECT_EQ(KVException(std::wstring(L"w")).GetErrorCode(), 0);
    EXPECT_EQ(KVException(7, "m").GetErrorCode(), 7);
    EXPECT_EQ(KVException(0, "m").GetError(), L"");
    EXPECT_EQ(KVException(static_cast<int>(0x81060066u), "m").GetError(), L"The passed index is out of range.");
    // A wide message reaches what() as UTF-8.
    EXPECT_STREQ(KVException(std::wstring{L'x', wchar_t(0x10D)}).what(), "x\xC4\x8D");
}

// Throws `inner` and, while handling it, builds the outer exception.
template <typename Inner>
KVError CaughtWhileHandling(Inner inner)
{
    try {
        throw inner;
    } catch (...) {
        return KVError("outer");
    }
}

struct CauseCase
{
    const char* name;
    std::function<KVError()> make;
    std::wstring expected; // ToWstring(0, false)
};

TEST(Exceptions, CauseChainReports)
{
    const std::vector<CauseCase> cases = {
        {"outside any handler", [] { return KVError("x"); }, L"Exception: x)\n"},
        {"standard exception", [] { return CaughtWhileHandling(std::runtime_error("low")); },
         L"Exception: outer)\n  std::exception: low"},
        {"narrow text", [] { return CaughtWhileHandling("narrow"); }, L"Exception: outer)\n  narrow"},
        {"wide text", [] { return CaughtWhileHandling(L"wide"); }, L"Exception: outer)\n  wide"},
        {"other type", [] { return CaughtWhileHandling(42); }, L"Exception: outer)\n  generic exception"},
        {"family member", [] { return CaughtWhileHandling(KVException(3, "inner")); },
         L"Exception: outer)\n  Exception: inner (3) - No such process)\n"},
        {"three deep",
         [] {
             try {
                 try {
                     throw KVError("first");
                 } catch (...) {
                     throw KVException("second");
                 }
             } catch (...) {
                 return KVError("third");
             }
         },
         L"Exception: third)\n  Exception: second (0))\n    Exception: first)\n"},
    };
    for (const auto& c : cases) {
        const KVError e = c.make();
        EXPECT_EQ(e.ToWstring(0, false), c.expected) << c.name;
        EXPECT_EQ(e.ToString(0, false), std::string(c.expected.begin(), c.expected.end())) << c.name;
    }
}

TEST(Exceptions, CauseOutlivesTheHandler)
{
    KVError outer = CaughtWhileHandling(KVError("kept"));
    ASSERT_TRUE(outer.GetCause());
    KVError copy = outer; // the copy shares the cause and the frames
    EXPECT_EQ(copy.ToWstring(0, true), outer.ToWstring(0, true));
    EXPECT_EQ(copy.GetBacktrace().GetFrameCount(), outer.GetBacktrace().GetFrameCount());
}

__attribute__((noinline)) KVException ThrowSiteForTest() { return KVException(1, "site"); }

TEST(Exceptions, BacktraceNamesTheThrowSite)
{
    const KVException e = ThrowSiteForTest();
    const std::wstring report = e.ToWstring(0, true);
    ASSERT_TRUE(StartsWith(report, L"Exception: site (1) - Operation not permitted)\n [Backtrace]\n")) << report;
    // The first numbered frame is the function that built the exception: the
    // constructors of the family are not shown.
    const size_t first = report.find(L"\n  1 0x");
    ASSERT_NE(first, std::wstring::npos) << report;
    const std::wstring line = report.substr(first + 1, report.find(L'\n', first + 1) - first - 1);
    EXPECT_NE(line.find(L"ThrowSiteForTest"), std::wstring::npos) << line;
    EXPECT_NE(line.find(L"(ExceptionsTest.cpp:"), std::wstring::npos) << line;
    EXPECT_EQ(report.find(L"exceptions.cpp"), std::wstring::npos) << report;
    // Sixteen upper-case hexadecimal digits after "0x".
    const std::wstring hex = line.substr(6, 16);
    for (wchar_t c : hex)
        EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << line;
    EXPECT_EQ(line[22], L' ');
}

TEST(Exceptions, IndentAppliesToEveryLine)
{
    const KVError e("x");
    const std::wstring report = e.ToWstring(1, true);
    size_t start = 0;
    int lines = 0;
    while (start < report.size()) {
        const size_t end = report.find(L'\n', start);
        ASSERT_NE(end, std::wstring::npos);
        EXPECT_TRUE(StartsWith(report.substr(start), L"  ")) << report.substr(start, end - start);
        start = end + 1;
        ++lines;
    }
    EXPECT_GE(lines, 3);
    EXPECT_TRUE(StartsWith(report, L"  Exception: x)\n   [Backtrace]\n    1 0x")) << report;
}

TEST(Exceptions, RethrowReturnsOutsideAHandlerAndRethrowsTheSameObject)
{
    const KVError idle("idle");
    idle.Rethrow(); // nothing is being handled

    const void* thrown = nullptr;
    const void* caughtAgain = nullptr;
    try {
        try {
            throw KVException(9, "again");
        } catch (const KVException& first) {
            thrown = &first;
            KVError("helper").Rethrow();
            ADD_FAILURE() << "Rethrow returned inside a handler";
        }
    } catch (const KVException& second) {
        caughtAgain = &second;
        EXPECT_EQ(second.GetErrorCode(), 9);
    }
    EXPECT_EQ(thrown, caughtAgain);
}

TEST(Exceptions, PrintWritesTheFullReportToStandardOutput)
{
    const KVError e("printed");
    testing::internal::CaptureStdout();
    e.Print();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Exception: printed)\n [Backtrace]\n", 0), 0u) << out;
}

__attribute__((noinline)) DebugUtils::Backtrace CaptureHereForTest() { return DebugUtils::Backtrace(); }

TEST(Backtrace, CaptureSkipsAndDecorates)
{
    EXPECT_EQ(DebugUtils::Backtrace(-1).GetFrameCount(), 0);
    EXPECT_EQ(DebugUtils::Backtrace(-5).GetFrame(0), nullptr);

    const DebugUtils::Backtrace trace = CaptureHereForTest();
    ASSERT_GT(trace.GetFrameCount(), 0);
    ASSERT_LE(trace.GetFrameCount(), DebugUtils::Backtrace::kMaxFrames);

    void* address = reinterpret_cast<void*>(1);
    std::wstring file = L"old", function = L"old";
    int line = 7;
    bool product = false;
    ASSERT_TRUE(DebugUtils::BacktraceDecorator::GetDecoratedFrame(trace, 0, address, file, function, line, product));
    EXPECT_EQ(address, trace.GetFrame(0));
    EXPECT_NE(function.find(L"CaptureHereForTest"), std::wstring::npos) << function;
    EXPECT_EQ(file, L"ExceptionsTest.cpp");
    EXPECT_GT(line, 0);
    EXPECT_TRUE(product); // our own sources lie under a "korvel" folder

    for (int outside : {-1, static_cast<int>(trace.GetFrameCount()), 1000}) {
        address = reinterpret_cast<void*>(1);
        file = L"old";
        function = L"old";
        line = 7;
        EXPECT_FALSE(
            DebugUtils::BacktraceDecorator::GetDecoratedFrame(trace, outside, address, file, function, line, product))
            << outside;
        EXPECT_EQ(address, nullptr);
        EXPECT_EQ(file, L"");
        EXPECT_EQ(function, L"");
        EXPECT_EQ(line, -1);
    }
}

TEST(Backtrace, DeepStackKeepsSixtyFourFrames)
{
    std::function<DebugUtils::Backtrace(int)> recurse = [&](int depth) {
        return depth == 0 ? DebugUtils::Backtrace() : recurse(depth - 1);
    };
    EXPECT_EQ(recurse(100).GetFrameCount(), DebugUtils::Backtrace::kMaxFrames);
}

TEST(Backtrace, ForeignAddressStaysUnresolved)
{
    std::wstring file, function;
    int line = 0;
    bool product = true;
    // Memory of no module: a data symbol of a module would be named.
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    EXPECT_FALSE(DebugUtils::ResolveFrameSymbol(static_cast<char*>(page) + 16, file, function, line, product));
    EXPECT_FALSE(product);
    munmap(page, 4096);
}

} // namespace

namespace {

TEST(Backtrace, ModuleLoadedAfterTheFirstResolutionIsFound)
{
    // The handler is set up by this first resolution...
    const KVError first("set up");
    ASSERT_NE(first.ToWstring(0, true).find(L"ExceptionsTest.cpp"), std::wstring::npos);

    // ...and the second copy of the library comes later.
    void* module = dlopen(kvtest::BinPath("libKorvel_Common_Common.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    void* function = dlsym(module, "KVLibraryVersionText");
    ASSERT_NE(function, nullptr);
    std::wstring file, name;
    int line = 0;
    bool product = false;
    EXPECT_TRUE(DebugUtils::ResolveFrameSymbol(function, file, name, line, product));
    EXPECT_EQ(name, L"KVLibraryVersionText");
    EXPECT_GT(line, 0);
    EXPECT_TRUE(product);
    dlclose(module);
}

} // namespace
