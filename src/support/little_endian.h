// Little-endian reads from byte copies. Header copies are zero-filled where the
// file ended early, so a read past the end of the copy is 0 as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline uint8_t le8(std::span<const uint8_t> bytes, size_t at) { return at < bytes.size() ? bytes[at] : 0; }

inline uint16_t le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(le8(bytes, at) | (le8(bytes, at + 1) << 8));
}

inline uint32_t le32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(le16(bytes, at)) | (static_cast<uint32_t>(le16(bytes, at + 2)) << 16);
}

inline int32_t les32(std::span<const uint8_t> bytes, size_t at) { return static_cast<int32_t>(le32(bytes, at)); }
