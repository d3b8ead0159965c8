#pragma once

// A test of the file, folder, module and window utilities: its own product
// root, the scripted user interface (every box recorded, nothing waits) and
// the log entries of the utilities collected.
#include "Utils/CUtils.h"
#include "os/UserInterface.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <optional>
#include <string>

namespace kvtest {

class FilesTest : public RootedTest
{
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        kvos::SetBackend(kvos::BackendKind::Scripted);
        kvos::ui::ResetScript();
        log_.emplace();
    }
    void TearDown() override
    {
        log_.reset();
        RootedTest::TearDown();
    }

    // A path below this test's root, as wide text.
    std::wstring W(const std::string& relative) const
    {
        return CUtils::StringUTF8ToWstring(root_.path() + (relative.empty() ? "" : "/" + relative));
    }
    std::string N(const std::wstring& path) const { return CUtils::WstringToStringUTF8(path); }

    std::optional<LogCapture> log_;
};

} // namespace kvtest
