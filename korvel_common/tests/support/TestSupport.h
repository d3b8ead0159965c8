#pragma once

// Helpers shared by the tests of every area: a private product root per test,
// real child processes, free ports, small file helpers.
#include <gtest/gtest.h>

#include <sys/types.h>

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
    int exitCode = -1; // -1 when the program could not run or died by a signal
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs a program (looked up on PATH) with its arguments as a vector, feeds it
// input on standard input and collects both outputs.
ProcessResult Run(const std::vector<std::string>& argv, const std::string& input = {});

// True when the program is on PATH; tests of a peer skip without it.
bool HaveProgram(const std::string& name);

// Kills and reaps a child of this process unless it was reaped already: once
// reaped, its pid may belong to another process.
void KillChild(pid_t pid);

// The images of an icon (.ico) file, in directory order.
std::vector<std::string> IcoImages(const std::string& ico);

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

// The shared public test data: the folder named by KORVEL_CORPORA, else
// ../shared/corpora beside the clone. A test that reads it starts with
// KVTEST_NEED_CORPORA() and skips, saying so, when neither is there.
bool HaveCorpora();
std::string NoCorporaText();
// Path of a file of the shared public test data.
std::string Corpus(const std::string& relative);

#define KVTEST_NEED_CORPORA()                                                                                          \
    do {                                                                                                               \
        if (!::kvtest::HaveCorpora())                                                                                  \
            GTEST_SKIP() << ::kvtest::NoCorporaText();                                                                 \
    } while (0)

// Path of this test program, for a child run of it with a filter.
std::string SelfPath();

// This test program run again as a child process for one of its tests (the
// child's part, written as a disabled test), with extra environment entries
// ("NAME=value"). Unlike a fork alone it starts from a fresh process: a fork
// copies what the threads that earlier tests left running held at that moment.
// The child's descriptor 3 is a pipe we Read(), its standard input one we
// Write(). Every wait goes through the object, which kills a child still there
// at its end and reaps every child once.
class SelfChild
{
public:
    SelfChild(const std::string& test, const std::vector<std::string>& environment);
    ~SelfChild();
    SelfChild(const SelfChild&) = delete;
    SelfChild& operator=(const SelfChild&) = delete;

    // The descriptor a child writes to.
    static constexpr int kReport = 3;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Exactly n bytes from the child within the seconds; false at the end of
    // its pipe or after the seconds.
    bool Read(void* data, size_t n, int seconds);
    bool Write(const void* data, size_t n);
    // Closes our end of its standard input.
    void CloseInput();
    // Waits for the child to stop (true) or end (false, status set) within the seconds.
    ::testing::AssertionResult Stops(int seconds, int& status);
    // Waits for the end within the seconds; a child that does not end is killed and fails.
    ::testing::AssertionResult Ends(int seconds, int& status);
    // Whether it has ended (without reaping it).
    bool HasEnded();
    // Ends it at once (SIGKILL; stopped or not) and returns how it ended.
    int Kill();

private:
    bool Reap(int options, int& status);

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    int from_ = -1;
    int to_ = -1;
};

// Path of a built module or program (the build's bin folder).
std::string BinPath(const std::string& name);

} // namespace kvtest
