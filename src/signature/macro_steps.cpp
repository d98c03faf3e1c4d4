/*
 * Scans the macro text once from left to right, merging neighbouring counts into one skip and
 * turning letters into follower steps.
 */
#include "signature/macro_steps.h"

namespace signature {
namespace {

constexpr size_t DigitsPerCount = 10;

bool IsFollower(char c) {
  return c == 'c' || c == 'f' || c == 'j' || c == 'k' || c == 'm' || c == 'o' || c == 'r';
}

// A follower in between keeps counts apart: 3c4 gives skip 3, c, skip 4.
void AddSkip(std::vector<MacroStep>& steps, int32_t count) {
  if (steps.empty() || !steps.back().isSkip()) steps.push_back({});
  steps.back().skip = wrapAdd(steps.back().skip, count);
}

}  // namespace

std::optional<std::vector<MacroStep>> ParseMacro(std::string_view text) {
  std::vector<MacroStep> steps;
  size_t index = 0;
  while (index < text.size()) {
    char c = text[index];
    if (IsDigit(c)) {
      // At most 10 digits form one count; the digits after them start the next.
      size_t length = 0;
      while (index + length < text.size() && length < DigitsPerCount && IsDigit(text[index + length])) ++length;
      // The twelve digits 000000000512 add 5 and then 12, one skip of 17.
      AddSkip(steps, TextToInt(text.substr(index, length)));
      index += length;
      continue;
    }
    if (IsFollower(c)) {
      steps.push_back({c, 0});
    } else if (c != '_') {
      return std::nullopt;
    }
    // An underscore adds no step, so 5_3 is still one skip of 8.
    ++index;
  }
  // Empty text gives an empty list, not nullopt.
  return steps;
}

}  // namespace signature
