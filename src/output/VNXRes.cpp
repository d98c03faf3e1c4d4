#include "output/VNXRes.h"

// TODO(options issue): the include writer.
Text PascalFileName = "_outexe.inc";
bool PascalOpen = false;
int32_t PascalLimit = 80;
int32_t PascalCount = 0;

void SetPascalName(const Text& name) { PascalFileName = name; }
void OpenPascal() {}
void WritePascalByte(uint8_t) { ++PascalCount; }
bool PascalFull() { return PascalOpen && PascalCount >= PascalLimit; }
bool PascalEmpty() { return PascalCount == 0; }
void ClosePascal() {}
void DeletePascal() {}
void FlushPascal() {}
void ResetPascal() {
  PascalFileName = "_outexe.inc";
  PascalOpen = false;
  PascalLimit = 80;
  PascalCount = 0;
}
