/* Prints a table of greatest common divisors. */
#include <stdio.h>

static unsigned gcd(unsigned a, unsigned b)
{
    while (b) { unsigned t = a % b; a = b; b = t; }
    return a;
}

int main(void)
{
    for (unsigned i = 1; i <= 12; i++) {
        for (unsigned j = 1; j <= 12; j++) printf("%3u", gcd(i, j));
        putchar('\n');
    }
    return 0;
}
