// Which front door runs here (program_kind.h's runs_here): a program sees
// its own first bytes and those of the system shell, which qemu-user leaves
// this machine's, and is refused only where kind_of takes it for a program
// of another machine than the shell's.
#include "program_kind.h"

#include <array>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace {

using head = std::array<unsigned char, program_head_size>;

// The first bytes of an ELF file of class `elf_class` (1: 32-bit, 2:
// 64-bit), byte order `order` (1: little, 2: big endian) and machine
// `machine` (bytes 18 and 19, in that order).
head elf(unsigned char elf_class, unsigned char order, unsigned char machine_low, unsigned char machine_high)
{
    head h {};
    h[0] = 0x7f;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[4] = elf_class;
    h[5] = order;
    h[6] = 1;
    h[18] = machine_low;
    h[19] = machine_high;
    return h;
}

head const x86_64 = elf(2, 1, 0x3e, 0);
head const i386 = elf(1, 1, 3, 0);
head const aarch64 = elf(2, 1, 0xb7, 0);
head const s390x = elf(2, 2, 0, 0x16);
head const mach_o = {0xcf, 0xfa, 0xed, 0xfe};
head const pe = {'M', 'Z'};

struct Case {
    char const *what;
    head self;
    std::size_t self_got;
    head shell;
    std::size_t shell_got;
    bool emulated;
    bool runs;
};

TEST(RunsHere, RefusesOnlyAProgramOfAnotherMachineThanTheShell)
{
    std::size_t const n = program_head_size;
    Case const cases[] = {
        {"x86-64 on x86-64", x86_64, n, x86_64, n, false, true},
        {"aarch64 on aarch64", aarch64, n, aarch64, n, false, true},
        {"aarch64 on x86-64, as qemu-user runs it", aarch64, n, x86_64, n, false, false},
        {"x86-64 on aarch64", x86_64, n, aarch64, n, false, false},
        {"s390x, big-endian, on x86-64", s390x, n, x86_64, n, false, false},
        {"32-bit x86 on x86-64, which runs it", i386, n, x86_64, n, false, true},
        {"x86-64 on 32-bit x86", x86_64, n, i386, n, false, false},
        {"a Windows program beside an ELF shell", pe, n, x86_64, n, false, false},
        {"aarch64 given an emulator", aarch64, n, x86_64, n, true, true},
        {"any program where the shell is no ELF file", aarch64, n, mach_o, n, false, true},
        {"a program whose own file was not read", aarch64, 0, x86_64, n, false, true},
        {"a program where no shell was read", aarch64, n, x86_64, 0, false, true},
        {"a shell cut short of an ELF header", aarch64, n, x86_64, 19, false, true},
    };
    for (Case const &c : cases)
        EXPECT_EQ(runs_here(c.self.data(), c.self_got, c.shell.data(), c.shell_got, c.emulated), c.runs) << c.what;
}

} // namespace
