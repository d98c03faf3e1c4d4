// The JSON report of whole runs: every kind, a macro run, BIT and DIFF runs,
// runs that abort; each report valid by the schema and in agreement with the
// listing and the messages of the same run. Then where the report goes: "-",
// the refusals of its file, the configuration file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/json_checks.h"

namespace vnxtest {
namespace {

// Start-up code the files share, with one byte that differs from file to file.
std::string Code(char variant) { return std::string("\xB4\x09\xBA\x10\x01\xCD\x21", 7) + variant + "\xB8\x00\x4C\xCD\x21"; }

// A short jump over three bytes of data to the code.
std::string ComFile(char variant) { return std::string("\xEB\x03", 2) + std::string(3, variant) + Code(variant); }

// Entry at 64: the header takes 2 paragraphs, 32 bytes, segment 1 adds 16 and IP 10h another 16.
std::string Dos(char variant) {
  Image image(0x100);
  MZ(image, {.headerParagraphs = 2, .ip = 0x10, .cs = 1});
  return image.put(64, Code(variant)).bytes();
}

// Entry at 517: segment 2 starts at sector 20h, which the shift of 4 turns into offset 200h (512),
// and IP adds 5.
std::string NewExe(char variant) {
  Image image = StubFor(0x80);
  NE(image, 0x80, {.ip = 5, .cs = 2, .segments = {0x10, 0x20}, .shift = 4});
  return image.size(0x400).put(517, Code(variant)).bytes();
}

// Entry at 784: object 2 begins with the second page, so 200h for the page data, 100h for the page
// before it and 10h for EIP give 310h.
std::string Linear(char variant) {
  Image image = StubFor(0x80);
  LE(image, 0x80, {.entryObject = 2, .eip = 0x10, .pageSize = 0x100, .dataPages = 0x200, .objects = {1, 2}});
  return image.size(0x400).put(784, Code(variant)).bytes();
}

// Entry at 528: RVA 1010h lies 10h into the section mapped at 1000h, whose data begin at file
// offset 200h.
std::string Portable(char variant) {
  Image image = StubFor(0x40);
  PE(image, 0x40, {.entry = 0x1010, .sections = {{0x1000, 0x200}}});
  return image.size(0x400).put(528, Code(variant)).bytes();
}

// The entry point as the report should show it: the notation used, the address in that notation,
// and the file offset it leads to.
struct Entry {
  const char* form;
  const char* address;
  int64_t position;
};

// One macro command and the file offsets before and after it. In the shared COM file, "j" follows
// the bytes EB 03 from 0 to 5, and "2" then skips two bytes to 7.
struct Step {
  const char* command;
  int64_t from;
  int64_t to;
};

// A file to write and what the report must say about it. An empty optional stands for null in the
// JSON: no entry with /GOTO, and no start when the run ended before finding one.
struct FileCase {
  std::string name;
  std::string bytes;
  std::optional<Entry> entry;
  // Must be set in each row that expects exit code 0, because CheckComparison dereferences it
  // without asking.
  std::optional<int64_t> start;
  std::vector<Step> steps = {};
};

struct RunCase {
  const char* name;
  // In the order in which the report numbers them, also when a single mask finds them all.
  std::vector<FileCase> files;
  std::vector<std::string> args;  // before the masks
  std::vector<std::string> masks;
  int exitCode;
  std::optional<std::string> kind;     // the run's kind; per file the same once classified
  std::vector<std::string> kinds = {};  // per file when they differ ("" for none)
  const char* written = "[]";           // the written files, as JSON
};

// Compares whole arguments, so an option carrying a value is not found by its bare name.
bool Has(const std::vector<std::string>& args, const std::string& option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

// The number of positions a signature may span: "/PASLEN6" gives 6, as the keyword with its slash
// is 7 characters long. The 80 for runs without the option has to match the program's default, or
// the span check fails.
int64_t PasLen(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.rfind("/PASLEN", 0) == 0) return std::stoll(arg.substr(7));
  }
  return 80;
}

void CheckFile(const Json& file, const FileCase& expected, const TempDir& dir, const std::optional<std::string>& kind) {
  SCOPED_TRACE(expected.name);
  // The report gives the full path even though the masks are relative.
  EXPECT_EQ(file["name"], dir.path() + "/" + expected.name);
  EXPECT_EQ(file["size"], expected.bytes.size());
  EXPECT_EQ(file["sha256"], platform::Sha256Hex({reinterpret_cast<const uint8_t*>(expected.bytes.data()), expected.bytes.size()}));
  // A file without a kind must still have the key, with null as its value.
  EXPECT_EQ(file["kind"], kind ? Json(*kind) : Json(nullptr));
  if (expected.entry) {
    EXPECT_EQ(file["entry"], (Json{{"form", expected.entry->form}, {"address", expected.entry->address},
                                   {"position", expected.entry->position}}));
  } else {
    EXPECT_TRUE(file["entry"].is_null());
  }
  EXPECT_EQ(file["start"], expected.start ? Json(*expected.start) : Json(nullptr));
  Json steps = Json::array();
  // Built even when there are no steps, since the report must then hold an empty array and not
  // null.
  for (const Step& step : expected.steps) steps.push_back({{"command", step.command}, {"from", step.from}, {"to", step.to}});
  EXPECT_EQ(file["macro_steps"], steps);
}

// The comparison against the listing, and the signature against the files' bytes.
void CheckComparison(const Json& report, const RunCase& c, const std::string& out) {
  // The mode decides how the listing is read: BIT mode has its own line form, and DIFF mode lists
  // the opposite set of positions.
  bool bitMode = Has(c.args, "/BIT"), diff = Has(c.args, "/DIFF");
  const Json& comparison = report["comparison"];
  std::set<int64_t> agreeing = AgreeingOffsets(report);
  std::set<int64_t> listed = ListedOffsets(out, bitMode);
  if (diff) {
    std::set<int64_t> differing;
    // DIFF lists the positions that differ, so the agreeing ones are taken out of 0 to compared -
    // 1 before the two sets are matched.
    for (int64_t k = 0; k < comparison["compared"].get<int64_t>(); ++k) {
      if (!agreeing.count(k)) differing.insert(k);
    }
    EXPECT_EQ(listed, differing);
  } else {
    EXPECT_EQ(listed, agreeing);
  }
  if (!bitMode && !diff) {
    EXPECT_EQ(comparison["counts"]["equal"], agreeing.size());
  }
  const Json& signature = report["signature"];
  // A run may stop before PASLEN is reached. In the row with /STOPE2 and /PASLEN6, positions 0 and
  // 1 agree, 2 and 3 differ, and the include file is expected to cover 4 positions, not 6.
  int64_t span = std::min(PasLen(c.args), comparison["compared"].get<int64_t>());
  EXPECT_EQ(signature["span"], span);
  EXPECT_EQ(signature["bit_mode"], bitMode);
  std::string mask, value;
  // Recomputes the signature from the bytes written to disk, without using anything the report
  // says beyond the number of compared positions.
  for (int64_t k = 0; k < span; ++k) {
    uint8_t differing = 0;
    auto byteOf = [&](size_t i) {
      const FileCase& file = c.files[i];
      // Each file is read from its own start, so position k can lie at a different offset in each
      // of them.
      return static_cast<uint8_t>(file.bytes[static_cast<size_t>(*file.start + k)]);
    };
    // Collects each bit in which some file departs from the first one; comparing with the first is
    // enough to find them all.
    for (size_t i = 1; i < c.files.size(); ++i) differing |= static_cast<uint8_t>(byteOf(0) ^ byteOf(i));
    // BIT mode keeps the agreeing bits, the other modes only whole bytes. For 'a' (61h) and 'b'
    // (62h) the difference is 03h: BIT mode gives mask FCh and value 60h, the other modes give 00h
    // for both.
    uint8_t m = bitMode ? static_cast<uint8_t>(~differing) : (differing == 0 ? 0xFF : 0);
    mask += static_cast<char>(m);
    value += static_cast<char>(byteOf(0) & m);
  }
  EXPECT_EQ(signature["mask"], Hex(mask));
  EXPECT_EQ(signature["value"], Hex(value));
  for (size_t i = 0; i < c.files.size(); ++i) {
    const FileCase& file = c.files[i];
    // The bytes of each file as they are, not masked.
    EXPECT_EQ(signature["file_bytes"][i], Hex(file.bytes.substr(static_cast<size_t>(*file.start), static_cast<size_t>(span))));
  }
}

TEST(JsonReport, EveryKindAndModeAgreesWithTheListingAndTheSchema) {
  // In the macro failure row the first j of /MACROjj moves from 0 to 5, where B4h is no jump. The
  // run ends there, so A.COM keeps its entry and one step but has no start, and B.COM shows only
  // its kind. Where two kinds meet, the first file keeps its kind, while the second file and the
  // run have none.
  const RunCase cases[] = {
      {"COM files",
       {{"A.COM", ComFile('a'), Entry{"offset", "0000h", 0}, 0}, {"B.COM", ComFile('b'), Entry{"offset", "0000h", 0}, 0}},
       {"/EXT", "/NOPAS"}, {"A.COM", "B.COM"}, 0, "COM"},
      {"the macro's steps",
       {{"A.COM", ComFile('a'), Entry{"offset", "0000h", 0}, 7, {{"j", 0, 5}, {"2", 5, 7}}},
        {"B.COM", ComFile('b'), Entry{"offset", "0000h", 0}, 7, {{"j", 0, 5}, {"2", 5, 7}}}},
       {"/EXT", "/NOPAS", "/MACROj2"}, {"A.COM", "B.COM"}, 0, "COM"},
      {"DOS executables",
       {{"A.EXE", Dos('a'), Entry{"CS:IP", "0001h:0010h", 64}, 64}, {"B.EXE", Dos('b'), Entry{"CS:IP", "0001h:0010h", 64}, 64}},
       {"/EXT", "/NOPAS"}, {"A.EXE", "B.EXE"}, 0, "DOS"},
      {"NE executables",
       {{"A.EXE", NewExe('a'), Entry{"CS:IP", "0002h:0005h", 517}, 517},
        {"B.EXE", NewExe('b'), Entry{"CS:IP", "0002h:0005h", 517}, 517}},
       {"/EXT", "/NOPAS"}, {"A.EXE", "B.EXE"}, 0, "NE"},
      {"LE executables",
       {{"A.EXE", Linear('a'), Entry{"object:EIP", "2:00000010h", 784}, 784},
        {"B.EXE", Linear('b'), Entry{"object:EIP", "2:00000010h", 784}, 784}},
       {"/EXT", "/NOPAS"}, {"A.EXE", "B.EXE"}, 0, "LE"},
      {"PE executables",
       {{"A.EXE", Portable('a'), Entry{"RVA", "00001010h", 528}, 528},
        {"B.EXE", Portable('b'), Entry{"RVA", "00001010h", 528}, 528}},
       {"/EXT", "/NOPAS", "/STOPB40"}, {"A.EXE", "B.EXE"}, 0, "PE"},
      {"BIT mode",
       {{"A.COM", ComFile('a'), Entry{"offset", "0000h", 0}, 0}, {"B.COM", ComFile('b'), Entry{"offset", "0000h", 0}, 0}},
       {"/EXT", "/BIT"}, {"A.COM", "B.COM"}, 0, "COM"},
      {"DIFF mode with a start position of GOTO: no entry",
       {{"A.COM", ComFile('a'), std::nullopt, 2}, {"B.COM", ComFile('b'), std::nullopt, 2}, {"C.COM", ComFile('c'), std::nullopt, 2}},
       {"/EXT", "/DIFF", "/GOTO2"}, {"*.COM"}, 0, "COM"},
      {"a STOP option and a short include file",
       {{"A.COM", ComFile('a'), Entry{"offset", "0000h", 0}, 0}, {"B.COM", ComFile('b'), Entry{"offset", "0000h", 0}, 0}},
       {"/STOPE2", "/PASLEN6"}, {"A.COM", "B.COM"}, 0, "COM", {},
       R"([{"role": "include", "name": "_outexe.inc", "written": true, "exact": null, "first_position": 0,
            "positions": 4, "agreeing": null, "fixed": null, "fixed_counted": null, "partial": null, "reasons": []}])"},
      {"files of two kinds end the run",
       {{"A.COM", ComFile('a'), std::nullopt, std::nullopt}, {"B.EXE", Dos('b'), std::nullopt, std::nullopt}},
       {"/EXT", "/NOPAS"}, {"A.COM", "B.EXE"}, 149, std::nullopt, {"COM", ""}},
      {"a macro that fails ends the run",
       {{"A.COM", ComFile('a'), Entry{"offset", "0000h", 0}, std::nullopt, {{"j", 0, 5}}},
        {"B.COM", ComFile('b'), std::nullopt, std::nullopt}},
       {"/NOPAS", "/MACROjj"}, {"A.COM", "B.COM"}, 149, "COM"},
      {"no file matches", {}, {"/EXT"}, {"*.XYZ"}, 149, std::nullopt},
  };
  std::vector<std::string> reports;
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const FileCase& file : c.files) dir.write(file.name, file.bytes);
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/JSONrun.json"};
    // Options go before the masks, and both after the fixed arguments that name the JSON file.
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    // Fatal, as the lines that follow would otherwise parse an empty string.
    ASSERT_EQ(r.files.count("run.json"), 1u) << r.out;
    const std::string& text = r.files["run.json"];
    reports.push_back(text);
    Json report = Json::parse(text);
    EXPECT_EQ(report["exit_code"], c.exitCode);
    EXPECT_EQ(report["kind"], c.kind ? Json(*c.kind) : Json(nullptr));
    EXPECT_EQ(report["written_files"], Json::parse(c.written));
    bool bitMode = Has(c.args, "/BIT");
    // The messages in the JSON must be those printed on standard output, with the listing lines
    // left out on both sides.
    EXPECT_EQ(JsonMessages(report, bitMode), ReportMessages(r.out, bitMode));
    // Fatal, because the loop below indexes the report's files by the row's.
    ASSERT_EQ(report["files"].size(), c.files.size());
    for (size_t i = 0; i < c.files.size(); ++i) {
      std::optional<std::string> kind = c.kind;
      // When a row gives kinds file by file they replace the run's kind, and an empty string there
      // means null.
      if (!c.kinds.empty()) kind = c.kinds[i].empty() ? std::nullopt : std::optional<std::string>(c.kinds[i]);
      EXPECT_EQ(report["files"][i]["number"], i + 1);
      CheckFile(report["files"][i], c.files[i], dir, kind);
    }
    if (c.exitCode == 0) {
      CheckComparison(report, c, r.out);
    } else {
      // A run that aborted compared nothing, yet its report is still written, with the abort line
      // among the messages.
      EXPECT_TRUE(report["comparison"].is_null());
      EXPECT_TRUE(report["signature"].is_null());
      EXPECT_NE(std::find(report["messages"].begin(), report["messages"].end(), "Aborting Varnoxel"),
                report["messages"].end());
    }
  }
  // The reports of all rows are checked against the schema together, after the loop.
  EXPECT_EQ(SchemaProblems(reports), "");
}


