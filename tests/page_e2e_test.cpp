// The page of a run (PAGE) through the built program: one file that loads
// nothing from outside, names every file as text however hostile its name,
// and has one cell per position of the span with what the position is in the
// signature (kept, released by OPER, cut by FUNC, differing, past a file's
// end); refused as the JSON file is, written however the run ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/decoder.h"
#include "report/html_page.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/json_checks.h"
#include "support/page_checks.h"

namespace vnxtest {
namespace {

const std::string Hostile = "<img src=x onerror=alert(1)>.com";
const std::string HostileShown = "&lt;img src=x onerror=alert(1)&gt;.com";

// A short jump over `skip` bytes of data, then start-up code the files share
// but for the byte at offset 7 after the jump.
std::string JumpingCom(char variant, char skip = 3) {
  return std::string("\xEB", 1) + skip + std::string(static_cast<size_t>(skip), variant) +
         std::string("\xB4\x09\xBA\x10\x01\xCD\x21", 7) + variant + std::string("\xB8\x00\x4C\xCD\x21\xC3", 6);
}

// What no byte of a name or a file may become: markup, a reference, a control.
TEST(Page, EscapesEveryTextItShows) {
  const std::pair<std::string, std::string> cases[] = {
      {"<img src=x onerror=alert(1)>.com", "&lt;img src=x onerror=alert(1)&gt;.com"},
      {"a&b \"q\" 'a'", "a&amp;b &quot;q&quot; &#39;a&#39;"},
      {"&lt;", "&amp;lt;"},
      {"caf\xC3\xA9 \xE2\x94\x80", "caf\xC3\xA9 \xE2\x94\x80"},  // UTF-8 as it is
      {"tab\tline\r\nend", "tab\tline&#10;end"},
      {std::string("nul\0esc\x1B", 8) + "\x7F", "nul\xE2\x90\x80" "esc\xE2\x90\x9B\xE2\x90\xA1"},
  };
  for (const auto& [text, escaped] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(report::HtmlEscaped(text), escaped);
  }
}

// The title of the map's cell at an offset: what pointing at it shows.
std::string CellTitle(const std::string& page, int offset) {
  std::string key = "data-offset=\"" + std::to_string(offset) + "\"";
  size_t at = page.find(key);
  if (at == std::string::npos) return "";
  size_t begin = page.find("title=\"", at);
  if (begin == std::string::npos) return "";
  begin += 7;
  return page.substr(begin, page.find('"', begin) - begin);
}

std::string Page(const RunResult& r, const std::string& name) {
  auto it = r.files.find(name);
  return it == r.files.end() ? std::string() : it->second;
}

TEST(Page, ThreeFilesWithMacroAsmAndYara) {
  TempDir dir;
  dir.write("a.com", JumpingCom('a'));
  dir.write("b.com", JumpingCom('b'));
  dir.write(Hostile, JumpingCom('c'));
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/ASM", "/MACROj", "/YARArule.yar", "/PAGEpage.html", "*.com"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string page = Page(r, "page.html");
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_EQ(OutsideReferences(page), std::vector<std::string>());
  // Every file by its name, the hostile one as text only.
  for (const char* name : {"/a.com", "/b.com"}) EXPECT_NE(page.find(dir.path() + name), std::string::npos) << name;
  EXPECT_NE(page.find(HostileShown), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  // After the jump, 14 positions in every file; all agree but offset 7.
  std::map<int, std::string> states = CellStates(page);
  EXPECT_EQ(CellCount(page), 14u);
  ASSERT_EQ(states.size(), 14u);
  EXPECT_EQ(states[0], "kept");
  EXPECT_EQ(states[7], "differing");
  EXPECT_EQ(states[13], "kept");
  // The map's rows of bytes, the instructions, the rule as written with its button.
  EXPECT_NE(page.find("<td>B4</td>"), std::string::npos);
  if (decode::DecodingAvailable()) {
    EXPECT_NE(page.find("mov ah, 9"), std::string::npos);
  }
  EXPECT_NE(page.find("data-copy=\"rule-"), std::string::npos);
  std::string rule = r.files["rule.yar"];
  ASSERT_FALSE(rule.empty());
  EXPECT_NE(page.find(rule.substr(0, rule.find('\n'))), std::string::npos);
  EXPECT_NE(page.find("Exit code 0"), std::string::npos);
  // Pointing at the differing cell: each file's position and byte, after its own jump.
  std::string title = CellTitle(page, 7);
  for (const char* piece : {"Offset 7: differing", "#1 at 12 (Ch): 63", "#2 at 12 (Ch): 61", "#3 at 12 (Ch): 62"}) {
    EXPECT_NE(title.find(piece), std::string::npos) << piece << " in " << title;
  }
  if (decode::DecodingAvailable()) {
    EXPECT_NE(CellTitle(page, 0).find("#1: mov ah, 9"), std::string::npos) << CellTitle(page, 0);
  }
}

// OPER releases the operands, FUNC cuts after the return; the longer file
// goes on past the end of the others.
TEST(Page, ReleasedCutDifferingAndPastTheEnd) {
  if (!decode::DecodingAvailable()) GTEST_SKIP() << "built without the disassembler";
  // mov ax, 1234h; mov bx, xx00h (xx differs); ret; then 16 bytes of nops.
  auto code = [](char variant, size_t tail) {
    return std::string("\xB8\x34\x12\xBB", 4) + variant + std::string("\x00\xC3", 2) + std::string(tail, '\x90');
  };
  TempDir dir;
  dir.write("A.COM", code('a', 16));
  dir.write("B.COM", code('b', 16));
  dir.write("C.COM", code('c', 20));
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOPAS", "/NOCON", "/OPER", "/FUNC", "/PAGEp.html", "A.COM",
                            "B.COM", "C.COM"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::string page = Page(r, "p.html");
  EXPECT_EQ(OutsideReferences(page), std::vector<std::string>());
  std::map<int, std::string> states = CellStates(page);
  ASSERT_EQ(states.size(), 27u);  // as far as the longest file reaches
  const std::pair<int, const char*> expected[] = {
      {0, "kept"}, {1, "operand"}, {2, "operand"}, {3, "kept"},     {4, "differing"},
      {5, "operand"}, {6, "kept"}, {7, "cut"},     {22, "cut"},     {23, "past-end"}, {26, "past-end"}};
  for (const auto& [offset, state] : expected) EXPECT_EQ(states[offset], state) << "offset " << offset;
}

// Nothing else to write: the page alone is work enough for a run.
TEST(Page, IsTheOnlyOutput) {
  TempDir dir;
  dir.write("A.COM", JumpingCom('a'));
  dir.write("B.COM", JumpingCom('b'));
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOPAS", "/NOCON", "/PAGEp.html", "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(CellCount(Page(r, "p.html")), 19u);
  EXPECT_EQ(r.files.size(), 3u);
}

// A trailing "-" switches it off, as it does the other options.
TEST(Page, SwitchedOffByATrailingMinus) {
  TempDir dir;
  dir.write("A.COM", JumpingCom('a'));
  dir.write("B.COM", JumpingCom('b'));
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOPAS", "/YARAr.yar", "/FIXED0", "/PAGEp.html-", "A.COM", "B.COM"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.files.count("p.html-"), 0u);
  EXPECT_EQ(r.files.count("p.html"), 0u);
  EXPECT_EQ(r.files.size(), 3u);
}

// The macro search with its best candidates; beside the JSON report, which
// names the page among the options and stays valid.
TEST(Page, ShowsTheMacroSearchBesideTheJsonReport) {
  TempDir dir;
  dir.write("A.COM", JumpingCom('a', 3));
  dir.write("B.COM", JumpingCom('b', 9));
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOPAS", "/NOCON", "/MACRO?", "/JSONr.json", "/PAGEp.html", "A.COM",
                            "B.COM"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::string page = Page(r, "p.html");
  EXPECT_NE(page.find("Macro found: <code>j</code> (13 of 14 positions agree)"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>1</td><td><code>j</code></td><td>13 of 14 positions agree</td></tr>"),
            std::string::npos);
  EXPECT_EQ(CellCount(page), 14u);
  EXPECT_EQ(SchemaProblems({r.files["r.json"]}), "");
  EXPECT_NE(r.files["r.json"].find("\"PAGE\":\"p.html\""), std::string::npos);
}

// Refused as the JSON file is, and then left as it was; a run that ends
// before anything is compared still has its page, with the message that ended it.
TEST(Page, ItsFileIsRefusedLikeTheJsonFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // empty: not checked (the report file takes what the run says)
    int exitCode;
  };
  const Case cases[] = {
      {"it exists", {"/PAGEOLD.HTML"}, AbortLines("The output file OLD.HTML already exists."), 149},
      {"a compared file", {"/OVER", "/PAGEA.COM"}, AbortLines("The output file A.COM is one of the compared files."),
       149},
      {"the include file", {"/OVER", "/PAGEOLD.HTML", "/NAMEOLD.HTML"},
       AbortLines("The output file OLD.HTML is the Pascal file."), 149},
      {"the JSON file", {"/OVER", "/NOPAS", "/JSONOLD.HTML", "/PAGEOLD.HTML"},
       AbortLines("The output file OLD.HTML is the page file."), 149},
      {"the report file", {"/OVER", "/NOPAS", "/OUTOLD.HTML", "/PAGEOLD.HTML"}, "", 149},
      {"a directory", {"/PAGESUB"}, "IO error: File access denied - SUB\r\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.COM", JumpingCom('a'));
    dir.write("B.COM", JumpingCom('a'));
    dir.write("OLD.HTML", "old");
    dir.mkdir("SUB");
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"A.COM", "B.COM"});
    RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(r.files["OLD.HTML"], "old");
    EXPECT_EQ(r.files["A.COM"], JumpingCom('a'));
    EXPECT_EQ(r.files.size(), 3u);
  }
}

TEST(Page, WrittenWhenTheRunEndsBeforeComparing) {
  TempDir dir;
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/PAGEp.html", "*.XYZ"});
  EXPECT_EQ(r.exitCode, 149);
  std::string page = Page(r, "p.html");
  EXPECT_NE(page.find("Exit code 149"), std::string::npos);
  EXPECT_NE(page.find("Filemask(s) matched no files."), std::string::npos);
  EXPECT_EQ(CellCount(page), 0u);
  EXPECT_EQ(OutsideReferences(page), std::vector<std::string>());
}

}  // namespace
}  // namespace vnxtest
