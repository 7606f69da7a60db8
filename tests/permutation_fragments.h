// The initial- and final-permutation fragments of this build (ip.inc and
// fp.inc, written by entrygen and tailgen), compiled in and callable.
//
// Each takes the two input words L1 and R1 and gives the two it writes, L2
// and R2.  These start with every bit set, so a fragment that forgets to
// clear them shows.
#ifndef DESGEN_TESTS_PERMUTATION_FRAGMENTS_H
#define DESGEN_TESTS_PERMUTATION_FRAGMENTS_H

#include <cstdint>

namespace permutation_fragments {

// ip.inc: implementation numbering in, working words out.
inline void ip(std::uint32_t L1, std::uint32_t R1, std::uint32_t &left, std::uint32_t &right)
{
    std::uint32_t L2 = 0xFFFFFFFFu, R2 = 0xFFFFFFFFu;
#include "ip.inc"
    left = L2;
    right = R2;
}

// fp.inc: working words in, implementation numbering out.
inline void fp(std::uint32_t L1, std::uint32_t R1, std::uint32_t &left, std::uint32_t &right)
{
    std::uint32_t L2 = 0xFFFFFFFFu, R2 = 0xFFFFFFFFu;
#include "fp.inc"
    left = L2;
    right = R2;
}

}  // namespace permutation_fragments

#endif
