/* Prints the size and the times of the files named on the command line. */
#include <windows.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(argv[i], GetFileExInfoStandard, &data)) {
            printf("%s: error %lu\n", argv[i], GetLastError());
            continue;
        }
        SYSTEMTIME st;
        FileTimeToSystemTime(&data.ftLastWriteTime, &st);
        unsigned long long size = (unsigned long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
        printf("%s: %llu bytes, written %04u-%02u-%02u\n", argv[i], size, st.wYear, st.wMonth, st.wDay);
    }
    return 0;
}
