#pragma once

// A test of the file, folder, module and window utilities: its own product
// root, the scripted user interface (every box recorded, nothing waits) and
// the log entries of the utilities collected.
#include "Foundation/LogHook.h"
#include "Utils/CUtils.h"
#include "os/UserInterface.h"
#include "support/TestSupport.h"

#include <mutex>
#include <string>
#include <vector>

namespace kvtest {

class LogCapture
{
public:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static void Sink(int level, const char* text)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().push_back(std::to_string(level) + " " + text);
    }
    // True when a captured line contains the text.
    static bool Has(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

class FilesTest : public RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::ui::ResetScript();
        {
            std::lock_guard<std::mutex> lock(LogCapture::Mutex());
            LogCapture::Lines().clear();
        }
        previousSink_ = KVLogHook::Installed();
        KVLogHook::Install(&LogCapture::Sink);
    }
    void TearDown() override
    {
        KVLogHook::Install(previousSink_);
        RootedTest::TearDown();
    }

    // A path below this test's root, as wide text.
    std::wstring W(const std::string& relative) const
    {
        return CUtils::StringUTF8ToWstring(root_.path() + (relative.empty() ? "" : "/" + relative));
    }
    std::string N(const std::wstring& path) const { return CUtils::WstringToStringUTF8(path); }

    KVLogHook::Sink previousSink_ = nullptr;
};

} // namespace kvtest
