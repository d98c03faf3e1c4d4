// The output channel: the one text stream that carries every report of a run,
// bound to standard output or to the file named by OUT.
//
// Writes are collected in a buffer. It is flushed when it grows large, at every
// line end while standard output is a terminal, and whenever FlushOut is called:
// after each comparison block, before standard input is read, before anything
// goes to standard output past the channel, and when the run ends.
#pragma once

#include <string_view>

#include "support/text.h"

void OpenHandle(const Text& name, bool overwrite);
void CloseOutHandle();
bool CanWriteFile(const Text& name, bool overwrite);
// Writes text of code page 437 bytes; a terminal that shows UTF-8 gets their characters.
void OutWrite(std::string_view text);
// Writes the bytes themselves wherever the channel goes (the BIN listing).
void OutWriteRaw(std::string_view bytes);
void FlushOut();
// True while every completed line must reach standard output at once (a terminal).
bool OutFlushesEachLine();

// Writes text straight to standard output, past the channel (after flushing it).
void WriteStdoutDirect(std::string_view text);
