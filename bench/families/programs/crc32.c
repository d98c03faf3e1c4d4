/* Prints the CRC-32 of each file named on the command line. */
#include <stdio.h>
#include <stdint.h>

/* Fills this table with one entry per byte value, then folds each file through it byte by byte. */
static uint32_t table[256];

static void make_table(void)
{
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        /* Bits leave at the low end, matching the right shift in main. */
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
}

int main(int argc, char **argv)
{
    make_table();
    for (int i = 1; i < argc; i++) {
        FILE *f = fopen(argv[i], "rb");
        if (!f) { perror(argv[i]); continue; }
        uint32_t crc = 0xFFFFFFFFu;
        int ch;
        while ((ch = getc(f)) != EOF) crc = table[(crc ^ (uint32_t)ch) & 0xFF] ^ (crc >> 8);
        fclose(f);
        /* An empty file prints 00000000, the two inversions cancelling. */
        printf("%08x  %s\n", crc ^ 0xFFFFFFFFu, argv[i]);
    }
    return 0;
}
