// /YARAx, /CLAMx and /RULEx through the built program and the real scanners.
// For each group of hand-built files the program compares the group and writes
// the rules itself; the test then checks with yara, yarac and clamscan that the
// rules find every compared file and that, over a pool of relatives, decoys,
// mutated headers and other kinds, YARA matches exactly the files the program,
// run on each file alone with the same start options, starts in with bytes that
// agree with the signature. Direct cases cover refusals, names, report lines and
// the modes that must still write the rules.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "signature/pe_mapping.h"
#include "signature/support/images.h"

namespace {

using namespace sigtest;
namespace fs = std::filesystem;

// ---- Building files --------------------------------------------------------

// An LE or LX file: header at 80h, object table at header + 0B0h, pages of 200h from `dataPages`.
Bytes Le(const char* signature, int32_t entryObject, uint32_t eip, const std::vector<uint32_t>& firstPages,
         uint32_t dataPages, size_t size) {
  Bytes b = Mz(4, 0, 0, size, 0x80);
  PutBytes(b, 0x80, signature);
  Put32(b, 0x80 + 0x18, static_cast<uint32_t>(entryObject));
  Put32(b, 0x80 + 0x1C, eip);
  Put32(b, 0x80 + 0x28, 0x200);
  Put32(b, 0x80 + 0x40, 0xB0);
  Put32(b, 0x80 + 0x44, static_cast<uint32_t>(firstPages.size()));
  Put32(b, 0x80 + 0x80, dataPages);
  for (size_t i = 0; i < firstPages.size(); ++i) Put32(b, 0x80 + 0xB0 + 24 * i + 0x0C, firstPages[i]);
  return Padded(b, size);
}

// ---- Running the program and the tools ----------------------------------------

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ProgramPath() {
  const char* fromEnvironment = std::getenv("VARNOXEL_BIN");
  return fromEnvironment != nullptr ? fromEnvironment : VARNOXEL_BIN;
}

// The program in `directory` with the arguments, no input.
Output Program(const fs::path& directory, const std::vector<std::string>& args) {
  std::string command = "cd ";
  command += Quoted(directory.string());
  command += " && ";
  command += Quoted(ProgramPath());
  for (const std::string& arg : args) {
    command += ' ';
    command += Quoted(arg);
  }
  return RunCommand(command + " </dev/null");
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A work directory (the compared files and the rules) with a pool below it.
class Directory {
 public:
  Directory() {
    std::string pattern = (fs::temp_directory_path() / "vnxrulesXXXXXX").string();
    path_ = mkdtemp(pattern.data());
    fs::create_directory(path_ / "pool");
  }
  // VNX_KEEP in the environment keeps the files for a look after a failure.
  ~Directory() {
    std::error_code ignored;
    if (std::getenv("VNX_KEEP") == nullptr) fs::remove_all(path_, ignored);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  fs::path path() const { return path_; }
  fs::path pool() const { return path_ / "pool"; }
  void write(const fs::path& file, const Bytes& bytes) const { std::ofstream(file, std::ios::binary) << bytes; }

 private:
  fs::path path_;
};

// Temporary files of the whole-file writer: `.vnx<8 hex digits>.tmp`.
std::vector<std::string> Leftovers(const fs::path& directory) {
  static const std::regex temporary("\\.vnx[0-9a-f]{8}\\.tmp");
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    if (std::regex_match(name, temporary)) found.push_back(name);
  }
  return found;
}

// ---- The oracle ---------------------------------------------------------------

using Kind = signature::FileKind;

struct ProgramStart {
  int64_t start = 0;
  int64_t compared = 0;
};

// Where the program, run on the file alone, starts comparing, and how many bytes it compares.
std::optional<ProgramStart> Oracle(const fs::path& directory, const std::string& file, Kind kind,
                                   const std::vector<std::string>& startOptions) {
  std::vector<std::string> args = {"/NOHEAD", "/NOCFG", "/NOPAS", "/EXT", "/DIFF"};
  args.insert(args.end(), startOptions.begin(), startOptions.end());
  args.push_back(file);
  Output run = Program(directory, args);
  static const std::regex startLine("start comparing at \\[(-?[0-9]+) ");
  static const std::regex totalLine("Comparing ([0-9]+) byte");
  std::smatch start;
  std::smatch total;
  if (run.exitCode != 0 || run.out.find(": " + KindText(kind)) == std::string::npos ||
      !std::regex_search(run.out, start, startLine) || !std::regex_search(run.out, total, totalLine)) {
    return std::nullopt;
  }
  return ProgramStart{std::stoll(start[1]), std::stoll(total[1])};
}

struct Verdict {
  uint8_t mask = 0;
  uint8_t value = 0;
};

// The comparison's verdict per position, computed from the compared files themselves.
std::vector<Verdict> Verdicts(const std::vector<Bytes>& files, const std::vector<int64_t>& starts, size_t length,
                              bool bit) {
  std::vector<Verdict> verdicts;
  for (size_t k = 0; k < length; ++k) {
    auto first = static_cast<uint8_t>(files[0][static_cast<size_t>(starts[0]) + k]);
    uint8_t differing = 0;
    for (size_t f = 1; f < files.size(); ++f) {
      differing |= first ^ static_cast<uint8_t>(files[f][static_cast<size_t>(starts[f]) + k]);
    }
    uint8_t mask = bit ? static_cast<uint8_t>(~differing) : (differing == 0 ? 0xFF : 0);
    verdicts.push_back({mask, static_cast<uint8_t>(first & mask)});
  }
  return verdicts;
}

bool Agrees(const Bytes& file, const ProgramStart& start, const std::vector<Verdict>& verdicts) {
  for (size_t k = 0; k < verdicts.size(); ++k) {
    if (verdicts[k].mask == 0) continue;
    int64_t at = start.start + static_cast<int64_t>(k);
    if (static_cast<int64_t>(k) >= start.compared || at < 0 || at >= static_cast<int64_t>(file.size())) return false;
    if ((static_cast<uint8_t>(file[static_cast<size_t>(at)]) & verdicts[k].mask) != verdicts[k].value) return false;
  }
  return true;
}

uint32_t ReadLe(const Bytes& b, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width && at + i < b.size(); ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  }
  return value;
}

// Whether the pe module and ClamAV find the entry where the program does.
bool EntryMapsPlainly(const Bytes& b) {
  size_t h = ReadLe(b, 0x3C, 4);
  auto declared = static_cast<uint16_t>(ReadLe(b, h + 6, 2));
  size_t table = h + 24 + ReadLe(b, h + 0x14, 2);
  size_t tableSize = (declared & 0xFF) * 40u;
  if (table + tableSize > b.size()) return false;
  std::vector<uint8_t> sections(b.begin() + static_cast<std::ptrdiff_t>(table),
                                b.begin() + static_cast<std::ptrdiff_t>(table + tableSize));
  return signature::MapsPlainly(sections, declared, static_cast<int32_t>(ReadLe(b, h + 0x28, 4)),
                                static_cast<int64_t>(b.size()));
}

std::vector<File> Mutants(const File& file, int64_t start, uint32_t seed) {
  constexpr int PerFile = 16;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::vector<File> mutants;
  for (int m = 0; m < PerFile; ++m) {
    Bytes bytes = file.bytes;
    int changes = 1 + static_cast<int>(next() % 2);
    for (int c = 0; c < changes; ++c) {
      size_t at = next() % 2 == 0
                      ? next() % std::min<size_t>(bytes.size(), 0x1A0)
                      : static_cast<size_t>(std::clamp<int64_t>(start - 8 + static_cast<int64_t>(next() % 24), 0,
                                                                static_cast<int64_t>(bytes.size()) - 1));
      uint32_t how = next() % 3;
      auto old = static_cast<uint8_t>(bytes[at]);
      bytes[at] = static_cast<char>(how == 0 ? next() : how == 1 ? old + 1 : old ^ 0x80);
    }
    std::string name = "M";
    name += std::to_string(m) + "_" + file.name;
    mutants.push_back({name, bytes});
  }
  return mutants;
}

// The report line of one rule file: "<what> written to <file>: N position(s) from F, A agreeing, exact".
struct ReportLine {
  int64_t length = 0;
  int64_t first = 0;
  int64_t agreeing = 0;
  bool exact = false;
};

std::optional<ReportLine> Report(const std::string& out, const std::string& what, const std::string& file) {
  std::regex line(what + " written to " + file +
                  ": ([0-9]+) fixed byte\\(s\\)(?:, [^,]* counts as [0-9]+)?, ([0-9]+) partly tested, over ([0-9]+) "
                  "position\\(s\\) from ([0-9]+), (exact|approximate)");
  std::smatch found;
  if (!std::regex_search(out, found, line)) return std::nullopt;
  return ReportLine{std::stoll(found[3]), std::stoll(found[4]), std::stoll(found[1]) + std::stoll(found[2]),
                    found[5] == "exact"};
}

std::string RuleIdentifier(const std::string& yara) {
  static const std::regex ruleLine("(^|\n)rule ([A-Za-z0-9_]+)");
  std::smatch found;
  return std::regex_search(yara, found, ruleLine) ? found[2].str() : "";
}

// Which files only the program accepts, and which only the scanner finds.
std::string Difference(const std::set<std::string>& accepted, const std::set<std::string>& found,
                       const std::string& scanner) {
  std::string text = "only the program:";
  for (const std::string& name : accepted) {
    if (!found.contains(name)) text += " " + name;
  }
  text += "\nonly " + scanner + ":";
  for (const std::string& name : found) {
    if (!accepted.contains(name)) text += " " + name;
  }
  return text + "\n";
}

// ---- Groups -------------------------------------------------------------------

struct Group {
  std::string name;
  Kind kind;
  std::vector<std::string> start;  // the start options, for the run and for the oracle
  std::vector<File> compared;      // one extension, so that a mask selects exactly them
  std::vector<File> others;        // relatives, decoys, other kinds
  std::string clam = "sig.ndb";
  std::vector<std::string> extra = {};  // options of the run only (BIT, PASLEN)
};

std::vector<Group> Groups() {
  std::vector<Group> groups;
  groups.push_back({"com_j",
                    Kind::Com,
                    {"/MACROj"},
                    {{"J1.COM", Com("\xEB\x1E", 0x20)},
                     {"J2.COM", Com(Bytes("\xE9\x4D\x01", 3), 0x150, 0x22)},
                     {"J3.COM", Com(Bytes("\xE8\x5D\x00", 3), 0x60, 0x33)}},
                    {{"REL8.COM", Com("\x74\x0E", 0x10, 0x44)},
                     {"FAR.COM", Com(Bytes("\xE9\xFD\xFF", 3), 0x10000)},  // a backward rel16 at 0 counts forward
                     {"DECOY.COM", Com("\xEB\x30", 0x20)},
                     {"NOJUMP.COM", Com("\x90\x90", 0x20)},
                     {"MZ.EXE", Com("MZ", 0x20, 0x10, 0x40)}}});
  groups.push_back({"com_m",
                    Kind::Com,
                    {"/MACROm"},
                    {{"M1.COM", Com("\xB8\x30\x01", 0x30)}, {"M2.COM", Com("\xBB\x80\x01", 0x80, 0x20)}},
                    {{"M3.COM", Com("\xBF\x44\x01", 0x44, 0x55)}, {"DECOY.COM", Com("\xB8\x30\x01", 0x31)}},
                    "sig.ldb"});
  // The file ends inside the MOV: the program reads the missing byte as 0.
  Bytes movCut = Com(Bytes("\xE9\xFB\x01", 3), 0x13E, 0x66, 0x200);
  PutBytes(movCut, 0x1FE, "\xB8\x40");
  Bytes jm1 = Com("\xEB\x10", 0x52, 0x10, 0x100);
  PutBytes(jm1, 0x12, "\xB8\x40\x01");
  Bytes jm2 = Com("\xEB\x20", 0x72, 0x11, 0x100);
  PutBytes(jm2, 0x22, "\xB8\x50\x01");
  groups.push_back({"com_jm", Kind::Com, {"/MACROjm"}, {{"J1.COM", jm1}, {"J2.COM", jm2}}, {{"CUT.COM", movCut}}});
  Bytes far1 = Com(Bytes("\xFF\x2E\x10\x01", 4), 0x50);
  PutBytes(far1, 0x10, Bytes("\x50\x00\x10\x00", 4));
  Bytes far2 = Com(Bytes("\xFF\x2E\x20\x01", 4), 0x105, 0x70);
  PutBytes(far2, 0x20, Bytes("\x05\x00\x20\x00", 4));
  Bytes farDecoy = far1;
  Put16(farDecoy, 0x12, 0x11);
  groups.push_back(
      {"com_f", Kind::Com, {"/MACROf"}, {{"F1.COM", far1}, {"F2.COM", far2}}, {{"DECOY.COM", farDecoy}}, "sig.LDB"});
  groups.push_back({"com_setip",
                    Kind::Com,
                    {"/SETIP5"},
                    {{"S1.COM", Com("", 5)}, {"S2.COM", Com("", 5, 0x77)}},
                    {{"SHORT.COM", Bytes("\x90\x90\x90", 3)}, {"MZ.EXE", Com("MZ", 5)}, {"OFF.COM", Com("", 6)}}});
  groups.push_back({"com_goto",
                    Kind::Com,
                    {"/GOTO32"},
                    {{"G1.COM", Com("\xEB\x1E", 0x20)}, {"G2.COM", Com("\xEB\x00", 0x20, 0x12)}},
                    {{"G3.COM", Com("", 0x21)}, {"SHORT.COM", Bytes(40, '\x90')}, {"MZ.EXE", Com("MZ", 0x20)}},
                    "sig.ldb"});
  groups.push_back({"com_end",
                    Kind::Com,
                    {"/END40", "/MACROj"},
                    {{"E1.COM", Com("", 0x20)}, {"E2.COM", Com("\xEB\x00", 0x60, 0x12)}},
                    {{"E3.COM", Com("", 0x100, 0x99)}, {"OFF.COM", Com("", 0x21)}}});
  // END alone: ClamAV's EOF-n offset is exact in the logical form, which also leaves MZ files out.
  groups.push_back({"com_end_ldb",
                    Kind::Com,
                    {"/END40"},
                    {{"E1.COM", Com("", 0x20)}, {"E2.COM", Com("\xEB\x00", 0x60, 0x12)}},
                    {{"E3.COM", Com("", 0x100, 0x99)},
                     {"OFF.COM", Com("", 0x21)},
                     {"MZ.EXE", Com("MZ", 0x20)},
                     {"ZM.EXE", Com("ZM", 0x40)},
                     {"SHORT.COM", Com("", 0x20).substr(8)}},
                    "sig.ldb"});
  groups.push_back({"com_bit",
                    Kind::Com,
                    {"/MACRO2j"},
                    {{"B1.COM", Com("\x90\x90\xEB\x1C", 0x20, 0x10)}, {"B2.COM", Com("\x90\x90\xEB\x2C", 0x30, 0x11)}},
                    {{"B3.COM", Com("\x90\x90\xEB\x1C", 0x20, 0x12)}, {"B4.COM", Com("\x90\x90\xEB\x1C", 0x20, 0x14)}},
                    "sig.ndb",
                    {"/BIT"}});
  groups.push_back({"dos_entry",
                    Kind::DosExe,
                    {},
                    {{"D1.EXE", DosWithCode(4, 0, 0x10)},
                     {"D2.EXE", DosWithCode(32, 2, 0x100, 0x20)},
                     {"D3.EXE", DosWithCode(2, 0xFFFF, 0x30)}},  // the sum passes 1 MB and wraps
                    {{"D4.EXE", DosWithCode(8, 1, 1, 0x30)},
                     {"SHIFT.EXE",
                      [] {
                        Bytes b = DosWithCode(4, 0, 0x10);
                        Put16(b, 0x14, 0x11);
                        return b;
                      }()},
                     {"PE.EXE",
                      [] {
                        Bytes b = Pe(0x1000, {{0x1000, 0x200}}, 0x600);
                        PutBytes(b, 0x40, Code());
                        Put16(b, 0x08, 4);
                        return b;
                      }()},
                     {"COM.COM", Com("", 0)}},
                    "sig.ldb"});
  Bytes call1 = DosWithCode(4, 0, 0);
  PutBytes(call1, 0x40, Bytes("\x9A\x05\x00\x10\x00", 5));
  PutBytes(call1, 0x40 + 0x105, Code(0x44));
  call1 = Padded(call1, 0x200);
  Bytes call2 = DosWithCode(4, 1, 0);
  PutBytes(call2, 0x50, Bytes("\x9A\x00\x00\x08\x00", 5));
  PutBytes(call2, 0x40 + 0x80, Code(0x45));
  // The file ends inside the far call: its segment's high byte counts as 0.
  Bytes callCut = Mz(4, 0, 0x1BC, 0x200);
  PutBytes(callCut, 0x145, Code(0x46));
  PutBytes(callCut, 0x1FC, Bytes("\x9A\x05\x00\x10", 4));
  groups.push_back({"dos_c",
                    Kind::DosExe,
                    {"/MACROc"},
                    {{"C1.EXE", call1}, {"C2.EXE", call2}},
                    {{"NOCALL.EXE", DosWithCode(4, 0, 0)}, {"CUT.EXE", callCut}}});
  Bytes overlay1 = Mz(4, 0, 0, 0x300);
  Put16(overlay1, 0x02, 0x100);
  Put16(overlay1, 0x04, 1);  // image size 100h
  PutBytes(overlay1, 0x100, Code());
  Bytes overlay2 = Mz(4, 0, 0, 0x600);
  Put16(overlay2, 0x02, 0);
  Put16(overlay2, 0x04, 2);  // image size 400h
  PutBytes(overlay2, 0x400, Code(0x66));
  Bytes overlay3 = overlay2;
  Put16(overlay3, 0x02, 0x10);  // image size 210h
  groups.push_back({"dos_o",
                    Kind::DosExe,
                    {"/MACROo"},
                    {{"O1.EXE", overlay1}, {"O2.EXE", overlay2}},
                    {{"O3.EXE", overlay3}},
                    "sig.ldb"});
  groups.push_back({"dos_setip",
                    Kind::DosExe,
                    {"/SETIP32"},
                    {{"S1.EXE", DosWithCode(4, 0, 0x20)}, {"S2.EXE", DosWithCode(4, 3, 0x20, 0x31)}},
                    {{"S3.EXE", DosWithCode(4, 0, 0x21)}}});
  groups.push_back({"dos_addip",
                    Kind::DosExe,
                    {"/ADDIP3"},
                    {{"A1.EXE", DosWithCode(4, 0, 0x13)}, {"A2.EXE", DosWithCode(4, 1, 0x23, 0x21)}},
                    {{"TOP.EXE", DosWithCode(4, 0, 0xFFFE)},
                     {"A3.EXE", DosWithCode(6, 0, 3)},
                     {"A4.EXE", DosWithCode(4, 0, 0x12)}}});
  groups.push_back({"dos_addip_back",
                    Kind::DosExe,
                    {"/ADDIP-3", "/MACROj"},
                    {{"A1.EXE", Chain({8}, 0x10, 0x60, Mz(4, 0, 0x23, 0x100))},
                     {"A2.EXE", Chain({0x10}, 0x20, 0x40 + 0x30, Mz(4, 0, 0x33, 0x100))}},
                    {{"LOW.EXE", [] {
                        Bytes b = Mz(4, 0, 1, 0x100);
                        PutBytes(b, 0x40, "\xEB\x08");
                        PutBytes(b, 0x4A, Code());
                        return b;
                      }()}}});
  auto withCode = [](Bytes b, size_t at, uint8_t variant) {
    PutBytes(b, at, Code(variant));
    return b;
  };
  groups.push_back({"ne_entry",
                    Kind::NewExe,
                    {},
                    {{"N1.EXE", withCode(Ne(2, 0x10, {0x20, 0x30}, false, 0x400), 0x310, 0x10)},
                     {"N2.EXE", withCode(Ne(1, 0x10, {0x28}, true, 0x400), 0x280, 0x11)}},  // self-loading
                    {{"N3.EXE", withCode(Ne(1, 0x20, {0x28}, false, 0x400), 0x2A0, 0x12)},
                     {"NOSEG.EXE", withCode(Ne(3, 0x10, {0x20, 0x30}, false, 0x400), 0x310, 0x10)},
                     {"DOS.EXE", DosWithCode(4, 0, 0x10)}}});
  groups.push_back({"ne_beyond",
                    Kind::NewExe,
                    {},
                    {{"B1.EXE", Ne(1, 0, {0x800}, false, 0x200)}, {"B2.EXE", Ne(1, 0x30, {0x900}, false, 0x240)}},
                    {{"B3.EXE", Ne(1, 0, {0x8}, false, 0x200)}},
                    "sig.ldb"});
  groups.push_back({"ne_j",
                    Kind::NewExe,
                    {"/MACROj"},
                    {{"N1.EXE", Chain({4}, 0x10, 0x310, Ne(2, 0x10, {0x20, 0x30}, false, 0x400))},
                     {"N2.EXE", Chain({0x20}, 0x11, 0x280, Ne(1, 0x10, {0x28}, true, 0x400))}},
                    {{"N3.EXE", Chain({0x1F}, 0x11, 0x280, Ne(1, 0x10, {0x28}, true, 0x400))}}});
  groups.push_back({"le_lx",
                    Kind::Linear,
                    {},
                    {{"L1.EXE", withCode(Le("LE", 1, 0x10, {1, 3}, 0x200, 0x800), 0x210, 0x10)},
                     {"L2.EXE", withCode(Le("LX", 5, 0x20, {1, 2}, 0x200, 0x800), 0x420, 0x11)}},  // object 5 of 2
                    {{"L3.EXE", withCode(Le("LX", 2, 0x20, {1, 2}, 0x200, 0x800), 0x420, 0x12)},
                     {"L0.EXE", withCode(Le("LE", 0, 0x20, {1, 2}, 0x200, 0x800), 0x0, 0x10)},
                     {"L4.EXE", withCode(Le("LE", 1, 0x11, {1, 3}, 0x200, 0x800), 0x210, 0x10)}},
                    "sig.ldb"});
  auto peCode = [](Bytes b, size_t at, const Bytes& code) {
    PutBytes(b, at, code);
    return b;
  };
  // k: E8h at the entry calls the code; r: E9h at the entry jumps to it by RVA.
  Bytes peK1 = peCode(Pe(0x1010, {{0x1000, 0x200}}, 0x800), 0x210, Bytes("\xE8\x0B\x00\x00\x00", 5));
  PutBytes(peK1, 0x220, Code());
  Bytes peK2 = peCode(Pe(0x2000, {{0x1000, 0x200}, {0x2000, 0x400}}, 0x800), 0x400, Bytes("\xE8\x20\x00\x00\x00", 5));
  PutBytes(peK2, 0x425, Code(0x21));
  Bytes peR1 = peCode(Pe(0x1000, {{0x1000, 0x200}, {0x2000, 0x400}}, 0x800), 0x200, Bytes("\xE9\xFB\x0F\x00\x00", 5));
  PutBytes(peR1, 0x400, Code());
  Bytes peR2 = peCode(Pe(0x1100, {{0x1000, 0x200}, {0x3000, 0x600}}, 0xA00), 0x300, Bytes("\xE9\x0B\x1F\x00\x00", 5));
  PutBytes(peR2, 0x610, Code(0x31));
  // Sections out of VirtualAddress order: the program maps RVA 3010h through the last section in table
  // order that starts at or below it (2000h), the pe module through the one that holds it (3000h).
  // A compared file like this one makes the program choose the section-table form.
  Bytes peR3 = peCode(Pe(0x1000, {{0x1000, 0x200}, {0x3000, 0x600}, {0x2000, 0x400, 0x1100}}, 0x1500), 0x200,
                      Bytes("\xE9\x0B\x20\x00\x00", 5));
  PutBytes(peR3, 0x1410, Code(0x32));
  // The entry alone: ClamAV's EP+n.
  Bytes peP1 = peCode(Pe(0x1010, {{0x1000, 0x200}}, 0x800), 0x210, Code());
  Bytes peP2 = peCode(Pe(0x2020, {{0x1000, 0x200}, {0x2000, 0x400}}, 0x800), 0x420, Code(0x21));
  // With these three files ClamAV's verdict differs from the program's, which is why the program
  // reports an EP+n signature approximate; the YARA rule still agrees with the program on them.
  // A header of 2000h paragraphs, past the end of the file: the program takes the file for a DOS
  // executable whose entry lies outside it, ClamAV still scans it as a PE file and finds it.
  Bytes dosHeader = peP1;
  Put8(dosHeader, 0x09, 0x02);
  // SizeOfHeaders 10200h and SectionAlignment 1100h: the program maps the entry as before and
  // accepts the file; ClamAV's PE parser gives up on the entry (or maps it elsewhere) and misses it.
  Bytes bigHeaders = peP2;
  Put32(bigHeaders, 0x80 + 0x54, 0x10200);
  Bytes oddAlignment = peP1;
  Put32(oddAlignment, 0x80 + 0x38, 0x1100);
  // Relatives the program matches that YARA's pe module missed: raw data that starts off a 200h
  // boundary, and a raw size that ends at the entry point.
  Bytes unaligned = peCode(Pe(0x1000, {{0x1000, 0x210}}, 0x800), 0x210, Code());
  Bytes rawEnd = peCode(Pe(0x1010, {{0x1000, 0x200, 0x10}}, 0x800), 0x210, Code());
  const std::vector<File> peEntryOthers = {{"K1.EXE", peK1},
                                           {"R1.EXE", peR1},
                                           {"P3.EXE", peCode(Pe(0x1010, {{0x1000, 0x200}}, 0x800), 0x211, Code())},
                                           {"DOS.EXE", DosWithCode(4, 0, 0x10)},
                                           {"DOSHEADER.EXE", dosHeader},
                                           {"BIGHEADERS.EXE", bigHeaders},
                                           {"ALIGNMENT.EXE", oddAlignment},
                                           {"UNALIGNED.EXE", unaligned},
                                           {"RAWEND.EXE", rawEnd}};
  groups.push_back({"pe_entry", Kind::Portable, {}, {{"P1.EXE", peP1}, {"P2.EXE", peP2}}, peEntryOthers});
  groups.push_back(
      {"pe_entry_ldb", Kind::Portable, {}, {{"P1.EXE", peP1}, {"P2.EXE", peP2}}, peEntryOthers, "sig.ldb"});
  // A compared file that ClamAV may not map as the program does: its signature stands at the start positions.
  groups.push_back({"pe_entry_unaligned",
                    Kind::Portable,
                    {},
                    {{"P1.EXE", peP1}, {"UNALIGNED.EXE", unaligned}},
                    {{"RAWEND.EXE", rawEnd}, {"P2.EXE", peP2}}});
  groups.push_back({"pe_k", Kind::Portable, {"/MACROk"}, {{"K1.EXE", peK1}, {"K2.EXE", peK2}}, {{"R1.EXE", peR1}}});
  groups.push_back({"pe_r",
                    Kind::Portable,
                    {"/MACROr"},
                    {{"R1.EXE", peR1}, {"R2.EXE", peR2}},
                    {{"K1.EXE", peK1}, {"R3.EXE", peR3}},
                    "sig.ldb"});
  groups.push_back({"pe_r_headers",
                    Kind::Portable,
                    {"/MACROr"},
                    {{"R1.EXE", peR1}, {"R3.EXE", peR3}},
                    {{"R2.EXE", peR2}, {"K1.EXE", peK1}}});
  // NONE: the DOS stubs of PE files, cut before the PE header.
  auto stub = [](uint8_t variant, size_t entry) {
    Bytes b = Pe(0x1000, {{0x1000, 0x200}}, 0x600);
    Put16(b, 0x08, 2);
    Put16(b, 0x14, static_cast<uint32_t>(entry - 0x20));
    PutBytes(b, entry, Code(variant));
    return b;
  };
  auto small = [](size_t size, uint8_t offset, uint8_t third = 0) {
    Bytes b = Mz(0, 0, 0x20, 64);
    PutBytes(b, 0x20, Code());
    Put8(b, 0x3C, offset);
    Put8(b, 0x3E, third);
    return b.substr(0, size);
  };
  groups.push_back({"dos_none",
                    Kind::DosExe,
                    {"/NONE"},
                    {{"P1.EXE", stub(0x10, 0x40)}, {"P2.EXE", stub(0x11, 0x40)}},
                    {{"DOS.EXE", DosWithCode(4, 0, 0)},
                     {"LATE.EXE", stub(0x10, 0x68)},
                     // Files of 61 to 63 bytes hold part of the new-header offset; the rest counts as 0.
                     {"SMALL62.EXE", small(62, 0x3A)},
                     {"SMALLCUT.EXE", small(62, 0x30)},
                     {"SMALL63.EXE", small(63, 0x30, 0x01)},
                     {"SMALL61.EXE", small(61, 0x3C)}}});
  // More followers than YARA 4.2 can nest: the condition must still replay every step.
  groups.push_back({"com_chain",
                    Kind::Com,
                    {"/MACROjjjjjj"},
                    {{"C1.COM", Chain({2, 3, 4, 5, 6, 0x90}, 0x10)}, {"C2.COM", Chain({7, 0x81, 2, 9, 2, 3}, 0x11)}},
                    {{"C3.COM", Chain({1, 1, 1, 1, 1, 1}, 0x12)},
                     {"C4.COM", Chain({1, 1, 1, 1, 1}, 0x12)},
                     {"C5.COM", Chain({3, 3, 3, 3, 3, 0x100}, 0x13)}},
                    "sig.ldb"});
  // A tail of zeros at END: a searched string of 32 zero bytes met YARA's limit of matches on such a file.
  {
    auto zeroTail = [](uint8_t variant) {
      Bytes b = DosWithCode(4, 0, 0x10, variant);
      return Padded(b, b.size() + (size_t{1} << 20));
    };
    Bytes nonZero = zeroTail(0x10);
    Put8(nonZero, nonZero.size() - 3, 1);
    // (32 zero bytes count as one fixed byte: no floor, the rule's exactness is the point)
    groups.push_back({"dos_end_zeros",
                      Kind::DosExe,
                      {"/END32", "/FIXED0"},
                      {{"Z1.EXE", zeroTail(0x10)}, {"Z2.EXE", zeroTail(0x11)}},
                      {{"NONZERO.EXE", nonZero}, {"SMALL.EXE", DosWithCode(4, 0, 0x10)}}});
  }
  // END in NE files: ClamAV evaluates no EOF offset in an MZ file it does not read as PE.
  groups.push_back({"ne_end",
                    Kind::NewExe,
                    {"/END24"},
                    {{"N1.EXE", withCode(Ne(2, 0x10, {0x20, 0x30}, false, 0x400), 0x400 - 24, 0x10)},
                     {"N2.EXE", withCode(Ne(1, 0x10, {0x28}, true, 0x500), 0x500 - 24, 0x11)}},
                    {{"N3.EXE", withCode(Ne(1, 0x20, {0x28}, false, 0x300), 0x300 - 24, 0x12)},
                     {"DOS.EXE", Padded(DosWithCode(4, 0, 0x10), 0x400)}},
                    "sig.ldb"});
  // Skips between followers: 2 bytes, a jump, 1 byte, a MOV whose value less 100h leads on from
  // the MOV to the code (`shift` moves the code off that target).
  auto skips = [](uint8_t distance, const Bytes& mov, uint8_t variant, size_t shift = 0) {
    size_t movAt = 4 + distance + 1;
    Bytes b;
    PutBytes(b, 0, "\x90\x90\xEB" + Bytes(1, static_cast<char>(distance)));
    PutBytes(b, movAt, mov);
    size_t codeAt = movAt + ReadLe(mov, 1, 2) - 0x100 + shift;
    PutBytes(b, codeAt, Code(variant));
    return Padded(b, codeAt + 40);
  };
  groups.push_back({"com_skips",
                    Kind::Com,
                    {"/MACRO2j1m"},
                    {{"K1.COM", skips(0x1C, "\xB8\x50\x01", 0x10)}, {"K2.COM", skips(0x3C, "\xBE\x30\x01", 0x31)}},
                    {{"K3.COM", skips(0x1C, "\xB8\x51\x01", 0x10, 1)},
                     {"K4.COM", skips(0x1C, "\xB8\x51\x01", 0x10)},
                     {"K5.COM", skips(0x2C, "\xBB\x70\x01", 0x33)}}});
  {
    // Ten files, 5000 positions with scattered differing bytes: several YARA strings, a cut ClamAV line.
    Bytes base = Noise(6000, 7);
    std::vector<File> ten;
    for (uint32_t n = 0; n < 10; ++n) {
      Bytes file = base;
      for (size_t at = 3 + n; at < file.size(); at += 397) Put8(file, at, n * 37);
      std::string name = "T";
      name += std::to_string(n) + ".COM";
      ten.push_back({name, file});
    }
    Bytes other = base;
    Put8(other, 4000, 0x55 ^ static_cast<uint8_t>(other[4000]));
    groups.push_back({"com_ten",
                      Kind::Com,
                      {"/GOTO0", "/MACROj"},
                      ten,
                      {{"RELATIVE.COM", Padded(base, 5100)}, {"OTHER.COM", other}, {"SHORT.COM", base.substr(0, 4000)}},
                      "sig.ndb",
                      {"/PASLEN5000"}});
  }
  return groups;
}

int64_t PascalLength(const Group& group) {
  for (const std::string& option : group.extra) {
    if (option.rfind("/PASLEN", 0) == 0) return std::stoll(option.substr(7));
  }
  return 80;
}

bool IsBit(const Group& group) {
  return std::find(group.extra.begin(), group.extra.end(), "/BIT") != group.extra.end();
}

std::string Mask(const Group& group) { return "*" + fs::path(group.compared.front().name).extension().string(); }

// ---- The table -------------------------------------------------------------------

// One row: a failed assertion ends the row, not the table.
void CheckGroup(const Group& group) {
  Directory dir;
  for (const File& file : group.compared) dir.write(dir.path() / file.name, file.bytes);
  std::vector<File> pool = group.compared;
  pool.insert(pool.end(), group.others.begin(), group.others.end());
  // Files at the edges of every kind's classification, in every pool.
  Bytes mzShort = Mz(2, 0, 0, 0x40).substr(0, 0x1B);
  pool.insert(pool.end(), {{"EMPTY.BIN", ""},
                           {"ONE.BIN", "\xB4"},
                           {"MZONLY.BIN", "MZ"},
                           {"MZSHORT.BIN", mzShort},
                           {"CODE.BIN", Padded(Code(), 0x200)},
                           {"ZEROS.BIN", Bytes(0x1000, '\0')}});
  for (const File& file : pool) dir.write(dir.pool() / file.name, file.bytes);

  // The run that writes the rules.
  std::vector<std::string> args = {"/NOHEAD", "/NOCFG", "/EXT"};
  args.insert(args.end(), group.start.begin(), group.start.end());
  args.insert(args.end(), group.extra.begin(), group.extra.end());
  args.push_back("/YARArule.yar");
  args.push_back("/CLAM" + group.clam);
  args.push_back(Mask(group));
  Output run = Program(dir.path(), args);
  ASSERT_EQ(0, run.exitCode) << run.out;
  EXPECT_TRUE(Leftovers(dir.path()).empty()) << run.out;
  ASSERT_TRUE(fs::exists(dir.path() / "rule.yar")) << run.out;
  ASSERT_TRUE(fs::exists(dir.path() / group.clam)) << run.out;
  std::string yara = ReadFile(dir.path() / "rule.yar");
  std::string clam = ReadFile(dir.path() / group.clam);

  // The signature the comparison found, from the files and the program's own start positions.
  std::vector<Bytes> bytes;
  std::vector<int64_t> starts;
  auto length = PascalLength(group);
  for (const File& file : group.compared) {
    std::optional<ProgramStart> start = Oracle(dir.pool(), file.name, group.kind, group.start);
    ASSERT_TRUE(start) << file.name << ": the program does not start";
    bytes.push_back(file.bytes);
    starts.push_back(start->start);
    length = std::min(length, start->compared);
  }
  std::vector<Verdict> verdicts = Verdicts(bytes, starts, static_cast<size_t>(length), IsBit(group));
  int64_t agreeing = std::count_if(verdicts.begin(), verdicts.end(), [](const Verdict& v) { return v.mask != 0; });
  std::optional<ReportLine> yaraReport = Report(run.out, "YARA rule", "rule.yar");
  ASSERT_TRUE(yaraReport) << run.out;
  EXPECT_EQ(agreeing, yaraReport->agreeing) << run.out;
  EXPECT_TRUE(yaraReport->exact) << run.out;  // no compared file has a cut instruction
  std::optional<ReportLine> clamReport = Report(run.out, "ClamAV signature", group.clam);
  ASSERT_TRUE(clamReport) << run.out;

  uint32_t seed = static_cast<uint32_t>(std::hash<std::string>{}(group.name));
  for (size_t f = 0; f < group.compared.size(); ++f) {
    for (File& mutant : Mutants(group.compared[f], starts[f], seed + static_cast<uint32_t>(f))) {
      dir.write(dir.pool() / mutant.name, mutant.bytes);
      pool.push_back(std::move(mutant));
    }
  }

  fs::path rule = dir.path() / "rule.yar";
  ToolRun compiled = YaraCompile(rule.string(), (dir.path() / "rule.bin").string());
  EXPECT_EQ(0, compiled.exitCode) << compiled.out << yara;
  EXPECT_FALSE(compiled.warned) << compiled.out;
  std::string identifier = RuleIdentifier(yara);
  ASSERT_FALSE(identifier.empty()) << yara;
  ToolRun scan = YaraScan(rule.string(), dir.pool().string());
  EXPECT_EQ(0, scan.exitCode) << scan.out;
  EXPECT_FALSE(scan.warned) << scan.out;
  std::set<std::string> matched = Found(scan.out, std::regex(identifier + " (\\S+)"));

  // ClamAV's entry point equals the program's only on plainly mapped files.
  std::set<std::string> unplain;
  for (const File& file : pool) {
    if (group.kind == Kind::Portable && !EntryMapsPlainly(file.bytes)) unplain.insert(file.name);
  }

  std::set<std::string> accepted;
  for (const File& file : pool) {
    std::optional<ProgramStart> start = Oracle(dir.pool(), file.name, group.kind, group.start);
    if (start && Agrees(file.bytes, *start, verdicts)) accepted.insert(file.name);
  }
  for (const File& file : group.compared) {
    EXPECT_TRUE(accepted.contains(file.name)) << file.name;
    EXPECT_TRUE(matched.contains(file.name)) << file.name << "\n" << scan.out << yara;
  }
  EXPECT_EQ(accepted, matched) << Difference(accepted, matched, "YARA") << yara;

  Output found = RunCommand("clamscan --no-summary -d " + Quoted((dir.path() / group.clam).string()) + " -r " +
                            Quoted(dir.pool().string()));
  ASSERT_NE(2, found.exitCode) << found.out << clam;  // the database loads
  std::set<std::string> clamMatched = Found(found.out, std::regex("([^\\s:]+): \\S+ FOUND"));
  for (const File& file : group.compared) EXPECT_TRUE(clamMatched.contains(file.name)) << file.name << "\n" << clam;
  // Where ClamAV finds an entry point itself, its verdict on the others is its own.
  for (const std::string& name : unplain) clamMatched.erase(name);
  if (clamReport->exact) {
    EXPECT_EQ(accepted, clamMatched) << Difference(accepted, clamMatched, "ClamAV") << clam;
  }
  std::string summary = "yara" + std::string(yaraReport->exact ? " (exact):" : " (approximate):");
  for (const std::string& name : matched) summary += " " + name;
  summary += clamReport->exact ? "; clamav (exact):" : "; clamav (approximate):";
  for (const std::string& name : clamMatched) summary += " " + name;
  ::testing::Test::RecordProperty(group.name, summary);
  // The compared files in the work directory, by exit code: 1 means found.
  std::string compared;
  for (const File& file : group.compared) compared += " " + Quoted((dir.path() / file.name).string());
  EXPECT_EQ(1,
            RunCommand("clamscan --no-summary -d " + Quoted((dir.path() / group.clam).string()) + compared).exitCode);
}

TEST(ProgramRules, EveryGroupYaraEqualsTheProgramAndClamAvFindsTheComparedFiles) {
  if (!HaveTools()) GTEST_SKIP() << "yara, yarac or clamscan is not installed";
  for (const Group& group : Groups()) {
    SCOPED_TRACE(group.name);
    CheckGroup(group);
  }
}

// ---- Direct cases ------------------------------------------------------------------

// Two COM files whose code agrees but for one byte.
void WritePair(const Directory& dir) {
  dir.write(dir.path() / "A.COM", Com("\xEB\x1E", 0x20));
  dir.write(dir.path() / "B.COM", Com("\xEB\x3E", 0x40, 0x22));
}

std::vector<std::string> Args(std::initializer_list<std::string> options) {
  std::vector<std::string> args = {"/NOHEAD", "/NOCFG"};
  args.insert(args.end(), options);
  return args;
}

// A match without any warning.
bool YaraMatches(const fs::path& rule, const fs::path& file) {
  ToolRun scan = YaraScan(rule.string(), file.string());
  return scan.exitCode == 0 && !scan.warned && scan.out.find(file.string()) != std::string::npos;
}

bool ClamFinds(const fs::path& database, const fs::path& file) {
  return RunCommand("clamscan --no-summary -d " + Quoted(database.string()) + " " + Quoted(file.string())).exitCode ==
         1;
}

const std::string Bullet = " \xFE ";

TEST(ProgramRules, AnExistingRuleFileIsRefusedWithoutOverAndReplacedWithIt) {
  struct Case {
    std::string option;
    std::string file;
  };
  for (const Case& c :
       {Case{"/YARArule.yar", "rule.yar"}, Case{"/CLAMsig.ndb", "sig.ndb"}, Case{"/CLAMsig.ldb", "sig.ldb"}}) {
    SCOPED_TRACE(c.option);
    Directory dir;
    WritePair(dir);
    dir.write(dir.path() / c.file, "old contents\n");
    Output refused = Program(dir.path(), Args({"/EXT", "/MACROj", "/NOPAS", c.option, "*.COM"}));
    EXPECT_EQ(149, refused.exitCode) << refused.out;
    EXPECT_NE(std::string::npos, refused.out.find(Bullet + "The output file " + c.file + " already exists.\r\n" +
                                                  Bullet + "Aborting Varnoxel\r\n"))
        << refused.out;
    EXPECT_EQ(std::string::npos, refused.out.find("Comparing")) << refused.out;  // refused before comparing
    EXPECT_EQ("old contents\n", ReadFile(dir.path() / c.file));
    EXPECT_TRUE(Leftovers(dir.path()).empty());

    Output replaced = Program(dir.path(), Args({"/EXT", "/MACROj", "/NOPAS", "/OVER", c.option, "*.COM"}));
    EXPECT_EQ(0, replaced.exitCode) << replaced.out;
    std::string now = ReadFile(dir.path() / c.file);
    EXPECT_NE("old contents\n", now);
    EXPECT_NE(std::string::npos, now.find("Varnoxel")) << now;
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
}

TEST(ProgramRules, ARuleFileThatIsAComparedFileIsRefused) {
  // The compared file by its own name, through a symbolic link, through a hard link.
  enum class Link { None, Symbolic, Hard };
  struct Case {
    std::string option;
    std::string target;  // the compared file the rule file would overwrite
    Link link;
  };
  const std::vector<Case> cases = {{"/YARAA.COM", "A.COM", Link::None},
                                   {"/CLAMB.COM", "B.COM", Link::None},
                                   {"/YARAlink.yar", "A.COM", Link::Symbolic},
                                   {"/CLAMhard.ndb", "B.COM", Link::Hard}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Directory dir;
    WritePair(dir);
    std::string file = c.option.substr(5);
    if (c.link == Link::Symbolic) fs::create_symlink(c.target, dir.path() / file);
    if (c.link == Link::Hard) fs::create_hard_link(dir.path() / c.target, dir.path() / file);
    std::string before = ReadFile(dir.path() / c.target);
    // OVER: otherwise the existing file is refused for that reason first.
    Output run = Program(dir.path(), Args({"/EXT", "/MACROj", "/NOPAS", "/OVER", c.option, "*.COM"}));
    EXPECT_EQ(149, run.exitCode) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find(Bullet + "The output file " + file + " is one of the compared files.\r\n"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("Comparing")) << run.out;
    EXPECT_EQ(before, ReadFile(dir.path() / c.target));
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
}

TEST(ProgramRules, NoAgreeingPositionWritesNoRuleAndSaysWhy) {
  if (!HaveTools()) GTEST_SKIP() << "yara, yarac or clamscan is not installed";
  Directory dir;
  dir.write(dir.path() / "A.COM", Bytes(32, '\x11'));
  dir.write(dir.path() / "B.COM", Bytes(32, '\x22'));
  // Without EXT too: a file that was not written is always reported.
  for (const std::string& ext : {std::string("/EXT"), std::string("/EXT-")}) {
    SCOPED_TRACE(ext);
    Output run = Program(dir.path(), Args({ext, "/NOPAS", "/YARArule.yar", "/CLAMsig.ndb", "*.COM"}));
    EXPECT_EQ(65, run.exitCode) << run.out;
    EXPECT_FALSE(fs::exists(dir.path() / "rule.yar"));
    EXPECT_FALSE(fs::exists(dir.path() / "sig.ndb"));
    std::regex yaraWhy(" \xFE No YARA rule written to rule\\.yar:\r\n \xFE   \\S[^\r]*\r\n");
    std::regex clamWhy(" \xFE No ClamAV signature written to sig\\.ndb:\r\n \xFE   \\S[^\r]*\r\n");
    EXPECT_TRUE(std::regex_search(run.out, yaraWhy)) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, clamWhy)) << run.out;
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
}

TEST(ProgramRules, YaraOrClamWithoutAValueIsRefused) {
  for (const std::string& keyword : {std::string("YARA"), std::string("CLAM")}) {
    SCOPED_TRACE(keyword);
    Directory dir;
    WritePair(dir);
    Output run = Program(dir.path(), Args({"/" + keyword, "*.COM"}));
    EXPECT_EQ(149, run.exitCode) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(Bullet + "Please give a value for option " + keyword + "\r\n" + Bullet +
                                              "Aborting Varnoxel\r\n"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("Comparing")) << run.out;
  }
}

TEST(ProgramRules, AnEmptyRuleNameIsRefusedBeforeComparing) {
  Directory dir;
  WritePair(dir);
  Output run = Program(dir.path(), Args({"/NOPAS", "/RULE", "/YARArule.yar", "*.COM"}));
  EXPECT_EQ(149, run.exitCode) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("RULE")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("Comparing")) << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "rule.yar"));
}

