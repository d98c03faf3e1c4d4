// The moment that stands for "now" in the files a run writes.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// SOURCE_DATE_EPOCH (seconds since 1970-01-01 UTC) when it is set to a plain
// decimal number, so that two runs write the same files; otherwise nothing,
// and the clock counts.
std::optional<int64_t> SourceDateEpoch();

}  // namespace platform
