/* Every fragment in one translation unit, each table read and each
   statement fragment in a function of its own, for fragment-languages.sh to
   compile as C89 and as C++.  unsigned long holds the 32-bit halves in C89,
   which has no uint32_t. */
#include "key_perm.h"
#include "s_adj.h"
#include "odd_parity.h"

static unsigned long ip(unsigned long L1, unsigned long R1, unsigned long *right)
{
    unsigned long L2, R2;
#include "ip.inc"
    *right = R2;
    return L2;
}

static unsigned long fp(unsigned long L1, unsigned long R1, unsigned long *right)
{
    unsigned long L2, R2;
#include "fp.inc"
    *right = R2;
    return L2;
}

static unsigned long p(unsigned long R1)
{
    unsigned long L2, R2;
#include "p.inc"
    (void)L2;
    return R2;
}

int main(void)
{
    unsigned long right;
    unsigned long sum = (unsigned long)key_perm[15][47] + S_adj[7][63] + odd_parity[255];
    sum += ip(1, 2, &right) + right;
    sum += fp(1, 2, &right) + right;
    sum += p(3);
    return sum == 0;
}
