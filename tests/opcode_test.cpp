// The disassembly column: one name per byte value, its operand marker shown as " ..".
#include <gtest/gtest.h>

#include <algorithm>

#include "output/opcode_names.h"

namespace {

// Checks the raw table and the finished column side by side. In the table a name holds '@' where
// its operand belongs, and OpcodeColumn shows that marker as "..". A name without an operand, such
// as the one for 90h, has no marker, so the count may be 0 or 1.
TEST(OpcodeNames, EveryValueHasANameWithAtMostOneMarker) {
  // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
  // would never end.
  for (unsigned value = 0; value < 256; ++value) {
    SCOPED_TRACE(value);
    const Text& name = OpcodeNames[value];
    EXPECT_FALSE(name.empty());
    EXPECT_LE(std::count(name.begin(), name.end(), '@'), 1);
    // An '@' left in the column would mean that the marker was passed on to the listing instead of
    // being replaced.
    EXPECT_EQ(OpcodeColumn(static_cast<uint8_t>(value)).find('@'), Text::npos);
  }
}

// Pins the exact text, trailing spaces included: 6Ch gives "insb " with a space, AFh gives "scasw"
// without one. Values such as 80h list several operations because the byte alone does not decide
// between them; on x86 the byte after it does.
TEST(OpcodeNames, ColumnOfSelectedValues) {
  // The column: three spaces, B3h, a space and the name; filling spaces are kept.
  const std::pair<uint8_t, const char*> rows[] = {
      {0x00, "add .."},
      {0x05, "add .."},
      {0x08, "or .."},
      {0x10, "adc  .."},
      {0x1D, "sbb  .."},
      {0x38, "cmp .."},
      {0x06, "push es"},
      {0x0F, "pop cs"},
      {0x26, "es:"},
      {0x27, "daa"},
      {0x2F, "das"},
      {0x37, "aaa"},
      {0x3E, "ds:"},
      {0x3F, "aas"},
      {0x40, "inc ax"},
      {0x4F, "dec di"},
      {0x53, "push bx"},
      {0x5C, "pop sp"},
      {0x60, "pusha"},
      {0x62, "bound .."},
      {0x66, "db 66h"},
      {0x67, "db 67h"},
      {0x6C, "insb "},
      {0x70, "jo  .."},
      {0x74, "je  .."},
      {0x77, "ja  .."},
      {0x7A, "jp  .."},
      {0x7B, "jnp .."},
      {0x7F, "jg  .."},
      {0x80, "add / or / adc / sbb / and / sub / xor / cmp .."},
      {0x88, "mov .. "},
      {0x8D, "lea .. "},
      {0x8F, "pop .. "},
      {0x90, "nop"},
      {0x91, "xchg cx, ax"},
      {0x97, "xchg di, ax"},
      {0x98, "cbw"},
      {0x9A, "call .."},
      {0x9D, "popf "},
      {0xA3, "mov .."},
      {0xA8, "test .."},
      {0xAF, "scasw"},
      {0xB0, "mov al, .."},
      {0xB4, "mov ah, .."},
      {0xBF, "mov di, .."},
      {0xC1, "rol / ror / rcl / rcr / shl / shr / ? / sar .."},
      {0xC2, "retn .. "},
      {0xC3, "retn  "},
      {0xC8, "enter .."},
      {0xCC, "int 3 "},
      {0xCD, "int ..  "},
      {0xCF, "iret  "},
      {0xD3, "rol / ror / rcl / rcr / shl / shr / ? / sar .."},
      {0xD4, "aam .."},
      {0xD6, "setalc"},
      {0xD7, "xlat"},
      {0xD8, "; coprocessor method"},
      {0xDF, "; coprocessor method"},
      {0xE0, "loopne .."},
      {0xE4, "in al, .."},
      {0xE6, "out .., al"},
      {0xE9, "jmp  .."},
      {0xEA, "jmp  .."},
      {0xEB, "jmps .."},
      {0xEF, "out dx, ax"},
      {0xF1, "?"},
      {0xF2, "repne"},
      {0xF7, "test / ? / not / neg / mul / imul/ div / idiv .."},
      {0xF8, "clc"},
      {0xFD, "std"},
      {0xFE, "inc / dec / push .."},
      {0xFF, "inc / dec / push .."},
  };
  for (const auto& [value, name] : rows) {
    // The cast makes the trace show a number; a uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(value));
    // For 91h the whole column is three spaces, B3h, a space and "xchg cx, ax".
    EXPECT_EQ(OpcodeColumn(value), std::string("   \xB3 ") + name);
  }
}

}  // namespace
