#include "platform/source_date.h"

#include <cstdlib>
#include <string_view>

namespace platform {

std::optional<int64_t> SourceDateEpoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr) return std::nullopt;
  std::string_view digits(value);
  // Up to 11 digits: any day until the year 5138, well inside what a date can hold.
  if (digits.empty() || digits.size() > 11) return std::nullopt;
  int64_t seconds = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
  }
  return seconds;
}

}  // namespace platform
