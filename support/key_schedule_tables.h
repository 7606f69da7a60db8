// The key-schedule tables of the DES standard (shift, PC-1, PC-2), laid out
// in the standard's rows.
// Numbering: 1-based as printed, element 0 present and 0; signed 16-bit.
// Internal linkage, and kept whether read or not: the key-schedule
// generator, the one program that includes this header, holds all three in
// every build type.
#ifndef DESGEN_KEY_SCHEDULE_TABLES_H
#define DESGEN_KEY_SCHEDULE_TABLES_H

#include <cstdint>

#include "kept_table.h"

// Left shifts of C and D in iterations 1 to 16; element 0 unused.
DESGEN_KEPT_TABLE static constexpr std::int16_t shift[17] = {
    0,
    1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1,
};

// PC-1, 1-based key bit numbers: elements 1 to 28 select C, 29 to 56 select
// D; element 0 and elements 57 to 64 are 0.
DESGEN_KEPT_TABLE static constexpr std::int16_t pc_1[65] = {
    0,
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,

    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4,
};

// PC-2, 1-based places in C followed by D; element 0 unused.
DESGEN_KEPT_TABLE static constexpr std::int16_t pc_2[49] = {
    0,
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32,
};

#endif
