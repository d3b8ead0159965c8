#include "Streams/FilterStreams.h"

#include "Foundation/LogHook.h"

FilterInputStream::FilterInputStream(InputStream& source, bool owns) : source_(&source), owns_(owns) {}

FilterInputStream::~FilterInputStream()
{
    // A borrowed source stays open for its owner (an archive reads member
    // after member through the same file); an owned one goes with us.
    if (owns_) {
        try {
            source_->Close();
        } catch (const std::exception& e) {
            KVLogHook::Write(KVLogHook::kError, std::string("Closing a stream failed: ") + e.what());
        } catch (...) {}
        delete source_;
    }
}

void FilterInputStream::Close() { source_->Close(); }

void FilterInputStream::Reset() { source_->Reset(); }

FilterOutputStream::FilterOutputStream(OutputStream& target, bool owns) : target_(&target), owns_(owns) {}

FilterOutputStream::~FilterOutputStream()
{
    if (owns_)
        delete target_;
}

void FilterOutputStream::Close() { target_->Close(); }

void FilterOutputStream::Flush() { target_->Flush(); }
