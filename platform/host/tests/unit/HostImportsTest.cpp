// The host functions the shipped add-ons and both copies of the framework
// import: each must be on HostImports.txt beside this test, which names only
// what the real host offers too. A call to a function only this host has
// (a console's or a test's helper, a shortcut of its own) fails here.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Symbol names (mangled) that nm lists for the library; `which` is
// "--defined-only" or "--undefined-only".
std::set<std::string> DynamicSymbols(const std::string& library, const char* which)
{
    const kvtest::ProcessResult r = kvtest::Run({"nm", "-D", which, library});
    EXPECT_EQ(r.exitCode, 0) << library << ": " << r.err;
    std::set<std::string> out;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find_last_of(' ');
        out.insert(space == std::string::npos ? line : line.substr(space + 1));
    }
    out.erase("");
    return out;
}

// "kvhost::Guid::ToText[abi:cxx11]() const" -> "kvhost::Guid::ToText": a
// function by its qualified name, whatever its overloads.
std::string QualifiedName(std::string demangled)
{
    const size_t tag = demangled.find("[abi:cxx11]");
    if (tag != std::string::npos && demangled.find('(') > tag)
        demangled.erase(tag, 11);
    const size_t open = demangled.find('(');
    return open == std::string::npos ? demangled : demangled.substr(0, open);
}

std::map<std::string, std::string> Demangled(const std::set<std::string>& symbols)
{
    std::string input;
    for (const std::string& s : symbols)
        input += s + "\n";
    const kvtest::ProcessResult r = kvtest::Run({"c++filt"}, input);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> out;
    std::istringstream lines(r.out);
    auto it = symbols.begin();
    std::string line;
    while (it != symbols.end() && std::getline(lines, line))
        out[*it++] = QualifiedName(line);
    EXPECT_EQ(it, symbols.end());
    return out;
}

bool InHostNamespace(const std::string& name) { return name.rfind("kvhost::", 0) == 0 || name.rfind("DG::", 0) == 0; }

std::set<std::string> Allowed()
{
    std::ifstream in(std::string(KVHOST_TEST_SOURCES) + "/unit/HostImports.txt");
    EXPECT_TRUE(in) << "HostImports.txt is missing";
    std::set<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            out.insert(line);
    }
    return out;
}

} // namespace

TEST(HostImports, TheShippedModulesCallOnlyListedHostFunctions)
{
    if (!kvtest::HaveProgram("nm") || !kvtest::HaveProgram("c++filt"))
        GTEST_SKIP() << "nm or c++filt is not installed";
    const std::set<std::string> host = DynamicSymbols(kvtest::BinPath("libkorvel_hostapi.so"), "--defined-only");
    ASSERT_FALSE(host.empty());
    const std::set<std::string> allowed = Allowed();
    ASSERT_FALSE(allowed.empty());

    std::map<std::string, std::set<std::string>> unlisted; // name -> the modules importing it
    size_t imported = 0;
    for (const char* module : {"Vanteos.so", "Ostrel.so", "libKorvel_Common.so", "libKorvel_Common_Common.so"}) {
        const std::string path = kvtest::BinPath(module);
        // Symbols the host library defines, and any of the host's namespaces
        // (a call to a function the host lacks would not even load).
        for (const auto& [symbol, name] : Demangled(DynamicSymbols(path, "--undefined-only"))) {
            if (!host.count(symbol) && !InHostNamespace(name))
                continue;
            ++imported;
            if (!allowed.count(name))
                unlisted[name].insert(module);
        }
    }
    EXPECT_GT(imported, 0u); // the add-ons call the host: the scan found them
    std::string report;
    for (const auto& [name, modules] : unlisted) {
        report += "\n  " + name + " (";
        for (const std::string& m : modules)
            report += (m == *modules.begin() ? "" : ", ") + m;
        report += ")";
    }
    EXPECT_TRUE(unlisted.empty()) << "host functions not on HostImports.txt:" << report;

    // The list names only functions the host has: a function taken out of
    // the host leaves the list with it.
    std::set<std::string> defined;
    for (const auto& [symbol, name] : Demangled(host))
        defined.insert(name);
    for (const std::string& name : allowed)
        EXPECT_TRUE(defined.count(name)) << name << " is on HostImports.txt but the host library lacks it";
}

// The scan sees what it is meant to: a name of the host's namespaces counts
// even when the host library lacks it, and the list's comments are no names.
TEST(HostImports, NamesAreReadWithoutTheirSignatures)
{
    EXPECT_EQ(QualifiedName("kvhost::Guid::ToText[abi:cxx11]() const"), "kvhost::Guid::ToText");
    EXPECT_EQ(QualifiedName("kvhost::GetElementRecord(kvhost::Guid const&, kvhost::Element&)"),
              "kvhost::GetElementRecord");
    EXPECT_EQ(QualifiedName("typeinfo for kvhost::Module"), "typeinfo for kvhost::Module");
    EXPECT_TRUE(InHostNamespace("kvhost::AFunctionNoHostHas"));
    EXPECT_TRUE(InHostNamespace("DG::ShowModeless"));
    EXPECT_FALSE(InHostNamespace("Json::Value::operator[]"));
    const std::set<std::string> allowed = Allowed();
    EXPECT_TRUE(allowed.count("kvhost::GetElementRecord"));
    for (const std::string& name : allowed)
        EXPECT_EQ(name.find("control::"), std::string::npos) << name;
}
