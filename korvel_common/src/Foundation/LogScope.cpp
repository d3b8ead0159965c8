#include "Foundation/LogScope.h"

#include "Foundation/CKVLogger.h"

LogScope::LogScope(const TMessage& sourceFile, int line, const TMessage& function, const TFormatPackage& package)
    : sourceFile_(sourceFile), line_(line), function_(function)
{
    // Nothing is rendered when no sink takes information.
    if (!CKVLogger::IsLogEnabled(false))
        return;
    try {
        text_ = package.ToString();
    } catch (...) {
        return;
    }
    started_ = CKVLogger::DoLog(CKVLogger::kAllSinks, false, sourceFile_, line_, function_,
                                TFormatPackage("SCOPE STARTED: {0}", TFormatArg(text_)));
}

LogScope::~LogScope()
{
    if (started_)
        CKVLogger::DoLog(CKVLogger::kAllSinks, false, sourceFile_, line_, function_,
                         TFormatPackage("SCOPE FINISHED: {0}", TFormatArg(text_)));
}
