#include "misc.h"

namespace {

// Reverses the lowest `steps` bits of old: the bit taken first ends up
// highest after the remaining shifts, the bit taken last stays in bit 0.
std::uint32_t reverse_group(std::uint32_t old, std::uint32_t steps)
{
    std::uint32_t result = 0;
    for (std::uint32_t j = 0; j < steps; ++j) {
        result |= old & 1U;
        if (j + 1 < steps) {
            old >>= 1;
            result <<= 1;
        }
    }
    return result;
}

// Widens a signed 16-bit result with its sign to 32 bits.
std::uint32_t widen(std::int16_t v)
{
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

} // namespace

std::uint32_t swap_six_bits_to_ansi(std::uint32_t x)
{
    return reverse_group(x, 6);
}

std::uint32_t swap_four_bits_to_ansi(std::uint32_t x)
{
    return reverse_group(x, 4);
}

std::uint32_t swap_byte_bits(std::uint32_t x)
{
    // The low byte is read as signed and widened; the sign bits land above
    // bit 7, which the eight steps never reach.
    std::int8_t low = static_cast<std::int8_t>(x & 0xFFU);
    return reverse_group(static_cast<std::uint32_t>(static_cast<std::int32_t>(low)), 8);
}

std::uint32_t swap_bit_pos_1(std::uint32_t x)
{
    std::uint32_t const x1 = x - 1U;
    std::int16_t const y = static_cast<std::int16_t>(x1 >> 3);
    std::int16_t const z = static_cast<std::int16_t>(x1 & 7U);
    return widen(static_cast<std::int16_t>(8 * y - z + 8));
}

std::uint32_t swap_bit_pos_0(std::uint32_t x)
{
    std::int16_t const y = static_cast<std::int16_t>(x >> 3);
    std::int16_t const z = static_cast<std::int16_t>(x & 7U);
    return widen(static_cast<std::int16_t>(8 * y - z + 7));
}

std::uint32_t swap_bit_pos_0_to_ansi(std::uint32_t x)
{
    std::uint32_t const y = x >> 3;
    std::uint32_t const z = x & 7U;
    return 8U * y - z + 7U;
}

std::uint32_t rev_swap_bit_pos_0(std::uint32_t x)
{
    return x;
}

std::int16_t swap_long_bytes_bit_number(std::uint32_t x)
{
    return static_cast<std::int16_t>(x & 0xFFFFU);
}
