// The help screens and the interactive help, which ends the run.
#pragma once

#include <cstdint>

#include "support/XString.h"

void HelpLine(const Text& text);
void HelpEntry(uint8_t id);
void ShowOptionHelp();
void ShowMacroHelp();
char AskKey(const Text& prompt);
[[noreturn]] void InteractiveHelp();
