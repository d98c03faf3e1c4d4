#include "options/command_line.h"

#include "support/run_state.h"

namespace {

constexpr size_t MaxArguments = 255;
constexpr size_t MaxArgumentLength = 127;

struct CommandLine {
  std::vector<Text> arguments;
  std::vector<uint8_t> optionArgs;
  std::vector<uint8_t> maskArgs;
};

RunScoped<CommandLine> commandLine;

bool IsOptionArgument(const Text& argument) {
  return !argument.empty() && (argument[0] == '/' || argument[0] == '-');
}

}  // namespace

void InitCmdLine(const std::vector<std::string>& arguments) {
  CommandLine& cmd = commandLine.get();
  cmd = CommandLine();
  for (const std::string& argument : arguments) {
    if (cmd.arguments.size() == MaxArguments) break;
    cmd.arguments.push_back(CutText(argument, MaxArgumentLength));
    auto number = static_cast<uint8_t>(cmd.arguments.size());
    (IsOptionArgument(cmd.arguments.back()) ? cmd.optionArgs : cmd.maskArgs).push_back(number);
  }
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
  // An unsigned counter: ArgCount can be 255, the last value of uint8_t.
  for (unsigned n = 1; n <= ArgCount(); ++n) {
    Text argument = UpperText(GetArgument(static_cast<uint8_t>(n)));
    size_t p1 = argument.find("/" + key);
    size_t p2 = argument.find("-" + key);
    // Named when the argument starts with one prefix and the other prefix
    // followed by the keyword occurs nowhere in it.
    bool slashFirst = p1 == 0 && p2 == std::string::npos;
    bool dashFirst = p2 == 0 && p1 == std::string::npos;
    if (slashFirst || dashFirst) return static_cast<uint8_t>(n);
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
