// The command-line parser: which argument names an option, the text and number
// written after the keyword, switch-offs, help requests and the argument lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/command_line.h"

namespace {

struct OptionQuery {
  const char* label;
  std::vector<std::string> args;
  const char* name;
  uint8_t found;  // argument number, 0 for none
  const char* text;
  int32_t number;
  bool switchedOff;
};

class OptionQueries : public ::testing::TestWithParam<OptionQuery> {};

TEST_P(OptionQueries, AnswerFromTheFirstArgumentNamingTheKeyword) {
  const OptionQuery& q = GetParam();
  InitCmdLine(q.args);
  EXPECT_EQ(FindOption(q.name), q.found);
  EXPECT_EQ(IsOptionGiven(q.name), q.found != 0);
  EXPECT_EQ(OptionText(q.name), q.text);
  EXPECT_EQ(OptionNumber(q.name), q.number);
  EXPECT_EQ(IsSwitchedOff(q.name), q.switchedOff);
}

INSTANTIATE_TEST_SUITE_P(
    CmdLine, OptionQueries,
    ::testing::Values(
        OptionQuery{"LowerCaseSlash", {"/max100"}, "MAX", 1, "100", 100, false},
        OptionQuery{"UpperCaseDash", {"x.com", "-MAX100"}, "MAX", 2, "100", 100, false},
        OptionQuery{"KeywordAskedInLowerCase", {"/MAX100"}, "max", 1, "100", 100, false},
        OptionQuery{"ValueKeepsItsCase", {"/NAMEout.inc"}, "NAME", 1, "out.inc", 0, false},
        OptionQuery{"OnlyTheFirstCounts", {"/MAX100", "/MAX200-"}, "MAX", 1, "100", 100, false},
        OptionQuery{"DigitsBeforeTheFirstOtherCharacter", {"/MAX100K"}, "MAX", 1, "100K", 100, false},
        OptionQuery{"NoDigitIsZero", {"/MAXK"}, "MAX", 1, "K", 0, false},
        OptionQuery{"HexWithDollar", {"/MAX$400"}, "MAX", 1, "$400", 1024, false},
        OptionQuery{"NegativeValueIsNoSwitchOff", {"/ADDIP-5"}, "ADDIP", 1, "-5", -5, false},
        OptionQuery{"DashAloneIsValueAndSwitchOff", {"/ADDIP-"}, "ADDIP", 1, "-", 0, true},
        OptionQuery{"TrailingDashOfAValue", {"/MAX100-"}, "MAX", 1, "100-", 100, true},
        OptionQuery{"PrefixMatch", {"/EXTRA"}, "EXT", 1, "RA", 0, false},
        OptionQuery{"OtherPrefixInsideNamesNothing", {"/OUTx-out.txt"}, "OUT", 0, "", 0, false},
        OptionQuery{"MaskNeverNames", {"C:/EXT", "sub/ext"}, "EXT", 0, "", 0, false},
        OptionQuery{"SlashAloneNamesNothing", {"/"}, "EXT", 0, "", 0, false},
        OptionQuery{"NotGiven", {"/DIFF", "A.COM"}, "MAX", 0, "", 0, false},
        OptionQuery{"EmptyName", {"/DIFF"}, "", 0, "", 0, false},
        OptionQuery{"NumberTooLongStopsBeforeOverflow", {"/MAX99999999999"}, "MAX", 1, "99999999999",
                    999999999, false},
        OptionQuery{"ThirtyTwoBitsReadAsSigned", {"/MAX2147483648"}, "MAX", 1, "2147483648", INT32_MIN,
                    false},
        OptionQuery{"MostNegative", {"/END-2147483648"}, "END", 1, "-2147483648", INT32_MIN, false}),
    [](const ::testing::TestParamInfo<OptionQuery>& info) { return std::string(info.param.label); });

TEST(CmdLine, HelpRequestsByQuestionMarkOrH) {
  struct Row {
    std::vector<std::string> args;
    bool help;
    bool helpOption;
  };
  const Row rows[] = {
      {{"/h"}, true, false},     {{"-H"}, true, false},   {{"/HELP"}, true, true}, {{"-help"}, true, true},
      {{"-?"}, true, false},     {{"/?x"}, true, false},  {{"/hilfe"}, true, false},
      {{"A.COM"}, false, false}, {{"/EXT"}, false, false}, {{"x/h"}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    InitCmdLine(row.args);
    EXPECT_EQ(HelpRequested(), row.help);
    EXPECT_EQ(IsOptionGiven("HELP"), row.helpOption);
  }
}

TEST(CmdLine, ArgumentsSplitIntoOptionsAndMasksInOrder) {
  InitCmdLine({"A.COM", "/EXT", "-diff", "", "B*.COM", "/"});
  EXPECT_EQ(ArgCount(), 6);
  ASSERT_EQ(OptionArgCount(), 3);
  EXPECT_EQ(OptionArgument(1), "/EXT");
  EXPECT_EQ(OptionArgument(2), "-diff");
  EXPECT_EQ(OptionArgument(3), "/");
  EXPECT_EQ(OptionArgument(4), "");
  ASSERT_EQ(MaskCount(), 3);
  EXPECT_EQ(MaskArgument(1), "A.COM");
  EXPECT_EQ(MaskArgument(2), "");  // an empty argument is a mask
  EXPECT_EQ(MaskArgument(3), "B*.COM");
  EXPECT_EQ(MaskArgument(4), "");
  EXPECT_EQ(MaskArgument(0), "");
}

TEST(CmdLine, ArgumentsAreKeptWholeAndCountedUpTo255) {
  std::vector<std::string> args;
  args.push_back("/NAME" + std::string(200, 'a'));
  for (int i = 0; i < 300; ++i) args.push_back("/DIFF");
  args.push_back("/EXT");  // number 302: beyond the handled arguments
  InitCmdLine(args);
  EXPECT_EQ(ArgCount(), 255);
  EXPECT_EQ(OptionArgCount(), 255);
  EXPECT_EQ(GetArgument(1).size(), 205u);
  EXPECT_EQ(OptionText("NAME"), std::string(200, 'a'));
  EXPECT_FALSE(IsOptionGiven("EXT"));
  EXPECT_EQ(OptionArgument(255), "/DIFF");
}

// An unknown option gets the option it was most likely meant to be, written as
// it would be typed: a long option one of the long options, any other a keyword
// after its own prefix.
TEST(CmdLine, SuggestionsForMistypedOptions) {
  const std::vector<std::string> keywords = {"?", "h", "DIFF", "EXT", "OVER", "OOVER", "NOHEAD", "HELP", "MACRO"};
  struct Row {
    const char* typed;
    const char* suggested;
  };
  const Row rows[] = {
      {"/DIF", "/DIFF"},
      {"-dif", "-DIFF"},
      {"/DIFX100", "/DIFF"},   // a value may follow the keyword
      {"/NOHAED", "/NOHEAD"},  // a swap of neighbours is one edit
      {"/XYZZY", ""},
      {"--verison", "--version"},
      {"--hlep", "--help"},
      {"--VERSION", "--version"},
      {"--versions", "--version"},
      {"--hel", "--help"},
      {"--over", ""},  // a long option never turns into a keyword
      {"--ext", ""},
      {"--versionXY", "--version"},
      {"--versionXYZ", ""},  // compared whole: nothing may follow
      {"--", ""},
      {"/", ""},
      {"", ""},
      {"-verison", "-OVER"},  // one dash: a keyword, its value after it
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    EXPECT_EQ(SuggestedOption(row.typed, keywords), row.suggested);
  }
}

TEST(CmdLine, OnlyTheFirstTwelveCharactersOfANameCount) {
  InitCmdLine({"/ABCDEFGHIJKLxyz"});
  EXPECT_EQ(FindOption("abcdefghijklMNOP"), 1);
  EXPECT_EQ(OptionText("ABCDEFGHIJKLMNOP"), "xyz");
}

}  // namespace
