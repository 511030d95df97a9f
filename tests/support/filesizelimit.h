#pragma once

#include <csignal>
#include <sys/resource.h>

// While it lives, every write that would make a file longer than `bytes`
// fails with EFBIG, as a full disk fails it with ENOSPC: the write-error paths
// can be tested without root, mounts or filling a real disk. Limits the whole
// test process; keep it in the scope of the one write under test.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN); // the default action would kill the test
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_old{};
};
