#pragma once

#include <sys/resource.h>

#include <csignal>

namespace kvtest {

// A file-size limit with SIGXFSZ ignored: a write past it fails with EFBIG,
// as on a full disk. Lifted (and the signal restored) at the latest when the
// object goes.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore
        {};
        ignore.sa_handler = SIG_IGN;
        ok_ = sigaction(SIGXFSZ, &ignore, &previousAction_) == 0 && getrlimit(RLIMIT_FSIZE, &previous_) == 0;
        if (!ok_)
            return;
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
        active_ = true;
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return ok_; }
    void Lift()
    {
        if (!active_)
            return;
        active_ = false;
        setrlimit(RLIMIT_FSIZE, &previous_);
        sigaction(SIGXFSZ, &previousAction_, nullptr);
    }

private:
    rlimit previous_{};
    struct sigaction previousAction_
    {};
    bool ok_ = false;
    bool active_ = false;
};

} // namespace kvtest
