/* Counts distinct words of standard input in an open-addressing hash table. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>

/* Cuts the input into lowercase runs of letters and digits and keeps one copy of each; main adds
   up the 1 or 0 from insert. */
#define SLOTS 4096

static char *slots[SLOTS];

static unsigned long hash(const char *s)
{
    unsigned long h = 5381;
    while (*s) h = h * 33 + (unsigned char)*s++;
    return h;
}

static int insert(const char *word)
{
    unsigned long i = hash(word) % SLOTS;
    /* Linear probing wraps from 4095 to 0 and visits each slot at most once, so a full table
       cannot loop forever. */
    for (int tries = 0; tries < SLOTS; tries++, i = (i + 1) % SLOTS) {
        if (!slots[i]) { slots[i] = strdup(word); return 1; }
        if (strcmp(slots[i], word) == 0) return 0;
    }
    return 0;
}

int main(void)
{
    char word[128];
    int n = 0, distinct = 0, ch;
    while ((ch = getchar()) != EOF) {
        if (isalnum(ch) && n < 127) word[n++] = (char)tolower(ch);
        else if (n) { word[n] = 0; distinct += insert(word); n = 0; }
    }
    /* A word that ends with the input has no separator to store it. */
    if (n) { word[n] = 0; distinct += insert(word); }
    printf("%d distinct words\n", distinct);
    return 0;
}
