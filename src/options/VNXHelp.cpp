#include "options/VNXHelp.h"

#include "support/XExit.h"

// TODO(help issue): the menu and the screens.
void HelpLine(const Text&) {}
void HelpEntry(uint8_t) {}
void ShowOptionHelp() {}
void ShowMacroHelp() {}
char AskKey(const Text&) { return '\r'; }
void InteractiveHelp() { EndRun(1); }
