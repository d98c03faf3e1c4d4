// Names on Linux: a colon is an ordinary character of every name; the files a
// run writes each have a name of their own; a name's control characters never
// reach the terminal or a written text raw.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/terminal.h"

namespace vnxtest {
namespace {

const char* const AFile = "\xB8\x01\x4C\xCD\x21\x90";
const char* const BFile = "\xB8\x02\x4C\xCD\x21\x91";
const char* const OtherFile = "\x33\xC0\xC3\x90\x90\x90";
const std::string PairInclude = "        $B8, $00, $4C, $CD, $21, $00, \r\n";

// The pair's rule has fewer fixed bytes than the default floor: no floor here.
std::vector<std::string> Quiet(std::vector<std::string> args) {
  args.insert(args.begin(), {"/NOHEAD", "/NOCFG", "/FIXED0"});
  return args;
}

TEST(ColonNames, AreOrdinaryCharactersInEveryName) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* written;  // the file the run must have written under that very name ("": the include file)
  };
  const Case cases[] = {
      {"masks named outright", {"a:x.com", "b:x.com"}, "_outexe.inc"},
      {"a mask with a space before the colon", {"sample 10:30.com", "b:x.com"}, "_outexe.inc"},
      {"a wildcard mask", {"?:x.com"}, "_outexe.inc"},
      {"the include file", {"/NAMEsig:1.inc", "a:x.com", "b:x.com"}, "sig:1.inc"},
      {"an include file whose name begins with a colon", {"/NAME:X", "a:x.com", "b:x.com"}, ":X"},
      {"the YARA file", {"/NOPAS", "/YARAr:1.yar", "a:x.com", "b:x.com"}, "r:1.yar"},
      {"the ClamAV file", {"/NOPAS", "/CLAMc:1.ndb", "a:x.com", "b:x.com"}, "c:1.ndb"},
      {"the JSON report", {"/NOPAS", "/JSONj:1.json", "a:x.com", "b:x.com"}, "j:1.json"},
      {"the report file", {"/NOPAS", "/OUTo:1.txt", "a:x.com", "b:x.com"}, "o:1.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("a:x.com", AFile);
    dir.write("b:x.com", BFile);
    dir.write("sample 10:30.com", AFile);
    // What a drive letter would have named instead: it must not be compared.
    dir.write("x.com", OtherFile);
    RunResult r = RunIn(dir, Quiet(c.args));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.files.count(c.written), 1u) << r.out;
    if (std::string(c.written) == "_outexe.inc") {
      EXPECT_EQ(r.files["_outexe.inc"], PairInclude);
    }
    EXPECT_EQ(r.files["x.com"], OtherFile);
  }
}

TEST(WrittenNames, TwoThatReachOneFileAreRefusedBeforeTheComparison) {
  using Prepare = std::function<void(const TempDir&)>;
  const Prepare nothing = [](const TempDir&) {};
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string refusal;  // empty: accepted
    Prepare prepare;
  };
  const Case cases[] = {
      {"YARA and ClamAV", {"/NOPAS", "/YARAsame.sig", "/CLAMsame.sig"},
       "The YARA file same.sig is also the ClamAV file.", nothing},
      {"include and YARA", {"/NAMEsame.x", "/YARAsame.x"}, "The Pascal file same.x is also the YARA file.", nothing},
      {"include and ClamAV", {"/NAMEsame.ldb", "/CLAMsame.ldb"}, "The Pascal file same.ldb is also the ClamAV file.",
       nothing},
      {"the default include name", {"/YARA_outexe.inc"}, "The Pascal file _outexe.inc is also the YARA file.", nothing},
      {"a dot directory", {"/NOPAS", "/YARAa.yar", "/CLAM./a.yar"}, "The YARA file a.yar is also the ClamAV file.",
       nothing},
      {"a parent directory", {"/NOPAS", "/YARAsub/../a.yar", "/CLAMa.yar"},
       "The YARA file sub/../a.yar is also the ClamAV file.", [](const TempDir& d) { d.mkdir("sub"); }},
      {"a linked directory", {"/NOPAS", "/YARAlinked/a.yar", "/CLAMsub/a.yar"},
       "The YARA file linked/a.yar is also the ClamAV file.",
       [](const TempDir& d) {
         d.mkdir("sub");
         std::filesystem::create_directory_symlink("sub", d.path() + "/linked");
       }},
      {"a symbolic link to an existing file", {"/OVER", "/NOPAS", "/YARAlink.yar", "/CLAMa.yar"},
       "The YARA file link.yar is also the ClamAV file.",
       [](const TempDir& d) {
         d.write("a.yar", "old");
         std::filesystem::create_symlink("a.yar", d.path() + "/link.yar");
       }},
      {"a hard link", {"/OVER", "/NOPAS", "/YARAhard.yar", "/CLAMa.yar"},
       "The YARA file hard.yar is also the ClamAV file.",
       [](const TempDir& d) {
         d.write("a.yar", "old");
         std::filesystem::create_hard_link(d.path() + "/a.yar", d.path() + "/hard.yar");
       }},
      {"the JSON report and a rule file", {"/NOPAS", "/JSONr.x", "/YARA./r.x"},
       "The output file r.x is the YARA file.", nothing},
      {"names that differ in case are two files", {"/NOPAS", "/YARAa.yar", "/CLAMA.yar"}, "", nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write("A.COM", AFile);
    dir.write("B.COM", BFile);
    c.prepare(dir);
    std::map<std::string, std::string> before = dir.files();
    std::vector<std::string> args = Quiet(c.args);
    args.insert(args.end(), {"A.COM", "B.COM"});
    RunResult r = RunIn(dir, args);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_EQ(r.files.count("a.yar") + r.files.count("A.yar"), 2u);
      continue;
    }
    // Nothing compared, nothing listed, every file as it was.
    EXPECT_EQ(r.out, AbortLines(c.refusal));
    EXPECT_EQ(r.exitCode, 149);
    EXPECT_EQ(r.files, before);
  }
}

