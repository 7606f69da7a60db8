// SHA-256 (FIPS 180-4), for the front door's check of each fragment against
// its known digest: a build tool that needs no library on any host.
#ifndef DESGEN_SHA256_H
#define DESGEN_SHA256_H

#include <cstddef>
#include <cstdint>

struct sha256_state {
    std::uint32_t h[8];
    std::uint64_t length;      // bytes hashed so far
    unsigned char block[64];   // the bytes of the block not yet hashed
    std::size_t used;
};

void sha256_start(sha256_state *state);
void sha256_add(sha256_state *state, void const *bytes, std::size_t size);
// The digest as 64 lowercase hex digits and a terminator.
void sha256_finish(sha256_state *state, char hex[65]);

// sha256_start, one sha256_add and sha256_finish.
void sha256_of(void const *bytes, std::size_t size, char hex[65]);

#endif
