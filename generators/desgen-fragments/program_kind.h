// Which programs run on this machine, told from a file's first bytes: the
// one rule, for the generators and for the front door itself.
#ifndef DESGEN_FRAGMENTS_PROGRAM_KIND_H
#define DESGEN_FRAGMENTS_PROGRAM_KIND_H

#include <cstddef>

// The first bytes looked at: an ELF header's class, byte order and machine
// are in its first 20.
constexpr std::size_t program_head_size = 20;

// What a file is, from its first bytes.
enum class program_kind {
    empty,    // no bytes at all
    script,   // "#!"
    none,     // no program of any machine (program_headers.def)
    foreign,  // a program of another machine than `self`
    program,  // a program that may run here: where `self` is no ELF file, or
              // the generators run through an emulator
    native,   // an ELF file of `self`'s machine, or one that runs there
};

// What the file with the first `got` bytes `head` is for the machine whose
// ELF program starts with the `self_got` bytes `self` (none: self_got 0).
// With an emulator every program is `program`.
program_kind kind_of(unsigned char const *head, std::size_t got, unsigned char const *self, std::size_t self_got,
                     bool emulated);

// Whether the program whose own file starts with the `self_got` bytes
// `self` runs on this machine, whose system shell starts with the
// `shell_got` bytes `shell`: false where kind_of takes it for a program of
// another machine than the shell's, as a program of another machine that
// qemu-user runs (through binfmt_misc, say) sees its own file and this
// machine's shell.  True where either was not read (0 bytes), and with an
// emulator, which runs it on purpose.
bool runs_here(unsigned char const *self, std::size_t self_got, unsigned char const *shell, std::size_t shell_got,
               bool emulated);

#endif
