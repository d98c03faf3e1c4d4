// The Pascal include writer: the signature as a list of byte constants, in the
// file the settings name (PascalFileName), at most PascalLimit entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "output/whole_file.h"
#include "support/text.h"

struct IncludeWriter {
  bool Open = false;  // the file was opened (it stays true once the file is settled)
  bool Kept = false;  // the file took the place of its name at the end of the run
  bool NoEqualBytes = false;  // dropped: no position among its entries agreed
  int32_t Count = 0;  // entries offered so far, written or past the limit

  WholeFile file;  // renamed into place when the run keeps it
  uint16_t lineCount = 0;  // entries offered since the last line break
  std::string buffer;
  bool failed = false;  // a write failed: the run is ending, later writes are dropped
  std::string scratch;  // room for one batch of entries
  bool keepsText = false;  // PAGE: the page shows the file as written
  std::string text;        // what was written so far, while keepsText
};

// The include writer of the current run.
IncludeWriter& PascalInclude();

void OpenPascal();
void WritePascalByte(uint8_t value);
// WritePascalByte of each value in turn.
void WritePascalBytes(const uint8_t* values, size_t count);
bool PascalFull();
bool PascalEmpty();
void ClosePascal();
void DeletePascal();
// Drops the file without a word (a run whose report was lost keeps no file).
void DiscardPascal();
// Writes out what was collected so far (after each comparison block); a failed
// write ends the run with the I/O code and the file name.
void FlushPascal();
