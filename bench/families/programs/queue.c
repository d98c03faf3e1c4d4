/* Simulates a queue at one counter: customers arrive at random, the mean wait is printed. */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    int customers = argc > 1 ? atoi(argv[1]) : 500;
    srand(42);
    double clock = 0, free_at = 0, waited = 0;
    for (int i = 0; i < customers; i++) {
        clock += rand() % 10;
        double start = clock > free_at ? clock : free_at;
        waited += start - clock;
        free_at = start + 3 + rand() % 7;
    }
    printf("mean wait %.2f over %d customers\n", customers ? waited / customers : 0.0, customers);
    return 0;
}
