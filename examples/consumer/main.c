/* Compiles the generated fragments in and prints values that a reader can
 * check against the DES standard. */
#include <stdint.h>
#include <stdio.h>

#include "key_perm.h"
#include "odd_parity.h"
#include "s_adj.h"

/* Bytes 0-3 of the block into L1, bytes 4-7 into R1: block bit n is bit
 * n mod 8 of byte n div 8. */
static uint32_t load_half(unsigned char const *b)
{
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static void initial_permutation(uint32_t L1, uint32_t R1, uint32_t *l, uint32_t *r)
{
    uint32_t L2, R2;
#include "ip.inc"
    *l = L2;
    *r = R2;
}

static void final_permutation(uint32_t L1, uint32_t R1, uint32_t *l, uint32_t *r)
{
    uint32_t L2, R2;
#include "fp.inc"
    *l = L2;
    *r = R2;
}

/* Standard bit i of a half sits in bit i of a working word; printing the
 * word with bit 0 first gives the half as the standard writes it. */
static uint32_t as_standard(uint32_t w)
{
    uint32_t s = 0;
    for (int i = 0; i < 32; ++i)
        if (w & (UINT32_C(1) << i))
            s |= UINT32_C(1) << (31 - i);
    return s;
}

int main(void)
{
    static unsigned char const block[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    uint32_t l, r, fl, fr;

    initial_permutation(load_half(block), load_half(block + 4), &l, &r);
    final_permutation(l, r, &fl, &fr);

    printf("odd_parity[0] = %d, odd_parity[255] = %d\n", odd_parity[0], odd_parity[255]);
    printf("key_perm[0][0] = %d\n", key_perm[0][0]);
    printf("S_adj[0][0] = %d\n", S_adj[0][0]);
    printf("IP(0123456789abcdef) = %08lx %08lx\n",
           (unsigned long)as_standard(l), (unsigned long)as_standard(r));
    printf("FP(IP(block)) %s the block\n",
           fl == load_half(block) && fr == load_half(block + 4) ? "is" : "is NOT");
    return 0;
}
