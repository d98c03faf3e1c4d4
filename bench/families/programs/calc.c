/* Evaluates the arithmetic expression given as argument (+ - * / and parentheses). */
#include <stdio.h>
#include <stdlib.h>
#include <ctype.h>

/* Recursive descent over this shared cursor: expr adds what term multiplies, and term takes
   operands from factor, so * and / bind tighter. */
static const char *p;

static double expr(void);

static double factor(void)
{
    while (isspace((unsigned char)*p)) p++;
    if (*p == '(') { p++; double v = expr(); if (*p == ')') p++; return v; }
    if (*p == '-') { p++; return -factor(); }
    char *end;
    double v = strtod(p, &end);
    /* Without a number, strtod sets end to p: the value is 0 and the cursor stays. */
    p = end;
    return v;
}

static double term(void)
{
    double v = factor();
    for (;;) {
        while (isspace((unsigned char)*p)) p++;
        if (*p == '*') { p++; v *= factor(); }
        else if (*p == '/') { p++; v /= factor(); }
        else return v;
    }
}

static double expr(void)
{
    double v = term();
    for (;;) {
        /* term skips blanks before it returns, so the operator is already at p. */
        if (*p == '+') { p++; v += term(); }
        else if (*p == '-') { p++; v -= term(); }
        else return v;
    }
}

int main(int argc, char **argv)
{
    p = argc > 1 ? argv[1] : "1+2*3";
    printf("%g\n", expr());
    return 0;
}
