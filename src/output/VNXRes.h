// The Pascal include writer: the signature as a list of byte constants.
#pragma once

#include <cstdint>

#include "support/XString.h"

extern Text PascalFileName;
extern bool PascalOpen;
extern int32_t PascalLimit;
extern int32_t PascalCount;

void SetPascalName(const Text& name);
void OpenPascal();
void WritePascalByte(uint8_t value);
bool PascalFull();
bool PascalEmpty();
void ClosePascal();
void DeletePascal();
// Flushes what was written so far (after each comparison block and when the run ends).
void FlushPascal();

void ResetPascal();
