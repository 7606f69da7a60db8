// The program that desgen's configure step builds as the generators will
// be built and runs as they will be run (desgenHostTools.cmake): 1 where it
// runs on this machine, as desgen-fragments tells for itself (runs_here),
// 2 where it is a program of another machine that an emulator nobody asked
// for runs (binfmt_misc).  An argument says that an emulator runs it on
// purpose.
#include "program_kind.h"

#include <cstdio>

namespace {

std::size_t head_of(char const *path, unsigned char *head)
{
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr)
        return 0;
    std::size_t const got = std::fread(head, 1, program_head_size, f);
    std::fclose(f);
    return got;
}

} // namespace

int main(int argc, char **argv)
{
    unsigned char self[program_head_size];
    unsigned char shell[program_head_size] = {};
    std::size_t const self_got = argv[0] != nullptr ? head_of(argv[0], self) : 0;
#ifdef _WIN32
    std::size_t const shell_got = 0;
#else
    std::size_t const shell_got = head_of("/bin/sh", shell);
#endif
    return runs_here(self, self_got, shell, shell_got, argc > 1) ? 1 : 2;
}
