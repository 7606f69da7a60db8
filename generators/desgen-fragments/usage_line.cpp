// A generator's usage line (usage_line.h).
#include "usage_line.h"

#include <cstring>

bool has_usage_line(char const *text, std::size_t size)
{
    static char const head[] = "usage: ";
    static char const tail[] = " [-debug] filename";
    std::size_t const h = sizeof head - 1, t = sizeof tail - 1;
    for (std::size_t at = 0; at < size;) {
        char const *p = text + at;
        char const *end = static_cast<char const *>(std::memchr(p, '\n', size - at));
        std::size_t n = end != nullptr ? std::size_t(end - p) : size - at;
        at += n + 1;
        if (n > 0 && p[n - 1] == '\r')
            --n;
        if (n > h + t && std::memcmp(p, head, h) == 0 && std::memcmp(p + n - t, tail, t) == 0)
            return true;
    }
    return false;
}
