// Which PE files the pe module maps like the program, and the j forms.
#include <gtest/gtest.h>

#include <vector>

#include "signature/pe_mapping.h"

namespace {

using signature::JumpForm;

struct Section {
  uint32_t virtualAddress, rawPointer, rawSize, virtualSize = 0x400;
};

// Builds 40-byte section headers with just the size and address fields set; the rest, names
// included, stays zero. Values are stored low byte first, so 1000h becomes 00 10 00 00.
std::vector<uint8_t> Table(const std::vector<Section>& sections) {
  std::vector<uint8_t> table(sections.size() * 40, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) table[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (size_t n = 0; n < sections.size(); ++n) {
    put(n * 40 + 8, sections[n].virtualSize);
    put(n * 40 + 12, sections[n].virtualAddress);
    put(n * 40 + 16, sections[n].rawSize);
    put(n * 40 + 20, sections[n].rawPointer);
  }
  return table;
}

TEST(PeMapping, PlainlyMappedFiles) {
  // In the file these sections take 200h to 5FFh and 600h to 9FFh, so a file of A00h bytes ends
  // exactly with the second one.
  const std::vector<Section> ordinary = {{0x1000, 0x200, 0x400}, {0x2000, 0x600, 0x400}};
  // RVA 23FFh is the second section's last raw byte, at file offset 9FFh, and 2400h is one past
  // it. RVA 2010h maps to 610h, which equals that row's file size and so already lies outside. In
  // the overlap row the first section ends at 2400h, beyond the second's start at 2000h.
  struct Case {
    const char* name;
    std::vector<Section> sections;
    int32_t rva;
    int64_t fileSize;
    bool plain;
    uint16_t declared = 0;  // 0: the table's own count
  } cases[] = {
      {"inside the first section", ordinary, 0x1010, 0xA00, true},
      {"inside the last section", ordinary, 0x23FF, 0xA00, true},
      {"past the section's raw data", ordinary, 0x2400, 0x2000, false},
      {"below every section", ordinary, 0x0800, 0xA00, false},
      {"past the end of the file", ordinary, 0x2010, 0x610, false},
      {"unaligned PointerToRawData", {{0x1000, 0x210, 0x400}}, 0x1010, 0xA00, false},
      {"sections out of address order", {{0x1000, 0x200, 0x400}, {0x3000, 0x600, 0x400}, {0x2000, 0xA00, 0x400}},
       0x1010, 0x1000, false},
      {"sections overlapping in memory", {{0x1000, 0x200, 0x400, 0x1400}, {0x2000, 0x600, 0x400}}, 0x1010, 0xA00,
       false},
      {"a section reaching past 2 GB", {{0x1000, 0x200, 0x400, 0x80000400}}, 0x1010, 0xA00, false},
      {"a count the program cuts to its low byte", ordinary, 0x1010, 0xA00, false, 258},
      {"96 sections", ordinary, 0x1010, 0xA00, false, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> table = Table(c.sections);
    // 258 is 102h, whose low byte 2 equals the table's real section count, so that row differs
    // from the first one in the declared count alone.
    uint16_t declared = c.declared != 0 ? c.declared : static_cast<uint16_t>(c.sections.size());
    EXPECT_EQ(c.plain, signature::MapsPlainly(table, declared, c.rva, c.fileSize));
  }
}

// The arguments are the opcode, its position and the target. Short covers both directions, while a
// near jump to its own position counts as back. In the wrapping case the 3-byte jump at 3 leads to
// 3 + 3 - 3 = 3, given here as 3 + 65536 = 65539.
TEST(PeMapping, JumpFormFromOpcodeAndTarget) {
  EXPECT_EQ(JumpForm::Short, signature::JumpFormOf(0xEB, 100, 118));
  EXPECT_EQ(JumpForm::Short, signature::JumpFormOf(0x74, 100, 90));
  EXPECT_EQ(JumpForm::NearBack, signature::JumpFormOf(0xE9, 10, 10));
  EXPECT_EQ(JumpForm::NearForward, signature::JumpFormOf(0xE9, 3, 65539));  // -3 at 3 counts forward
  EXPECT_EQ(JumpForm::NearForward, signature::JumpFormOf(0xE8, 0, 0x1003));
}

}  // namespace
