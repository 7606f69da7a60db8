// Which programs run here (kind_of): a file's first bytes against those of
// the front door's own program, ELF headers told apart by class (byte 4),
// byte order (byte 5) and machine (bytes 18 and 19, in the header's byte
// order).
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_kind.h"

namespace {

using kind_bytes = std::vector<unsigned char>;

// The ELF machine numbers (e_machine) of the machines below.
enum : unsigned { em_386 = 3, em_s390 = 22, em_ppc64 = 21, em_x86_64 = 62, em_aarch64 = 183 };
enum : unsigned char { elf32 = 1, elf64 = 2, little = 1, big = 2 };

// The first bytes of an ELF program of the given class, byte order and
// machine: more than program_head_size, as a file would have.
kind_bytes kind_elf(unsigned char elf_class, unsigned char order, unsigned machine)
{
    kind_bytes head(64, 0);
    head[0] = 0x7f;
    head[1] = 'E';
    head[2] = 'L';
    head[3] = 'F';
    head[4] = elf_class;
    head[5] = order;
    head[6] = 1;      // EV_CURRENT
    head[16] = 2;     // ET_EXEC, little-endian; the machine is what counts
    unsigned char const low = machine & 0xff, high = machine >> 8;
    head[18] = order == little ? low : high;
    head[19] = order == little ? high : low;
    return head;
}

kind_bytes kind_text(std::string const &text)
{
    return kind_bytes(text.begin(), text.end());
}

char const *kind_name(program_kind k)
{
    switch (k) {
    case program_kind::empty:
        return "empty";
    case program_kind::script:
        return "script";
    case program_kind::none:
        return "none";
    case program_kind::foreign:
        return "foreign";
    case program_kind::program:
        return "program";
    case program_kind::native:
        return "native";
    }
    return "?";
}

struct KindCase {
    char const *what;
    kind_bytes head;
    kind_bytes self;
    bool emulated;
    program_kind want;
};

TEST(FrontDoorProgramKind, TellsWhichProgramsRunHere)
{
    kind_bytes const x86_64 = kind_elf(elf64, little, em_x86_64);
    kind_bytes const i386 = kind_elf(elf32, little, em_386);
    kind_bytes const aarch64 = kind_elf(elf64, little, em_aarch64);
    kind_bytes const s390x = kind_elf(elf64, big, em_s390);
    kind_bytes const ppc64 = kind_elf(elf64, big, em_ppc64);
    kind_bytes const ppc64le = kind_elf(elf64, little, em_ppc64);
    kind_bytes const pe = kind_text(std::string("MZ\x90\0\3\0\0\0\4\0\0\0\xff\xff\0\0\xb8\0\0\0", 20));
    kind_bytes const macho = {0xcf, 0xfa, 0xed, 0xfe, 7, 0, 0, 1, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    kind_bytes const none;
    KindCase const cases[] = {
        {"x86-64 on x86-64", x86_64, x86_64, false, program_kind::native},
        {"aarch64 on aarch64", aarch64, aarch64, false, program_kind::native},
        {"s390x on s390x", s390x, s390x, false, program_kind::native},
        {"32-bit x86 on x86-64", i386, x86_64, false, program_kind::native},
        {"x86-64 on 32-bit x86", x86_64, i386, false, program_kind::foreign},
        {"aarch64 on x86-64", aarch64, x86_64, false, program_kind::foreign},
        {"x86-64 on aarch64", x86_64, aarch64, false, program_kind::foreign},
        {"s390x, big-endian, on x86-64", s390x, x86_64, false, program_kind::foreign},
        {"big-endian ppc64 on ppc64le", ppc64, ppc64le, false, program_kind::foreign},
        {"32-bit x86 big-endian on x86-64", kind_elf(elf32, big, em_386), x86_64, false, program_kind::foreign},
        {"32-bit aarch64 on x86-64", kind_elf(elf32, little, em_aarch64), x86_64, false,
         program_kind::foreign},
        {"PE on x86-64", pe, x86_64, false, program_kind::foreign},
        {"Mach-O on x86-64", macho, x86_64, false, program_kind::foreign},
        {"x86-64 emulated", x86_64, x86_64, true, program_kind::program},
        {"s390x emulated on x86-64", s390x, x86_64, true, program_kind::program},
        {"PE emulated", pe, x86_64, true, program_kind::program},
        {"x86-64 where self is PE", x86_64, pe, false, program_kind::program},
        {"PE where self is PE", pe, pe, false, program_kind::program},
        {"s390x where self is unknown", s390x, none, false, program_kind::program},
        {"x86-64 where self is 19 bytes of x86-64", x86_64, kind_bytes(x86_64.begin(), x86_64.begin() + 19),
         false, program_kind::program},
        {"script", kind_text("#!/bin/sh\n"), x86_64, false, program_kind::script},
        {"script emulated", kind_text("#!"), x86_64, true, program_kind::script},
        {"one '#'", kind_text("#"), x86_64, false, program_kind::none},
        {"empty", none, x86_64, false, program_kind::empty},
        {"empty emulated", none, x86_64, true, program_kind::empty},
        {"random bytes", {0x13, 0xa7, 0x5c, 0x00, 0xe2, 0x91, 0x3f, 0x48, 0x7b, 0x06, 0xd4, 0x2e, 0x88, 0x51, 0xc9,
                          0x0a, 0xf7, 0x34, 0x6d, 0xb0},
         x86_64, false, program_kind::none},
        {"random bytes emulated", kind_text("hello, world\n"), x86_64, true, program_kind::none},
        {"three bytes of ELF", kind_bytes(x86_64.begin(), x86_64.begin() + 3), x86_64, false, program_kind::none},
    };
    for (auto const &c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes the front door reads, no more: a read past them shows
        // under AddressSanitizer.
        kind_bytes const head(c.head.begin(), c.head.begin() + std::ptrdiff_t(std::min(c.head.size(), program_head_size)));
        kind_bytes const self(c.self.begin(), c.self.begin() + std::ptrdiff_t(std::min(c.self.size(), program_head_size)));
        EXPECT_STREQ(kind_name(kind_of(head.data(), head.size(), self.data(), self.size(), c.emulated)),
                     kind_name(c.want));
    }
}

// runs_here: a program sees its own first bytes and those of the system
// shell, which qemu-user leaves this machine's, and is refused only where
// kind_of takes it for a program of another machine than the shell's.
struct RunsHereCase {
    char const *what;
    kind_bytes self;
    kind_bytes shell;
    bool emulated;
    bool runs;
};

TEST(FrontDoorProgramKind, RefusesTheFrontDoorOnlyWhereItIsOfAnotherMachineThanTheShell)
{
    kind_bytes const x86_64 = kind_elf(elf64, little, em_x86_64);
    kind_bytes const i386 = kind_elf(elf32, little, em_386);
    kind_bytes const aarch64 = kind_elf(elf64, little, em_aarch64);
    kind_bytes const s390x = kind_elf(elf64, big, em_s390);
    kind_bytes const mach_o = {0xcf, 0xfa, 0xed, 0xfe};
    kind_bytes const pe = {'M', 'Z'};
    RunsHereCase const cases[] = {
        {"x86-64 on x86-64", x86_64, x86_64, false, true},
        {"aarch64 on aarch64", aarch64, aarch64, false, true},
        {"aarch64 on x86-64, as qemu-user runs it", aarch64, x86_64, false, false},
        {"x86-64 on aarch64", x86_64, aarch64, false, false},
        {"s390x, big-endian, on x86-64", s390x, x86_64, false, false},
        {"32-bit x86 on x86-64, which runs it", i386, x86_64, false, true},
        {"x86-64 on 32-bit x86", x86_64, i386, false, false},
        {"a Windows program beside an ELF shell", pe, x86_64, false, false},
        {"aarch64 given an emulator", aarch64, x86_64, true, true},
        {"any program where the shell is no ELF file", aarch64, mach_o, false, true},
        {"a program whose own file was not read", {}, x86_64, false, true},
        {"a program where no shell was read", aarch64, {}, false, true},
        {"a shell cut short of an ELF header", aarch64, kind_bytes(x86_64.begin(), x86_64.begin() + 19), false, true},
    };
    for (RunsHereCase const &c : cases)
        EXPECT_EQ(runs_here(c.self.data(), c.self.size(), c.shell.data(), c.shell.size(), c.emulated), c.runs)
            << c.what;
}

} // namespace