TEST(ProgramRules, RuleFilesGoWhereTheirNamesSayOrNowhere) {
  Directory dir;
  WritePair(dir);
  fs::create_directory(dir.path() / "sub");
  Output run = Program(dir.path(), Args({"/NOPAS", "/MACROj", "/YARAsub/r.yar", "/CLAMsub/s.ndb", "*.COM"}));
  EXPECT_EQ(0, run.exitCode) << run.out;
  EXPECT_NE(std::string::npos, ReadFile(dir.path() / "sub" / "r.yar").find("\nrule r\n"));
  EXPECT_NE(std::string::npos, ReadFile(dir.path() / "sub" / "s.ndb").find("\nDos.Malware.r:"));
  EXPECT_TRUE(Leftovers(dir.path() / "sub").empty());

  // A directory that does not exist: the run fails and leaves no part of a file.
  Output missing = Program(dir.path(), Args({"/NOPAS", "/MACROj", "/YARAnone/r.yar", "/CLAMs.ndb", "*.COM"}));
  EXPECT_NE(0, missing.exitCode) << missing.out;
  EXPECT_FALSE(fs::exists(dir.path() / "none"));
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST(ProgramRules, TheSameRunGivesByteIdenticalRules) {
  Directory dir;
  WritePair(dir);
  std::vector<std::string> args = Args({"/EXT", "/MACROj", "/OVER", "/YARArule.yar", "/CLAMsig.ldb", "*.COM"});
  Output first = Program(dir.path(), args);
  ASSERT_EQ(0, first.exitCode) << first.out;
  std::string yara = ReadFile(dir.path() / "rule.yar");
  std::string clam = ReadFile(dir.path() / "sig.ldb");
  Output second = Program(dir.path(), args);
  ASSERT_EQ(0, second.exitCode) << second.out;
  EXPECT_EQ(yara, ReadFile(dir.path() / "rule.yar"));
  EXPECT_EQ(clam, ReadFile(dir.path() / "sig.ldb"));
}

TEST(ProgramRules, RuleNamesTheRuleInBothFiles) {
  if (!HaveTools()) GTEST_SKIP() << "yara, yarac or clamscan is not installed";
  struct Case {
    std::vector<std::string> options;
    std::string yaraName;  // empty: no YARA file
    std::string clamName;
  };
  const std::vector<Case> cases = {
      {{"/RULEmy-family", "/YARArule.yar", "/CLAMsig.ndb"}, "my_family", "Dos.Malware.my-family"},
      {{"/RULEa b+c", "/YARArule.yar", "/CLAMsig.ldb"}, "a_b_c", ""},
      {{"/RULE9lives", "/YARArule.yar", "/CLAMsig.ndb"}, "_9lives", "Dos.Malware.9lives"},
      {{"/RULEDos.Virus.Nine", "/YARArule.yar", "/CLAMsig.ndb"}, "Dos_Virus_Nine", "Dos.Virus.Nine"},
      // Without RULE: the YARA file's base name, else the ClamAV file's.
      {{"/YARAfamily.one.yar", "/CLAMsig.ndb"}, "family_one", "Dos.Malware.family_one"},
      {{"/CLAMdropper.ldb"}, "", "Dos.Malware.dropper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front());
    Directory dir;
    WritePair(dir);
    std::vector<std::string> args = Args({"/EXT", "/MACROj", "/NOPAS"});
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("*.COM");
    Output run = Program(dir.path(), args);
    EXPECT_EQ(0, run.exitCode) << run.out;
    if (run.exitCode != 0) continue;
    std::string yaraFile;
    std::string clamFile;
    for (const std::string& option : c.options) {
      if (option.rfind("/YARA", 0) == 0) yaraFile = option.substr(5);
      if (option.rfind("/CLAM", 0) == 0) clamFile = option.substr(5);
    }
    if (!c.yaraName.empty()) {
      std::string yara = ReadFile(dir.path() / yaraFile);
      EXPECT_EQ(c.yaraName, RuleIdentifier(yara)) << yara;
      ToolRun scan = YaraScan((dir.path() / yaraFile).string(), (dir.path() / "A.COM").string());
      EXPECT_NE(std::string::npos, scan.out.find(c.yaraName + " ")) << scan.out;
    }
    std::string clam = ReadFile(dir.path() / clamFile);
    Output found = RunCommand("clamscan --no-summary -d " + Quoted((dir.path() / clamFile).string()) + " " +
                              Quoted((dir.path() / "A.COM").string()));
    EXPECT_EQ(1, found.exitCode) << found.out << clam;
    if (!c.clamName.empty()) {
      EXPECT_NE(std::string::npos, clam.find("\n" + c.clamName + (clamFile.ends_with(".ldb") ? ";" : ":"))) << clam;
      EXPECT_NE(std::string::npos, found.out.find(c.clamName)) << found.out;
    }
  }
}

// Names that are YARA keywords, too long, or made of characters neither tool takes still give
// rules that compile, load and find the compared files.
TEST(ProgramRules, AnyRuleNameGivesValidRules) {
  if (!HaveTools()) GTEST_SKIP() << "yara, yarac or clamscan is not installed";
  const std::vector<std::string> names = {"rule",
                                          "condition",
                                          "true",
                                          "filesize",
                                          "entrypoint",
                                          "import",
                                          "uint8",
                                          "them",
                                          "all",
                                          "of",
                                          "...",
                                          "\xC3\xA9",
                                          std::string(200, 'a'),
                                          "1" + std::string(140, 'b'),
                                          "a\tb",
                                          "x:y;z"};
  const std::regex identifier("[A-Za-z_][A-Za-z0-9_]{0,127}");
  const std::regex clamName("Dos\\.Malware\\.[A-Za-z0-9_-]+");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Directory dir;
    WritePair(dir);
    Output run = Program(dir.path(), Args({"/NOPAS", "/MACROj", "/RULE" + name, "/YARAr.yar", "/CLAMs.ndb", "*.COM"}));
    EXPECT_EQ(0, run.exitCode) << run.out;
    if (run.exitCode != 0) continue;
    std::string yara = ReadFile(dir.path() / "r.yar");
    EXPECT_TRUE(std::regex_match(RuleIdentifier(yara), identifier)) << yara;
    ToolRun compiled = YaraCompile((dir.path() / "r.yar").string(), (dir.path() / "r.bin").string());
    EXPECT_EQ(0, compiled.exitCode) << compiled.out << yara;
    EXPECT_FALSE(compiled.warned) << compiled.out;
    EXPECT_TRUE(YaraMatches(dir.path() / "r.yar", dir.path() / "A.COM")) << yara;
    std::string clam = ReadFile(dir.path() / "s.ndb");
    std::string line = clam.substr(clam.rfind('\n', clam.size() - 2) + 1);
    EXPECT_TRUE(std::regex_match(line.substr(0, line.find(':')), clamName)) << clam;
    EXPECT_TRUE(ClamFinds(dir.path() / "s.ndb", dir.path() / "A.COM")) << clam;
  }
}

// F1.COM's far pointer is cut by the end of the file: the program reads the missing segment
// byte as 0, which the rule does not replay. The rule is written anyway and says so.
TEST(ProgramRules, ACutInstructionMakesTheRuleApproximateAndSaysWhy) {
  if (!HaveTools()) GTEST_SKIP() << "yara, yarac or clamscan is not installed";
  Directory dir;
  Bytes cut;
  PutBytes(cut, 0, Bytes("\xFF\x2E\x7D\x01", 4));
  PutBytes(cut, 0x40, Code());
  PutBytes(cut, 0x7D, Bytes("\x40\x00\x10", 3));  // offset 40h, segment 10h and a missing byte
  Bytes whole = Com(Bytes("\xFF\x2E\x20\x01", 4), 0x105, 0x70);
  PutBytes(whole, 0x20, Bytes("\x05\x00\x20\x00", 4));
  dir.write(dir.path() / "F1.COM", cut);
  dir.write(dir.path() / "F2.COM", whole);
  Output run = Program(dir.path(), Args({"/NOPAS", "/MACROf", "/YARAr.yar", "*.COM"}));
  ASSERT_EQ(0, run.exitCode) << run.out;
  // Shown without EXT: the rule is approximate.
  std::optional<ReportLine> report = Report(run.out, "YARA rule", "r\\.yar");
  ASSERT_TRUE(report) << run.out;
  EXPECT_FALSE(report->exact);
  std::regex note("approximate\r\n \xFE   [^\r]*F1\\.COM[^\r]*\r\n");
  EXPECT_TRUE(std::regex_search(run.out, note)) << run.out;
  std::string yara = ReadFile(dir.path() / "r.yar");
  EXPECT_NE(std::string::npos, yara.find("approximate")) << yara;
  ToolRun compiled = YaraCompile((dir.path() / "r.yar").string(), (dir.path() / "r.bin").string());
  EXPECT_EQ(0, compiled.exitCode) << compiled.out << yara;
  EXPECT_FALSE(compiled.warned) << compiled.out;
  EXPECT_TRUE(YaraMatches(dir.path() / "r.yar", dir.path() / "F2.COM")) << yara;
}

// Every written rule says how much it proves; without EXT only a rule that is
// not exact says why.
TEST(ProgramRules, ReportLinesWithoutExtGiveTheStrengthAndTheNotesOfWhatIsNotExact) {
  Directory dir;
  WritePair(dir);
  // The YARA rule of a COM run with j is exact; ClamAV cannot follow j.
  Output run = Program(dir.path(), Args({"/NOPAS", "/MACROj", "/YARArule.yar", "/CLAMsig.ndb", "*.COM"}));
  ASSERT_EQ(0, run.exitCode) << run.out;
  std::optional<ReportLine> yara = Report(run.out, "YARA rule", "rule\\.yar");
  ASSERT_TRUE(yara) << run.out;
  EXPECT_TRUE(yara->exact);
  std::regex yaraNotes("rule\\.yar: [^\r]*, exact\r\n \xFE   ");
  EXPECT_FALSE(std::regex_search(run.out, yaraNotes)) << run.out;
  std::optional<ReportLine> clam = Report(run.out, "ClamAV signature", "sig\\.ndb");
  ASSERT_TRUE(clam) << run.out;
  EXPECT_FALSE(clam->exact);
  std::regex clamNotes("sig\\.ndb: [^\r]*, approximate\r\n \xFE   ");
  EXPECT_TRUE(std::regex_search(run.out, clamNotes)) << run.out;
}

// Every output mode still writes rules from the comparison's own verdicts.
TEST(ProgramRules, EveryModeStillWritesTheRules) {
  if (!HaveTools()) GTEST_SKIP() << "yara, yarac or clamscan is not installed";
  // A.COM and B.COM agree at 39 of the 40 positions compared (position 3 differs).
  struct Case {
    std::string name;
    std::vector<std::string> options;
    size_t covered;    // positions the comparison went through
    int64_t agreeing;  // agreeing positions among them
  };
  const std::vector<Case> cases = {
      {"plain", {}, 40, 39},
      {"bit", {"/BIT"}, 40, 40},  // the differing byte still agrees in some bits
      {"diff", {"/DIFF"}, 40, 39},
      {"diff_fill", {"/DIFF", "/FILL0"}, 40, 39},
      {"nopas", {"/NOPAS"}, 40, 39},
      {"nocon", {"/NOCON"}, 40, 39},
      {"bin", {"/BIN"}, 40, 39},
      {"stopb", {"/STOPB8"}, 8, 7},
      {"stope", {"/STOPE1"}, 4, 3},
      {"stopm", {"/STOPM5"}, 6, 5},
      {"magic", {"/MAGIC144"}, 40, 39},  // the include file writes 90h bytes as MAGIC; the rule keeps them
      {"paslen", {"/PASLEN20"}, 20, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Directory dir;
    WritePair(dir);
    // BIN refuses EXT.
    bool bin = c.name == "bin";
    // The STOP modes leave fewer positions than the floor of fixed bytes: no floor here.
    std::vector<std::string> args = Args({"/MACROj", "/FIXED0"});
    if (!bin) args.push_back("/EXT");
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string& tail : {std::string("/YARArule.yar"), std::string("/CLAMsig.ndb"), std::string("*.COM")}) {
      args.push_back(tail);
    }
    Output run = Program(dir.path(), args);
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_TRUE(Leftovers(dir.path()).empty());
    if (!fs::exists(dir.path() / "rule.yar") || !fs::exists(dir.path() / "sig.ndb")) {
      ADD_FAILURE() << "no rule files\n" << run.out;
      continue;
    }
    std::string yara = ReadFile(dir.path() / "rule.yar");
    std::string clam = ReadFile(dir.path() / "sig.ndb");
    ToolRun compiled = YaraCompile((dir.path() / "rule.yar").string(), (dir.path() / "rule.bin").string());
    EXPECT_EQ(0, compiled.exitCode) << compiled.out << yara;
    EXPECT_FALSE(compiled.warned) << compiled.out;
    for (const char* name : {"A.COM", "B.COM"}) {
      EXPECT_TRUE(YaraMatches(dir.path() / "rule.yar", dir.path() / name)) << name << yara;
      EXPECT_TRUE(ClamFinds(dir.path() / "sig.ndb", dir.path() / name)) << name << clam;
    }
    // NOCON and BIN leave no report lines on standard output.
    if (c.name != "nocon" && !bin) {
      std::optional<ReportLine> report = Report(run.out, "YARA rule", "rule\\.yar");
      if (report) {
        EXPECT_LE(report->first + report->length, static_cast<int64_t>(c.covered)) << run.out;
        EXPECT_EQ(c.agreeing, report->agreeing) << run.out;
      } else {
        ADD_FAILURE() << "no report line\n" << run.out;
      }
    }
    // Copies of A.COM with one byte changed: inside the covered positions they must not
    // match, beyond them they must (the rule holds only what was compared).
    for (size_t k : {size_t{4}, size_t{7}, size_t{22}}) {
      Bytes changed = Com("\xEB\x1E", 0x20);
      Put8(changed, 0x20 + k, static_cast<uint8_t>(changed[0x20 + k]) ^ 0xFF);
      std::string name = "CHANGED" + std::to_string(k) + ".BIN";
      dir.write(dir.path() / name, changed);
      EXPECT_EQ(k >= c.covered, YaraMatches(dir.path() / "rule.yar", dir.path() / name)) << name << "\n" << yara;
    }
  }
}

// A boot image that loops on itself (EB FE) followed 200 times: the rule is written or refused
// with its reason at once (a writer that grows with each step would not end), and ClamAV still
// finds the file.
TEST(ProgramRules, AMacroOfTwoHundredStepsEndsInARuleOrAReason) {
  if (!HaveTools()) GTEST_SKIP() << "yara, yarac or clamscan is not installed";
  Directory dir;
  Bytes image = Noise(0x4000, 11);
  PutBytes(image, 0, "\xEB\x3C");  // not MZ
  PutBytes(image, 11501, "\xEB\xFE");
  dir.write(dir.path() / "BOOT.IMG", image);
  Bytes other = image;
  Put8(other, 11600, 0x55);
  dir.write(dir.path() / "BOOT2.IMG", other);
  Output run = Program(dir.path(), Args({"/NOPAS", "/SETIP11501", "/MACRO" + std::string(200, 'j'), "/YARArule.yar",
                                         "/CLAMsig.ldb", "BOOT.IMG", "BOOT2.IMG"}));
  if (fs::exists(dir.path() / "rule.yar")) {
    EXPECT_EQ(0, run.exitCode) << run.out;
    EXPECT_LT(fs::file_size(dir.path() / "rule.yar"), 256u * 1024);
    EXPECT_TRUE(YaraMatches(dir.path() / "rule.yar", dir.path() / "BOOT.IMG"));
  } else {
    EXPECT_NE(0, run.exitCode) << run.out;  // a rule file asked for and not written
    std::regex why(" \xFE No YARA rule written to rule\\.yar:\r\n \xFE   [^\r]*KB[^\r]*\r\n");
    EXPECT_TRUE(std::regex_search(run.out, why)) << run.out;
  }
  EXPECT_TRUE(ClamFinds(dir.path() / "sig.ldb", dir.path() / "BOOT.IMG"));
}

// The program with standard output on a pipe whose reader has gone, SIGPIPE left to its default
// action or ignored (then the write fails).
struct PipeRun {
  int status = 0;
  std::string err;
};

PipeRun RunIntoClosedPipe(const fs::path& directory, const std::vector<std::string>& args, bool ignorePipe) {
  std::string command = "cd ";
  command += Quoted(directory.string());
  command += ignorePipe ? " && trap '' PIPE && exec " : " && exec ";
  command += Quoted(ProgramPath());
  for (const std::string& arg : args) {
    command += ' ';
    command += Quoted(arg);
  }
  // The pipe's reader is closed before the program starts, so its very first write meets no reader.
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {-1, "pipe"};
  close(pipeEnds[0]);
  std::string errFile = directory.string();
  errFile += ".err";
  pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(pipeEnds[1], 1);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  PipeRun result{status, ReadFile(errFile)};
  fs::remove(errFile);
  return result;
}

TEST(ProgramRules, AClosedPipeEndsTheRunAndLeavesNoWrittenFile) {
  for (bool ignorePipe : {false, true}) {
    for (const std::string& include : {std::string("/NOPAS"), std::string("/OVER")}) {
      SCOPED_TRACE(std::string(ignorePipe ? "SIGPIPE ignored " : "SIGPIPE ") + include);
      Directory dir;
      WritePair(dir);
      // An older include file keeps its bytes.
      dir.write(dir.path() / "_outexe.inc", "old\n");
      PipeRun run = RunIntoClosedPipe(dir.path(), Args({"/EXT", "/MACROj", include, "/YARArule.yar", "/CLAMsig.ldb",
                                                        "A.COM", "B.COM"}),
                                      ignorePipe);
      if (ignorePipe) {
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 101) << run.status << run.err;
        EXPECT_NE(std::string::npos, run.err.find("IO error")) << run.err;
      } else {
        // Ended by the signal, or by the program on its behalf with 128 + 13.
        bool signalled = WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGPIPE;
        bool exited = WIFEXITED(run.status) && WEXITSTATUS(run.status) == 128 + SIGPIPE;
        EXPECT_TRUE(signalled || exited) << run.status << run.err;
      }
      std::set<std::string> left;
      for (const auto& entry : fs::directory_iterator(dir.path())) left.insert(entry.path().filename().string());
      EXPECT_EQ((std::set<std::string>{"A.COM", "B.COM", "_outexe.inc", "pool"}), left);
      EXPECT_EQ("old\n", ReadFile(dir.path() / "_outexe.inc"));
    }
  }
}

}  // namespace
