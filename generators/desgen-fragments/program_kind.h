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

#endif
