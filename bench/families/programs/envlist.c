/* Lists the environment and the command line through the Windows API. */
#include <windows.h>
#include <stdio.h>

int main(void)
{
    char *block = GetEnvironmentStringsA();
    int count = 0;
    for (char *p = block; p && *p; p += strlen(p) + 1) count++;
    FreeEnvironmentStringsA(block);
    char dir[MAX_PATH];
    GetCurrentDirectoryA(sizeof dir, dir);
    printf("%d variables; in %s; command line %s\n", count, dir, GetCommandLineA());
    return 0;
}
