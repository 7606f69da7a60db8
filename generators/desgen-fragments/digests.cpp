// The known digests (digests.h).
#include "digests.h"

#include <cstring>

namespace {

// The value of a hex digit, either case; -1 for another byte.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Whether the line `p` of `n` bytes (its line end taken off) is a digest
// line: 64 hex digits, a blank, a blank or '*', and a file name.
bool is_digest_line(char const *p, std::size_t n)
{
    if (n < 67 || p[64] != ' ' || (p[65] != ' ' && p[65] != '*'))
        return false;
    for (std::size_t i = 0; i < 64; ++i) {
        if (hex_value(p[i]) < 0)
            return false;
    }
    return std::memchr(p, '\0', n) == nullptr;
}

} // namespace

digests_reading read_digests(char const *text, std::size_t size, known_digests *known)
{
    static char const digits[] = "0123456789abcdef";
    for (auto &digest : known->of)
        digest[0] = '\0';
    int line = 0;
    for (std::size_t at = 0; at < size;) {
        char const *p = text + at;
        char const *end = static_cast<char const *>(std::memchr(p, '\n', size - at));
        std::size_t n = end != nullptr ? std::size_t(end - p) : size - at;
        at += n + (end != nullptr ? 1 : 0);
        ++line;
        if (n > 0 && p[n - 1] == '\r')
            --n;
        if (n == 0)
            continue;
        if (!is_digest_line(p, n))
            return {digests_reading::bad_line, line, -1};
        char const *file = p + 66;
        std::size_t const file_length = n - 66;
        for (int i = 0; i < generator_count; ++i) {
            if (std::strlen(generators[i].fragment) == file_length &&
                std::memcmp(file, generators[i].fragment, file_length) == 0) {
                for (int d = 0; d < 64; ++d)
                    known->of[i][d] = digits[hex_value(p[d])];
                known->of[i][64] = '\0';
            }
        }
    }
    for (int i = 0; i < generator_count; ++i) {
        if (known->of[i][0] == '\0')
            return {digests_reading::missing, 0, i};
    }
    return {digests_reading::read, 0, -1};
}
