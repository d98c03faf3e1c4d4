#include "options/command_line.h"

#include <algorithm>
#include <limits>

#include "platform/platform.h"
#include "support/run_state.h"

namespace {

constexpr size_t MaxArguments = 255;

// The options of two dashes, typed whole and in lower case.
const std::vector<Text> LongOptionNames = {"help", "version"};

struct CommandLine {
  std::vector<Text> arguments;
  std::vector<uint8_t> optionArgs;
  std::vector<uint8_t> maskArgs;
  StandaloneRequest request = StandaloneRequest::None;
};

RunScoped<CommandLine> commandLine;

bool IsOptionArgument(const Text& argument) {
  if (argument.empty() || (argument[0] != '/' && argument[0] != '-')) return false;
  return !platform::IsRootPathArgument(argument);
}

// Named when the argument starts with one prefix and the other prefix followed
// by the keyword occurs nowhere in it.
bool ArgumentNames(const Text& upperArgument, const Text& key) {
  size_t p1 = upperArgument.find("/" + key);
  size_t p2 = upperArgument.find("-" + key);
  return (p1 == 0 && p2 == std::string::npos) || (p2 == 0 && p1 == std::string::npos);
}

bool IsLongOption(const Text& argument) {
  return std::any_of(LongOptionNames.begin(), LongOptionNames.end(),
                     [&](const Text& name) { return argument == "--" + name; });
}

// How far a typed name is from a keyword. A value may follow the keyword of a
// "/" option, so the typed name's beginnings of the keyword's length, give or
// take a letter, are compared; a long option is compared whole.
size_t NameDistance(const Text& typed, const Text& key, bool valueMayFollow) {
  if (!valueMayFollow) return EditDistance(typed, key);
  size_t nearest = std::numeric_limits<size_t>::max();
  for (size_t length = key.size() - 1; length <= key.size() + 1 && length <= typed.size(); ++length) {
    nearest = std::min(nearest, EditDistance(typed.substr(0, length), key));
  }
  return nearest;
}

// The keyword nearest to the typed name (case ignored) within one edit, two for
// keywords of five letters or more; the first in the list on a tie. Empty when
// none is that close.
Text NearestKeyword(const Text& typed, const std::vector<Text>& keywords, bool valueMayFollow) {
  Text upperTyped = UpperText(typed);
  Text best;
  size_t bestDistance = 0;
  for (const Text& keyword : keywords) {
    Text key = UpperText(keyword);
    if (key.size() < 2) continue;
    size_t distance = NameDistance(upperTyped, key, valueMayFollow);
    if (distance <= (key.size() >= 5 ? 2u : 1u) && (best.empty() || distance < bestDistance)) {
      best = keyword;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

void InitCmdLine(const std::vector<std::string>& arguments) {
  CommandLine& cmd = commandLine.get();
  cmd = CommandLine();
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    if (cmd.arguments.size() == MaxArguments) break;
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && cmd.request == StandaloneRequest::None) {
      if (argument == "--help") cmd.request = StandaloneRequest::Help;
      if (argument == "--version") cmd.request = StandaloneRequest::Version;
    }
    cmd.arguments.push_back(argument);
    auto number = static_cast<uint8_t>(cmd.arguments.size());
    bool option = !optionsEnded && IsOptionArgument(argument);
    (option ? cmd.optionArgs : cmd.maskArgs).push_back(number);
  }
}

bool ArgumentNamesKeyword(const Text& argument, const Text& keyword) {
  return ArgumentNames(UpperText(argument), UpperText(CutText(keyword, 12)));
}

Text MissingRootDirectory(const Text& argument) {
  if (!platform::LooksLikeRootPath(argument) || platform::IsRootPathArgument(argument)) return Text();
  return argument.substr(0, argument.find('/', 1));
}

Text SuggestedOption(const Text& argument, const std::vector<Text>& keywords) {
  if (argument.size() < 2) return Text();
  if (argument.compare(0, 2, "--") == 0) {
    Text name = NearestKeyword(argument.substr(2), LongOptionNames, false);
    return name.empty() ? Text() : "--" + name;
  }
  Text keyword = NearestKeyword(argument.substr(1), keywords, true);
  return keyword.empty() ? Text() : argument.substr(0, 1) + UpperText(keyword);
}

uint8_t ArgCount() { return static_cast<uint8_t>(commandLine.get().arguments.size()); }

Text GetArgument(uint8_t n) {
  CommandLine& cmd = commandLine.get();
  if (n < 1 || n > cmd.arguments.size()) return Text();
  return cmd.arguments[n - 1];
}

uint8_t FindOption(const Text& name) {
  Text key = UpperText(CutText(name, 12));
  if (key.empty()) return 0;
  // Only option arguments: a mask may start with "/" (a path from the root) or,
  // after "--", with "-".
  for (uint8_t n : commandLine.get().optionArgs) {
    if (ArgumentNames(UpperText(GetArgument(n)), key)) return n;
  }
  return 0;
}

bool IsOptionGiven(const Text& name) { return !name.empty() && FindOption(name) != 0; }

bool IsSwitchedOff(const Text& name) {
  uint8_t n = FindOption(name);
  return n != 0 && LastChar(GetArgument(n)) == '-';
}

Text OptionText(const Text& name) {
  uint8_t n = FindOption(name);
  if (n == 0) return Text();
  Text argument = GetArgument(n);
  size_t from = CutText(name, 12).size() + 1;
  return from < argument.size() ? argument.substr(from) : Text();
}

int32_t OptionNumber(const Text& name) { return ReadNumber(OptionText(name)); }

uint8_t OptionArgCount() { return static_cast<uint8_t>(commandLine.get().optionArgs.size()); }

Text OptionArgument(uint8_t i) {
  CommandLine& cmd = commandLine.get();
  if (i < 1 || i > cmd.optionArgs.size()) return Text();
  return GetArgument(cmd.optionArgs[i - 1]);
}

uint8_t MaskCount() { return static_cast<uint8_t>(commandLine.get().maskArgs.size()); }

Text MaskArgument(uint8_t i) {
  CommandLine& cmd = commandLine.get();
  if (i < 1 || i > cmd.maskArgs.size()) return Text();
  return GetArgument(cmd.maskArgs[i - 1]);
}

bool HelpRequested() { return IsOptionGiven("?") || IsOptionGiven("h"); }

Text FirstUnknownOption(const std::vector<Text>& keywords) {
  CommandLine& cmd = commandLine.get();
  for (uint8_t n : cmd.optionArgs) {
    Text argument = GetArgument(n);
    if (cmd.request != StandaloneRequest::None && IsLongOption(argument)) continue;
    Text upper = UpperText(argument);
    bool known = false;
    for (const Text& keyword : keywords) known = known || ArgumentNames(upper, UpperText(keyword));
    if (!known) return argument;
  }
  return Text();
}

StandaloneRequest RequestedAlone() { return commandLine.get().request; }
