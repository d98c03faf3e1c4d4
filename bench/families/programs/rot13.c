/* Copies standard input to standard output, letters turned by 13 places. */
#include <stdio.h>

static int turn(int ch)
{
    if (ch >= 'a' && ch <= 'z') return 'a' + (ch - 'a' + 13) % 26;
    if (ch >= 'A' && ch <= 'Z') return 'A' + (ch - 'A' + 13) % 26;
    return ch;
}

int main(void)
{
    int ch;
    while ((ch = getchar()) != EOF) putchar(turn(ch));
    return 0;
}
