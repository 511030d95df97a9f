#include "safesave.h"

#include <cerrno>
#include <unistd.h>

bool syncFileDescriptor(int fd)
{
    if (fd < 0)
        return true;
    if (::fsync(fd) == 0)
        return true;
    // Pipes, some network and virtual file systems cannot sync; that is no
    // write error.
    return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}
