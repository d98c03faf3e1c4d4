// The texts of the signature writers: names, hex strings, ClamAV bodies and
// lines, the macro steps, and what a rule says about itself.
#include <gtest/gtest.h>

#include <sstream>

#include "signature/clamav_body.h"
#include "signature/clamav_signature.h"
#include "signature/macro_steps.h"
#include "signature/rule_names.h"
#include "signature/signature_span.h"
#include "signature/yara_condition.h"
#include "signature/yara_rule.h"
#include "signature/yara_strings.h"

namespace {

using namespace signature;

// "41" an agreeing byte, "--" a differing one, "F0:40" agreeing bits F0h with value 40h.
std::vector<PositionVerdict> Verdicts(const std::string& text) {
  std::vector<PositionVerdict> verdicts;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    if (word == "--") {
      verdicts.push_back({});
    } else if (word.size() == 5 && word[2] == ':') {
      verdicts.push_back({static_cast<uint8_t>(std::stoi(word.substr(0, 2), nullptr, 16)),
                          static_cast<uint8_t>(std::stoi(word.substr(3), nullptr, 16))});
    } else {
      verdicts.push_back({0xFF, static_cast<uint8_t>(std::stoi(word, nullptr, 16))});
    }
  }
  return verdicts;
}

std::string Join(const std::vector<Text>& tokens) {
  std::string joined;
  for (const Text& token : tokens) {
    if (!joined.empty()) joined += ' ';
    joined += token;
  }
  return joined;
}

// ---- Names -------------------------------------------------------------------

TEST(RuleNames, YaraIdentifierKeepsLettersDigitsAndUnderscores) {
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"Hello", "Hello"},
      {"my-rule.v2", "my_rule_v2"},
      {"9lives", "_9lives"},
      {"", "_"},
      {"rule", "rule_"},
      {"filesize", "filesize_"},
      {"caf\xC3\xA9", "caf__"},
      {"with space", "with_space"},
      {std::string(200, 'a'), std::string(128, 'a')},
      {"1" + std::string(200, 'b'), "_1" + std::string(126, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, YaraIdentifier(c.name));
  }
}

