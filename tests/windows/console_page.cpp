// Prints the console's output code page: the Windows tests run it after the
// program to see which page the program left the console with.
#include <windows.h>

#include <cstdio>

int main() {
  // No blanks: wine's console draws them as cursor moves.
  std::printf("console-output-code-page=%u\n", GetConsoleOutputCP());
  return 0;
}
