// The SHA-256 that the tests take for the truth: nettle's, independent of
// desgen's own (support/sha256.cpp).
#ifndef DESGEN_TESTS_NETTLE_SHA256_H
#define DESGEN_TESTS_NETTLE_SHA256_H

#include <cstdint>
#include <cstdio>
#include <string>

#include <nettle/sha2.h>

// The digest of `text`, in lower-case hex, as sha256sum writes it.
inline std::string nettle_sha256(std::string const &text)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, text.size(), reinterpret_cast<std::uint8_t const *>(text.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    std::string hex;
    for (std::uint8_t byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

#endif
