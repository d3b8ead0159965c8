#include "UndoableSession.h"

#include "ApiErrorTexts.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/KVException.h"
#include "host/api/HostApi.h"

#include <utf8.h>

int32_t RunUndoableSession(const char* site, const char* function, const std::u16string& name,
                           const std::function<int32_t()>& body, bool joinRunning)
{
    const std::string text = utf8::utf16to8(name);
    CKVLogger::Log(false, site, __LINE__, function, TFormatPackage("Undoable session: {0}", text));
    int32_t answer = 0;
    bool ran = false;
    int32_t rc = kvhost::CallUndoableCommand(name, [&]() -> int32_t {
        ran = true;
        answer = body();
        return answer;
    });
    if (rc == kvhost::APIERR_NESTING && joinRunning && !ran) {
        // The host refused to nest: the body joins the command that is running.
        answer = body();
        rc = 0;
    }
    CKVLogger::Log(false, site, __LINE__, function, TFormatPackage("Undoable session end, {0}, {1}", rc, answer));
    if (rc != 0)
        throw KVException(rc, ApiErrorTexts().GetText(rc));
    return answer;
}
