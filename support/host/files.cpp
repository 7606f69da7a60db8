// What the files of every kind of host share: the one read loop, on each
// host's read_some.
#include "files.h"

#include <cerrno>

int read_all(int fd, char *buffer, std::size_t size, std::size_t *got)
{
    std::size_t n = 0;
    int err = 0;
    for (;;) {
        // One byte past a full buffer tells a file that is larger.
        char spare;
        long const r = read_some(fd, n < size ? buffer + n : &spare, n < size ? size - n : 1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        if (r == 0)
            break;
        if (n >= size) {
            err = EFBIG;
            break;
        }
        n += std::size_t(r);
    }
    *got = n;
    return err;
}