TEST(RuleNames, ClamAvNameNamesTheKind) {
  struct Case {
    FileKind kind;
    std::string name, expected;
  } cases[] = {
      {FileKind::Com, "x y:z;w", "Varnoxel.COM.x_y_z_w"},
      {FileKind::Portable, "a.b-c_d", "Varnoxel.PE.a.b-c_d"},
      {FileKind::DosExe, "Hello", "Varnoxel.DOS.Hello"},
      {FileKind::Linear, "le", "Varnoxel.LE.le"},
      {FileKind::NewExe, "", "Varnoxel.NE.Signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, ClamAvName(c.kind, c.name));
  }
}

TEST(RuleNames, DefaultIsTheBaseNameOfTheYaraFileElseTheClamAvFile) {
  struct Case {
    std::string yara, clam, expected;
  } cases[] = {
      {"out/rules/hello.yar", "x.ndb", "hello"},
      {"", "C:\\SIG\\VIRUS.LDB", "VIRUS"},
      {"", "D:virus.ndb", "virus"},
      {"a.b.yar", "", "a.b"},
      {"rules/", "x.ndb", "x"},
      {"noext", "", "noext"},
      {"", "", "Varnoxel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yara + " " + c.clam);
    EXPECT_EQ(c.expected, DefaultRuleName(c.yara, c.clam));
  }
}

TEST(RuleNames, LogicalFormForLdbFilesInAnyCase) {
  EXPECT_EQ(ClamAvForm::Logical, ClamAvFormFor("x.ldb"));
  EXPECT_EQ(ClamAvForm::Logical, ClamAvFormFor("DIR/X.LDB"));
  EXPECT_EQ(ClamAvForm::Body, ClamAvFormFor("x.ndb"));
  EXPECT_EQ(ClamAvForm::Body, ClamAvFormFor("ldb"));
  EXPECT_EQ(ClamAvForm::Body, ClamAvFormFor("x.ldbx"));
}

// ---- Hex writers ---------------------------------------------------------------

TEST(YaraStrings, WildcardsTrimmingCuttingAndBits) {
  struct Case {
    const char* name;
    std::string verdicts;
    int32_t limit;
    std::vector<std::pair<int32_t, std::string>> strings;
    std::vector<std::vector<int>> bitTerms;  // offset, mask, value
  } cases[] = {
      {"trimmed at both ends", "-- -- 41 42 -- 43 -- --", 4096, {{2, "41 42 ?? 43"}}, {}},
      {"cut at the limit, each piece ends on an agreeing byte", "41 42 43 -- 44 45", 4, {{0, "41 42 43"}, {4, "44 45"}}, {}},
      {"a piece never starts on a wildcard", "41 -- -- -- -- 45 46", 3, {{0, "41"}, {5, "45 46"}}, {}},
      {"nibbles and bits", "F0:40 0F:05 41 81:81 -- F8:48 42", 4096, {{0, "4? ?5 41 ?? ?? 4? 42"}},
       {{3, 0x81, 0x81}, {5, 0x08, 0x08}}},
      {"only bits: no string", "-- 81:01 --", 4096, {}, {{1, 0x81, 0x01}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PositionVerdict> verdicts = Verdicts(c.verdicts);
    YaraStrings strings = MakeYaraStrings(FindSpan(verdicts), c.limit);
    ASSERT_EQ(c.strings.size(), strings.strings.size());
    for (size_t s = 0; s < c.strings.size(); ++s) {
      EXPECT_EQ(c.strings[s].first, strings.strings[s].offset);
      EXPECT_EQ(c.strings[s].second, Join(strings.strings[s].tokens));
    }
    ASSERT_EQ(c.bitTerms.size(), strings.bitTerms.size());
    for (size_t t = 0; t < c.bitTerms.size(); ++t) {
      EXPECT_EQ(c.bitTerms[t][0], strings.bitTerms[t].offset);
      EXPECT_EQ(c.bitTerms[t][1], strings.bitTerms[t].mask);
      EXPECT_EQ(c.bitTerms[t][2], strings.bitTerms[t].value);
    }
  }
}

TEST(YaraStrings, FormatBreaksAfterSixteenBytes) {
  YaraHexString string{0, {}};
  for (int i = 0; i < 18; ++i) string.tokens.push_back(HexByte(static_cast<uint8_t>(i)));
  EXPECT_EQ("{ 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n   10 11 }", FormatHexString(string, "  "));
}

TEST(YaraStrings, TheDefaultLimitIsTheLongestStringYaraMatches) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += i % 100 == 50 ? "-- " : "90 ";
  YaraStrings strings = MakeYaraStrings(FindSpan(Verdicts(text)));
  ASSERT_EQ(2u, strings.strings.size());
  EXPECT_EQ(4096u, strings.strings[0].tokens.size());
  EXPECT_EQ(4096, strings.strings[1].offset);
  EXPECT_EQ(904u, strings.strings[1].tokens.size());
}

TEST(ClamAvBody, HexGapsAndNibbles) {
  auto gap = [](int n) {
    std::string text = "41 ";
    for (int i = 0; i < n; ++i) text += "-- ";
    return text + "42";
  };
  struct Case {
    std::string verdicts, expected;
  } cases[] = {
      {"-- 41 42 -- 43 --", "4142??43"},
      {gap(2), "41????42"},
      {gap(3), "41{3}42"},
      {gap(127), "41{127}42"},
      {gap(128), "41{127}??42"},
      {gap(130), "41{127}{3}42"},
      {gap(254), "41{127}{127}42"},
      {"F0:40 0F:05 81:81 AB", "4??5??ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, ClamAvHex(FindSpan(Verdicts(c.verdicts))));
  }
}

TEST(ClamAvBody, AcceptsThreeFixedBytesOrTwoInARowWithWildcards) {
  struct Case {
    std::string verdicts, refusal;
  } cases[] = {
      {"41 42", "fewer than 3 agreeing bytes"},
      {"41 42 43", ""},
      {"41 -- 42", "fewer than 2 agreeing bytes in a row"},
      {"41 -- 42 -- 43", "fewer than 2 agreeing bytes in a row"},
      {"41 42 -- 43", ""},
      {"F0:40 41 42", ""},
      {"F0:40 41 0F:02", "fewer than 2 agreeing bytes in a row"},
      {"-- --", "no agreeing byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdicts);
    EXPECT_EQ(c.refusal, ClamAvRefusal(FindSpan(Verdicts(c.verdicts))));
  }
}

// ---- Macro steps ---------------------------------------------------------------

std::string Steps(const std::string& macro) {
  std::optional<std::vector<MacroStep>> steps = ParseMacro(macro);
  if (!steps) return "invalid";
  std::string text;
  for (const MacroStep& step : *steps) {
    if (!text.empty()) text += ' ';
    text += step.isSkip() ? std::to_string(step.skip) : std::string(1, step.letter);
  }
  return text;
}

TEST(MacroSteps, SkipRunsAddUpInThirtyTwoBits) {
  struct Case {
    std::string macro, expected;
  } cases[] = {
      {"12_5j", "17 j"},       {"125", "125"},          {"j__j", "j j"},
      {"123456789012", "1234567902"},
      {"9999999999", "999999999"},  // a count stops before a digit that would overflow
      {"2147483647_2147483647", "-2"},
      {"3kro", "3 k r o"},     {"", ""},                {"J", "invalid"},
      {"j k", "invalid"},      {"-5", "invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.macro);
    EXPECT_EQ(c.expected, Steps(c.macro));
  }
}

// ---- Rules ---------------------------------------------------------------------

SignatureRun BaseRun(FileKind kind, const std::string& verdicts = "41 42 -- 43") {
  SignatureRun run;
  run.kind = kind;
  run.ruleName = "t";
  run.positions = Verdicts(verdicts);
  run.files = {{.name = "A.EXE", .entryPosition = 1000, .startPosition = 1032},
               {.name = "B.EXE", .entryPosition = 1010, .startPosition = 1069}};
  return run;
}

bool HasNote(const RuleReport& report, const std::string& part) {
  for (const Text& note : report.notes) {
    if (note.find(part) != Text::npos) return true;
  }
  return false;
}

TEST(YaraRule, NoRuleWithoutAStartTheProgramCouldReach) {
  struct Case {
    const char* name;
    FileKind kind;
    StartOption start;
    std::string macro, verdicts, note;
  } cases[] = {
      {"no agreeing position", FileKind::Com, {}, "", "-- --", "no agreeing position"},
      {"c in a COM file", FileKind::Com, {}, "c", "41 42 43", "c does not run on COM files"},
      {"f in a DOS file", FileKind::DosExe, {}, "f", "41 42 43", "f runs on COM files only"},
      {"o in a PE file", FileKind::Portable, {}, "o", "41 42 43", "o runs on DOS executables only"},
      {"SETIP in an NE file", FileKind::NewExe, {StartSource::SetIp, 3}, "", "41 42 43", "SETIP and ADDIP"},
      {"not a macro", FileKind::Com, {}, "jx", "41 42 43", "outside the macro language"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignatureRun run = BaseRun(c.kind, c.verdicts);
    run.start = c.start;
    run.macro = c.macro;
    RuleText rule = WriteYaraRule(run);
    EXPECT_FALSE(rule.report.written);
    EXPECT_TRUE(rule.text.empty());
    EXPECT_TRUE(HasNote(rule.report, c.note));
  }
}

TEST(YaraRule, GotoAndEndSkipTheMacro) {
  SignatureRun run = BaseRun(FileKind::Portable, "-- 41 42 43");
  run.start = {StartSource::Goto, 7};
  run.macro = "o";  // the program does not run it, so it cannot refuse it
  RuleText rule = WriteYaraRule(run);
  ASSERT_TRUE(rule.report.written);
  EXPECT_NE(Text::npos, rule.text.find("$s0 at 8\r\n"));
  EXPECT_NE(Text::npos, rule.text.find("start = \"GOTO 7\""));
  EXPECT_EQ(Text::npos, rule.text.find("import"));
  run.start = {StartSource::End, 20};
  rule = WriteYaraRule(run);
  // A leading differing position: the start must still lie inside the file.
  EXPECT_NE(Text::npos, rule.text.find("for any p1 in ((filesize - 20))"));
  EXPECT_NE(Text::npos, rule.text.find("p1 >= 0 and\r\n            $s0 at (p1 + 1)"));
}

TEST(YaraRule, PeEntryFromTheModuleOnlyWhenEveryFileIsPlainlyMapped) {
  SignatureRun run = BaseRun(FileKind::Portable);
  run.macro = "r";
  RuleText module = WriteYaraRule(run);
  EXPECT_NE(Text::npos, module.text.find("import \"pe\""));
  EXPECT_NE(Text::npos, module.text.find("pe.rva_to_offset("));
  EXPECT_TRUE(HasNote(module.report, "every compared file is plainly mapped"));
  run.files[1].plainlyMapped = false;
  RuleText headers = WriteYaraRule(run);
  EXPECT_EQ(Text::npos, headers.text.find("pe."));
  EXPECT_TRUE(HasNote(headers.report, "B.EXE is not mapped"));
  run.files[1].plainlyMapped = true;
  run.forceHeaderForm = true;
  EXPECT_EQ(Text::npos, WriteYaraRule(run).text.find("pe."));
}

TEST(YaraRule, ACutInstructionOfAComparedFileMakesItApproximate) {
  SignatureRun run = BaseRun(FileKind::Com);
  run.macro = "r";
  RuleText exact = WriteYaraRule(run);
  EXPECT_TRUE(exact.report.exact);
  run.files[0].cutInstruction = true;
  RuleText cut = WriteYaraRule(run);
  EXPECT_FALSE(cut.report.exact);
  EXPECT_TRUE(HasNote(cut.report, "misses A.EXE"));
  EXPECT_NE(Text::npos, cut.text.find("// approximate:"));
}

TEST(YaraRule, AConditionOverTheCapKeepsTheJumpFormsTheFilesTook) {
  SignatureRun run = BaseRun(FileKind::DosExe);
  run.macro = "jjjjjjjjjj";
  RuleText full = WriteYaraRule(run);
  EXPECT_TRUE(full.report.exact);  // no forms known: exact, only large
  EXPECT_TRUE(HasNote(full.report, "nothing the compared files took"));
  EXPECT_GT(full.text.size(), YaraConditionCap);
  for (ComparedFile& file : run.files) file.jumpForms.assign(10, JumpForm::Short);
  RuleText pruned = WriteYaraRule(run);
  EXPECT_FALSE(pruned.report.exact);
  EXPECT_TRUE(HasNote(pruned.report, "keeps only the jump forms"));
  EXPECT_LT(pruned.text.size(), YaraConditionCap);
  EXPECT_EQ(Text::npos, pruned.text.find("uint16(p"));  // no near form is left
  EXPECT_EQ(pruned.text, WriteYaraRule(run).text);       // the same run, the same text
}

TEST(YaraRule, MetaEscapesFileNames) {
  SignatureRun run = BaseRun(FileKind::Com);
  run.files[0].name = "Q\"B\\\xE9.COM";
  RuleText rule = WriteYaraRule(run);
  EXPECT_NE(Text::npos, rule.text.find("files = \"Q\\\"B\\\\\\xE9.COM, B.EXE\""));
}

// ---- ClamAV signatures -----------------------------------------------------------

TEST(ClamAvSignature, OffsetsTargetsAndExactness) {
  struct Case {
    const char* name;
    FileKind kind;
    StartOption start;
    std::string macro;
    ClamAvForm form;
    std::string line;
    bool exact;
    std::vector<int32_t> starts = {};
    bool none = false;
  } cases[] = {
      {"COM entry, logical form excludes MZ", FileKind::Com, {}, "", ClamAvForm::Logical,
       "Varnoxel.COM.t;Engine:51-255,Target:0;0&1=0&2=0;1:4142??43;0:4d5a??;0:5a4d??", true},
      {"COM entry, body form", FileKind::Com, {}, "", ClamAvForm::Body, "Varnoxel.COM.t:0:1:4142??43", false},
      {"COM SETIP and skips", FileKind::Com, {StartSource::SetIp, 5}, "3_2", ClamAvForm::Logical,
       "Varnoxel.COM.t;Engine:51-255,Target:0;0&1=0&2=0;11:4142??43;0:4d5a??;0:5a4d??", true},
      {"END", FileKind::Com, {StartSource::End, 40}, "j", ClamAvForm::Logical,
       "Varnoxel.COM.t;Engine:51-255,Target:0;0&1=0&2=0;EOF-39:4142??43;0:4d5a??;0:5a4d??", true},
      {"GOTO in a DOS file", FileKind::DosExe, {StartSource::Goto, 100}, "", ClamAvForm::Body,
       "Varnoxel.DOS.t:1:101:4142??43", false},
      // ClamAV reads PE headers its own way: an entry signature is never claimed exact.
      {"PE entry and skips", FileKind::Portable, {}, "12", ClamAvForm::Logical,
       "Varnoxel.PE.t;Engine:51-255,Target:1;0;EP+13:4142??43", false},
      {"PE k: a window over the distances from the entries", FileKind::Portable, {}, "k", ClamAvForm::Body,
       "Varnoxel.PE.t:1:EP+33,27:4142??43", false},
      {"DOS entry: a window over the starts", FileKind::DosExe, {}, "", ClamAvForm::Body,
       "Varnoxel.DOS.t:1:65,471:4142??43", false, {64, 535, 336}},
      {"COM jump: all starts equal", FileKind::Com, {}, "j", ClamAvForm::Body, "Varnoxel.COM.t:0:41:4142??43",
       false, {40, 40}},
      {"NONE", FileKind::DosExe, {StartSource::Goto, 0}, "", ClamAvForm::Body, "Varnoxel.DOS.t:1:1:4142??43", false,
       {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignatureRun run = BaseRun(c.kind, "-- 41 42 -- 43");
    run.start = c.start;
    run.macro = c.macro;
    run.dosPartOnly = c.none;
    if (!c.starts.empty()) {
      run.files.clear();
      for (int32_t start : c.starts) run.files.push_back({.name = "F", .startPosition = start});
    }
    RuleText signature = WriteClamAvSignature(run, c.form);
    ASSERT_TRUE(signature.report.written);
    EXPECT_EQ(c.exact, signature.report.exact);
    EXPECT_EQ(c.exact, signature.report.notes.empty());
    // Comment lines, then the signature; no blank line anywhere.
    size_t last = signature.text.rfind('#');
    size_t lineStart = signature.text.find("\r\n", last) + 2;
    EXPECT_EQ(c.line + "\r\n", signature.text.substr(lineStart));
    EXPECT_EQ(Text::npos, signature.text.find("\r\n\r\n"));
    EXPECT_EQ(0u, signature.text.find("# "));
  }
}

TEST(ClamAvSignature, RefusedAndCutSignatures) {
  SignatureRun refused = BaseRun(FileKind::Portable, "-- 41 -- 42");
  RuleText none = WriteClamAvSignature(refused, ClamAvForm::Body);
  EXPECT_FALSE(none.report.written);
  EXPECT_TRUE(none.text.empty());
  EXPECT_TRUE(HasNote(none.report, "fewer than 2 agreeing bytes in a row"));

  std::string many;
  for (int i = 0; i < 5000; ++i) many += "90 ";
  SignatureRun longRun = BaseRun(FileKind::Portable, many);
  RuleText body = WriteClamAvSignature(longRun, ClamAvForm::Body);
  ASSERT_TRUE(body.report.written);
  EXPECT_FALSE(body.report.exact);
  EXPECT_TRUE(HasNote(body.report, "cut to"));
  size_t lineStart = body.text.rfind("\r\n", body.text.size() - 3) + 2;
  EXPECT_EQ(ClamAvBodyLineLimit + 2, body.text.size() - lineStart);
  RuleText logical = WriteClamAvSignature(longRun, ClamAvForm::Logical);
  EXPECT_FALSE(HasNote(logical.report, "cut to"));  // a logical line holds all of it
  EXPECT_EQ(5000, logical.report.length);
}

TEST(ClamAvSignature, BitsThatFillNoNibbleMakeItApproximate) {
  SignatureRun run = BaseRun(FileKind::Com, "41 42 F0:30 81:01 43");
  run.bitMode = true;
  RuleText signature = WriteClamAvSignature(run, ClamAvForm::Logical);
  EXPECT_FALSE(signature.report.exact);
  EXPECT_TRUE(HasNote(signature.report, "whole nibbles"));
  EXPECT_NE(Text::npos, signature.text.find(":41423???43;"));
}

}  // namespace

namespace {

// The whole files of one small run, as a reader sees them.
TEST(RuleFiles, GoldenComJump) {
  SignatureRun run;
  run.kind = FileKind::Com;
  run.ruleName = "Vx_Hello";
  run.macro = "j";
  run.positions = Verdicts("-- B4 09 -- 01 CD --");
  run.files = {{.name = "COM1.COM", .startPosition = 40}, {.name = "COM2.COM", .startPosition = 133}};
  EXPECT_EQ(
      "// Varnoxel 3.49rmx signature\r\n"
      "// files: COM1.COM, COM2.COM (COM), start: entry point, MACRO j\r\n"
      "// start positions: 40, 133; 5 positions, 4 agreeing, from offset 1\r\n"
      "rule Vx_Hello\r\n"
      "{\r\n"
      "    meta:\r\n"
      "        generator = \"Varnoxel 3.49rmx\"\r\n"
      "        kind = \"COM\"\r\n"
      "        start = \"entry point, MACRO j\"\r\n"
      "        files = \"COM1.COM, COM2.COM\"\r\n"
      "        starts = \"40, 133\"\r\n"
      "        length = 5\r\n"
      "        agreeing = 4\r\n"
      "    strings:\r\n"
      "        $s0 = { B4 09 ?? 01 CD }\r\n"
      "    condition:\r\n"
      "        // a normal/COM file: no MZ or ZM signature\r\n"
      "        not (uint16(0) == 0x5A4D or uint16(0) == 0x4D5A) and\r\n"
      "        // COM: the entry is position 0\r\n"
      "        // j: 74h/75h/E3h/EBh rel8, or E8h/E9h rel16 (a backward rel16 that would reach the file start counts "
      "as a forward distance)\r\n"
      "        for any p1 in ((2 + int8(1)), (3 + uint16(1))) : (\r\n"
      "            (((uint8(0) & 0xFE == 0x74 or uint8(0) == 0xE3 or uint8(0) == 0xEB) and p1 == (2 + int8(1)))\r\n"
      "             or (uint8(0) & 0xFE == 0xE8 and p1 == (3 + uint16(1)))) and\r\n"
      "            p1 >= 0 and p1 <= filesize and\r\n"
      "            // the signature at the start position\r\n"
      "            $s0 at (p1 + 1)\r\n"
      "        )\r\n"
      "}\r\n",
      WriteYaraRule(run).text);
  EXPECT_EQ(
      "# Varnoxel 3.49rmx signature: COM1.COM, COM2.COM, start: entry point, MACRO j\r\n"
      "# start positions: 40, 133\r\n"
      "# approximate: ClamAV cannot follow the macro's j: the signature stands at the compared files' start "
      "positions\r\n"
      "Varnoxel.COM.Vx_Hello;Engine:51-255,Target:0;0&1=0&2=0;41,93:b409??01cd;0:4d5a??;0:5a4d??\r\n",
      WriteClamAvSignature(run, ClamAvForm::Logical).text);
}

}  // namespace