// Each rule file with what its report line says: exact or approximate, its
// positions, and the reasons under it.
TEST(JsonReport, RuleFilesWithTheirReportLines) {
  TempDir dir;
  dir.write("A.EXE", Dos('a'));
  dir.write("B.EXE", Dos('b'));
  RunResult r = RunIn(dir, {"/NOCFG", "/NOHEAD", "/EXT", "/NOCON", "/PASLEN12", "/FIXED6", "/YARAr.yar",
                            "/CLAMr.ndb", "/JSONrun.json", "A.EXE", "B.EXE"});
  // Fatal, since without a finished run there may be no rule files to index below.
  ASSERT_EQ(r.exitCode, 0) << r.out;
  Json report = Json::parse(r.files["run.json"]);
  EXPECT_EQ(SchemaProblems({r.files["run.json"]}), "");
  EXPECT_EQ(report["options"]["FIXED"], 6);  // the floor in force, not a bare switch
  const Json& written = report["written_files"];
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0]["role"], "include");
  EXPECT_EQ(written[0]["positions"], 12);
  // The flag has to agree with what is on disk, whichever way it goes.
  EXPECT_EQ(written[0]["written"], r.files.count("_outexe.inc") == 1);
  const std::pair<const char*, const char*> rules[] = {{"yara", "YARA rule"}, {"clamav", "ClamAV signature"}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(rules[i].first);
    // Index 0 is the include file, so the rule files start at 1.
    const Json& file = written[i + 1];
    EXPECT_EQ(file["role"], rules[i].first);
    EXPECT_TRUE(file["written"].get<bool>());
    EXPECT_EQ(r.files.count(file["name"].get<std::string>()), 1u);
    // Each agreeing position is either fixed or partly tested, and none is counted twice.
    EXPECT_EQ(file["agreeing"].get<int>(), file["fixed"].get<int>() + file["partial"].get<int>());
    std::string head = std::string(rules[i].second) + " written to " + file["name"].get<std::string>() + ": " +
                       std::to_string(file["fixed"].get<int>()) + " fixed byte(s)";
    // The line mentions a second count only when it differs from the number of fixed bytes; the
    // phrase then stands between head and tail.
    std::string counted = file["fixed_counted"] == file["fixed"]
                              ? ""
                              : "counts as " + std::to_string(file["fixed_counted"].get<int>());
    std::string tail = ", " + std::to_string(file["partial"].get<int>()) + " partly tested, over " +
                       std::to_string(file["positions"].get<int>()) + " position(s) from " +
                       std::to_string(file["first_position"].get<int>()) + ", " +
                       (file["exact"].get<bool>() ? "exact" : "approximate");
    std::vector<std::string> messages = JsonMessages(report, false);
    auto at = std::find_if(messages.begin(), messages.end(), [&](const std::string& line) {
      // With no second count, find on the empty string succeeds at once, so the length check is
      // what proves that nothing stands between head and tail.
      return line.starts_with(head) && line.ends_with(tail) && line.find(counted) != std::string::npos &&
             (counted.empty() ? line.size() == head.size() + tail.size() : true);
    });
    // Fatal, because the iterator is advanced from here to reach the reasons.
    ASSERT_NE(at, messages.end()) << head << " ... " << tail;
    // The reasons are the messages directly after the rule's line, as many as the JSON lists.
    std::vector<std::string> reasons(at + 1, at + 1 + static_cast<long>(file["reasons"].size()));
    EXPECT_EQ(Json(reasons), file["reasons"]);
  }
  // DOS entries are exact for YARA; ClamAV cannot compute them.
  EXPECT_TRUE(written[1]["exact"].get<bool>());
  EXPECT_FALSE(written[2]["exact"].get<bool>());
  // A signature that is only approximate has to say why.
  EXPECT_FALSE(written[2]["reasons"].empty());
}

