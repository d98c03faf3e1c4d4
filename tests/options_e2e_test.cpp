// Whole runs that exercise the option evaluation: every refusal with its exit
// code, the extended messages, derived switches, switch-offs, the echo, OUT and NOCON.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "support/terminal.h"

namespace vnxtest {
namespace {

// The keyword is appended in capitals, however it was typed.
const std::string MissingValue = "Please give a value for option ";
const std::string PascalDiff = "Disabling output of pascal file in difference mode";
const std::string FillOnlyDiff = "Fill works only with difference mode";
const std::string BitNoPascal = "Pascal output is disabled if bit mode is used";
const std::string BadBackslash = "An invalid backslash was found in the new Pascal filename";
const std::string Redirected = "What the heck you want to redirect?";

// The order of a and b is the order in the message, which does not follow the command line.
std::string Exclusive(const std::string& a, const std::string& b) {
  return "It's not possible to use /" + a + " and /" + b + " at the same time";
}
// Both bounds are themselves accepted: SETIP0 and SETIP65535 pass, SETIP-1 and SETIP65536 are
// refused. They are strings so that the message can be compared character by character.
std::string Range(const std::string& keyword, const std::string& min, const std::string& max) {
  return "Invalid value for option " + keyword + ". Valid values are between " + min + " and " + max + ".";
}
// min is the smallest value that passes: with "1" for STOPB, 0 is refused and 1 is accepted.
std::string Below(const std::string& keyword, const std::string& min) {
  return "Invalid value for option " + keyword + ". Valid values are greater than " + min + ".";
}

// Two COM files equal at 0, 1 and 3 and different at 2.
const std::map<std::string, std::string> Pair = {{"A.COM", std::string("AB\x01" "C")},
                                                 {"B.COM", std::string("AB\x02" "C")}};

void WriteFiles(const TempDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) dir.write(name, bytes);
}

// Takes files by value, so the caller's map, often the shared Pair, stays unchanged. A name
// present in both maps gets the bytes from more, which is how a test says that a file was
// overwritten.
std::map<std::string, std::string> With(std::map<std::string, std::string> files,
                                        const std::map<std::string, std::string>& more) {
  for (const auto& [name, bytes] : more) files[name] = bytes;
  return files;
}

// A run without banner and configuration file.
RunResult RunPlain(const TempDir& dir, std::vector<std::string> args) {
  // The two options go in front of the test's own, so an echoed command line starts with them.
  // /NOCFG also keeps a configuration file from changing the switches under test.
  args.insert(args.begin(), {"/NOHEAD", "/NOCFG"});
  return RunIn(dir, args);
}

// The listing of Pair without disassembly.
std::string PairListing() {
  // Offset 2 is left out because the two files differ there. A line gives the offset in decimal
  // and hex, then the byte in decimal, in hex and as a character: 65, 41h, A.
  return "    0 (00000000)  65 41h A\r\n"
         "    1 (00000001)  66 42h B\r\n"
         "    3 (00000003)  67 43h C\r\n";
}

// The echo of the options: the command line as typed, then the final switches.
std::string Echo(const std::vector<std::string>& optionArgs, const std::vector<std::string>& optionLines) {
  // FEh is the bullet of code page 437. Only options belong in optionArgs; the names of the
  // compared files are not part of the echo.
  std::string echo = " \xFE Commandline:";
  for (const std::string& arg : optionArgs) echo += " " + arg;
  echo += "\r\n" + SeparatorLine();
  // The lines must be passed in the program's own order, not in the order typed: /NOHEAD and
  // /NOCFG come first on the command line, yet ExtLine stands before both in the expected echo.
  for (const std::string& line : optionLines) echo += Line(line);
  return echo + SeparatorLine();
}

// These lines are compared byte for byte, so the padding between keyword and text matters.
const char* const DiffLine = "/DIFF     show only NOT identical bytes";
const char* const ExtLine = "/EXT      extended output";
const char* const NoPasLine = "/NOPAS    do not write to Pascal file";
const char* const NoCfgLine = "/NOCFG    do not use the configuration file";
const char* const NoHeadLine = "/NOHEAD   disable output of header";

// ---------------------------------------------------------------- refusals

struct Refusal {
  std::vector<std::string> args;
  // The bare message; AbortLines adds what surrounds it in the output.
  std::string message;
};

// Runs each row in a new, empty directory. The whole output is compared, so a second message or
// the start of a listing fails the row as well.
void ExpectRefusals(const std::vector<Refusal>& rows) {
  for (const Refusal& row : rows) {
    std::string label;
    for (const std::string& arg : row.args) label += arg + " ";
    SCOPED_TRACE(label);
    TempDir dir;
    RunResult r = RunPlain(dir, row.args);
    EXPECT_EQ(r.out, AbortLines(row.message));
    EXPECT_EQ(r.exitCode, 149);
    // The directory was empty before the run, so this shows that the refusal came before an
    // include file or a report was created.
    EXPECT_TRUE(r.files.empty());
  }
}

TEST(OptionRefusals, MissingValueNamesTheTableKeyword) {
  std::vector<Refusal> rows;
  // Each keyword needs a second letter that is a capital, because the loop below changes exactly
  // that one.
  for (const char* keyword : {"SETIP", "ADDIP", "END", "MAGIC", "STOPB", "STOPE", "STOPM", "GOTO", "NAME",
                              "PASLEN", "MACRO", "MAX", "MIN"}) {
    std::string typed = std::string("-") + keyword;
    // Index 0 is the dash and index 1 the first letter, so this lowers the second letter: SETIP is
    // typed as -SeTIP, while the message must still say SETIP.
    typed[2] = static_cast<char>(typed[2] - 'A' + 'a');  // the case typed does not matter
    rows.push_back({{typed}, MissingValue + keyword});
  }
  ExpectRefusals(rows);
}

TEST(OptionRefusals, ExclusivePairsNameTheirFirstOptionFirst) {
  const std::pair<const char*, const char*> pairs[] = {
      {"ADDIP", "SETIP"}, {"ADDIP", "GOTO"}, {"ADDIP", "END"}, {"END", "GOTO"},  {"END", "SETIP"},
      {"GOTO", "SETIP"},  {"BIN", "BIT"},    {"BIN", "EXT"},   {"BIN", "DIFF"}, {"NOPAS", "NOCON"},
      {"NOPAS", "PASLEN"},
  };
  // Options that need a value get a valid one here. Without it the run would end with the
  // missing-value message, which is checked before the pairs.
  const std::map<std::string, std::string> value = {
      {"ADDIP", "1"}, {"SETIP", "1"}, {"GOTO", "1"}, {"END", "1"}, {"PASLEN", "5"}};
  std::vector<Refusal> rows;
  for (const auto& [a, b] : pairs) {
    // Builds the argument for a keyword: ADDIP becomes /ADDIP1, while BIN, which has no entry in
    // the map, stays /BIN.
    auto typed = [&](const std::string& keyword) {
      auto it = value.find(keyword);
      return "/" + keyword + (it == value.end() ? "" : it->second);
    };
    // The pair is typed in reverse on purpose. For ADDIP and SETIP the command line is /SETIP1
    // /ADDIP1, and the message must still name ADDIP first.
    rows.push_back({{typed(b), typed(a)}, Exclusive(a, b)});
  }
  ExpectRefusals(rows);
}

TEST(OptionRefusals, ValuesOutOfTheirRange) {
  // A value without digits counts as 0: STOPMx falls below 1, and MAXK gives a maximum of 0,
  // smaller than MIN1. In the last row reading stops after nine digits, so the minimum is
  // 999999999, just one more than the maximum of 999999998. 2147483648 is 2 to the power 31 and
  // turns negative as a signed 32-bit number, hence below 1.
  ExpectRefusals({
      {{"/SETIP65536"}, Range("SETIP", "0", "65535")},
      {{"/SETIP-1"}, Range("SETIP", "0", "65535")},
      {{"/ADDIP-65535"}, Range("ADDIP", "-65534", "65535")},
      {{"/ADDIP65536"}, Range("ADDIP", "-65534", "65535")},
      {{"/MAGIC300"}, Range("MAGIC", "0", "255")},
      {{"/MAGIC-1"}, Range("MAGIC", "0", "255")},
      {{"/STOPB0"}, Below("STOPB", "1")},
      {{"/STOPE-3"}, Below("STOPE", "1")},
      {{"/STOPMx"}, Below("STOPM", "1")},
      {{"/GOTO-1"}, Below("GOTO", "0")},
      {{"/MIN-1"}, Below("MIN", "0")},
      {{"/MAX-1"}, Below("MAX", "0")},
      {{"/PASLEN0"}, Below("PASLEN", "1")},
      {{"/PASLEN-$10"}, Below("PASLEN", "1")},
      {{"/MIN100", "/MAX50"}, "The minimum size is larger then the maximum size."},
      {{"/MAXK", "/MIN1"}, "The minimum size is larger then the maximum size."},
      {{"/OUT"}, "An empty string is not valid for option OUT."},
      // Numbers beyond 32 bits: digits stop before an overflow, or the 32 bits read as signed.
      {{"/SETIP99999999999"}, Range("SETIP", "0", "65535")},
      {{"/MAGIC$100000000"}, Range("MAGIC", "0", "255")},
      {{"/PASLEN2147483648"}, Below("PASLEN", "1")},
      {{"/STOPB-2147483648"}, Below("STOPB", "1")},
      {{"/MIN9999999999", "/MAX999999998"}, "The minimum size is larger then the maximum size."},
  });
}

TEST(OptionRefusals, PascalNameRefusals) {
  // Two backslashes in the source are one in the argument, so the first row types two in a row.
  // What the refused names share is two separators side by side, of one kind or mixed, at the
  // start, in the middle or at the end.
  ExpectRefusals({
      {{"/NAMEsub\\\\x.inc"}, BadBackslash},
      {{"/NAME\\\\x"}, BadBackslash},
      // "/" separates directories like "\".
      {{"/NAMEsub//x"}, BadBackslash},
      {{"/NAMEsub\\/x"}, BadBackslash},
      {{"/NAMEsub/\\"}, BadBackslash},
  });
}

TEST(OptionRefusals, OnlyTheFirstFaultInEvaluationOrderIsReported) {
  // Together the rows fix the order of the checks: missing values, exclusive pairs, the ranges of
  // SETIP, MAGIC, STOPB, GOTO and MIN, minimum against maximum, PASLEN, the include name, and then
  // OUT. A new check must take its place in this chain, or a command line with two faults reports
  // the other one. /BIN- still counts as BIN for the pairs.
  ExpectRefusals({
      {{"/MIN", "/MAX", "/SETIP"}, MissingValue + "SETIP"},
      {{"/SETIP", "/ADDIP5"}, MissingValue + "SETIP"},
      {{"/STOPB0", "/MACRO"}, MissingValue + "MACRO"},
      {{"/SETIP7", "/ADDIP5"}, Exclusive("ADDIP", "SETIP")},
      {{"/BIN-", "/DIFF"}, Exclusive("BIN", "DIFF")},
      {{"/NOCON", "/NOPAS", "/SETIP70000"}, Exclusive("NOPAS", "NOCON")},
      {{"/MAGIC300", "/SETIP70000"}, Range("SETIP", "0", "65535")},
      {{"/STOPB0", "/MAGIC300"}, Range("MAGIC", "0", "255")},
      {{"/GOTO-1", "/STOPB0"}, Below("STOPB", "1")},
      {{"/MIN-1", "/GOTO-1"}, Below("GOTO", "0")},
      {{"/PASLEN0", "/MIN9", "/MAX1"}, "The minimum size is larger then the maximum size."},
      {{"/NAMEA\\\\X", "/PASLEN0"}, Below("PASLEN", "1")},
      {{"/OUT", "/NAMEA\\\\X"}, BadBackslash},
      {{"/OUT", "/MACROj"}, "An empty string is not valid for option OUT."},
  });
}

TEST(OptionRefusals, AcceptedBoundsPassOnToTheNameCheck) {
  // Each value passes its check: the run goes on to the refused include file name.
  for (const std::vector<std::string>& values : std::vector<std::vector<std::string>>{
           {"/SETIP0"}, {"/SETIP65535"}, {"/ADDIP-65534"}, {"/ADDIP65535"}, {"/MAGIC0"}, {"/MAGIC$FF"},
           {"/STOPB1"}, {"/STOPE$1"}, {"/STOPM1"}, {"/GOTO0"}, {"/MAX0"}, {"/MIN5", "/MAX5"}, {"/PASLEN1"},
           {"/MAX100", "/MAX-1"}, {"/MAXK"}, {"/ADDIP-"}, {"/SETIPx"}, {"/END-2147483648"},
           {"/GOTO99999999999"}, {"/FILL"}, {"/MACROj"}}) {
    SCOPED_TRACE(values[0]);
    TempDir dir;
    std::vector<std::string> args = values;
    // The name check comes after the range checks, so reaching its message proves that the values
    // before it were accepted. With /MAX100 /MAX-1 only the first argument counts, which is why
    // the -1 is not refused.
    args.push_back("/NAMEA\\\\X");
    RunResult r = RunPlain(dir, args);
    EXPECT_EQ(r.out, AbortLines(BadBackslash));
    EXPECT_EQ(r.exitCode, 149);
  }
}

// ---------------------------------------------------------------- extended messages

TEST(OptionMessages, ValuesAreShownInExtendedModeBeforeTheirEffect) {
  struct Row {
    std::vector<std::string> args;
    // The messages expected before the abort, in the order in which the options are evaluated.
    std::vector<std::string> lines;
  };
  // The hex part shows the low byte only: 300 is 12Ch and appears as 2Ch, 7FFFFFFFh appears as
  // FFh. The name is announced even though it is refused right afterwards.
  const Row rows[] = {
      {{"/EXT", "/MAGIC66", "/PASLEN300", "/NAMEA\\\\X"},
       {"Setting magic number to [66 / 42h]", "Setting Pascal file length to [300 / 2Ch]",
        "Setting Pascal filename to A\\\\X"}},
      {{"/EXT", "/MAGIC$ff", "/NAMEA\\\\X"}, {"Setting magic number to [255 / FFh]", "Setting Pascal filename to A\\\\X"}},
      {{"/EXT", "/PASLEN$7FFFFFFF", "/NAMEA\\\\X"},
       {"Setting Pascal file length to [2147483647 / FFh]", "Setting Pascal filename to A\\\\X"}},
      // EXT switched off later still shows the evaluation's messages.
      {{"/EXT-", "/MAGIC7", "/NAMEA\\\\X"}, {"Setting magic number to [7 / 07h]", "Setting Pascal filename to A\\\\X"}},
      // Without EXT the refusal alone.
      {{"/MAGIC7", "/PASLEN3", "/NAMEA\\\\X"}, {}},
  };
  for (const Row& row : rows) {
    // Uses the second argument as the label, so a new row needs at least two.
    SCOPED_TRACE(row.args[1]);
    TempDir dir;
    RunResult r = RunPlain(dir, row.args);
    std::string expected;
    for (const std::string& line : row.lines) expected += Line(line);
    EXPECT_EQ(r.out, expected + AbortLines(BadBackslash));
    EXPECT_EQ(r.exitCode, 149);
  }
}

TEST(OptionMessages, DerivedSwitchesAreAnnounced) {
  // The OUT file cannot be created: the run ends right after the derivations.
  struct Row {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  // A switch is announced only when the derivation changes something. DIFF and BIT both turn the
  // Pascal output off, so with /NOPAS nothing is said, and with DIFF and BIT together only DIFF's
  // message appears. FILL is reported when DIFF is absent.
  const Row rows[] = {
      {{"/EXT", "/DIFF"}, {PascalDiff}},
      {{"/EXT", "/DIFF", "/NOPAS"}, {}},
      {{"/EXT", "/FILL"}, {FillOnlyDiff}},
      {{"/EXT", "/BIT", "/FILLx"}, {FillOnlyDiff, BitNoPascal}},
      {{"/EXT", "/DIFF", "/FILL", "/BIT"}, {PascalDiff}},
      {{"/EXT", "/BIT", "/NOPAS"}, {}},
  };
  for (const Row& row : rows) {
    std::string label;
    for (const std::string& arg : row.args) label += arg + " ";
    SCOPED_TRACE(label);
    TempDir dir;
    std::vector<std::string> args = row.args;
    // The directory nodir does not exist, so opening the report fails once the derivations are
    // done.
    args.push_back("/OUTnodir/r.txt");
    RunResult r = RunPlain(dir, args);
    std::string expected;
    for (const std::string& line : row.lines) expected += Line(line);
    // The line about saving is expected in each row because each one has /EXT; the error follows
    // it on the console, since no report file was opened.
    expected += Line("Saving output to the file \"nodir/r.txt\".") + "IO error: Path not found - nodir/r.txt\r\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.files.empty());
  }
}

// ---------------------------------------------------------------- echo and switch-offs

TEST(OptionEcho, ExtendedDiffRunEchoesTheOptionsAfterTheBanner) {
  TempDir dir;
  dir.write("X.EXE", "\x90\x90");
  // Calls RunIn directly because RunPlain would add /NOHEAD and suppress the banner that this test
  // has to step over.
  RunResult r = RunIn(dir, {"/EXT", "/DIFF", "x.exe"});
  std::string first = Line(PascalDiff);
  // An assertion that stops the test: the positions below are counted from the end of this first
  // line and mean nothing without it.
  ASSERT_EQ(r.out.substr(0, first.size()), first);
  // The four lines of the banner, then the echo.
  size_t at = first.size();
  for (int line = 0; line < 4; ++line) {
    at = r.out.find("\r\n", at);
    // Must stop here when a line end is missing: npos plus 2 wraps around to 1, and the search
    // would start again near the beginning.
    ASSERT_NE(at, std::string::npos);
    at += 2;
  }
  // The banner opens with a separator line directly after the message, so the derivation was
  // announced before the banner.
  EXPECT_EQ(r.out.substr(first.size(), SeparatorLine().size()), SeparatorLine());
  // NoPasLine is expected although /NOPAS was not typed: DIFF turned it on, and the echo lists the
  // final switches.
  std::string echo = Echo({"/EXT", "/DIFF"}, {DiffLine, ExtLine, NoPasLine});
  EXPECT_EQ(r.out.substr(at, echo.size()), echo);
}

TEST(OptionEcho, FinalSwitchesAfterSwitchOffsAndDerivations) {
  struct Row {
    std::vector<std::string> args;
    // Messages of the evaluation, printed ahead of the echo.
    std::vector<std::string> before;
    std::vector<std::string> lines;
  };
  // /EXTRA counts as EXT, so text after the keyword does not make it a different option. In the
  // last row OVER stays on, as /OVER precedes /OVER-, and NONE stays off and has no line, as
  // /NONE- precedes /NONE.
  const Row rows[] = {
      // DIFF switched off after it turned NOPAS on: NOPAS stays.
      {{"/EXT", "/DIFF-"}, {PascalDiff}, {ExtLine, NoCfgLine, NoHeadLine, NoPasLine}},
      {{"-ext", "/Diff"}, {PascalDiff}, {DiffLine, ExtLine, NoCfgLine, NoHeadLine, NoPasLine}},
      {{"/EXTRA"}, {}, {ExtLine, NoCfgLine, NoHeadLine}},
      {{"/EXT", "/ADDIP-5"}, {}, {"/ADDIPn   add IP to old one (subtract if n < 0)", ExtLine, NoCfgLine, NoHeadLine}},
      {{"/EXT", "/h"}, {}, {ExtLine, NoCfgLine, NoHeadLine}},
      {{"/EXT", "/HELP"}, {}, {ExtLine, "/?, /H    this help screen", NoCfgLine, NoHeadLine}},
      // Only the first argument naming an option counts, for the switch-off too.
      {{"/EXT", "/OVER", "/OVER-", "/NONE-", "/NONE"}, {},
       {ExtLine, NoCfgLine, NoHeadLine, "/OVER     overwrite the Pascal file without asking"}},
  };
  for (const Row& row : rows) {
    std::string label;
    for (const std::string& arg : row.args) label += arg + " ";
    SCOPED_TRACE(label);
    TempDir dir;
    WriteFiles(dir, Pair);
    std::vector<std::string> args = row.args;
    args.push_back("A.COM");
    args.push_back("B.COM");
    RunResult r = RunPlain(dir, args);
    // Repeats the two options that RunPlain puts in front, because the echo shows them too. The
    // file names were added to args only and must not appear here.
    std::vector<std::string> typed = {"/NOHEAD", "/NOCFG"};
    typed.insert(typed.end(), row.args.begin(), row.args.end());
    std::string expected;
    for (const std::string& line : row.before) expected += Line(line);
    expected += Echo(typed, row.lines);
    // Only the beginning is compared; the listing that follows is not this test's concern.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  }
}

TEST(OptionEcho, BinaryModeTurnsDisassemblyOffSilently) {
  // EXT from the configuration file comes after the evaluation: the derivation
  // is not announced, but the echo lists its result.
  TempDir dir;
  // The file is read because this run goes without /NOCFG.
  dir.write("VARNOXEL.CFG", "/EXT\r\n");
  RunResult r = RunIn(dir, {"/NOHEAD", "/BIN"});
  // The command line part shows just what was typed. Of the switches, EXT comes from the
  // configuration file and NODIS from BIN.
  std::string expected = Echo({"/NOHEAD", "/BIN"}, {"/BIN      create binary output to STDOUT", ExtLine,
                                                     "/NODIS    do not disassemble", NoHeadLine});
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
}

TEST(OptionSwitchOffs, ExtSwitchedOffEndsExtendedOutputAfterTheEvaluation) {
  TempDir dir;
  WriteFiles(dir, Pair);
  RunResult r = RunPlain(dir, {"/EXT-", "/DIFF", "/MAGIC7", "A.COM", "B.COM"});
  // The messages follow the evaluation order, MAGIC before DIFF, although /DIFF was typed first.
  // The listing then holds just offset 2, the one place where the files differ, with 01h and 02h
  // side by side.
  EXPECT_EQ(r.out, Line("Setting magic number to [7 / 07h]") + Line(PascalDiff) +
                       "    2 (00000002) \xB3   1 01h \xB3   2 02h \xB3\r\n");
  EXPECT_EQ(r.exitCode, 0);
  // No include file appears, since DIFF turned the Pascal output off.
  EXPECT_EQ(r.files, Pair);
}

TEST(OptionSwitchOffs, ValuesTakenStayWhenTheSwitchIsTurnedOff) {
  TempDir dir;
  WriteFiles(dir, Pair);
  RunResult r = RunPlain(dir, {"/NODIS", "/PASLEN3-", "/MAGIC$AA-", "A.COM", "B.COM"});
  EXPECT_EQ(r.out, PairListing());
  EXPECT_EQ(r.exitCode, 0);
  // Both values still apply despite the trailing dashes. The differing byte at offset 2 is written
  // as $AA instead of $00, and the length of 3 ends the line before $43, with no comma after the
  // last value.
  EXPECT_EQ(r.files, With(Pair, {{"_outexe.inc", "        $41, $42, $AA\r\n"}}));
}

// ---------------------------------------------------------------- OUT

const std::string OldReport = std::string("old\0\xFF\r\n", 7);

TEST(OutOption, ReportGoesToTheFileUnlessItExistsWithoutOoverride) {
  struct Row {
    const char* label;
    std::vector<std::string> args;
    // Files placed next to Pair before the run.
    std::map<std::string, std::string> before;
    std::string out;
    // Files the run must leave behind besides the include file; one with a name from before
    // replaces its old bytes.
    std::map<std::string, std::string> made;
    int exitCode = 0;
  };
  // The empty file sub/keep is there only so that the directory sub exists. The OOVER- row
  // succeeds because the switch-off takes effect after the report file has been opened.
  const Row rows[] = {
      {"new file", {"/OUTrep.txt"}, {}, "", {{"rep.txt", PairListing()}}},
      {"existing file refused before comparing, left untouched", {"/OUTrep.txt"}, {{"rep.txt", OldReport}},
       AbortLines("The output file rep.txt already exists."), {}, 149},
      {"existing, OOVER", {"/OUTrep.txt", "/OOVER"}, {{"rep.txt", OldReport}}, "", {{"rep.txt", PairListing()}}},
      {"OOVER switched off after OUT opened", {"/OUTrep.txt", "/OOVER-"}, {{"rep.txt", OldReport}}, "",
       {{"rep.txt", PairListing()}}},
      {"name keeps its case", {"/OUTRep.Txt"}, {}, "", {{"Rep.Txt", PairListing()}}},
      {"backslash separates", {"/OUTsub\\rep.txt"}, {{"sub/keep", ""}}, "", {{"sub/rep.txt", PairListing()}}},
      {"trailing dash is part of the name", {"/OUTrep.txt-"}, {}, "", {{"rep.txt-", PairListing()}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir dir;
    auto files = With(Pair, row.before);
    WriteFiles(dir, files);
    // PairListing has no disassembly column, so each row needs /NODIS.
    std::vector<std::string> args = {"/NODIS"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    args.push_back("A.COM");
    args.push_back("B.COM");
    RunResult r = RunPlain(dir, args);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.exitCode, row.exitCode);
    if (row.exitCode != 0) {
      // Also shows that no include file was written: the refusal came before the comparison.
      EXPECT_EQ(r.files, files);
    } else {
      // The order of nesting matters: the outer call comes last, so the new rep.txt replaces
      // OldReport. In the include file $00 stands at offset 2, where the files differ.
      EXPECT_EQ(r.files, With(With(files, {{"_outexe.inc", "        $41, $42, $00, $43, \r\n"}}), row.made));
    }
  }
}

TEST(OutOption, ExtendedModeTellsWhereTheReportGoes) {
  // New file: the message on the console, everything after it in the file.
  TempDir fresh;
  WriteFiles(fresh, Pair);
  RunResult r = RunPlain(fresh, {"/EXT", "/OUTrep.txt", "A.COM", "B.COM"});
  EXPECT_EQ(r.out, Line("Saving output to the file \"rep.txt\"."));
  EXPECT_EQ(r.exitCode, 0);
  std::string echo = Echo({"/NOHEAD", "/NOCFG", "/EXT", "/OUTrep.txt"},
                          {ExtLine, NoCfgLine, NoHeadLine, "/OUTx     write the output to the file x"});
  // The echo is in the file and not on the console, so the output was switched between the message
  // and the echo.
  EXPECT_EQ(r.files["rep.txt"].substr(0, echo.size()), echo);

  // Existing file without OOVER: refused at once, the file as it was.
  TempDir existing;
  WriteFiles(existing, With(Pair, {{"rep.txt", OldReport}}));
  r = RunPlain(existing, {"/EXT", "/OUTrep.txt", "A.COM", "B.COM"});
  // Unlike a path that cannot be opened, an existing file is refused without the line about
  // saving, even with /EXT.
  EXPECT_EQ(r.out, AbortLines("The output file rep.txt already exists."));
  EXPECT_EQ(r.exitCode, 149);
  EXPECT_EQ(r.files["rep.txt"], OldReport);
}

TEST(OutOption, AbortAfterTheRedirectionIsReportedInTheFile) {
  TempDir dir;
  // The include file already exists and /OVER is not given, which causes the abort.
  auto files = With(Pair, {{"_outexe.inc", "keep"}});
  WriteFiles(dir, files);
  RunResult r = RunPlain(dir, {"/OUTrep.txt", "A.COM", "B.COM"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 149);
  // The report holds the abort lines and no listing, so the check of the include file precedes the
  // comparison. The old include file keeps its content.
  EXPECT_EQ(r.files, With(files, {{"rep.txt", AbortLines("The output file _outexe.inc already exists.")}}));
}

TEST(OutOption, FileThatCannotBeCreatedEndsTheRunWithItsCode) {
  TempDir dir;
  RunResult r = RunPlain(dir, {"/OUTnodir\\rep.txt"});
  // The name is shown as typed, backslash included, even though the backslash separates
  // directories.
  EXPECT_EQ(r.out, "IO error: Path not found - nodir\\rep.txt\r\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(r.files.empty());
}

// ---------------------------------------------------------------- NOCON and a console as input

// Runs the binary with a terminal as standard input and standard output in a
// file. A run that waits for console input is killed: none of these runs may ask.
RunResult RunWithConsoleInput(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"/NOHEAD", "/NOCFG"});
  return RunWithTerminalInput(dir, args, 20);
}

TEST(NoConsoleOption, RefusedWhenOutputIsRedirectedFromAConsole) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
  };
  // All rows end with exit code 149, so only the text tells which check stopped the run. /NOCON-
  // is refused like /NOCON: switching it off does not avoid this check.
  const Row rows[] = {
      {{"/NOCON"}, AbortLines(Redirected)},
      // The refusal stands between the pairs and the ranges.
      {{"/NOCON", "/SETIP70000"}, AbortLines(Redirected)},
      {{"/NOCON", "/NOPAS"}, AbortLines(Exclusive("NOPAS", "NOCON"))},
      {{"/NOCON-", "/NAMEA\\\\X"}, AbortLines(Redirected)},
      // Without NOCON the run goes on.
      {{"/NAMEA\\\\X"}, AbortLines(BadBackslash)},
  };
  for (const Row& row : rows) {
    // The second argument is optional here, so it is looked up only when present.
    SCOPED_TRACE(row.args[0] + " " + (row.args.size() > 1 ? row.args[1] : ""));
    TempDir dir;
    RunResult r = RunWithConsoleInput(dir, row.args);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.exitCode, 149);
  }
}

TEST(NoConsoleOption, AcceptedWhenInputIsNoConsole) {
  TempDir dir;
  WriteFiles(dir, Pair);
  RunResult r = RunPlain(dir, {"/NOCON", "A.COM", "B.COM"});
  // With NOCON the listing is not printed, but the comparison still runs and writes the include
  // file checked below.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.files, With(Pair, {{"_outexe.inc", "        $41, $42, $00, $43, \r\n"}}));
}

}  // namespace
}  // namespace vnxtest
