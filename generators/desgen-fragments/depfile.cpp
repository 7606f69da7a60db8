// The --depfile text (depfile.h).  GNU make and Ninja read a backslash
// before a space, '#' or ':' as taking the character as part of the name,
// and "$$" as '$'; before a space, 2N+1 backslashes are N and the space.
// A backslash before anything else is a backslash.  In a target, make
// takes '%' for a pattern unless a backslash comes before it; Ninja reads
// no target but the first, which is why the stamp cannot hold one.
#include "depfile.h"

#include <cstdio>
#include <cstring>

namespace {

struct writer {
    char *text;
    std::size_t size;
    std::size_t at;
    bool fits;
};

void put(writer &w, char c)
{
    if (w.at + 1 < w.size)
        w.text[w.at++] = c;
    else
        w.fits = false;
}

void put(writer &w, char const *s)
{
    for (; *s != '\0'; ++s)
        put(w, *s);
}

// What keeps `name` from being written, or nullptr.
char const *unwritable(char const *name, bool target)
{
    for (char const *p = name; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r')
            return "holds a line end";
        if (*p == '\t')
            return "holds a tab";
        if (*p == '\\' && (p[1] == '#' || p[1] == ':' || p[1] == '%' || p[1] == '\0'))
            return "holds a backslash before '#', ':' or '%', or at its end";
    }
    if (target && std::strchr(name, '%') != nullptr)
        return "holds a '%', which make takes for a pattern in a target";
    return nullptr;
}

// `name` as make and Ninja read it; `rule` for the target of a rule, where
// '%' takes a backslash.
void put_name(writer &w, char const *name, bool rule)
{
    std::size_t backslashes = 0;
    for (char const *p = name; *p != '\0'; ++p) {
        char const c = *p;
        if (c == ' ') {
            for (std::size_t i = 0; i <= backslashes; ++i)
                put(w, '\\');
        } else if (c == '#' || c == ':' || (rule && c == '%')) {
            put(w, '\\');
        } else if (c == '$') {
            put(w, '$');
        }
        put(w, c);
        backslashes = c == '\\' ? backslashes + 1 : 0;
    }
}

// `name` for a message, on one line: a line end or a tab as "\n", "\r"
// or "\t".
void shown(char const *name, char *to, std::size_t size)
{
    writer w {to, size, 0, true};
    for (char const *p = name; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r' || *p == '\t') {
            put(w, '\\');
            put(w, *p == '\n' ? 'n' : *p == '\r' ? 'r' : 't');
        } else {
            put(w, *p);
        }
    }
    if (size > 0)
        to[w.at] = '\0';
}

// Refuses `name` where it cannot be written: false with `why` filled.
bool writable(char const *name, bool target, char *why, std::size_t why_size)
{
    char const *fault = unwritable(name, target);
    if (fault == nullptr)
        return true;
    static char name_shown[1 << 16];
    shown(name, name_shown, sizeof name_shown);
    std::snprintf(why, why_size, "the depfile cannot name %s: it %s", name_shown, fault);
    return false;
}

bool given_before(char const *const *prerequisites, int i)
{
    for (int j = 0; j < i; ++j)
        if (std::strcmp(prerequisites[j], prerequisites[i]) == 0)
            return true;
    return false;
}

} // namespace

std::size_t format_depfile(char const *target, char const *const *prerequisites, int count, char *text,
                           std::size_t size, char *why, std::size_t why_size)
{
    if (!writable(target, true, why, why_size))
        return 0;
    for (int i = 0; i < count; ++i)
        if (!writable(prerequisites[i], false, why, why_size))
            return 0;
    writer w {text, size, 0, true};
    put_name(w, target, true);
    put(w, ':');
    for (int i = 0; i < count; ++i) {
        if (given_before(prerequisites, i))
            continue;
        put(w, " \\\n ");
        put_name(w, prerequisites[i], false);
    }
    put(w, '\n');
    for (int i = 0; i < count; ++i) {
        if (given_before(prerequisites, i))
            continue;
        put(w, '\n');
        put_name(w, prerequisites[i], true);
        put(w, ":\n");
    }
    if (!w.fits || size == 0) {
        std::snprintf(why, why_size, "%s", "the depfile's text is too long");
        return 0;
    }
    text[w.at] = '\0';
    return w.at;
}
