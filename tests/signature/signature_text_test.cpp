// The texts of the signature writers: names, hex strings, ClamAV bodies and
// lines, the macro steps, and what a rule says about itself.
#include <gtest/gtest.h>

#include <algorithm>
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
  // Words are split on any whitespace, so doubled blanks and the leading or trailing blanks of
  // generated texts do not change the result.
  std::vector<PositionVerdict> verdicts;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    // A value-initialised verdict has an empty mask: no bit of this position agrees.
    if (word == "--") {
      verdicts.push_back({});
    } else if (word.size() == 5 && word[2] == ':') {
      // The mask comes first, then the value. The value is stored as written, without masking it,
      // so a text must not set bits outside its mask: "0F:05" is well formed, "0F:45" would not
      // be.
      verdicts.push_back({static_cast<uint8_t>(std::stoi(word.substr(0, 2), nullptr, 16)),
                          static_cast<uint8_t>(std::stoi(word.substr(3), nullptr, 16))});
    } else {
      // A plain byte agrees in all eight bits, hence the mask FFh. std::stoi throws when a word
      // does not begin with a number, so a mistyped word ends the test instead of turning into a
      // differing position.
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
  // Replacement goes byte by byte, so the two bytes C3 A9 become two underscores. A leading digit
  // gets an underscore in front and a reserved word gets one behind. The limit of 128 includes the
  // added underscore: "1" and 200 times "b" give "_1" and 126 times "b".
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

TEST(RuleNames, ClamAvNameIsPlatformCategoryName) {
  // COM and DOS files get "Dos", while PE, LE and NE files get "Win". A dot separates the parts,
  // so inside a name that is not whole it turns into an underscore, whereas "-" and "_" stay. An
  // empty name is replaced by "Signature", since the third part may not be empty.
  struct Case {
    FileKind kind;
    std::string name, expected;
  } cases[] = {
      {FileKind::Com, "x y:z;w", "Dos.Malware.x_y_z_w"},
      {FileKind::Portable, "a.b-c_d", "Win.Malware.a_b-c_d"},
      {FileKind::DosExe, "Hello", "Dos.Malware.Hello"},
      {FileKind::Linear, "le", "Win.Malware.le"},
      {FileKind::NewExe, "", "Win.Malware.Signature"},
      // The user's own three parts are kept; fewer, or an empty part, are not a whole name.
      {FileKind::Portable, "Win.Trojan.Foo-1", "Win.Trojan.Foo-1"},
      {FileKind::Com, "Dos.Virus.Jerusalem.B", "Dos.Virus.Jerusalem.B"},
      {FileKind::Com, "a..b", "Dos.Malware.a__b"},
      {FileKind::Com, "a.b.", "Dos.Malware.a_b_"},
      {FileKind::Com, ".a.b", "Dos.Malware._a_b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, ClamAvName(c.kind, c.name));
  }
}

TEST(RuleNames, DefaultIsTheBaseNameOfTheYaraFileElseTheClamAvFile) {
  // The YARA path wins unless its base name is empty, as in "rules/", which falls through to the
  // ClamAV path. The last extension alone is dropped, so "a.b.yar" gives "a.b", and both kinds of
  // slash end a directory. With no usable path the fixed name stands in.
  struct Case {
    std::string yara, clam, expected;
  } cases[] = {
      {"out/rules/hello.yar", "x.ndb", "hello"},
      {"", "C:\\SIG\\VIRUS.LDB", "VIRUS"},
      {"", "D:virus.ndb", "D:virus"},  // a colon is part of a name here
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
  // The extension has to match as a whole and needs its dot: "ldb" and "x.ldbx" both fall back to
  // the body form.
  EXPECT_EQ(ClamAvForm::Logical, ClamAvFormFor("x.ldb"));
  EXPECT_EQ(ClamAvForm::Logical, ClamAvFormFor("DIR/X.LDB"));
  EXPECT_EQ(ClamAvForm::Body, ClamAvFormFor("x.ndb"));
  EXPECT_EQ(ClamAvForm::Body, ClamAvFormFor("ldb"));
  EXPECT_EQ(ClamAvForm::Body, ClamAvFormFor("x.ldbx"));
}

// ---- Hex writers ---------------------------------------------------------------

TEST(YaraStrings, ShownStringsAreTrimmedCutAndAnchoredOnFixedBytes) {
  struct Case {
    const char* name;
    std::string verdicts;
    int32_t limit;
    std::vector<std::pair<int32_t, std::string>> strings;
  } cases[] = {
      {"trimmed at both ends", "-- -- 41 42 -- 43 -- --", 4096, {{2, "41 42 ?? 43"}}},
      {"cut at the limit, each piece ends on an agreeing byte", "41 42 43 -- 44 45", 4, {{0, "41 42 43"}, {4, "44 45"}}},
      {"a piece never starts on a wildcard", "41 -- -- -- -- 45 46", 3, {{0, "41"}, {5, "45 46"}}},
      {"nibbles", "F0:40 0F:05 41 81:81 -- F8:48 42", 4096, {{0, "4? ?5 41 ?? ?? 4? 42"}}},
      {"only bits: no string", "-- 81:01 --", 4096, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<YaraHexString> strings = MakeYaraStrings(FindSpan(Verdicts(c.verdicts)), c.limit);
    // This has to stop the test on a mismatch, because the loop below indexes both lists by the
    // expected count.
    ASSERT_EQ(c.strings.size(), strings.size());
    for (size_t s = 0; s < c.strings.size(); ++s) {
      EXPECT_EQ(c.strings[s].first, strings[s].offset);
      EXPECT_EQ(c.strings[s].second, Join(strings[s].tokens));
    }
  }
}

// The reads cover every agreeing bit, start on agreeing bits and never reach past the last agreeing
// position (a matching file holds it, so every read is defined there).
TEST(YaraStrings, ReadsCoverEveryAgreeingBitInsideTheSpan) {
  // YARA's uint16 and uint32 read little-endian, so 41 42 43 44 is compared with 0x44434241.
  // Differing bytes become zero in both mask and value: "41 -- 43 --" gives mask 0x00FF00FF and
  // value 0x00430041. When the upper half of a four-byte window has no agreeing bit, the read
  // shrinks to two bytes and the next one starts at the next agreeing position, as in "41 42 -- --
  // -- 43", which goes on at p + 5.
  struct Case {
    const char* name;
    std::string verdicts;
    std::string reads;
  } cases[] = {
      {"whole words", "41 42 43 44 45 46 47 48", "uint32(p) == 0x44434241 and uint32(p + 4) == 0x48474645"},
      {"a short tail", "41 42 43 44 45 46", "uint32(p) == 0x44434241 and uint16(p + 4) == 0x4645"},
      {"one byte at the end", "41 42 43 44 45", "uint32(p) == 0x44434241 and uint8(p + 4) == 0x45"},
      {"wildcards inside a word", "41 -- 43 --  45", "uint32(p) & 0x00FF00FF == 0x00430041 and uint8(p + 4) == 0x45"},
      {"gaps skipped", "-- 41 -- -- -- -- -- 42 43", "uint8(p + 1) == 0x41 and uint16(p + 7) == 0x4342"},
      {"two trailing wildcards end a word", "41 42 -- -- -- 43", "uint16(p) == 0x4241 and uint8(p + 5) == 0x43"},
      {"bits", "F0:40 81:01 -- 42", "uint32(p) & 0xFF0081F0 == 0x42000140"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string joined;
    for (const YaraRead& read : MakeYaraReads(FindSpan(Verdicts(c.verdicts)))) {
      // The symbolic base "p" keeps each offset visible in the text; an offset of 0 is left out,
      // giving "uint32(p)".
      joined += (joined.empty() ? "" : " and ") + ReadTest(read, "p");
    }
    EXPECT_EQ(c.reads, joined);
  }
  // Offset 3, width 2, then mask and value. With the base "32" the sum 35 is written, and a full
  // mask leaves out the "&" part.
  YaraRead read{3, 2, 0xFFFF, 0x4241};
  EXPECT_EQ("uint16(35) == 0x4241", ReadTest(read, "32"));  // a fixed position is folded
}

TEST(YaraStrings, FormatWritesJumpsAndBreaksAfterSixteenTokens) {
  // The break text passed in is followed by the usual separating space, which is why the second
  // line starts with three spaces although the break has two.
  YaraHexString string{0, {}};
  for (int i = 0; i < 18; ++i) string.tokens.push_back(HexByte(static_cast<uint8_t>(i)));
  EXPECT_EQ("{ 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n   10 11 }", FormatHexString(string, "\n  "));
  YaraHexString gaps{0, {"4D", "??", "5A", "??", "??", "90"}};
  for (int i = 0; i < 400; ++i) gaps.tokens.push_back("??");
  gaps.tokens.push_back("C3");
  EXPECT_EQ("{ 4D ?? 5A [2] 90 [400] C3 }", FormatHexString(gaps, "\n"));
}

TEST(YaraStrings, TheDefaultLimitIsTheLongestStringYaraMatches) {
  std::string text;
  // Every hundredth position differs, at 50, 150 and so on. Positions 4095 and 4096 both agree, so
  // nothing is trimmed at the cut: the first string has exactly 4096 tokens and the second holds
  // the other 5000 - 4096 = 904.
  for (int i = 0; i < 5000; ++i) text += i % 100 == 50 ? "-- " : "90 ";
  std::vector<YaraHexString> strings = MakeYaraStrings(FindSpan(Verdicts(text)));
  ASSERT_EQ(2u, strings.size());
  EXPECT_EQ(4096u, strings[0].tokens.size());
  EXPECT_EQ(4096, strings[1].offset);
  EXPECT_EQ(904u, strings[1].tokens.size());
}

TEST(ClamAvBody, HexGapsAndNibbles) {
  // Builds 41, then n differing positions, then 42. Bytes put before or after it by a case
  // therefore join the 41 or the 42 to form the two whole bytes that a split needs.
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
      // From 128 on a gap splits the pattern: one jump where both sides keep two whole bytes in a
      // row, and then the short gaps stay "??" runs; else a "??" run.
      {"41 42 " + gap(400) + " 43", "414241{400}4243"},
      {"41 42 -- -- -- 43 " + gap(200) + " 44", "4142??????4341{200}4244"},
      {"41 -- 42 -- " + gap(200) + " 44 45", "41??42??41" + std::string(2 * 200, '?') + "424445"},
      {"41 42 " + gap(200) + " -- 43", "414241" + std::string(2 * 200, '?') + "42??43"},
      {"F0:40 0F:05 81:81 AB", "4??5??ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, ClamAvHex(FindSpan(Verdicts(c.verdicts))));
  }
}

TEST(ClamAvBody, AcceptsThreeFixedBytesOrTwoInARowWithWildcards) {
  // An empty refusal means the pattern is accepted. A half-fixed byte does not help to form the
  // pair: "F0:40 41 0F:02" is refused, while "F0:40 41 42" passes because 41 42 stand together.
  // The pair 41 42 on its own is still too short.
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
  // A macro that does not parse gives no list at all, while an empty macro gives a list without
  // steps. The word "invalid" keeps the two apart in the expected texts.
  std::optional<std::vector<MacroStep>> steps = ParseMacro(macro);
  if (!steps) return "invalid";
  std::string text;
  for (const MacroStep& step : *steps) {
    if (!text.empty()) text += ' ';
    // A skip is shown as its signed sum and other steps as their letter, so a merged or wrapped
    // skip can be seen directly.
    text += step.isSkip() ? std::to_string(step.skip) : std::string(1, step.letter);
  }
  return text;
}

TEST(MacroSteps, SkipRunsAddUpInThirtyTwoBits) {
  // Underscores separate counts and leave no step behind, so 12_5 is one skip of 17 and "j__j" has
  // no skip. The sum wraps: 2147483647 twice is 4294967294, which is -2 as a signed 32-bit number.
  // Capitals, blanks and a minus sign make the whole macro invalid, not just the step they stand
  // in.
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
  // The numbers below are relied on by later tests. The starts lie 32 and 59 bytes behind their
  // entries, which gives the window EP+33,27 for the k macro, and the sizes 4000 and 4100 give the
  // END positions 3960 and 4060. Changing them means recomputing those expected lines.
  SignatureRun run;
  run.kind = kind;
  run.ruleName = "t";
  run.positions = Verdicts(verdicts);
  run.files = {{.baseName = "A.EXE", .size = 4000, .entryPosition = 1000, .startPosition = 1032},
               {.baseName = "B.EXE", .size = 4100, .entryPosition = 1010, .startPosition = 1069}};
  return run;
}

bool HasNote(const RuleReport& report, const std::string& part) {
  // Looks for a part of a note, so a test pins down the reason for a result without fixing the
  // full wording or the order of the notes.
  for (const Text& note : report.notes) {
    if (note.find(part) != Text::npos) return true;
  }
  return false;
}

TEST(YaraRule, NoRuleWithoutAStartTheProgramCouldReach) {
  // Each case differs from a rule that could be written in one respect: the verdicts, the start
  // option, or a macro letter that does not fit the file kind. Two lookups with r are still
  // accepted for PE files, as the test with "rr" shows, so the third is the one that runs out of
  // loops.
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
      // Each section-table lookup takes two nested loops of the four YARA allows.
      {"a third r in a PE file", FileKind::Portable, {}, "rrr", "41 42 43", "no further nested loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignatureRun run = BaseRun(c.kind, c.verdicts);
    run.start = c.start;
    run.macro = c.macro;
    RuleText rule = WriteYaraRule(run);
    // A refusal has three signs that belong together: the flag is off, the text is empty and a
    // note gives the reason. A caller can thus not mistake half a rule for a finished one.
    EXPECT_FALSE(rule.report.written);
    EXPECT_TRUE(rule.text.empty());
    EXPECT_TRUE(HasNote(rule.report, c.note));
  }
}

TEST(YaraRule, GotoAndEndSkipTheMacro) {
  // The first verdict differs, so the bytes begin one past the start. GOTO 7 therefore reads
  // uint16 at 8 and uint8 at 10. Three remaining bytes are read as two and one, because a
  // four-byte read would reach past the last agreeing position.
  SignatureRun run = BaseRun(FileKind::Portable, "-- 41 42 43");
  run.start = {StartSource::Goto, 7};
  run.macro = "o";  // the program does not run it, so it cannot refuse it
  RuleText rule = WriteYaraRule(run);
  ASSERT_TRUE(rule.report.written);
  EXPECT_NE(Text::npos, rule.text.find("uint16(8) == 0x4241 and\n        uint8(10) == 0x43\n"));
  EXPECT_NE(Text::npos, rule.text.find("start = \"GOTO 7\""));
  EXPECT_NE(Text::npos, rule.text.find("options = \"/GOTO7\""));
  // A start counted from the end depends on the file size, so it cannot be folded into a number
  // like GOTO 7. It becomes a loop over the single value filesize - 20, bound to p1.
  run.start = {StartSource::End, 20};
  rule = WriteYaraRule(run);
  // A leading differing position: the start must still lie inside the file.
  EXPECT_NE(Text::npos, rule.text.find("for any p1 in ((filesize - 20))"));
  // In a file of 19 bytes p1 would be -1, and the read at p1 + 1 would then be at 0 and could
  // still match. The test p1 >= 0 rules that out.
  EXPECT_NE(Text::npos, rule.text.find("p1 >= 0 and\n            uint16(p1 + 1) == 0x4241"));
}

// The rule never imports a module and never searches a string: the bytes are read where the
// condition puts them, and a PE header test is the usual short one where the entry needs the headers.
TEST(YaraRule, NoModuleNoStringsTheUsualPeTest) {
  // Covers the entry alone, one and two jumps, and a skip followed by k. All of them have to come
  // out exact and without a module.
  for (const char* macro : {"", "r", "rr", "3k"}) {
    SCOPED_TRACE(macro);
    SignatureRun run = BaseRun(FileKind::Portable);
    run.macro = macro;
    // One file is marked as not plainly mapped. This affects what can be said about ClamAV's entry
    // offsets, but the YARA rule must stay exact.
    run.files[1].plainlyMapped = false;
    RuleText rule = WriteYaraRule(run);
    ASSERT_TRUE(rule.report.written);
    EXPECT_TRUE(rule.report.exact);
    EXPECT_EQ(Text::npos, rule.text.find("import"));
    EXPECT_EQ(Text::npos, rule.text.find("pe."));
    EXPECT_EQ(Text::npos, rule.text.find("strings:"));
    // String identifiers begin with "$", so its absence shows that no string is referred to, not
    // just that the section heading is gone.
    EXPECT_EQ(Text::npos, rule.text.find("$"));
    // The dword at 3Ch holds the offset of the PE header, and 0x00004550 is "PE" followed by two
    // zero bytes, read little-endian.
    EXPECT_NE(Text::npos, rule.text.find("uint32(uint32(0x3C)) == 0x00004550"));
  }
}

TEST(YaraRule, ACutInstructionOfAComparedFileMakesItApproximate) {
  // The first rule is the control: the same run with macro r is exact. When the flag is then set
  // on one file, the loss of exactness can come from nothing else.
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

TEST(YaraRule, AConditionOverTheCapKeepsTheJumpFormsTheFilesTookOrIsRefused) {
  SignatureRun run = BaseRun(FileKind::DosExe);
  // Each j can take a short or a near form, and the alternatives nest with every further step, so
  // ten of them are enough to pass the cap.
  run.macro = "jjjjjjjjjj";
  RuleText full = WriteYaraRule(run);
  EXPECT_FALSE(full.report.written);  // no forms known: nothing to keep it smaller
  EXPECT_TRUE(HasNote(full.report, "more than 64 KB"));
  // One entry for each of the ten jumps, in both files. Since all are short, the near alternative
  // can be dropped at every step.
  for (ComparedFile& file : run.files) file.jumpForms.assign(10, JumpForm::Short);
  RuleText pruned = WriteYaraRule(run);
  ASSERT_TRUE(pruned.report.written);
  EXPECT_FALSE(pruned.report.exact);
  EXPECT_TRUE(HasNote(pruned.report, "keeps only the jump forms"));
  // The cap applies to the condition; the further 4096 bytes leave room for the header comments
  // and the meta section.
  EXPECT_LT(pruned.text.size(), YaraConditionCap + 4096);
  // A near jump reads its distance with uint16 behind the current position. The check works
  // because the default verdicts "41 42 -- 43" are read with one masked uint32; bytes that needed
  // a uint16 read would make it fail for another reason.
  EXPECT_EQ(Text::npos, pruned.text.find("uint16(p"));  // no near form is left
  EXPECT_EQ(pruned.text, WriteYaraRule(run).text);       // the same run, the same text
}

// The writer stops as soon as the condition passes its cap: a hostile macro costs neither time nor memory.
TEST(YaraRule, LongMacrosEndInARuleOrAReasonAtOnce) {
  for (std::string letter : {"j", "m", "c", "k", "r", "jm", "f", "o"}) {
    SCOPED_TRACE(letter);
    // The "1" puts a skip between the steps. With a one-letter text this makes 1000 letters in
    // 2000 characters, matching the 1000 jump forms given to each file below.
    std::string macro;
    while (macro.size() < 2000) macro += letter + "1";
    // Picks a kind on which the letter is allowed, f on COM files and o and c on DOS executables,
    // so that a refusal because of the kind does not hide the behaviour on long macros.
    FileKind kind = letter == "f" ? FileKind::Com : letter == "o" || letter == "c" ? FileKind::DosExe : FileKind::Portable;
    SignatureRun run = BaseRun(kind, "41 42 43 44 45 46 47 48");
    run.macro = macro;
    for (ComparedFile& file : run.files) file.jumpForms.assign(1000, JumpForm::Short);
    RuleText rule = WriteYaraRule(run);
    EXPECT_LT(rule.text.size(), 2 * YaraConditionCap);
    // Either result is accepted, since some letters grow the condition faster than others. A
    // refusal without a reason is not.
    if (!rule.report.written) {
      EXPECT_FALSE(rule.report.notes.empty());
    }
  }
}

TEST(YaraRule, MetaGivesEachFileByBaseNameSizeAndHash) {
  SignatureRun run = BaseRun(FileKind::Com);
  // The name holds the three things that need care inside a YARA string: a quote and a backslash,
  // which get a backslash in front, and a byte above 7Fh, which is written as \xE9.
  run.files[0].baseName = "Q\"B\\\xE9.COM";
  run.files[0].sha256 = std::string(64, 'a');
  run.date = "2024-05-31";
  RuleText rule = WriteYaraRule(run);
  EXPECT_NE(Text::npos, rule.text.find("        date = \"2024-05-31\"\n"));
  EXPECT_NE(Text::npos, rule.text.find("        file1 = \"Q\\\"B\\\\\\xE9.COM\"\n        size1 = 4000\n"
                                       "        sha256_1 = \"" + std::string(64, 'a') + "\"\n"));
  // The second file has no hash set, so just its name and size lines are looked for.
  EXPECT_NE(Text::npos, rule.text.find("        file2 = \"B.EXE\"\n        size2 = 4100\n"));
}

TEST(RuleFiles, LineEndsAreTheRunsOwn) {
  SignatureRun run = BaseRun(FileKind::Com);
  for (const std::string& end : {std::string("\n"), std::string("\r\n")}) {
    SCOPED_TRACE(end.size());
    // The same run is written again with nothing but the line end changed, through both writers
    // and both ClamAV forms.
    run.lineEnd = end;
    for (const Text& text : {WriteYaraRule(run).text, WriteClamAvSignature(run, ClamAvForm::Logical).text,
                             WriteClamAvSignature(run, ClamAvForm::Body).text}) {
      // With CR LF there must be as many CRs as LFs, and with a bare LF no CR at all, which
      // exposes a line that has its end fixed in the code. The minimum of four lines keeps the
      // comparison from passing on an empty text.
      size_t lfs = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
      size_t crs = static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
      EXPECT_GT(lfs, 3u);
      EXPECT_EQ(end.size() == 2 ? lfs : 0u, crs) << text;
      EXPECT_TRUE(text.ends_with(end)) << text;
    }
  }
}

// ---- ClamAV signatures -----------------------------------------------------------

TEST(ClamAvSignature, OffsetsTargetsAndExactness) {
  // The verdicts begin with a differing position, so each offset is the start plus one: SETIP 5
  // and the skips 3 and 2 give 10, hence 11, and END 40 gives EOF-39. A window is written as its
  // lowest offset and its width: the starts 64, 535 and 336 give 65 and 535 - 64 = 471. Equal
  // starts need no width. The same COM run is exact in the logical form but not in the body form,
  // which lacks the two MZ exclusions.
  struct Case {
    const char* name;
    FileKind kind;
    StartOption start;
    std::string macro;
    ClamAvForm form;
    std::string line;
    bool exact;
    // Left empty, the starts of the base run stay in place, as the k case needs.
    std::vector<int32_t> starts = {};
    bool none = false;
    bool plain = true;
  } cases[] = {
      {"COM entry, logical form excludes MZ", FileKind::Com, {}, "", ClamAvForm::Logical,
       "Dos.Malware.t;Engine:51-255,Target:0;0&1=0&2=0;1:4142??43;0:4d5a??;0:5a4d??", true, {0, 0}},
      {"COM entry, body form", FileKind::Com, {}, "", ClamAvForm::Body, "Dos.Malware.t:0:1:4142??43", false, {0, 0}},
      {"COM SETIP and skips", FileKind::Com, {StartSource::SetIp, 5}, "3_2", ClamAvForm::Logical,
       "Dos.Malware.t;Engine:51-255,Target:0;0&1=0&2=0;11:4142??43;0:4d5a??;0:5a4d??", true, {10, 10}},
      {"END", FileKind::Com, {StartSource::End, 40}, "j", ClamAvForm::Logical,
       "Dos.Malware.t;Engine:51-255,Target:0;0&1=0&2=0;EOF-39:4142??43;0:4d5a??;0:5a4d??", true, {3960, 4060}},
      // ClamAV evaluates no EOF offset in MZ files it does not read as PE.
      {"END in DOS files: at the start positions", FileKind::DosExe, {StartSource::End, 40}, "", ClamAvForm::Body,
       "Dos.Malware.t:1:3961,100:4142??43", false, {3960, 4060}},
      {"END in NE files", FileKind::NewExe, {StartSource::End, 40}, "", ClamAvForm::Logical,
       "Win.Malware.t;Engine:51-255,Target:1;0;3961,100:4142??43", false, {3960, 4060}},
      {"END in PE files", FileKind::Portable, {StartSource::End, 40}, "", ClamAvForm::Logical,
       "Win.Malware.t;Engine:51-255,Target:1;0;EOF-39:4142??43", true, {3960, 4060}},
      {"END in PE files ClamAV may not parse", FileKind::Portable, {StartSource::End, 40}, "", ClamAvForm::Logical,
       "Win.Malware.t;Engine:51-255,Target:1;0;3961,100:4142??43", false, {3960, 4060}, false, false},
      {"GOTO in a DOS file", FileKind::DosExe, {StartSource::Goto, 100}, "", ClamAvForm::Body,
       "Dos.Malware.t:1:101:4142??43", false, {100, 100}},
      // ClamAV reads PE headers its own way: an entry signature is never claimed exact.
      {"PE entry and skips", FileKind::Portable, {}, "12", ClamAvForm::Logical,
       "Win.Malware.t;Engine:51-255,Target:1;0;EP+13:4142??43", false, {1012, 1022}},
      {"PE entry ClamAV may not find", FileKind::Portable, {}, "12", ClamAvForm::Logical,
       "Win.Malware.t;Engine:51-255,Target:1;0;1013,10:4142??43", false, {1012, 1022}, false, false},
      {"PE k: a window over the distances from the entries", FileKind::Portable, {}, "k", ClamAvForm::Body,
       "Win.Malware.t:1:EP+33,27:4142??43", false},
      {"DOS entry: a window over the starts", FileKind::DosExe, {}, "", ClamAvForm::Body,
       "Dos.Malware.t:1:65,471:4142??43", false, {64, 535, 336}},
      {"COM jump: all starts equal", FileKind::Com, {}, "j", ClamAvForm::Body, "Dos.Malware.t:0:41:4142??43",
       false, {40, 40}},
      {"NONE", FileKind::DosExe, {StartSource::Goto, 0}, "", ClamAvForm::Body, "Dos.Malware.t:1:1:4142??43", false,
       {0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignatureRun run = BaseRun(c.kind, "-- 41 42 -- 43");
    run.start = c.start;
    run.macro = c.macro;
    run.dosPartOnly = c.none;
    // Set before the files are copied below, so that files rebuilt from a list of starts carry the
    // flag too.
    for (ComparedFile& file : run.files) file.plainlyMapped = c.plain;
    if (!c.starts.empty()) {
      // The copy is needed because the list is cleared before it is filled again from these files.
      std::vector<ComparedFile> files = run.files;
      run.files.clear();
      for (size_t n = 0; n < c.starts.size(); ++n) {
        // The index wraps around, so the case with three starts uses the first file twice. Size
        // and entry position stay those of the copied file; just the start changes.
        ComparedFile file = files[n % files.size()];
        file.startPosition = c.starts[n];
        run.files.push_back(file);
      }
    }
    RuleText signature = WriteClamAvSignature(run, c.form);
    ASSERT_TRUE(signature.report.written);
    EXPECT_EQ(c.exact, signature.report.exact);
    EXPECT_TRUE(HasNote(signature.report, "--max-recursion=1"));
    // Comment lines, then the signature; no blank line anywhere.
    size_t last = signature.text.rfind('#');
    size_t lineStart = signature.text.find('\n', last) + 1;
    EXPECT_EQ(c.line + "\n", signature.text.substr(lineStart));
    EXPECT_EQ(Text::npos, signature.text.find("\n\n"));
    EXPECT_EQ(0u, signature.text.find("# "));
  }
}

// A form that would miss a compared file is never written: the start positions themselves, or nothing.
TEST(ClamAvSignature, EveryComparedFileLiesWhereClamAvLooks) {
  SignatureRun run = BaseRun(FileKind::NewExe, "41 42 43");
  // A start of -1 lies before offset 0, which no ClamAV offset can express. Since a window over
  // the other file alone would miss this one, nothing is written.
  run.files[0].startPosition = -1;  // an NE file whose CS is 0
  RuleText none = WriteClamAvSignature(run, ClamAvForm::Body);
  EXPECT_FALSE(none.report.written);
  EXPECT_TRUE(HasNote(none.report, "before the file's first byte"));
  // NONE with END: the program counts from the cut size, ClamAV from the real end.
  SignatureRun cut = BaseRun(FileKind::Portable, "41 42 43");
  cut.dosPartOnly = true;
  cut.kind = FileKind::DosExe;
  // Ten bytes before the real ends would be 3990 and 4090, while the starts below are 50 and 60.
  // An offset from EOF would miss both files, so the window 50,10 is built from the starts. The
  // bytes begin at position 0 here, so nothing is added to the 50.
  cut.start = {StartSource::End, 10};
  cut.files[0].startPosition = 50;
  cut.files[1].startPosition = 60;
  RuleText window = WriteClamAvSignature(cut, ClamAvForm::Body);
  ASSERT_TRUE(window.report.written);
  EXPECT_NE(Text::npos, window.text.find(":1:50,10:414243\n"));
}

TEST(ClamAvSignature, RefusedAndCutSignatures) {
  // Three positions lie between the outer bytes, but the two agreeing ones are not neighbours. The
  // refusal must leave no text behind.
  SignatureRun refused = BaseRun(FileKind::Portable, "-- 41 -- 42");
  RuleText none = WriteClamAvSignature(refused, ClamAvForm::Body);
  EXPECT_FALSE(none.report.written);
  EXPECT_TRUE(none.text.empty());
  EXPECT_TRUE(HasNote(none.report, "fewer than 2 agreeing bytes in a row"));

  std::string many;
  // 5000 fixed bytes take 10000 hex digits, more than a body line may hold.
  for (int i = 0; i < 5000; ++i) many += "90 ";
  SignatureRun longRun = BaseRun(FileKind::Portable, many);
  longRun.files[0].startPosition = 1000;
  longRun.files[1].startPosition = 1010;
  RuleText body = WriteClamAvSignature(longRun, ClamAvForm::Body);
  ASSERT_TRUE(body.report.written);
  EXPECT_FALSE(body.report.exact);
  EXPECT_TRUE(HasNote(body.report, "cut to"));
  // The search starts before the final line end, so it finds the one in front of the signature
  // line. The length compared next therefore includes the closing line end, which accounts for the
  // + 1, and shows that the cut fills the line up to its limit.
  size_t lineStart = body.text.rfind('\n', body.text.size() - 2) + 1;
  EXPECT_EQ(ClamAvBodyLineLimit + 1, body.text.size() - lineStart);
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
  run.date = "2024-05-31";
  run.positions = Verdicts("-- B4 09 -- -- 01 CD --");
  run.files = {{.baseName = "COM1.COM", .size = 300, .sha256 = std::string(64, '1'), .startPosition = 40},
               {.baseName = "COM2.COM", .size = 400, .sha256 = std::string(64, '2'), .startPosition = 133}};
  // The loop offers both possible jump targets, and the lines after it tie each target to its own
  // opcodes, so a short jump cannot be matched with a distance read as a word. The bytes B4 09 at
  // offset 1 and 01 CD at offset 5 appear as 0x09B4 and 0xCD01.
  EXPECT_EQ(
      "// Varnoxel 3.49rmx signature\n"
      "// files: COM1.COM, COM2.COM (COM), start: entry point, MACRO j\n"
      "// start positions: 40, 133; 6 positions, 4 agreeing, from offset 1\n"
      "// the signature's bytes, offsets from the start position (the condition reads them there):\n"
      "//   1: { B4 09 [2] 01 CD }\n"
      "rule Vx_Hello\n"
      "{\n"
      "    meta:\n"
      "        generator = \"Varnoxel 3.49rmx\"\n"
      "        date = \"2024-05-31\"\n"
      "        kind = \"COM\"\n"
      "        options = \"/MACROj\"\n"
      "        start = \"entry point, MACRO j\"\n"
      "        starts = \"40, 133\"\n"
      "        length = 6\n"
      "        agreeing = 4\n"
      "        file1 = \"COM1.COM\"\n"
      "        size1 = 300\n"
      "        sha256_1 = \"" + std::string(64, '1') + "\"\n"
      "        file2 = \"COM2.COM\"\n"
      "        size2 = 400\n"
      "        sha256_2 = \"" + std::string(64, '2') + "\"\n"
      "    condition:\n"
      "        // a normal/COM file: no MZ or ZM signature\n"
      "        not (uint16(0) == 0x5A4D or uint16(0) == 0x4D5A) and\n"
      "        // COM: the entry is position 0\n"
      "        // j: 74h/75h/E3h/EBh rel8, or E8h/E9h rel16 (a backward rel16 that would reach the file start counts "
      "as a forward distance)\n"
      "        for any p1 in ((2 + int8(1)), (3 + uint16(1))) : (\n"
      "            (((uint8(0) & 0xFE == 0x74 or uint8(0) == 0xE3 or uint8(0) == 0xEB) and p1 == (2 + int8(1)))\n"
      "             or (uint8(0) & 0xFE == 0xE8 and p1 == (3 + uint16(1)))) and\n"
      "            p1 >= 0 and p1 <= filesize and\n"
      "            // the signature's bytes at the start position\n"
      "            uint16(p1 + 1) == 0x09B4 and\n"
      "            uint16(p1 + 5) == 0xCD01\n"
      "        )\n"
      "}\n",
      WriteYaraRule(run).text);
  // The same run cannot be exact here, since the jump is replaced by a window over the two known
  // starts: 40 + 1 = 41 with width 133 - 40 = 93. The user's name becomes the third part of the
  // ClamAV name, and the last two subsignatures keep MZ and ZM files out.
  EXPECT_EQ(
      "# Varnoxel 3.49rmx signature of 2024-05-31: COM, start: entry point, MACRO j\n"
      "# file COM1.COM, 300 bytes, sha256 " + std::string(64, '1') + "\n"
      "# file COM2.COM, 400 bytes, sha256 " + std::string(64, '2') + "\n"
      "# start positions: 40, 133\n"
      "# approximate: ClamAV cannot follow the macro's j: the signature stands at the compared files' start "
      "positions\n"
      "# ClamAV also scans what it extracts from archives, installers and documents: clamscan --max-recursion=1 "
      "scans the named files only\n"
      "Dos.Malware.Vx_Hello;Engine:51-255,Target:0;0&1=0&2=0;41,93:b409????01cd;0:4d5a??;0:5a4d??\n",
      WriteClamAvSignature(run, ClamAvForm::Logical).text);
}

}  // namespace
