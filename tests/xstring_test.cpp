/*
 * Pins the exact results of the text, number-parsing and wrapping-arithmetic helpers, including
 * how they treat cut-off, malformed and overflowing input. Each test calls the helpers directly
 * and shares no state, so order does not matter. Number reading is table-driven: every row of text
 * and expected value runs as its own test.
 */
#include <gtest/gtest.h>

#include "support/text.h"

namespace {

TEST(Formatting, HexDigitsAreUpperCaseAndFixedWidth) {
  EXPECT_EQ(HexByte(0), "00");
  EXPECT_EQ(HexByte(0xAB), "AB");
  // Only the low 16 bits are expected to survive, so 0x12345678 gives 5678.
  EXPECT_EQ(HexWord(0x12345678), "5678");
  EXPECT_EQ(HexLong(0), "00000000");
  EXPECT_EQ(HexLong(0xFFFFFFFB), "FFFFFFFB");
}

TEST(Formatting, DecimalTexts) {
  EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToTextW(7, 3), "  7");
  EXPECT_EQ(IntToTextW(12345, 3), "12345");
  EXPECT_EQ(IntToTextW(5, 14), std::string(12, ' '));  // the field is cut before the digit
  EXPECT_EQ(IntToTextW(-5, 5), "   -5");
}

struct NumberCase {
  const char* text;
  int32_t expected;
};

class ReadNumberTest : public testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, FollowsTheNumberReadingRule) {
  SCOPED_TRACE(GetParam().text);
  EXPECT_EQ(ReadNumber(GetParam().text), GetParam().expected);
}

// A minus sign counts only if the whole text is read: "-20" gives -20, but "-5x" stops at the x
// and gives 5. Decimal 2147483648 is still accepted and wraps to the minimum.
INSTANTIATE_TEST_SUITE_P(
    Examples, ReadNumberTest,
    testing::Values(NumberCase{"100", 100}, NumberCase{"-20", -20}, NumberCase{"$FF", 255}, NumberCase{"x10", 16},
                    NumberCase{"0x1f", 31}, NumberCase{"100K", 100}, NumberCase{"-5x", 5}, NumberCase{"-$10", 0},
                    NumberCase{"K", 0}, NumberCase{"", 0}, NumberCase{"0", 0}, NumberCase{"  42", 42},
                    NumberCase{"+7", 7}, NumberCase{"-", 0}, NumberCase{"2147483647", 2147483647},
                    NumberCase{"2147483648", -2147483647 - 1}, NumberCase{"-2147483648", -2147483647 - 1},
                    // Too many digits: reading stops before the digit that would overflow.
                    NumberCase{"99999999999", 999999999}, NumberCase{"-99999999999", 999999999},
                    NumberCase{"$FFFFFFFF", -1}, NumberCase{"$123456789", 0x12345678}));

TEST(Parsing, TextToIntReadsTwelveCharacters) {
  EXPECT_EQ(TextToInt("42"), 42);
  EXPECT_EQ(TextToInt("-42"), -42);
  EXPECT_EQ(TextToInt("$1F"), 31);
  EXPECT_EQ(TextToInt("12abc"), 12);
  EXPECT_EQ(TextToInt("-12abc"), 12);
  EXPECT_EQ(TextToInt(""), 0);
  // Twelve zeros fill the limit, so the 7 in position thirteen is not read.
  EXPECT_EQ(TextToInt("0000000000007"), 0);
}

TEST(TextHelpers, TrimBeforeAfterDirCharPos) {
  EXPECT_EQ(TrimText("\t a b \r"), "a b");
  EXPECT_EQ(TrimText("   "), "");
  EXPECT_EQ(TextBefore("KEY=VAL", '='), "KEY");
  EXPECT_EQ(TextAfter("KEY=VAL", '='), "VAL");
  EXPECT_EQ(TextBefore("KEY=VAL", 'X'), "KEY=VAL");
  EXPECT_EQ(TextAfter("KEY=VAL", 'X'), "");
  EXPECT_EQ(DirOfPath("C:\\DIR\\FILE.CFG"), "C:\\DIR\\");
  EXPECT_EQ(DirOfPath("FILE.CFG"), "");
  // Positions count from 1, which leaves 0 free to mean not found.
  EXPECT_EQ(CharPos('a', ""), 0u);
  EXPECT_EQ(CharPos('b', "abc"), 2u);
  EXPECT_EQ(LastChar(""), '\0');
  // The literal is split because \xE41 would be read as one hex escape.
  EXPECT_EQ(UpperText("abz\xE4" "1"), "ABZ\xE4" "1");
  EXPECT_EQ(ReplaceFirst("x,x", "x", "ax"), "ax,x");
  EXPECT_EQ(ReplaceFirst("abc", "", "z"), "abc");
  EXPECT_EQ(MinInt(-1, 1), -1);
}

TEST(TextHelpers, ConcatenationIsCutAt255) {
  EXPECT_EQ(cat(std::string(200, 'a'), std::string(100, 'b')).size(), 255u);
}

TEST(Arithmetic, WrapsAsTwosComplement) {
  EXPECT_EQ(wrapAdd(2147483647, 1), -2147483647 - 1);
  EXPECT_EQ(wrapSub(-2147483647 - 1, 1), 2147483647);
  // The product is 2^32, whose low 32 bits are all zero.
  EXPECT_EQ(wrapMul(65536, 65536), 0);
}

}  // namespace
