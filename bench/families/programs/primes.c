/* Counts the primes below a bound given on the command line (a sieve). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    int bound = argc > 1 ? atoi(argv[1]) : 1000;
    if (bound < 2 || bound > 10000000) bound = 1000;
    char *composite = calloc((size_t)bound, 1);
    if (!composite) return 1;
    int count = 0;
    for (int i = 2; i < bound; i++) {
        if (composite[i]) continue;
        count++;
        for (long j = (long)i * i; j < bound; j += i) composite[j] = 1;
    }
    printf("%d primes below %d\n", count, bound);
    free(composite);
    return 0;
}
