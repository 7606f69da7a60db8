// Which programs run here (program_kind.h).
#include "program_kind.h"

#include <cstring>

namespace {

// The first bytes of a program of some machine (program_headers.def).
char const *const program_headers[] = {
#define DESGEN_PROGRAM_HEADER(format, bytes) #bytes,
#include "program_headers.def"
#undef DESGEN_PROGRAM_HEADER
};
// Their places in that list, by format (header_elf, ...).
enum header_index {
#define DESGEN_PROGRAM_HEADER(format, bytes) header_##format,
#include "program_headers.def"
#undef DESGEN_PROGRAM_HEADER
};

bool has_header(unsigned char const *head, std::size_t got, char const *hex)
{
    static char const digits[] = "0123456789abcdef";
    std::size_t const n = std::strlen(hex) / 2;
    if (got < n)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (hex[2 * i] != digits[head[i] >> 4] || hex[2 * i + 1] != digits[head[i] & 15])
            return false;
    }
    return true;
}

bool is_program(unsigned char const *head, std::size_t got)
{
    for (char const *header : program_headers) {
        if (has_header(head, got, header))
            return true;
    }
    return false;
}

bool is_elf(unsigned char const *head, std::size_t got)
{
    return got >= program_head_size && has_header(head, got, program_headers[header_elf]);
}

// The class, byte order and machine of an ELF header (bytes 4, 5, 18, 19).
bool same_elf_machine(unsigned char const *a, unsigned char const *b)
{
    return a[4] == b[4] && a[5] == b[5] && a[18] == b[18] && a[19] == b[19];
}

// 32-bit little-endian x86 (EM_386, 3) on 64-bit x86 (EM_X86_64, 0x3e),
// which runs it (multilib).
bool runs_on_x86_64(unsigned char const *program, unsigned char const *host)
{
    return program[4] == 1 && program[5] == 1 && program[18] == 3 && program[19] == 0 && host[4] == 2 &&
           host[5] == 1 && host[18] == 0x3e && host[19] == 0;
}

} // namespace

program_kind kind_of(unsigned char const *head, std::size_t got, unsigned char const *self, std::size_t self_got,
                     bool emulated)
{
    if (got == 0)
        return program_kind::empty;
    if (got >= 2 && head[0] == '#' && head[1] == '!')
        return program_kind::script;
    if (!is_program(head, got))
        return program_kind::none;
    if (emulated || !is_elf(self, self_got))
        return program_kind::program;
    if (!is_elf(head, got))
        return program_kind::foreign;
    if (same_elf_machine(head, self) || runs_on_x86_64(head, self))
        return program_kind::native;
    return program_kind::foreign;
}

bool runs_here(unsigned char const *self, std::size_t self_got, unsigned char const *shell, std::size_t shell_got,
               bool emulated)
{
    if (emulated || self_got == 0 || shell_got == 0)
        return true;
    return kind_of(self, self_got, shell, shell_got, false) != program_kind::foreign;
}