// "-": standard output holds the JSON and nothing else; the report goes to the
// OUT file when there is one, and the lines that end a run to standard error,
// in either text form.
TEST(JsonReport, ToStandardOutputAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* text;  // VARNOXEL_TEXT
    int exitCode;
    bool errors;  // standard error holds the abort
  };
  const Case cases[] = {
      {"a run", {"/EXT", "A.COM", "B.COM"}, "dos", 0, false},
      {"a run in native text", {"/EXT", "A.COM", "B.COM"}, "native", 0, false},
      {"the report to a file", {"/EXT", "/OUTreport.txt", "A.COM", "B.COM"}, "dos", 0, false},
      {"a raw listing", {"/BIN", "A.COM", "B.COM"}, "dos", 0, false},
      {"an abort", {"/EXT", "A.COM", "NOTHERE.COM"}, "dos", 2, true},
      {"an abort in native text", {"/EXT", "A.COM", "NOTHERE.COM"}, "native", 2, true},
  };
  std::vector<std::string> reports;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.COM", ComFile('a'));
    dir.write("B.COM", ComFile('b'));
    std::vector<std::string> args = {"/NOCFG", "/NOPAS", "/JSON-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunInShell(dir, std::string("export VARNOXEL_TEXT=") + c.text + ";", args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    Json report = Json::parse(r.out);  // throws on anything else in it
    reports.push_back(r.out);
    EXPECT_EQ(report["exit_code"], c.exitCode);
    EXPECT_EQ(report["options"]["JSON"], "-");
    EXPECT_EQ(report["files"].size(), c.errors ? 1u : 2u);  // a file that did not open is none
    // Without an abort standard error stays empty, also in runs whose report has no OUT file to go
    // to.
    EXPECT_EQ(!r.err.empty(), c.errors) << r.err;
    if (c.errors) {
      EXPECT_NE(r.err.find("File not found"), std::string::npos);
    }
    bool toFile = r.files.count("report.txt") == 1;
    if (toFile) {
      // The line about OUT precedes the move to the file: of the report it went nowhere.
      std::vector<std::string> messages = ReportMessages(r.files["report.txt"], false);
      messages.insert(messages.begin(), "Saving output to the file \"report.txt\".");
      EXPECT_EQ(JsonMessages(report, false), messages);
    }
    // The two inputs and perhaps the report: "-" must not create a file of that name, and /NOPAS
    // keeps the include file away.
    EXPECT_EQ(r.files.size(), toFile ? 3u : 2u);
  }
  EXPECT_EQ(SchemaProblems(reports), "");
}

