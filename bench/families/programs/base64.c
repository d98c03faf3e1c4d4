/* Encodes its arguments in base64, one line each. */
#include <stdio.h>
#include <string.h>

/* Packs three bytes into a 24-bit value and prints it as four 6-bit indexes into this table. */
static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static void encode(const unsigned char *s, size_t n)
{
    for (size_t i = 0; i < n; i += 3) {
        /* Missing bytes count as zero bits and print as '=' below: "M" gives "TQ==". */
        unsigned v = s[i] << 16 | (i + 1 < n ? s[i + 1] << 8 : 0) | (i + 2 < n ? s[i + 2] : 0);
        putchar(alphabet[v >> 18 & 63]);
        putchar(alphabet[v >> 12 & 63]);
        putchar(i + 1 < n ? alphabet[v >> 6 & 63] : '=');
        putchar(i + 2 < n ? alphabet[v & 63] : '=');
    }
    putchar('\n');
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) encode((const unsigned char *)argv[i], strlen(argv[i]));
    return 0;
}
