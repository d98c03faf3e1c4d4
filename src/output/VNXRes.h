// The Pascal include writer: the signature as a list of byte constants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/XString.h"

extern Text PascalFileName;
extern bool PascalOpen;
extern int32_t PascalLimit;
extern int32_t PascalCount;

void SetPascalName(const Text& name);
void OpenPascal();
void WritePascalByte(uint8_t value);
// WritePascalByte of each value in turn.
void WritePascalBytes(const uint8_t* values, size_t count);
bool PascalFull();
bool PascalEmpty();
void ClosePascal();
void DeletePascal();
// Writes out what was collected so far (after each comparison block); a failed
// write ends the run with the I/O code and the file name.
void FlushPascal();

// Back to the state at program load (tests that run several runs in one process).
void ResetPascal();
