/*
 * Composes the exact text that an extended run should print over executables and checks real runs
 * against it. CheckStartRun ties the parts together: it writes an image as A.EXE, runs it through
 * ExtRun, and joins the echo, the classification, the start block and an ending in the order they
 * are printed. The ending is a one-byte comparison, an abort or an I/O failure. Output is compared
 * as one string, so a changed message or order in the program has to be matched here.
 */
#include "support/exe_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace vnxtest {
namespace {

// Keywords are in upper case because KeywordOf raises an argument before it compares.
struct OptionRow {
  const char* keyword;
  const char* line;  // "/", the display form, two blanks, the description
};

// Rows 8 to 35 of the option table, in table order.
const OptionRow Rows[] = {
    {"ADDIP", "/ADDIPn   add IP to old one (subtract if n < 0)"},
    {"BIN", "/BIN      create binary output to STDOUT"},
    {"BIT", "/BIT      compare bits instead of bytes"},
    {"DIFF", "/DIFF     show only NOT identical bytes"},
    {"END", "/ENDn     go to the end of the file - n Bytes."},
    {"EXT", "/EXT      extended output"},
    {"FILL", "/FILLn    also write the identical bytes in /DIFF mode"},
    {"GOTO", "/GOTOn    start comparing at the specified position"},
    {"HELP", "/?, /H    this help screen"},
    {"MACRO", "/MACROx   execute macro commands \"x\""},
    {"MAGIC", "/MAGICn   set the magic number for the Pascal output"},
    {"MAX", "/MAXn     set the maximum filesize (infinite)"},
    {"MIN", "/MINn     set the minimum filesize (0)"},
    {"NAME", "/NAMEx    set \"x\" as Pascal file"},
    {"NOCFG", "/NOCFG    do not use the configuration file"},
    {"NODIS", "/NODIS    do not disassemble"},
    {"NOHEAD", "/NOHEAD   disable output of header"},
    {"NOPAS", "/NOPAS    do not write to Pascal file"},
    {"NOCON", "/NOCON    do not write to STDOUT"},
    {"NONE", "/NONE     do not compare NE/PE executables"},
    {"OOVER", "/OOVER    overwrite the output file"},
    {"OUT", "/OUTx     write the output to the file x"},
    {"OVER", "/OVER     overwrite the Pascal file without asking"},
    {"PASLEN", "/PASLENn  set the length of the Pascal file to n (80)"},
    {"SETIP", "/SETIPn   change IP to n"},
    {"STOPB", "/STOPBn   stop comapring after n bytes (infinite)"},
    {"STOPE", "/STOPEn   stop comapring after n-th byte mismatch (infinite)"},
    {"STOPM", "/STOPMn   stop comapring after n matches (infinite)"},
};

// The keyword an option argument names: the longest keyword its text after the prefix starts with.
std::string KeywordOf(const std::string& arg) {
  // Drops the prefix character, so the argument must not be empty: substr would throw.
  std::string text = arg.substr(1);
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string best;
  for (const OptionRow& row : Rows) {
    std::string keyword = row.keyword;
    // "/stopb1" becomes "STOPB1" and gives STOPB, with the number left over. Taking the longest
    // match keeps the result independent of the table order. An argument that fits no row gives an
    // empty string, for which Echo prints no help line.
    if (text.compare(0, keyword.size(), keyword) == 0 && keyword.size() > best.size()) best = keyword;
  }
  return best;
}

std::string Decimal(int64_t value) { return std::to_string(value); }

}  // namespace

std::string Pos(int64_t position, int64_t size) {
  char hex[16];
  // Keeps the low 32 bits for the hex part, so -1 shows as FFFFFFFF while the decimal part still
  // says -1.
  auto bits = static_cast<uint32_t>(position);
  // Pos(256, 1000) is "[256 / 0100h]", but Pos(0, 1000) is "[0 / 00000000h]", as position 0 takes
  // the long form even in a small file.
  if (size < 65536 && position > 0 && position < 65536) {
    std::snprintf(hex, sizeof hex, "%04X", bits);
  } else {
    std::snprintf(hex, sizeof hex, "%08X", bits);
  }
  std::string text = "[";
  text += Decimal(position);
  text += " / ";
  text += hex;
  return text + "h]";
}

const std::vector<std::string>& ExtOptions() {
  static const std::vector<std::string> options = {"/NOHEAD", "/NOCFG", "/NOPAS", "/EXT", "/DIFF", "/STOPB1"};
  return options;
}