// /dev/stdout is a link of the system: never replaced, written directly when it
// leads to a pipe or terminal, refused (access denied) when it leads to a file.
TEST(JsonReport, DevStdoutIsWrittenThroughNeverReplaced) {
  if (!std::filesystem::is_symlink("/dev/stdout")) GTEST_SKIP() << "/dev/stdout is no link here";
  TempDir dir;
  dir.write("A.COM", ComFile('a'));
  dir.write("B.COM", ComFile('b'));
  // /OVER is needed because the name already exists, and an existing JSON file is otherwise
  // refused.
  const std::vector<std::string> args = {"/NOCFG", "/NOHEAD", "/NOPAS", "/NOCON", "/OVER", "/JSON/dev/stdout",
                                         "A.COM", "B.COM"};
  std::string command = "cd '" + dir.path() + "' && '" + BinaryPath() + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  // popen gives the program a pipe as its standard output, the case in which the device is written
  // directly. Standard error is dropped, so only the JSON can arrive here.
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  // Appends by the count that was read, so a short read or a zero byte does no harm; a count of 0
  // ends the loop.
  for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  // pclose returns a wait status, from which the exit code has to be extracted.
  EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0);
  EXPECT_EQ(Json::parse(out)["exit_code"], 0);
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
  // The same arguments with standard output leading to a file: the link must survive this as well,
  // and the refusal names it as typed.
  RunResult toFile = RunInShell(dir, "", args);
  EXPECT_EQ(toFile.exitCode, 5);
  EXPECT_EQ(toFile.out, "IO error: File access denied - /dev/stdout\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));
  EXPECT_EQ(toFile.files.size(), 2u);
}

