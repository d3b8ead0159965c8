#pragma once

// Helpers shared by the tests of every area: a private product root per test,
// real child processes, free ports, small file helpers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kvtest {

// A fresh temporary folder, removed with everything in it at destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A test whose product folders (KORVEL_ROOT) lie in its own temporary folder.
// What the process fixes at first use (KVFirstUse) is forgotten at its start
// and end, so each test fixes it anew under its own root; the module path
// and the working folder come back at the end.
class RootedTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir root_;
    std::string previousRoot_;
    bool hadRoot_ = false;
    std::string workingFolder_;
    std::wstring modulePath_;
};

// Sets one environment variable (or, without a value, unsets it) for the life
// of the object; the old value comes back at the end.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    virtual ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

struct ProcessResult
{
    int exitCode = -1;        // -1 when the program could not run or died by a signal
    std::string out;          // standard output
    std::string err;          // standard error
};

// Runs a program (looked up on PATH) with its arguments as a vector, feeds it
// input on standard input and collects both outputs.
ProcessResult Run(const std::vector<std::string>& argv, const std::string& input = {});

// True when the program is on PATH; tests of a peer skip without it.
bool HaveProgram(const std::string& name);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();

// A TCP port on 127.0.0.1 that refuses connections while this lives: it is
// bound and not listening, so no other test's server can take it meanwhile
// (a port from FreePort can be taken when tests run side by side).
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Raises this process's open-descriptor limit (children inherit it) to hold
// some thousand connections; false when the system does not allow as many.
bool RaiseDescriptorLimit(unsigned long wanted);

// Text without the line ends at its end (a program's one-line answer).
std::string TrimNewlines(std::string text);

// Names in a folder but "." and "..", hidden ones too, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// Makes the text the product's configuration: writes it to one file of the
// process and initialises the configuration with it. The end of a RootedTest
// that used it empties the file and forgets the initialisation.
void UseConfig(const std::string& text);
std::string ConfigPath();

// Path of a file of the shared public test data.
std::string Corpus(const std::string& relative);

// Path of this test program, for a child run of it with a filter.
std::string SelfPath();

// Path of a built module or program (the build's bin folder).
std::string BinPath(const std::string& name);

} // namespace kvtest