std::string Echo(const std::vector<std::string>& optionArgs) {
  std::string out = " \xFE Commandline:";
  std::vector<std::string> on;
  for (const std::string& arg : optionArgs) {
    out += " " + arg;
    // A trailing "-" switches an option off: "/DIFF-" is echoed as typed but gets no help line.
    bool off = !arg.empty() && arg.back() == '-';
    std::string keyword = KeywordOf(arg);
    if (!off) on.push_back(keyword);
  }
  out += "\r\n" + SeparatorLine();
  // Walking the table rather than the arguments gives table order, and one line for an option
  // given twice.
  for (const OptionRow& row : Rows) {
    if (std::find(on.begin(), on.end(), row.keyword) != on.end()) out += Line(row.line);
  }
  return out + SeparatorLine();
}

RunResult ExtRun(const TempDir& dir, const std::vector<std::string>& options, const std::vector<std::string>& masks) {
  std::vector<std::string> args = ExtOptions();
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), masks.begin(), masks.end());
  return RunIn(dir, args);
}

std::string NameIn(const TempDir& dir, const std::string& file) { return dir.path() + "/" + file; }

std::string Kind(const std::string& name, const std::string& text) { return Line(name + ": " + text) + SeparatorLine(); }

std::string Nested(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    int level = 1;
    size_t at = 0;
    // Four leading blanks give level 3. With three, one pair is taken and the odd blank stays in
    // the text. `at` cannot pass the end, since it moves only over blanks it has matched.
    while (line.compare(at, 2, "  ") == 0) {
      ++level;
      at += 2;
    }
    out += Line(line.substr(at), level);
  }
  return out;
}

std::string Start(const std::string& name, const std::vector<std::string>& lines) {
  return Line(name + ": ") + Nested(lines) + SeparatorLine();
}

std::string StartAborted(const std::string& name, const std::vector<std::string>& lines, const std::string& abort,
                         int level) {
  return Line(name + ": ") + Nested(lines) + AbortLines(abort, level) + Line("Closing 1 file(s)", level);
}

std::string OneByteTail(const std::vector<Started>& files) {
  // Starting from 1 puts the limit of /STOPB1 into the minimum. A file of 1000 bytes that starts
  // at 1000 brings the total down to 0, which changes the wording to "0 bytes" and drops the stop
  // line below.
  int64_t total = 1;
  for (const Started& f : files) total = std::min(total, f.size - f.start);
  std::string out = Line(total == 1 ? "Comparing 1 byte total" : "Comparing " + Decimal(total) + " bytes total");
  for (const Started& f : files) {
    int64_t real = f.realSize != 0 ? f.realSize : f.size;
    // One read takes at most 4096 bytes: from start 512, a file of 600 bytes gives 88 and one of
    // 6000 gives 4096. The count goes by the bytes really in the file, the position text by the
    // Size field.
    out += Line(f.name + ": read " + Decimal(std::min<int64_t>(real - f.start, 4096)) + " byte(s) at " +
                Pos(f.start, f.size));
  }
  out += Line("Now comparing " + Decimal(total) + " byte(s)") + SeparatorLine();
  if (total == 1) out += Line("Stop comparing after byte 1");
  out += Line("all done");
  if (files.size() > 1) out += Line("Found 0 equal bytes");
  return out + Line("Closing " + Decimal(static_cast<int64_t>(files.size())) + " file(s)");
}

std::string Named(std::string text, const std::string& name) {
  // The search goes on behind the inserted name, so an "@" within the name itself is not replaced
  // again.
  for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + name.size())) {
    text.replace(at, 1, name);
  }
  return text;
}

std::vector<std::string> Named(std::vector<std::string> lines, const std::string& name) {
  for (std::string& line : lines) line = Named(line, name);
  return lines;
}

void CheckStartRun(const StartCase& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  dir.write("A.EXE", c.image.bytes());
  RunResult r = ExtRun(dir, c.options, {"A.EXE"});
  std::string a = NameIn(dir, "A.EXE");
  // Built in the order ExtRun passes them, because the echo repeats the arguments as typed.
  std::vector<std::string> options = ExtOptions();
  options.insert(options.end(), c.options.begin(), c.options.end());
  std::string expected = Echo(options) + Kind(a, c.kind);
  std::vector<std::string> lines = Named(c.lines, a);
  int exitCode = 0;
  // An abort text takes precedence over an I/O error text; with both empty the run is expected to
  // go on to its one-byte comparison and end with code 0.
  if (!c.abort.empty()) {
    expected += StartAborted(a, lines, Named(c.abort, a), c.level);
    exitCode = 149;
  } else if (*c.ioError != '\0') {
    // The I/O error line has no bullet and shows at most the first 67 characters of the full name,
    // so a long temporary path is cut.
    expected += Line(a + ": ") + Nested(lines) + "IO error: " + c.ioError + " - " + a.substr(0, 67) + "\r\n" +
                Line("Closing 1 file(s)", c.level);
    exitCode = c.exitCode;
  } else {
    expected += Start(a, lines) + OneByteTail({{a, c.start, static_cast<int64_t>(c.image.length())}});
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.exitCode, exitCode);
}

}  // namespace vnxtest