// The JSON file is refused as the include file is: one that exists (unless
// OVER), a compared file, a file the run writes otherwise; it stays as it was.
TEST(JsonReport, ItsFileIsRefusedLikeTheIncludeFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // "@/" for the directory
    int exitCode;
    bool replaced;  // OLD.JSON holds a new report
  };
  // In the last row the run has already failed on a missing mask when the JSON file is refused.
  // Both messages appear, but the exit code stays 2, that of the first failure, and not the 149 of
  // a refusal alone.
  const Case cases[] = {
      {"it exists", {"/JSONOLD.JSON"}, AbortLines("The output file OLD.JSON already exists."), 149, false},
      {"it exists and OVER", {"/OVER", "/NOPAS", "/JSONOLD.JSON"}, "", 0, true},
      {"a compared file", {"/OVER", "/JSONA.COM"}, AbortLines("The output file A.COM is one of the compared files."),
       149, false},
      {"the include file", {"/OVER", "/JSONOLD.JSON", "/NAMEOLD.JSON"},
       AbortLines("The output file OLD.JSON is the Pascal file."), 149, false},
      {"the YARA file", {"/OVER", "/NOPAS", "/JSONOLD.JSON", "/YARAOLD.JSON"},
       AbortLines("The output file OLD.JSON is the YARA file."), 149, false},
      {"a directory", {"/JSONSUB"}, "IO error: File access denied - SUB\r\n", 5, false},
      {"a run that fails before the check still refuses it", {"/JSONOLD.JSON", "NOTHERE.COM"},
       "IO error: File not found - @/NOTHERE.COM\r\n" + Line("The output file OLD.JSON already exists."), 2,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.COM", ComFile('a'));
    dir.write("B.COM", ComFile('a'));
    dir.write("OLD.JSON", "old");
    // The target of the row that names a directory; it does not count among the files checked at
    // the end.
    dir.mkdir("SUB");
    std::vector<std::string> args = {"/NOCFG", "/NOHEAD"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"A.COM", "B.COM"});
    RunResult r = RunIn(dir, args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.files["A.COM"], ComFile('a'));
    // A run that succeeds prints a listing, so its output is not compared; the new report's exit
    // code shows that the old file was replaced.
    if (c.replaced) {
      EXPECT_EQ(Json::parse(r.files["OLD.JSON"])["exit_code"], 0);
    } else {
      std::string out = c.out;
      // Replaces the "@" alone and keeps the slash, so "@/NOTHERE.COM" becomes the directory's
      // path followed by "/NOTHERE.COM".
      if (size_t at = out.find("@/"); at != std::string::npos) out.replace(at, 1, dir.path());
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(r.files["OLD.JSON"], "old");
      // The two inputs and the old JSON file: a refused run writes no include file either.
      EXPECT_EQ(r.files.size(), 3u);
    }
  }
}

// A JSON file whose directory does not exist is refused before anything is
// compared, with the include file's I/O error; nothing is written, not even
// the listing.
TEST(JsonReport, ItsFileInNoDirectoryIsRefusedBeforeComparingAsTheIncludeFile) {
  const std::pair<const char*, const char*> cases[] = {{"/NAME", "nodir/x.inc"}, {"/JSON", "nodir/r.json"}};
  for (const auto& [option, name] : cases) {
    SCOPED_TRACE(option);
    TempDir dir;
    dir.write("A.COM", ComFile('a'));
    dir.write("B.COM", ComFile('b'));
    // The text form is set explicitly, because the expected message ends in CR LF.
    RunResult r = RunInShell(dir, "export VARNOXEL_TEXT=dos;", {"/NOCFG", "/NOHEAD", std::string(option) + name, "A.COM", "B.COM"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, std::string("IO error: Path not found - ") + name + "\r\n");
    // Only the two inputs remain. In the /JSON row this also shows that the include file, whose
    // own name was fine, was not written.
    EXPECT_EQ(r.files.size(), 2u);
  }
}

}  // namespace
}  // namespace vnxtest
