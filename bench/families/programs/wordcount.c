/* Counts lines, words and characters of standard input, like wc. */
#include <stdio.h>
#include <ctype.h>

int main(void)
{
    long lines = 0, words = 0, chars = 0;
    int in_word = 0, ch;
    while ((ch = getchar()) != EOF) {
        chars++;
        if (ch == '\n') lines++;
        if (isspace(ch)) in_word = 0;
        else if (!in_word) { in_word = 1; words++; }
    }
    printf("%7ld %7ld %7ld\n", lines, words, chars);
    return 0;
}
