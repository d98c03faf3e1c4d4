// The help screens and the interactive help, which ends the run.
#pragma once

#include <cstdint>
#include <functional>

#include "support/text.h"

// A line of a help screen: to the help file while it is written (bare, CR LF),
// otherwise a message line.
void HelpLine(const Text& text);
// The option line of a table row (option id 0..35).
void HelpEntry(uint8_t id);
void ShowOptionHelp();
void ShowMacroHelp();
// How the program behaves on this system (text form, streams, configuration, exit codes).
void ShowSystemHelp();
// Writes the prompt, reads one line and gives its first character upper-cased,
// CR for an empty line. The end of input ends the help.
char AskKey(const Text& prompt);
// The option and macro screens as the help file gets them, to the channel (--help).
void WriteHelpScreens();
// The menu loop; ends the run with exit code 1 (2 when the output is redirected).
// checkHelpFile sees the help file's name before anything is written to it and
// ends the run when that file must not be written (a compared file, the report file).
[[noreturn]] void InteractiveHelp(const std::function<void(const Text& name)>& checkHelpFile);
