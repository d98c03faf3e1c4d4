// Whole comparison runs: blocks, listing lines, stop limits and the include file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "output/opcode_names.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/text.h"

namespace vnxtest {
namespace {

// Builds the expected output of whole comparison runs and checks it against what the program
// really wrote. Each test fills a temporary directory with small input files, runs the program
// there through RunIn, then compares the captured console text, exit code and include file with
// text put together by the line builders here. Pattern supplies file contents whose value at each
// offset can be recomputed, so expectations need no stored listings. Some tests demand the
// complete output; others search for single messages, mostly where extended mode surrounds the
// listing with progress text.
std::string Hex8(uint32_t v) { return HexLong(v); }

// The listing line of an agreeing byte.
std::string EqualLine(int32_t offset, uint8_t v, bool opcode = false) {
  // The offset is padded to at least five columns and followed by its hexadecimal form; offset 0
  // with value 65 gives "    0 (00000000)  65 41h A".
  std::string line = IntToTextW(offset, 5) + " (" + Hex8(static_cast<uint32_t>(offset)) + ") " + IntToTextW(v, 3) +
                     " " + HexByte(v) + "h ";
  // Control characters would disturb the listing, so values below 0x20 are expected as a space.
  // Everything from 0x20 up, 0xFF included, is expected as the raw byte.
  line += v < 0x20 ? ' ' : static_cast<char>(v);
  // The opcode text comes right after the character. Runs given /NODIS are matched against lines
  // without it.
  if (opcode) line += OpcodeColumn(v);
  return line + "\r\n";
}

// The expected line of a differing position: the offset, then one cell per file in command-line
// order, each closed by the byte 0xB3. `equal` adds the mark that an agreeing position carries
// when /FILL has it listed among the differences.
std::string DiffLine(int32_t offset, const std::vector<uint8_t>& values, bool equal = false) {
  std::string line = IntToTextW(offset, 5) + " (" + Hex8(static_cast<uint32_t>(offset)) + ") \xB3";
  for (uint8_t v : values) line.append(" ").append(IntToTextW(v, 3)).append(" ").append(HexByte(v)).append("h \xB3");
  if (equal) line += " (equal)";
  return line + "\r\n";
}

// Each value is (i * 7 + seed) mod 256, so seed 5 starts 05h, 0Ch, 13h. A shorter pattern is a
// prefix of a longer one with the same seed, which lets tests recompute single bytes. Seeds 1, 2
// and 3 give files that differ from each other at every offset.
std::string Pattern(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

// Counts occurrences of a text.
size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // The search resumes one character after the last hit, so overlapping occurrences count too.
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// The typical run of a comparison in extended mode, written out in full.
TEST(Comparison, TwoEqualFilesInExtendedModeGiveTheWholeReport) {
  TempDir dir;
  // The explicit length is needed because the data holds a zero byte at index 6; without it the
  // string would end there with six bytes.
  std::string data("\x90\x41\x07\xCD\x20\xFF\x00\x4D\x5B\x10", 10);
  dir.write("A.COM", data);
  dir.write("B.COM", data);
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/EXT", "A.COM", "B.COM"});
  std::string a = dir.path() + "/A.COM", b = dir.path() + "/B.COM";
  std::string body;
  // Messages are grouped by step, not by file: both file kinds come first, then both start
  // positions, and so on.
  for (const std::string& name : {a, b}) body += Line(name + ": is a normal/COM file") + SeparatorLine();
  for (const std::string& name : {a, b}) {
    body += Line(name + ": ") + Line("start comparing at [0 / 00000000h]", 1) + SeparatorLine();
  }
  body += Line("Comparing 10 bytes total");
  body += Line(a + ": read 10 byte(s) at [0 / 00000000h]") + Line(b + ": read 10 byte(s) at [0 / 00000000h]");
  body += Line("Now comparing 10 byte(s)") + SeparatorLine();
  for (int32_t i = 0; i < 10; ++i) body += EqualLine(i, static_cast<uint8_t>(data[static_cast<size_t>(i)]), true);
  body += Line("all done") + Line("Found 10 equal bytes") + Line("Closing 2 file(s)") + Line("Closing Pascal file");
  // Only the tail of the output is compared, so text before the report is tolerated. This
  // assertion must come first: with a shorter output the subtraction below would wrap around and
  // substr would throw.
  ASSERT_GE(r.out.size(), body.size());
  EXPECT_EQ(r.out.substr(r.out.size() - body.size()), body);
  EXPECT_EQ(r.exitCode, 0);
  // The comma after the last entry stays, since ten entries do not reach the length limit; only
  // the entry that reaches the limit goes without one.
  EXPECT_EQ(r.files["_outexe.inc"],
            "        $90, $41, $07, $CD, $20, $FF, $00, $4D, $5B, $10, \r\n");
}

// `reads` and `nowComparing` are walked with one index, one entry per block, so both lists must
// have the same length.
struct BlockCase {
  const char* name;
  size_t sizeA, sizeB;
  std::vector<std::string> reads;        // expected "read" messages of file 1, in order
  std::vector<std::string> nowComparing;  // expected "Now comparing" counts
};

// The shorter file decides how many positions are compared, while each file still reports what it
// read: with 100 and 60 bytes the first file reads 100 but only 60 are compared. With 8192 and
// 9000 bytes no third block is read.
TEST(Comparison, BlocksOf4096Positions) {
  const BlockCase cases[] = {
      {"100 and 60 bytes", 100, 60, {"read 100 byte(s) at [0 / 00000000h]"}, {"60"}},
      {"exactly one block", 4096, 4096, {"read 4096 byte(s) at [0 / 00000000h]"}, {"4096"}},
      {"one position more than a block", 4097, 4097,
       {"read 4096 byte(s) at [0 / 00000000h]", "read 1 byte(s) at [4096 / 1000h]"}, {"4096", "1"}},
      {"two whole blocks", 8192, 9000,
       {"read 4096 byte(s) at [0 / 00000000h]", "read 4096 byte(s) at [4096 / 1000h]"}, {"4096", "4096"}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.COM", Pattern(c.sizeA, 1));
    dir.write("B.COM", Pattern(c.sizeB, 1));
    RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/EXT", "/NOPAS", "/NODIS", "A.COM", "B.COM"});
    ASSERT_EQ(r.exitCode, 0);
    std::string a = dir.path() + "/A.COM";
    size_t at = 0;
    for (size_t k = 0; k < c.reads.size(); ++k) {
      // Each search starts at the previous hit, so the messages must appear in block order, every
      // read before its comparison.
      at = r.out.find(Line(a + ": " + c.reads[k]), at);
      ASSERT_NE(at, std::string::npos) << c.reads[k];
      at = r.out.find(Line("Now comparing " + c.nowComparing[k] + " byte(s)"), at);
      ASSERT_NE(at, std::string::npos) << c.nowComparing[k];
    }
    // One read message per file and block, and no extra read after the last block.
    EXPECT_EQ(Count(r.out, ": read "), 2 * c.reads.size());
    size_t total = std::min(c.sizeA, c.sizeB);
    // Every position of the total is listed exactly once, the last one included.
    int32_t last = static_cast<int32_t>(total - 1);
    EXPECT_NE(r.out.find(EqualLine(last, static_cast<uint8_t>(Pattern(total, 1)[total - 1]))), std::string::npos);
    // The first offset past the total must not be listed. Only the offset column is searched for,
    // so the check holds whatever value would follow it.
    EXPECT_EQ(r.out.find(IntToTextW(static_cast<int32_t>(total), 5) + " (" + Hex8(static_cast<uint32_t>(total)) + ")"),
              std::string::npos);
  }
}

// /GOTO3 on a three-byte file starts exactly at its end. The run still reports a read and a
// comparison of 0 bytes, lists nothing and ends with exit code 0.
TEST(Comparison, NothingBehindTheStartComparesNoPosition) {
  TempDir dir;
  dir.write("A.COM", "abc");
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/EXT", "/NOPAS", "/GOTO3", "A.COM"});
  std::string a = dir.path() + "/A.COM";
  EXPECT_NE(r.out.find(Line("Comparing 0 bytes total") + Line(a + ": read 0 byte(s) at [3 / 0003h]") +
                       Line("Now comparing 0 byte(s)") + SeparatorLine() + Line("all done")),
            std::string::npos);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(Comparison, StopAfterBytesAcrossABlockBoundary) {
  TempDir dir;
  dir.write("A.COM", Pattern(10000, 3));
  dir.write("B.COM", Pattern(10000, 3));
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/EXT", "/NOPAS", "/NODIS", "/STOPB5000", "A.COM", "B.COM"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find(Line("Comparing 5000 bytes total")), std::string::npos);
  // The limit shortens the second block: 5000 - 4096 = 904 positions.
  EXPECT_NE(r.out.find(Line("Now comparing 904 byte(s)")), std::string::npos);
  // The stop message names a count while the listing shows offsets from 0, so stopping after byte
  // 5000 makes offset 4999 the last line.
  std::string last = EqualLine(4999, static_cast<uint8_t>(Pattern(5000, 3)[4999]));
  EXPECT_NE(r.out.find(last + Line("Stop comparing after byte 5000") + Line("all done")), std::string::npos);
}

TEST(Comparison, StopAfterOneByte) {
  TempDir dir;
  dir.write("A.COM", "AB");
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/EXT", "/NOPAS", "/NODIS", "/STOPB1", "A.COM"});
  EXPECT_NE(r.out.find(EqualLine(0, 'A') + Line("Stop comparing after byte 1")), std::string::npos);
  EXPECT_EQ(r.out.find(EqualLine(1, 'B')), std::string::npos);
}

// The files agree at offsets 0, 2, 3 and 5 and differ at 1 and 4. /STOPM2 counts the positions the
// mode lists: agreeing ones in the normal run, which therefore ends before offset 3, and differing
// ones under /DIFF.
TEST(Comparison, StopAfterMatches) {
  TempDir dir;
  dir.write("A.COM", "AxBCyD");
  dir.write("B.COM", "AzBCwD");
  RunResult same = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOPAS", "/NODIS", "/STOPM2", "A.COM", "B.COM"});
  EXPECT_EQ(same.out, EqualLine(0, 'A') + EqualLine(2, 'B'));
  RunResult diff = RunIn(dir, {"/NOHEAD", "/NOCFG", "/DIFF", "/STOPM2", "A.COM", "B.COM"});
  EXPECT_EQ(diff.out, DiffLine(1, {'x', 'z'}) + DiffLine(4, {'y', 'w'}));
}

TEST(Comparison, DifferenceModeWithFillStopsAfterThirdListedPosition) {
  TempDir dir;
  dir.write("A.COM", "AxBCD");
  dir.write("B.COM", "AzBCD");
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/DIFF", "/FILL", "/STOPE3", "A.COM", "B.COM"});
  // Only offset 1 really differs, yet the run ends after offset 2: with /FILL the agreeing
  // positions that are listed count towards /STOPE3 as well.
  EXPECT_EQ(r.out, DiffLine(0, {'A', 'A'}, true) + DiffLine(1, {'x', 'z'}) + DiffLine(2, {'B', 'B'}, true));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files.count("_outexe.inc"), 0u);  // difference mode turns the include file off
}

TEST(Comparison, BitModeListsAgreeingBitsAndIgnoresStopErrors) {
  TempDir dir;
  dir.write("A.COM", "\x0F\x0F");
  dir.write("B.COM", "\x0E\x0F");
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/BIT", "/STOPE1", "A.COM", "B.COM"});
  std::string expected;
  // 0Fh and 0Eh differ in bit 0 alone, so bits 1 to 7 are listed for offset 0; bits 1 to 3 are set
  // and the rest clear. Offset 1 agrees in all eight bits, and its presence shows that /STOPE1 did
  // not end the run at the first difference.
  for (int bit = 1; bit < 8; ++bit) {
    expected += Line("    0 (00000000) bit " + std::to_string(bit) + " " + (bit < 4 ? "1" : "0"));
  }
  expected += SeparatorLine();
  for (int bit = 0; bit < 8; ++bit) {
    expected += Line("    1 (00000001) bit " + std::to_string(bit) + " " + (bit < 4 ? "1" : "0"));
  }
  expected += SeparatorLine();
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.files.count("_outexe.inc"), 0u);

  RunResult diff = RunIn(dir, {"/NOHEAD", "/NOCFG", "/BIT", "/DIFF", "A.COM", "B.COM"});
  // The separator follows every position, even one without a differing bit, hence two in a row:
  // the first closes offset 0, the second belongs to offset 1.
  EXPECT_EQ(diff.out, "    0 (00000000) 00 \xB3 1 \xB3 0 \xB3\r\n" + SeparatorLine() + SeparatorLine());
}

TEST(Comparison, BinaryOutputWritesRawBytesAndMagicForDifferences) {
  TempDir dir;
  // The literals are split because a hexadecimal escape takes every hex digit that follows;
  // "\x01BC" would be read as a single character.
  dir.write("A.COM", "A\x01" "BC");
  dir.write("B.COM", "A\x02" "BC");
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/BIN", "/MAGIC255", "A.COM", "B.COM"});
  // Four positions give three bytes of output: the differing one writes nothing here, and its
  // magic value 255 shows up as $FF in the include file instead.
  EXPECT_EQ(r.out, "ABC");
  EXPECT_EQ(r.exitCode, 0);
  // Agreeing bytes are not handed to the include file in binary mode; differing ones are.
  EXPECT_EQ(r.files["_outexe.inc"], "        $FF, \r\n");
}

TEST(Comparison, NoConsoleOutputFillsTheIncludeFileAndStopsWhenFull) {
  TempDir dir;
  dir.write("A.COM", Pattern(300, 5));
  dir.write("B.COM", Pattern(300, 5));
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOCON", "/EXT", "/PASLEN3", "A.COM", "B.COM"});
  std::string pattern = Pattern(3, 5);
  EXPECT_EQ(r.files["_outexe.inc"], "        $" + HexByte(static_cast<uint8_t>(pattern[0])) + ", $" +
                                        HexByte(static_cast<uint8_t>(pattern[1])) + ", $" +
                                        HexByte(static_cast<uint8_t>(pattern[2])) + "\r\n");
  // The files agree in all 300 bytes, so a count of 3 shows that the comparison ended when the
  // include file reached its limit.
  EXPECT_NE(r.out.find(Line("Found 3 equal bytes")), std::string::npos);
  // The parentheses and spaces tell a listing line from the start and read messages, which also
  // contain 00000000 but in square brackets.
  EXPECT_EQ(r.out.find(" (00000000) "), std::string::npos);
}

TEST(Comparison, CharacterColumnAndWideOffsets) {
  TempDir dir;
  // Long enough to pass offset 99999, the last that fits the five-column decimal field; offset
  // 100000 must widen the line, not lose a digit.
  std::string data(100010, 'A');
  data[0] = '\x07';
  data[1] = '\xFF';
  dir.write("A.COM", data);
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOPAS", "/NODIS", "A.COM"});
  // Both lines have the same length, since the control character 07h and the byte FFh each take
  // one character, so twice the first length covers exactly the two.
  EXPECT_EQ(r.out.substr(0, 2 * EqualLine(0, 7).size()), EqualLine(0, 7) + EqualLine(1, 0xFF));
  EXPECT_NE(r.out.find("100000 (000186A0)  65 41h A\r\n"), std::string::npos);
}

struct KeepCase {
  const char* name;
  std::string a, b;
  std::vector<std::string> args;
  bool kept;
};

// What decides is the offset of the first agreeing byte against the limit, not whether there is
// one at all. With /PASLEN3 a first match at offset 3 keeps the file, while one at offset 4
// deletes it, with the same message as when no byte agrees.
TEST(Comparison, IncludeFileKeptOrDeletedByTheFirstEqualOffset) {
  const KeepCase cases[] = {
      {"first equal at offset 0", "AB", "AC", {}, true},
      {"no equal byte", "AB", "CD", {}, false},
      {"first equal beyond the limit", "xxxxA", "yyyyA", {"/PASLEN3"}, false},
      {"first equal at the limit", "xxxA", "yyyA", {"/PASLEN3"}, true},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.COM", c.a);
    dir.write("B.COM", c.b);
    std::vector<std::string> args = {"/NOHEAD", "/NOCFG", "/EXT"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"A.COM", "B.COM"});
    RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.files.count("_outexe.inc"), c.kept ? 1u : 0u);
    EXPECT_NE(r.out.find(c.kept ? Line("Closing Pascal file") : Line("Deleting Pascal file - no equal bytes were found")),
              std::string::npos);
  }
}

// Difference mode passes over agreeing stretches whole; the differing positions
// around every block boundary must still be listed, and a byte-count stop that
// falls inside an agreeing stretch must still be reported.
TEST(Comparison, DifferencesAroundBlockBoundaries) {
  TempDir dir;
  std::string a = Pattern(12300, 9), b = a;
  // The offsets lie on both sides of the boundaries at 4096, 8192 and 12288, at the first position
  // and at the last one, 12299, which sits in a final block of only 12 bytes.
  const std::vector<int32_t> differing = {0, 7, 8, 4094, 4095, 4096, 4097, 8191, 8192, 12287, 12288, 12299};
  // The complement differs from the original for every byte value, so no listed offset can agree
  // by chance.
  for (int32_t at : differing) b[static_cast<size_t>(at)] = static_cast<char>(~a[static_cast<size_t>(at)]);
  dir.write("A.COM", a);
  dir.write("B.COM", b);
  std::string expected;
  for (int32_t at : differing) {
    expected += DiffLine(at, {static_cast<uint8_t>(a[static_cast<size_t>(at)]), static_cast<uint8_t>(b[static_cast<size_t>(at)])});
  }
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/DIFF", "A.COM", "B.COM"});
  EXPECT_EQ(r.out, expected);

  struct StopCase {
    const char* stop;
    size_t lines;
  };
  // `lines` is the number of differing offsets below the limit: 4096 takes in 0, 7, 8, 4094 and
  // 4095, and 4097 adds offset 4096. A limit of 6000 falls in the agreeing stretch between 4097
  // and 8191, so the stop has to be noticed with no differing position near it.
  for (StopCase c : {StopCase{"/STOPB4096", 5}, StopCase{"/STOPB4097", 6}, StopCase{"/STOPB6000", 7},
                     StopCase{"/STOPB8192", 8}}) {
    SCOPED_TRACE(c.stop);
    RunResult stopped = RunIn(dir, {"/NOHEAD", "/NOCFG", "/EXT", "/DIFF", c.stop, "A.COM", "B.COM"});
    std::string lines;
    for (size_t i = 0; i < c.lines; ++i) lines += DiffLine(differing[i], {static_cast<uint8_t>(a[static_cast<size_t>(differing[i])]), static_cast<uint8_t>(b[static_cast<size_t>(differing[i])])});
    // Skipping the six characters of "/STOPB" leaves the number as text for the expected message.
    std::string stopLine = Line(std::string("Stop comparing after byte ") + (c.stop + 6));
    EXPECT_NE(stopped.out.find(stopLine + Line("all done")), std::string::npos);
    // Each difference line ends in its closing bar and a line break, so this counts the lines and
    // catches any listed beyond the limit.
    EXPECT_EQ(Count(stopped.out, " \xB3\r\n"), c.lines);
  }
  RunResult matches = RunIn(dir, {"/NOHEAD", "/NOCFG", "/DIFF", "/STOPM5", "A.COM", "B.COM"});
  // Without /EXT the stop is not announced, so the line breaks in the output are exactly the five
  // listed differences.
  EXPECT_EQ(Count(matches.out, "\r\n"), 5u);
}

// Long runs of differing positions are listed line after line, the offset
// columns counted up from the line before: every carry of the decimal and the
// hexadecimal number, a decimal that outgrows its five columns, and positions
// where only a middle file differs or all agree must come out as listed one
// by one.
TEST(Comparison, LongDifferingRunsAcrossEveryCarry) {
  TempDir dir;
  const size_t size = 100300;
  std::string a = Pattern(size, 1), b = Pattern(size, 2), c = Pattern(size, 3);
  // These offsets end in digits about to carry, such as 15 (Fh) or 99999. Leaving them out of the
  // listing means the next line's offset is two above the line before, right across the carry.
  for (size_t at : {size_t{15}, size_t{4095}, size_t{65535}, size_t{99999}}) b[at] = c[at] = a[at];  // all agree
  // Here the first and last file agree, so comparing just those two would miss the position;
  // 100000 is also the first offset with six digits.
  for (size_t at : {size_t{16}, size_t{256}, size_t{9999}, size_t{100000}}) c[at] = a[at];  // only b differs
  dir.write("A.COM", a);
  dir.write("B.COM", b);
  dir.write("C.COM", c);
  std::string expected;
  for (size_t at = 0; at < size; ++at) {
    auto value = [at](const std::string& file) { return static_cast<uint8_t>(file[at]); };
    if (value(a) == value(b) && value(b) == value(c)) continue;
    expected += DiffLine(static_cast<int32_t>(at), {value(a), value(b), value(c)});
  }
  RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/DIFF", "A.COM", "B.COM", "C.COM"});
  EXPECT_EQ(r.out, expected);
  // Megabytes of lines go out in many writes beside the comparison, into a pipe and into the OUT file alike.
  RunResult toFile = RunIn(dir, {"/NOHEAD", "/NOCFG", "/DIFF", "/OUTLIST.TXT", "A.COM", "B.COM", "C.COM"});
  EXPECT_EQ(toFile.exitCode, 0);
  EXPECT_EQ(toFile.out, "");
  // The same listing must reach the named file byte for byte, with nothing left on the console.
  EXPECT_EQ(toFile.files["LIST.TXT"], expected);
}

// The include file after the values were offered, by the layout rule: eight
// spaces, "$XX" entries with ", " after all but entry number limit, a line
// break after every 14th, CR LF at the close.
std::string IncludeText(const std::vector<uint8_t>& values, size_t limit) {
  std::string text(8, ' ');
  size_t count = 0, line = 0;
  for (uint8_t v : values) {
    ++count;
    ++line;
    // Values past the limit leave no trace, so passing more values than the limit gives the same
    // text as passing exactly that many.
    if (count > limit) continue;
    text.append("$").append(HexByte(v));
    if (count < limit) text += ", ";
    // The break follows the 14th entry even when it is the last one allowed: with a limit of 14
    // the text ends in an otherwise empty line of eight spaces before the closing line break.
    if (line == 14) {
      text += "\r\n        ";
      line = 0;
    }
  }
  return text + "\r\n";
}

// Agreeing stretches reach the include file in one pass and differing
// positions one by one; the file must be the one the byte-by-byte rule gives,
// wherever the limit and the line breaks fall.
TEST(Comparison, IncludeFileLayoutWithStretchesAndMagicBytes) {
  TempDir dir;
  std::string a = Pattern(5000, 11), b = a;
  // Entry numbers are offsets plus one, so 13 and 14 are the last entry of the first line and the
  // first of the second; 27, 28, 55 and 56 do the same at later breaks, and 4095 and 4096 meet at
  // the block boundary.
  std::vector<size_t> differing = {3, 13, 14, 27, 28, 29, 55, 56, 4095, 4096, 4200};
  for (size_t at : differing) b[at] = static_cast<char>(a[at] ^ 0x55);
  dir.write("A.COM", a);
  dir.write("B.COM", b);
  std::vector<uint8_t> offered;
  for (size_t i = 0; i < a.size(); ++i) {
    bool differs = std::find(differing.begin(), differing.end(), i) != differing.end();
    // A differing position contributes the /MAGIC value, an agreeing one its own byte, so every
    // offset offers exactly one value.
    offered.push_back(differs ? 0x7E : static_cast<uint8_t>(a[i]));
  }
  // The limits fall on, just before and just after line breaks and the block boundary. 5000 equals
  // the number of values, so the last entry loses its comma; 9999 is never reached, so the comma
  // stays.
  for (size_t limit : {1u, 13u, 14u, 15u, 28u, 29u, 56u, 57u, 4096u, 4097u, 4201u, 5000u, 9999u}) {
    SCOPED_TRACE(limit);
    RunResult r = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NOCON", "/OVER", "/MAGIC$7E", "/PASLEN" + std::to_string(limit),
                              "A.COM", "B.COM"});
    ASSERT_EQ(r.exitCode, 0);
    // Under NOCON the comparison ends once the file is full.
    std::vector<uint8_t> upToFull(offered.begin(), offered.begin() + static_cast<long>(std::min(limit, offered.size())));
    EXPECT_EQ(r.files["_outexe.inc"], IncludeText(upToFull, limit));
    // Without /NOCON the listing goes on after the include file is full, so all 5000 values are
    // offered and those past the limit must be dropped without changing the file.
    RunResult listed = RunIn(dir, {"/NOHEAD", "/NOCFG", "/NODIS", "/OVER", "/MAGIC$7E", "/PASLEN" + std::to_string(limit),
                                   "A.COM", "B.COM"});
    EXPECT_EQ(listed.files["_outexe.inc"], IncludeText(offered, limit));
  }
}

}  // namespace
}  // namespace vnxtest