// The help file is named at the prompt: a colon is part of its name, and a
// name that reaches the JSON report's file is refused.
TEST(HelpFileName, TakesAColonAndIsNotTheJsonFile) {
  {
    TempDir dir;
    RunResult r = RunIn(dir, Quiet({}), "3\nhelp:1.txt\nx\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.files.count("help:1.txt"), 1u) << r.out;
  }
  {
    TempDir dir;
    RunResult r = RunIn(dir, Quiet({"/JSONh.json"}), "3\n./h.json\nx\n");
    EXPECT_NE(r.out.find(AbortLines("The help file ./h.json is also the JSON file.")), std::string::npos) << r.out;
    EXPECT_EQ(r.exitCode, 149);
    EXPECT_EQ(r.files.count("h.json"), 1u);  // the JSON report alone, of the refused run
  }
}

// A name that would retitle the terminal and turn it red, with a line feed, a
// carriage return and a C1 control (CSI, U+009B) for good measure.
const std::string Hostile = "a\x1B]0;pwned\x07\x1B[31m\r\n\xC2\x9B.com";
const std::string HostileShownDos = "a\\033]0;pwned\\007\\033[31m\\r\\n\xC2\x9B.com";
const std::string HostileShownNative = "a\\033]0;pwned\\007\\033[31m\\r\\n\\302\\233.com";

// No control byte but the line ends the form allows (and, in the native form, no C1 control).
void ExpectNoRawControl(const std::string& text, bool native, const char* where) {
  SCOPED_TRACE(where);
  for (size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    bool lineEnd = byte == '\n' || (!native && byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    if ((byte < 0x20 && !lineEnd) || byte == 0x7F) {
      ADD_FAILURE() << "raw control byte " << static_cast<int>(byte) << " at " << i << " in " << text;
      return;
    }
    if (native && byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ADD_FAILURE() << "raw C1 control at " << i << " in " << text;
      return;
    }
  }
}

TEST(ShownNames, ControlCharactersAreMadeVisibleInTheDosForm) {
  TempDir dir;
  dir.write(Hostile, AFile);
  dir.write("B.COM", BFile);
  RunResult r = RunIn(dir, Quiet({"/EXT", "/YARAr.yar", "/CLAMr.ldb", "/JSONr.json", Hostile, "B.COM"}));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  ExpectNoRawControl(r.out, false, "report");
  EXPECT_NE(r.out.find(HostileShownDos), std::string::npos) << r.out;
  ExpectNoRawControl(r.files["r.yar"], true, "YARA rule");
  ExpectNoRawControl(r.files["r.ldb"], true, "ClamAV signature");
  // The rule's metadata keeps the name exact in YARA's own escapes; the JSON report in JSON's.
  EXPECT_NE(r.files["r.yar"].find("\"a\\x1B]0;pwned\\x07\\x1B[31m\\x0D\\x0A\\xC2\\x9B.com\""), std::string::npos)
      << r.files["r.yar"];
  EXPECT_NE(r.files["r.json"].find("a\\u001b]0;pwned\\u0007\\u001b[31m\\r\\n\xC2\x9B.com"), std::string::npos)
      << r.files["r.json"];
  EXPECT_EQ(r.files[Hostile], AFile);
}

TEST(ShownNames, ControlCharactersAreMadeVisibleInTheNativeForm) {
  const std::vector<std::string> native = {"VARNOXEL_TEXT=native", "LANG=C.UTF-8", "XDG_CONFIG_HOME=/proc/varnoxel-tests/no-configuration"};
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    bool onStderr;  // where the name shows
  };
  const Case cases[] = {
      {"the report", {"/NOHEAD", "/EXT", "/NOPAS", Hostile, "B.COM"}, 0, false},
      {"an error line", {"/NOHEAD", "/NOPAS", "B.COM", "missing" + Hostile}, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.write(Hostile, AFile);
    dir.write("B.COM", BFile);
    for (Sink sink : {Sink::Pipe, Sink::Terminal}) {
      Streams r = RunWithStreams(dir, c.args, sink, sink, native);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
      ExpectNoRawControl(r.out, true, "standard output");
      ExpectNoRawControl(r.err, true, "standard error");
      const std::string& shown = c.onStderr ? r.err : r.out;
      EXPECT_NE(shown.find(HostileShownNative), std::string::npos) << shown;
    }
  }
}

}  // namespace
}  // namespace vnxtest
