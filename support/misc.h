// The shared module of every generator: the driver's globals, the generator
// entry it calls, the statement-line emitter and the bit-numbering conversions.
#ifndef DESGEN_MISC_H
#define DESGEN_MISC_H

#include <cstdint>
#include <cstdio>

// Raised once per debug switch, saturating; generators only test it for non-zero.
extern std::int16_t des_debug;

// The name the program was invoked under, used by every driver diagnostic.
extern char const *whoami;

// Each deliverable supplies these two: its built-in name (used when the
// system hands over no program name) and its generator entry.  gen writes
// its fragment to the open stream and never opens, closes or ends anything.
extern char const gen_name[];
void gen(std::FILE *stream);

// One "if (src & bit) dest |= bit;" statement line of the permutation code.
void test_set(std::FILE *stream, char const *src, std::int16_t testbit,
              char const *dest, std::int16_t setbit);

// Bit-numbering conversions.  Each one that changes its argument reverses an
// order of bits, so it is its own inverse on the range it is meant for.

// Bit k of the low six bits becomes bit 5 - k; higher bits are ignored.
std::uint32_t swap_six_bits_to_ansi(std::uint32_t x);
// Bit k of the low four bits becomes bit 3 - k; higher bits are ignored.
std::uint32_t swap_four_bits_to_ansi(std::uint32_t x);
// Bit k of the low byte becomes bit 7 - k; higher bits are ignored.
std::uint32_t swap_byte_bits(std::uint32_t x);
// 1-based in-byte reversal: 8*((x-1) div 8) + 8 - ((x-1) mod 8), in signed
// 16-bit arithmetic widened with its sign (so 0 gives -7).
std::uint32_t swap_bit_pos_1(std::uint32_t x);
// 0-based in-byte reversal: 8*(x div 8) + 7 - (x mod 8), in signed 16-bit
// arithmetic widened with its sign.
std::uint32_t swap_bit_pos_0(std::uint32_t x);
// The same 0-based in-byte reversal in unsigned 32-bit arithmetic.
std::uint32_t swap_bit_pos_0_to_ansi(std::uint32_t x);
// The identity.
std::uint32_t rev_swap_bit_pos_0(std::uint32_t x);
// The low 16 bits of x, as a signed 16-bit number.
std::int16_t swap_long_bytes_bit_number(std::uint32_t x);

#endif
