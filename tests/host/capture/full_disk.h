// A full disk for the writers' tests, without a file system of its own: the process's file size
// limit is lowered, so that a write past it fails (EFBIG, "File too large") as a write to a full
// disk fails, and SIGXFSZ, which would end the process there, is ignored. Both are put back when
// the object goes.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace bmtest {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(size_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &savedAction_);
        rlimit limited = saved_;
        limited.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    struct sigaction savedAction_ = {};
};

}  // namespace bmtest
