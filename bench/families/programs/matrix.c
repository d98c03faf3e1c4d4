/* Multiplies two small matrices filled from a seed and prints the trace. */
#include <stdio.h>
#include <stdlib.h>

/* Fills a and b from one generator, puts their product in c and sums its diagonal; the same seed
   gives the same trace. */
#define N 24

static double a[N][N], b[N][N], c[N][N];

int main(int argc, char **argv)
{
    unsigned seed = argc > 1 ? (unsigned)strtoul(argv[1], NULL, 10) : 7u;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            seed = seed * 1103515245u + 12345u;
            /* The remainder comes first, so entries run from 0.0 to 9.9: 57 becomes 5.7. */
            a[i][j] = (seed >> 16) % 100 / 10.0;
            b[j][i] = (seed >> 8) % 100 / 10.0;
        }
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            double s = 0;
            for (int k = 0; k < N; k++) s += a[i][k] * b[k][j];
            c[i][j] = s;
        }
    double trace = 0;
    for (int i = 0; i < N; i++) trace += c[i][i];
    printf("trace %.3f\n", trace);
    return 0;
}
