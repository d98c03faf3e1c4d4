// The command line: the program's arguments split into option arguments
// (starting with "/" or "-") and file masks, and the questions about options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/text.h"

// Builds the lists from the arguments (without the program's own path), kept
// whole; arguments past the 255th are ignored. An argument that starts with "/"
// or "-" is an option, except a path from the root (IsRootPathArgument) and
// every argument after "--", which are masks; "--" itself is neither.
void InitCmdLine(const std::vector<std::string>& arguments);

// "--help" or "--version" among the options: the run only answers it.
enum class StandaloneRequest { None, Help, Version };
StandaloneRequest RequestedAlone();

uint8_t ArgCount();
Text GetArgument(uint8_t n);  // 1-based
uint8_t FindOption(const Text& name);
bool IsOptionGiven(const Text& name);
bool IsSwitchedOff(const Text& name);
int32_t OptionNumber(const Text& name);
Text OptionText(const Text& name);
uint8_t OptionArgCount();
Text OptionArgument(uint8_t i);
uint8_t MaskCount();
Text MaskArgument(uint8_t i);
bool HelpRequested();
// True when the option argument names the keyword (by the rule of FindOption).
bool ArgumentNamesKeyword(const Text& argument, const Text& keyword);
// For an option argument that looks like a path from the root ("/x/...")
// whose first directory does not exist: that directory ("/x"); else empty.
// Always empty on Windows.
Text MissingRootDirectory(const Text& argument);
// The option an unknown option argument was most likely meant to be, as it
// would be typed: "/DIFF" for "/DIF", "--version" for "--verison". A long
// option ("--" and a name) is compared whole with "--help" and "--version"; any
// other with the keywords, by its name after the prefix with a letter more or
// less, so that a value may follow. Within one edit, two for names of five
// letters or more (a swap of neighbours is one); the first in the list on a tie.
// Empty when none is that close.
Text SuggestedOption(const Text& argument, const std::vector<Text>& keywords);
// The first option argument that names none of the keywords (by the rule of
// FindOption); empty when every one names some keyword.
Text FirstUnknownOption(const std::vector<Text>& keywords);
