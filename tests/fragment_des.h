// A DES made of nothing but the six fragments of this build (and the E table
// of the stored standard tables), for checking the fragments as a whole
// against known answers and against an independent DES.
//
// Written for clarity, not speed: subkeys are picked bit by bit through
// key_perm, and every permutation runs through its fragment.
#ifndef DESGEN_TESTS_FRAGMENT_DES_H
#define DESGEN_TESTS_FRAGMENT_DES_H

#include <array>
#include <cstdint>

namespace fragment_des {

// Keys and blocks as 8 bytes, in the order they are written in hex.
using Bytes = std::array<std::uint8_t, 8>;

// The 16 subkeys of a key; bit b (from the least significant end) of
// subkey[r] is subkey bit b + 1 of iteration r + 1.
struct Schedule {
    std::array<std::uint64_t, 16> subkey{};
};

Schedule make_schedule(Bytes const &key);

Bytes encrypt(Schedule const &schedule, Bytes const &block);
Bytes decrypt(Schedule const &schedule, Bytes const &block);

// The key with every byte given odd parity through odd_parity.
Bytes fix_parity(Bytes const &key);
// Entry b of odd_parity.
std::uint8_t odd_parity_of(std::uint8_t b);

}  // namespace fragment_des

#endif
