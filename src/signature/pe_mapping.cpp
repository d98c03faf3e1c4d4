#include "signature/pe_mapping.h"

#include <cstdint>

#include "support/little_endian.h"

namespace signature {
namespace {

constexpr size_t SectionSize = 40;
constexpr uint16_t ModuleSectionLimit = 96;  // YARA's pe module looks at no more sections
constexpr int32_t SectorSize = 0x200;        // both others round PointerToRawData down to it

uint32_t VirtualSize(std::span<const uint8_t> sections, size_t n) { return le32(sections, n * SectionSize + 8); }
int32_t VirtualAddress(std::span<const uint8_t> sections, size_t n) { return les32(sections, n * SectionSize + 12); }
int32_t RawSize(std::span<const uint8_t> sections, size_t n) { return les32(sections, n * SectionSize + 16); }
int32_t RawPointer(std::span<const uint8_t> sections, size_t n) { return les32(sections, n * SectionSize + 20); }

}  // namespace

bool MapsPlainly(std::span<const uint8_t> sections, uint16_t declaredCount, int32_t rva, int64_t fileSize) {
  size_t count = sections.size() / SectionSize;
  if (declaredCount >= ModuleSectionLimit || count != declaredCount) return false;
  for (size_t n = 0; n < count; ++n) {
    if (RawPointer(sections, n) % SectorSize != 0) return false;
    // Sections must not overlap in memory (ClamAV takes such a file for a broken one).
    int64_t end = int64_t{VirtualAddress(sections, n)} + VirtualSize(sections, n);
    int64_t limit = n + 1 < count ? int64_t{VirtualAddress(sections, n + 1)} : int64_t{INT32_MAX};
    if (end > limit) return false;
  }
  for (size_t n = count; n-- > 0;) {
    int64_t start = VirtualAddress(sections, n);
    if (start > rva) continue;
    int64_t inside = int64_t{rva} - start;
    int64_t offset = inside + RawPointer(sections, n);
    return inside < RawSize(sections, n) && offset >= 0 && offset < fileSize;
  }
  return false;  // below every section: the others read it as a header offset
}

JumpForm JumpFormOf(uint8_t opcode, int32_t position, int32_t target) {
  if (opcode != 0xE8 && opcode != 0xE9) return JumpForm::Short;
  return int64_t{target} - position - 3 < 0 ? JumpForm::NearBack : JumpForm::NearForward;
}

}  // namespace signature
