// The generated rules in the real tools: yara, yarac and clamscan, with the
// built program as the oracle. For each group of hand-built files the test
// compares the group as the program would (start positions from the program
// itself), writes the rules, and checks over a pool of relatives and decoys that
// YARA matches exactly the files the program, run on each file alone with the
// same start options, starts in with agreeing bytes. ClamAV must find every
// compared file, and where it reports itself exact, exactly the oracle's files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "signature/clamav_signature.h"
#include "signature/pe_mapping.h"
#include "signature/support/images.h"
#include "signature/rule_names.h"
#include "signature/yara_rule.h"

namespace {

using signature::FileKind;
using signature::StartOption;
using signature::StartSource;
using namespace sigtest;
namespace fs = std::filesystem;

// ---- Building files --------------------------------------------------------

// An LE or LX file: header at 80h, object table at header + 0B0h, pages of 200h from `dataPages`.
Bytes Le(const char* signature, int32_t entryObject, uint32_t eip, const std::vector<uint32_t>& firstPages,
         uint32_t dataPages, size_t size) {
  // The fourth field of the MZ header built here is the file size and the last one, 80h, is where
  // the new header starts, so all offsets below are counted from 80h.
  Bytes b = Mz(4, 0, 0, size, 0x80);
  PutBytes(b, 0x80, signature);
  Put32(b, 0x80 + 0x18, static_cast<uint32_t>(entryObject));
  Put32(b, 0x80 + 0x1C, eip);
  // A page number turns into a file position as dataPages + (firstPage - 1) * 200h + EIP, since
  // pages count from 1. L1 of the le_entry group gives 200h + 0 + 10h = 210h, which is where its
  // code is written.
  Put32(b, 0x80 + 0x28, 0x200);
  Put32(b, 0x80 + 0x40, 0xB0);
  Put32(b, 0x80 + 0x44, static_cast<uint32_t>(firstPages.size()));
  Put32(b, 0x80 + 0x80, dataPages);
  // Object table entries are 24 bytes long and hold the first page number at 0Ch. Only that field
  // is filled in; the rest of each entry keeps what the buffer held.
  for (size_t i = 0; i < firstPages.size(); ++i) Put32(b, 0x80 + 0xB0 + 24 * i + 0x0C, firstPages[i]);
  return Padded(b, size);
}

// ---- Running tools -----------------------------------------------------------

std::string ProgramPath() {
  // The environment variable wins over the path compiled in through the macro of the same name, so
  // another build can serve as the oracle without rebuilding the test.
  const char* fromEnvironment = std::getenv("VARNOXEL_BIN");
  if (fromEnvironment != nullptr) return fromEnvironment;
  return VARNOXEL_BIN;
}

// Owns a temporary tree for one test. Files to be scanned go into pool(), while rules and
// databases go beside it in path(), so a recursive scan of the pool does not read the rules
// themselves.
class Directory {
 public:
  Directory() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
    // must end in them.
    std::string pattern = (fs::temp_directory_path() / "vnxsigXXXXXX").string();
    path_ = mkdtemp(pattern.data());
    fs::create_directory(path_ / "pool");
  }
  // VNX_KEEP in the environment keeps the files and rules for a look after a failure.
  ~Directory() {
    if (std::getenv("VNX_KEEP") == nullptr) fs::remove_all(path_);
  }
  // The destructor deletes the tree, so a copy would remove the files while the other object still
  // uses them.
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  fs::path path() const { return path_; }
  fs::path pool() const { return path_ / "pool"; }
  // Takes a complete path, not a name inside the pool. The temporary stream closes at the end of
  // the statement, so a tool started next reads the whole file.
  void write(const fs::path& file, const Bytes& bytes) const { std::ofstream(file, std::ios::binary) << bytes; }

 private:
  fs::path path_;
};

// Where the program starts comparing in a file run alone, and how many bytes it then compares.
struct ProgramStart {
  // May be negative when the arithmetic leads before the first byte; Agrees then refuses the file
  // at its first agreeing position.
  int64_t start = 0;
  int64_t compared = 0;
  int64_t entry = 0;  // PE and LE: the entry the program reports
};

// Runs the program on one pool file by itself and reads the start position and byte count from its
// output. An empty result means that it failed, took the file for another kind or did not report a
// comparison; the test treats such a file as one the rule must not match.
std::optional<ProgramStart> Oracle(const Directory& dir, const std::string& file, FileKind kind,
                                   const std::vector<std::string>& options) {
  // The command changes into the pool so that the file can be passed by its bare name. Single
  // quotes keep spaces in paths and options together, but a name containing a single quote would
  // break the command.
  std::string command = "cd '" + dir.pool().string() + "' && '" + ProgramPath() + "' /NOHEAD /NOCFG /NOPAS /EXT /DIFF";
  for (const std::string& option : options) command += " '" + option + "'";
  // Input comes from /dev/null, so the program cannot wait for a key press and hang the test.
  Output run = RunCommand(command + " '" + file + "' </dev/null");
  // The match results hold iterators into run.out, so run must stay alive and unchanged until the
  // numbers have been converted at the end.
  std::smatch start;
  std::smatch total;
  static const std::regex startLine("start comparing at \\[(-?[0-9]+) ");
  static const std::regex totalLine("Comparing ([0-9]+) byte");
  // The kind is checked along with the two lines, because a decoy such as MZ.EXE in a COM group
  // may well be compared, only not as the kind the rule is for.
  if (run.exitCode != 0 || run.out.find(": " + KindText(kind)) == std::string::npos ||
      !std::regex_search(run.out, start, startLine) ||
      !std::regex_search(run.out, total, totalLine)) {
    return std::nullopt;
  }
  std::smatch entry;
  static const std::regex entryLine("Entrypoint = \\[(-?[0-9]+) ");
  bool entryShown = std::regex_search(run.out, entry, entryLine);
  return ProgramStart{std::stoll(start[1]), std::stoll(total[1]), entryShown ? std::stoll(entry[1]) : 0};
}

// ---- Groups ------------------------------------------------------------------

struct Group {
  // Serves as test name, rule name and seed for the mutants, so it must be unique and consist of
  // letters, digits and underscores. Renaming a group also changes its mutants.
  std::string name;
  FileKind kind;
  StartOption start;
  std::string macro;
  // Must say the same as start, macro, bit and none, or the oracle and the generated rule answer
  // different questions. The numbers are decimal here: /SETIP32 goes with 0x20 and /END48 with
  // 0x30.
  std::vector<std::string> options;  // the same start options for the program
  // The rule is derived from these files alone, and both YARA and ClamAV have to find each of
  // them.
  std::vector<File> compared;
  // No expected result is stored for these files: the oracle decides for each one whether the rule
  // should match, so a relative may rightly be accepted.
  std::vector<File> others;  // relatives, decoys, other kinds
  bool bit = false;
  bool none = false;
  // Upper bound on the compared positions; the test lowers it to the smallest byte count the
  // program reports for a compared file.
  size_t length = 24;
};

std::vector<Group> Groups() {
  std::vector<Group> groups;
  StartOption entry;
  // The second argument of Com is where the code goes, and the jump has to reach it: EB 1E ends at
  // 2 and leads to 2 + 1Eh = 20h, E9 4D 01 leads to 3 + 14Dh = 150h. DECOY jumps to 32h while its
  // code stands at 20h.
  groups.push_back({"com_j", FileKind::Com, entry, "j", {"/MACROj"},
                    {{"J1.COM", Com("\xEB\x1E", 0x20)},
                     {"J2.COM", Com(Bytes("\xE9\x4D\x01", 3), 0x150, 0x22)},
                     {"J3.COM", Com(Bytes("\xE8\x5D\x00", 3), 0x60, 0x33)}},
                    {{"REL8.COM", Com("\x74\x0E", 0x10, 0x44)},
                     {"FAR.COM", Com(Bytes("\xE9\xFD\xFF", 3), 0x10000)},  // a backward rel16 at 0 counts forward
                     {"DECOY.COM", Com("\xEB\x30", 0x20)},
                     {"NOJUMP.COM", Com("\x90\x90", 0x20)},
                     {"MZ.EXE", Com("MZ", 0x20, 0x10, 0x40)}}});
  // A COM image is loaded at 100h, so the value in the MOV is a memory address: B8 30 01 loads
  // 130h, which is file position 30h. DECOY has its code one byte further on.
  groups.push_back({"com_m", FileKind::Com, entry, "m", {"/MACROm"},
                    {{"M1.COM", Com("\xB8\x30\x01", 0x30)}, {"M2.COM", Com("\xBB\x80\x01", 0x80, 0x20)}},
                    {{"M3.COM", Com("\xBF\x44\x01", 0x44, 0x55)}, {"DECOY.COM", Com("\xB8\x30\x01", 0x31)}}});
  // The file ends inside the MOV: the program reads the missing byte as 0.
  Bytes movCut = Com(Bytes("\xE9\xFB\x01", 3), 0x13E, 0x66, 0x200);
  // The jump leads to 3 + 1FBh = 1FEh, where only B8 40 is left of the file. With the missing byte
  // as 0 the operand is 0040h, and 1FEh + 40h - 100h = 13Eh is where the code was put.
  PutBytes(movCut, 0x1FE, "\xB8\x40");
  // The MOV operand counts from the position reached by the jump, not from the start of the file.
  // J1 jumps to 12h, and 12h + 140h - 100h = 52h.
  groups.push_back({"com_jm", FileKind::Com, entry, "jm", {"/MACROjm"},
                    {{"J1.COM", [] {
                        Bytes b = Com("\xEB\x10", 0x52, 0x10, 0x100);
                        PutBytes(b, 0x12, "\xB8\x40\x01");
                        return b;
                      }()},
                     {"J2.COM", [] {
                        Bytes b = Com("\xEB\x20", 0x72, 0x11, 0x100);
                        PutBytes(b, 0x22, "\xB8\x50\x01");
                        return b;
                      }()}},
                    {{"CUT.COM", movCut}}});
  // FF 2E jumps through a far pointer in memory. Address 110h is file position 10h, which holds
  // offset 50h and segment 10h: 10h * 16 + 50h - 100h = 50h, the place of the code.
  Bytes far1 = Com(Bytes("\xFF\x2E\x10\x01", 4), 0x50);
  PutBytes(far1, 0x10, Bytes("\x50\x00\x10\x00", 4));
  // Here offset and segment both differ from the first file: 20h * 16 + 5 - 100h = 105h. A rule
  // that ignored either word would miss one of the two files.
  Bytes far2 = Com(Bytes("\xFF\x2E\x20\x01", 4), 0x105, 0x70);
  PutBytes(far2, 0x20, Bytes("\x05\x00\x20\x00", 4));
  Bytes farDecoy = far1;
  // Segment 11h moves the target 16 bytes on, to 60h, while the code stays at 50h.
  Put16(farDecoy, 0x12, 0x11);
  groups.push_back({"com_f", FileKind::Com, entry, "f", {"/MACROf"}, {{"F1.COM", far1}, {"F2.COM", far2}},
                    {{"DECOY.COM", farDecoy}}});
  // SHORT ends at 3, before the start position 5, so the rule also has to cope with a file that
  // has no byte there.
  groups.push_back({"com_setip", FileKind::Com, {StartSource::SetIp, 5}, "", {"/SETIP5"},
                    {{"S1.COM", Com("", 5)}, {"S2.COM", Com("", 5, 0x77)}},
                    {{"SHORT.COM", Bytes("\x90\x90\x90", 3)}, {"MZ.EXE", Com("MZ", 5)}, {"OFF.COM", Com("", 6)}}});
  groups.push_back({"com_end", FileKind::Com, {StartSource::End, 40}, "j", {"/END40", "/MACROj"},
                    {{"E1.COM", Com("", 0x20)}, {"E2.COM", Com("\xEB\x00", 0x60, 0x12)}},
                    {{"E3.COM", Com("", 0x100, 0x99)}, {"OFF.COM", Com("", 0x21)}}});
  // The 2 in the macro steps over the two NOPs, so that j reads the short jump at 2: 4 + 1Ch = 20h
  // and 4 + 2Ch = 30h. B3 and B4 repeat the jump of B1 and differ only in the variant of the code,
  // which tests the bit masks.
  groups.push_back({"com_bit", FileKind::Com, entry, "2j", {"/MACRO2j", "/BIT"},
                    {{"B1.COM", Com("\x90\x90\xEB\x1C", 0x20, 0x10)}, {"B2.COM", Com("\x90\x90\xEB\x2C", 0x30, 0x11)}},
                    {{"B3.COM", Com("\x90\x90\xEB\x1C", 0x20, 0x12)}, {"B4.COM", Com("\x90\x90\xEB\x1C", 0x20, 0x14)}},
                    true});
  // The entry lies at header paragraphs * 16 + CS * 16 + IP: 40h + 0 + 10h = 50h for D1. For D3
  // the sum is 20h + FFFF0h + 30h = 100040h, which wraps to 40h.
  groups.push_back({"dos_entry", FileKind::DosExe, entry, "", {},
                    {{"D1.EXE", DosWithCode(4, 0, 0x10)}, {"D2.EXE", DosWithCode(32, 2, 0x100, 0x20)},
                     {"D3.EXE", DosWithCode(2, 0xFFFF, 0x30)}},  // the sum passes 1 MB and wraps
                    {{"D4.EXE", DosWithCode(8, 1, 1, 0x30)},
                     {"SHIFT.EXE", [] {
                        Bytes b = DosWithCode(4, 0, 0x10);
                        // Offset 14h of the MZ header is IP. Raising it by one moves the entry to
                        // the second byte of the code, while the code itself stays put.
                        Put16(b, 0x14, 0x11);
                        return b;
                      }()},
                     {"PE.EXE", [] {
                        Bytes b = Pe(0x1000, {{0x1000, 0x200}}, 0x600);
                        // Header size, entry and code form a plausible DOS program at 40h, but the
                        // file remains a PE file, which must not count as the DOS kind.
                        PutBytes(b, 0x40, Code());
                        Put16(b, 0x08, 4);
                        return b;
                      }()},
                     {"COM.COM", Com("", 0)}}});
  Bytes call1 = DosWithCode(4, 0, 0);
  // A far call stores the offset first and then the segment, which counts from the end of the
  // header: 40h + 10h * 16 + 5 = 145h.
  PutBytes(call1, 0x40, Bytes("\x9A\x05\x00\x10\x00", 5));
  PutBytes(call1, 0x40 + 0x105, Code(0x44));
  call1 = Padded(call1, 0x200);
  Bytes call2 = DosWithCode(4, 1, 0);
  // CS is 1, so the entry and the call are at 50h. The target does not depend on CS: 40h + 8 * 16
  // = C0h.
  PutBytes(call2, 0x50, Bytes("\x9A\x00\x00\x08\x00", 5));
  PutBytes(call2, 0x40 + 0x80, Code(0x45));
  // The file ends inside the far call: its segment's high byte counts as 0.
  Bytes callCut = Mz(4, 0, 0x1BC, 0x200);
  PutBytes(callCut, 0x145, Code(0x46));
  // IP 1BCh puts the entry at 40h + 1BCh = 1FCh, four bytes before the end. The segment is read as
  // 0010h, so the target is 145h again, as in the first file.
  PutBytes(callCut, 0x1FC, Bytes("\x9A\x05\x00\x10", 4));
  groups.push_back({"dos_c", FileKind::DosExe, entry, "c", {"/MACROc"}, {{"C1.EXE", call1}, {"C2.EXE", call2}},
                    {{"NOCALL.EXE", DosWithCode(4, 0, 0)}, {"CUT.EXE", callCut}}});
  Bytes overlay1 = Mz(4, 0, 0, 0x300);
  PutBytes(overlay1, 0x300 - 64, Code());
  overlay1 = Mz(4, 0, 0, 0x300);
  // Word 02h is the number of bytes used in the last 512-byte page and word 04h the number of
  // pages, the last one included. One page with 100h bytes used ends at 100h, where the code
  // follows.
  Put16(overlay1, 0x02, 0x100);
  Put16(overlay1, 0x04, 1);  // image size 100h
  PutBytes(overlay1, 0x100, Code());
  Bytes overlay2 = Mz(4, 0, 0, 0x600);
  // A last-page count of 0 means a full page, so two pages make 400h. Taking the 0 literally would
  // give 200h.
  Put16(overlay2, 0x02, 0);
  Put16(overlay2, 0x04, 2);  // image size 400h
  PutBytes(overlay2, 0x400, Code(0x66));
  Bytes overlay3 = overlay2;
  // The image now ends at 200h + 10h = 210h, while the code is still at 400h.
  Put16(overlay3, 0x02, 0x10);  // image size 210h
  groups.push_back({"dos_o", FileKind::DosExe, entry, "o", {"/MACROo"}, {{"O1.EXE", overlay1}, {"O2.EXE", overlay2}},
                    {{"O3.EXE", overlay3}}});
  // IP FFFEh plus 3 gives 10001h, more than 16 bits hold, so the rule must treat the carry just as
  // the program does.
  Bytes addTop = DosWithCode(4, 0, 0xFFFE);
  groups.push_back({"dos_addip", FileKind::DosExe, {StartSource::AddIp, 3}, "", {"/ADDIP3"},
                    {{"A1.EXE", DosWithCode(4, 0, 0x13)}, {"A2.EXE", DosWithCode(4, 1, 0x23, 0x21)}},
                    {{"TOP.EXE", addTop}, {"A3.EXE", DosWithCode(6, 0, 3)}, {"A4.EXE", DosWithCode(4, 0, 0x12)}}});
  // S2 has CS 3: /SETIP replaces IP but leaves the segment in the sum, so its start is 40h + 30h +
  // 20h = 90h. S3 has its code one byte later than IP 20h leads to.
  groups.push_back({"dos_setip", FileKind::DosExe, {StartSource::SetIp, 0x20}, "", {"/SETIP32"},
                    {{"S1.EXE", DosWithCode(4, 0, 0x20)}, {"S2.EXE", DosWithCode(4, 3, 0x20, 0x31)}},
                    {{"S3.EXE", DosWithCode(4, 0, 0x21)}}});
  // Takes the file by value, so each call changes its own copy.
  auto neCode = [](Bytes b, size_t at, uint8_t variant) {
    PutBytes(b, at, Code(variant));
    return b;
  };
  // Segment numbers count from 1 and the table gives positions in units of 16 bytes: N1 enters
  // segment 2, at 30h * 16 + 10h = 310h. NOSEG asks for segment 3 of a table with two entries.
  groups.push_back({"ne_entry", FileKind::NewExe, entry, "", {},
                    {{"N1.EXE", neCode(Ne(2, 0x10, {0x20, 0x30}, false, 0x400), 0x310, 0x10)},
                     {"N2.EXE", neCode(Ne(1, 0x10, {0x28}, true, 0x400), 0x280, 0x11)}},
                    {{"N3.EXE", neCode(Ne(1, 0x20, {0x28}, false, 0x400), 0x2A0, 0x12)},
                     {"NOSEG.EXE", neCode(Ne(3, 0x10, {0x20, 0x30}, false, 0x400), 0x310, 0x10)},
                     {"DOS.EXE", DosWithCode(4, 0, 0x10)}}});
  // The segments of B1 and B2 lie at 8000h and 9000h, far behind the end of files of 200h and 240h
  // bytes. In B3 the segment lies at 80h, inside the file.
  groups.push_back({"ne_beyond", FileKind::NewExe, entry, "", {},
                    {{"B1.EXE", Ne(1, 0, {0x800}, false, 0x200)}, {"B2.EXE", Ne(1, 0x30, {0x900}, false, 0x240)}},
                    {{"B3.EXE", Ne(1, 0, {0x8}, false, 0x200)}}});
  // CS 0 names no entry of a table that counts from 1, so the start cannot come from a segment
  // position.
  groups.push_back({"ne_cs0", FileKind::NewExe, entry, "9", {"/MACRO9"},
                    {{"Z1.EXE", Ne(0, 0, {0x20}, false, 0x200)}, {"Z2.EXE", Ne(0, 5, {0x30}, true, 0x300)}},
                    {{"Z3.EXE", Ne(1, 0, {0x20}, false, 0x400)}}});
  auto leCode = [](Bytes b, size_t at, uint8_t variant) {
    PutBytes(b, at, Code(variant));
    return b;
  };
  // L2 asks for object 5 and gets the last one, whose first page is 2: 200h + 200h + 20h = 420h,
  // the same place as in L3 with object 2. L0 tries object 0, and L4 enters one byte later than
  // its code begins.
  groups.push_back({"le_entry", FileKind::Linear, entry, "", {},
                    {{"L1.EXE", leCode(Le("LE", 1, 0x10, {1, 3}, 0x200, 0x800), 0x210, 0x10)},
                     {"L2.EXE", leCode(Le("LX", 5, 0x20, {1, 2}, 0x200, 0x800), 0x420, 0x11)}},  // object 5 of 2: the last
                    {{"L3.EXE", leCode(Le("LX", 2, 0x20, {1, 2}, 0x200, 0x800), 0x420, 0x12)},
                     {"L0.EXE", leCode(Le("LE", 0, 0x20, {1, 2}, 0x200, 0x800), 0x0, 0x10)},
                     {"L4.EXE", leCode(Le("LE", 1, 0x11, {1, 3}, 0x200, 0x800), 0x210, 0x10)}}});
  auto peCode = [](Bytes b, size_t at, const Bytes& code) {
    PutBytes(b, at, code);
    return b;
  };
  // k: E8h at the entry calls the code; r: E9h at the entry jumps to it by RVA.
  Bytes peK1 = peCode(Pe(0x1010, {{0x1000, 0x200}}, 0x800), 0x210, Bytes("\xE8\x0B\x00\x00\x00", 5));
  // RVA 1010h is file position 210h; the call ends at 215h and leads on by 0Bh to 220h.
  PutBytes(peK1, 0x220, Code());
  Bytes peK2 = peCode(Pe(0x2000, {{0x1000, 0x200}, {0x2000, 0x400}}, 0x800), 0x400, Bytes("\xE8\x20\x00\x00\x00", 5));
  // The entry is in the second section, at 400h, and the call leads to 405h + 20h = 425h.
  PutBytes(peK2, 0x425, Code(0x21));
  Bytes peR1 = peCode(Pe(0x1000, {{0x1000, 0x200}, {0x2000, 0x400}}, 0x800), 0x200, Bytes("\xE9\xFB\x0F\x00\x00", 5));
  // The displacement counts in RVAs: 1005h + FFBh = 2000h, the start of the second section, whose
  // data is at 400h. Adding it to the file position instead would give 1200h, beyond the file.
  PutBytes(peR1, 0x400, Code());
  Bytes peR2 = peCode(Pe(0x1100, {{0x1000, 0x200}, {0x3000, 0x600}}, 0xA00), 0x300, Bytes("\xE9\x0B\x1F\x00\x00", 5));
  // 1105h + 1F0Bh = 3010h, which is 10h into the section at 3000h and so file position 610h.
  PutBytes(peR2, 0x610, Code(0x31));
  // Sections out of VirtualAddress order: the program maps RVA 3010h through the last section in table
  // order that starts at or below it (2000h), the pe module through the one that holds it (3000h).
  Bytes peR3 = peCode(Pe(0x1000, {{0x1000, 0x200}, {0x3000, 0x600}, {0x2000, 0x400, 0x1100}}, 0x1500), 0x200,
                      Bytes("\xE9\x0B\x20\x00\x00", 5));
  // Mapped through the section at 2000h, RVA 3010h is 400h + 1010h = 1410h, so the code goes there
  // and not to 610h.
  PutBytes(peR3, 0x1410, Code(0x32));
  groups.push_back({"pe_k", FileKind::Portable, entry, "k", {"/MACROk"}, {{"K1.EXE", peK1}, {"K2.EXE", peK2}},
                    {{"R1.EXE", peR1}}});
  groups.push_back({"pe_r", FileKind::Portable, entry, "r", {"/MACROr"}, {{"R1.EXE", peR1}, {"R2.EXE", peR2}},
                    {{"R3.EXE", peR3}, {"K1.EXE", peK1}}});
  // The 3 steps past the opcode and the low displacement bytes, in which E8 0B 00 and E9 FB 0F
  // differ. The remaining two displacement bytes are 0 in all three files.
  groups.push_back({"pe_entry", FileKind::Portable, entry, "3", {"/MACRO3"},
                    {{"K1.EXE", peK1}, {"R1.EXE", peR1}},
                    {{"K2.EXE", peK2}}});
  // NONE: the DOS stubs of PE files, cut before the PE header.
  auto stub = [](uint8_t variant, size_t entry) {
    Bytes b = Pe(0x1000, {{0x1000, 0x200}}, 0x600);
    Put16(b, 0x08, 2);
    // The header is two paragraphs long, so IP = entry - 20h with CS 0 makes the DOS entry fall on
    // the given file position: 40h gives IP 20h.
    Put16(b, 0x14, static_cast<uint32_t>(entry - 0x20));
    PutBytes(b, entry, Code(variant));
    return b;
  };
  // The new-header offset is a 4-byte field at 3Ch. A file cut to 61 bytes keeps its first byte,
  // 62 keeps two and 63 keeps three, which is why the third byte matters only for 63.
  auto small = [](size_t size, uint8_t offset, uint8_t third = 0) {
    Bytes b = Mz(0, 0, 0x20, 64);
    PutBytes(b, 0x20, Code());
    Put8(b, 0x3C, offset);
    Put8(b, 0x3E, third);
    return b.substr(0, size);
  };
  // The code of the small files begins at 20h. An offset of 3Ah leaves 26 bytes before it, more
  // than the 24 positions of the group, while 30h leaves only 16. With its third byte set, SMALL63
  // has the offset 10030h, beyond its own end.
  groups.push_back({"dos_none", FileKind::DosExe, entry, "", {"/NONE"},
                    {{"P1.EXE", stub(0x10, 0x40)}, {"P2.EXE", stub(0x11, 0x40)}},
                    {{"DOS.EXE", DosWithCode(4, 0, 0)}, {"LATE.EXE", stub(0x10, 0x68)},
                     // Files of 61 to 63 bytes hold part of the new-header offset; the rest counts as 0.
                     {"SMALL62.EXE", small(62, 0x3A)}, {"SMALLCUT.EXE", small(62, 0x30)},
                     {"SMALL63.EXE", small(63, 0x30, 0x01)}, {"SMALL61.EXE", small(61, 0x3C)}},
                    false, true});
  // The macro follows six jumps, one for each j. C4 has only five, so the last j finds no further
  // jump from the chain. The hops of 81h, 90h and 100h are longer than the 7Fh a short jump can go
  // forward.
  groups.push_back({"com_chain", FileKind::Com, entry, "jjjjjj", {"/MACROjjjjjj"},
                    {{"C1.COM", Chain({2, 3, 4, 5, 6, 0x90}, 0x10)}, {"C2.COM", Chain({7, 0x81, 2, 9, 2, 3}, 0x11)}},
                    {{"C3.COM", Chain({1, 1, 1, 1, 1, 1}, 0x12)}, {"C4.COM", Chain({1, 1, 1, 1, 1}, 0x12)},
                     {"C5.COM", Chain({3, 3, 3, 3, 3, 0x100}, 0x13)}}});
  {
    // 5000 positions with scattered differing bytes: several YARA strings, a cut ClamAV body line.
    Bytes base = Noise(6000, 7);
    std::vector<File> ten;
    for (uint32_t n = 0; n < 10; ++n) {
      Bytes file = base;
      // File n changes positions 3 + n, 400 + n and so on, so no two files touch the same
      // position, and ten neighbouring positions in every 397 may differ. Bytes 0 to 2 stay equal
      // in all ten, so the jump macro sees the same bytes at the start.
      for (size_t at = 3 + n; at < file.size(); at += 397) Put8(file, at, n * 37);
      ten.push_back({std::string("T") + std::to_string(n) + ".COM", file});
    }
    Bytes other = base;
    // Position 4000 is 27 past a multiple of 397 plus 3, outside the ten changed places, so all
    // compared files agree there. The XOR makes sure that the byte really differs, and this one
    // byte has to rule the file out.
    Put8(other, 4000, 0x55 ^ static_cast<uint8_t>(other[4000]));
    groups.push_back({"com_ten_long", FileKind::Com, {StartSource::Goto, 0}, "j", {"/GOTO0", "/MACROj"}, ten,
                      {{"RELATIVE.COM", Padded(base, 5100)}, {"OTHER.COM", other}, {"SHORT.COM", base.substr(0, 4000)}},
                      false, false, 5000});
  }
  // The entry of A1 is 40h + 23h = 63h, and 3 less gives 60h, where its first jump stands. A2 gets
  // to 70h in the same way.
  groups.push_back({"dos_addip_back", FileKind::DosExe, {StartSource::AddIp, -3}, "j", {"/ADDIP-3", "/MACROj"},
                    {{"A1.EXE", Chain({8}, 0x10, 0x60, Mz(4, 0, 0x23, 0x100))},
                     {"A2.EXE", [] {
                        Bytes b = Chain({0x10}, 0x20, 0x40 + 0x30, Mz(4, 0, 0x33, 0x100));
                        return b;
                      }()}},
                    {{"LOW.EXE", [] {
                        // IP 1 minus 3 is below 0. The jump at 40h is there to show up a rule that
                        // stops at the beginning of the code instead of following the program's
                        // arithmetic.
                        Bytes b = Mz(4, 0, 1, 0x100);
                        PutBytes(b, 0x40, "\xEB\x08");
                        PutBytes(b, 0x4A, Code());
                        return b;
                      }()}}});
  // The jumps lead from 40h to 42h + 8 = 4Ah and 42h + 2 = 44h, both still in front of the PE
  // header.
  groups.push_back({"dos_none_j", FileKind::DosExe, entry, "j", {"/NONE", "/MACROj"},
                    {{"P1.EXE", [&] {
                        Bytes b = stub(0x10, 0x40);
                        PutBytes(b, 0x40, "\xEB\x08");
                        PutBytes(b, 0x4A, Code(0x10));
                        return b;
                      }()},
                     {"P2.EXE", [&] {
                        Bytes b = stub(0x11, 0x40);
                        PutBytes(b, 0x40, "\xEB\x02");
                        PutBytes(b, 0x44, Code(0x11));
                        return b;
                      }()}},
                    {{"PAST.EXE", [&] {
                        // The jump leaves the part before the PE header: the program stops there.
                        Bytes b = stub(0x10, 0x40);
                        PutBytes(b, 0x40, "\xEB\x60");
                        PutBytes(b, 0xA2, Code(0x10));
                        return b;
                      }()},
                     {"DOS.EXE", Chain({8}, 0x12, 0x40, Mz(4, 0, 0, 0x100))}},
                    false, true});
  groups.push_back({"dos_none_end", FileKind::DosExe, {StartSource::End, 0x30}, "", {"/NONE", "/END48"},
                    {{"P1.EXE", stub(0x10, 0x40)}, {"P2.EXE", stub(0x11, 0x48)}},
                    {{"DOS.EXE", Chain({}, 0x12, 0x60 - 0x30 + 0x10, Mz(4, 0, 0, 0x60))},
                     {"SMALL62.EXE", small(62, 0x3A)}, {"SMALL63.EXE", small(63, 0x30, 0x01)}},
                    false, true});
  // The second r starts at the target of the first, so both jumps are resolved through the
  // sections: in Q1 2005h + 0Bh = 2010h, file position 410h, and in Q2 3015h + 1Bh = 3030h, file
  // position 630h. R1 has just the first jump.
  groups.push_back({"pe_rr_headers", FileKind::Portable, entry, "rr", {"/MACROrr"},
                    {{"Q1.EXE", [&] {
                        Bytes b = peR1;
                        PutBytes(b, 0x400, Bytes("\xE9\x0B\x00\x00\x00", 5));
                        PutBytes(b, 0x410, Code());
                        return b;
                      }()},
                     {"Q2.EXE", [&] {
                        Bytes b = peR2;
                        PutBytes(b, 0x610, Bytes("\xE9\x1B\x00\x00\x00", 5));
                        PutBytes(b, 0x630, Code(0x31));
                        return b;
                      }()}},
                    {{"R1.EXE", peR1}}});
  groups.push_back({"ne_j", FileKind::NewExe, entry, "j", {"/MACROj"},
                    {{"N1.EXE", Chain({4}, 0x10, 0x310, Ne(2, 0x10, {0x20, 0x30}, false, 0x400))},
                     {"N2.EXE", Chain({0x20}, 0x11, 0x280, Ne(1, 0x10, {0x28}, true, 0x400))}},
                    {{"N3.EXE", Chain({0x1F}, 0x11, 0x280, Ne(1, 0x10, {0x28}, true, 0x400))}}});
  return groups;
}

// ---- The check ---------------------------------------------------------------

std::vector<signature::PositionVerdict> Verdicts(const std::vector<Bytes>& files, const std::vector<int64_t>& starts,
                                                 size_t length, bool bit) {
  std::vector<signature::PositionVerdict> verdicts;
  // Each start plus length must lie within its file, since nothing is checked here; the test keeps
  // length within the smallest count the program reported.
  for (size_t k = 0; k < length; ++k) {
    uint8_t first = static_cast<uint8_t>(files[0][static_cast<size_t>(starts[0]) + k]);
    uint8_t differing = 0;
    for (size_t f = 1; f < files.size(); ++f) {
      differing |= first ^ static_cast<uint8_t>(files[f][static_cast<size_t>(starts[f]) + k]);
    }
    // In bit mode the mask keeps the bits equal in all files; otherwise a position counts as a
    // whole or not at all. For 10h and 11h the differing bits are 01h, so bit mode gives mask FEh
    // and value 10h, and byte mode gives mask 0.
    uint8_t mask = bit ? static_cast<uint8_t>(~differing) : (differing == 0 ? 0xFF : 0);
    verdicts.push_back({mask, static_cast<uint8_t>(first & mask)});
  }
  return verdicts;
}

bool Agrees(const Bytes& file, const ProgramStart& start, const std::vector<signature::PositionVerdict>& verdicts) {
  for (size_t k = 0; k < verdicts.size(); ++k) {
    // Differing positions are skipped before the range check, so a file may end early if only such
    // positions lie beyond its end.
    if (!verdicts[k].agrees()) continue;
    int64_t at = start.start + static_cast<int64_t>(k);
    if (static_cast<int64_t>(k) >= start.compared || at < 0 || at >= static_cast<int64_t>(file.size())) return false;
    if ((static_cast<uint8_t>(file[static_cast<size_t>(at)]) & verdicts[k].mask) != verdicts[k].value) return false;
  }
  return true;
}

// Reads a little-endian number of up to 4 bytes, counting bytes beyond the end of the file as 0,
// so it can be used on mutants with damaged headers. The cast to uint8_t keeps a byte such as FFh
// from being sign-extended over the higher ones.
uint32_t Le(const Bytes& b, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width && at + i < b.size(); ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return value;
}

// Whether the pe module and ClamAV find the entry where the program does (a PE file).
bool EntryMapsPlainly(const Bytes& b) {
  size_t h = Le(b, 0x3C, 4);
  auto declared = static_cast<uint16_t>(Le(b, h + 6, 2));
  size_t table = h + 24 + Le(b, h + 0x14, 2);
  // Only the low byte of the section count sizes the table: 0102h gives two entries, 80 bytes.
  // MapsPlainly still receives the full count.
  size_t tableSize = (declared & 0xFF) * 40u;
  // Also catches a header offset that points outside the file, and must come before the iterators
  // below are formed.
  if (table + tableSize > b.size()) return false;
  std::vector<uint8_t> sections(b.begin() + static_cast<std::ptrdiff_t>(table),
                                b.begin() + static_cast<std::ptrdiff_t>(table + tableSize));
  return signature::MapsPlainly(sections, declared, static_cast<int32_t>(Le(b, h + 0x28, 4)),
                                static_cast<int64_t>(b.size()));
}

// GoogleTest finds this overload by argument lookup and prints the group's name instead of the raw
// bytes of the structure.
void PrintTo(const Group& group, std::ostream* out) { *out << group.name; }

// Copies of a compared file with one or two bytes changed, in its headers or
// around its start position: they probe every guard and every piece of
// header arithmetic of the rule. The same group gives the same mutants.
std::vector<File> Mutants(const File& file, int64_t start, uint32_t seed) {
  constexpr int PerFile = 24;
  // A fixed linear congruential generator, so the sequence depends on the seed alone. The low 8
  // bits are dropped because they repeat with a short period.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::vector<File> mutants;
  for (int m = 0; m < PerFile; ++m) {
    Bytes bytes = file.bytes;
    int changes = 1 + static_cast<int>(next() % 2);
    for (int c = 0; c < changes; ++c) {
      // About half of the changes fall in the first 1A0h bytes, the others between start - 8 and
      // start + 15, clamped to the file. The file must not be empty, or the remainder would divide
      // by zero.
      size_t at = next() % 2 == 0 ? next() % std::min<size_t>(bytes.size(), 0x1A0)
                                  : static_cast<size_t>(std::clamp<int64_t>(
                                        start - 8 + static_cast<int64_t>(next() % 24), 0,
                                        static_cast<int64_t>(bytes.size()) - 1));
      uint32_t how = next() % 3;
      auto old = static_cast<uint8_t>(bytes[at]);
      // A random byte, the next value or a flipped top bit. The result can equal the old byte;
      // such a copy does no harm, as the oracle judges each mutant afresh.
      bytes[at] = static_cast<char>(how == 0 ? next() : how == 1 ? old + 1 : old ^ 0x80);
    }
    std::string name = "M";
    name += std::to_string(m);
    name += '_';
    name += file.name;
    mutants.push_back({name, bytes});
  }
  return mutants;
}

class SignatureTools : public ::testing::TestWithParam<Group> {};

TEST_P(SignatureTools, YaraEqualsTheProgramAndClamAvFindsTheComparedFiles) {
  if (!HaveTools()) GTEST_SKIP() << "yara, yarac or clamscan is not installed";
  const Group& group = GetParam();
  Directory dir;
  std::vector<File> pool = group.compared;
  pool.insert(pool.end(), group.others.begin(), group.others.end());
  // The files must be on disk before the first call of Oracle, which runs the program inside the
  // pool.
  for (const File& file : pool) dir.write(dir.pool() / file.name, file.bytes);

  signature::SignatureRun run;
  run.kind = group.kind;
  run.start = group.start;
  run.macro = group.macro;
  run.bitMode = group.bit;
  run.dosPartOnly = group.none;
  run.ruleName = group.name;
  std::vector<Bytes> bytes;
  std::vector<int64_t> starts;
  size_t length = group.length;
  for (const File& file : group.compared) {
    std::optional<ProgramStart> start = Oracle(dir, file.name, group.kind, group.options);
    // Without a start position for every compared file there is nothing to build the rule from, so
    // the test ends here.
    ASSERT_TRUE(start) << file.name << ": the program does not start";
    bytes.push_back(file.bytes);
    starts.push_back(start->start);
    length = std::min(length, static_cast<size_t>(start->compared));
    run.files.push_back({.baseName = file.name,
                         .size = static_cast<int64_t>(file.bytes.size()),
                         .entryPosition = static_cast<int32_t>(start->entry),
                         .startPosition = static_cast<int32_t>(start->start),
                         .plainlyMapped = group.kind != FileKind::Portable || EntryMapsPlainly(file.bytes)});
  }
  run.positions = Verdicts(bytes, starts, length, group.bit);
  uint32_t seed = static_cast<uint32_t>(std::hash<std::string>{}(group.name));
  for (size_t f = 0; f < group.compared.size(); ++f) {
    // Adding the index gives each compared file its own sequence of changes. The prefix in the
    // mutant's name, as in M0_J1.COM, keeps it apart from the other files in the pool.
    for (File& mutant : Mutants(group.compared[f], starts[f], seed + static_cast<uint32_t>(f))) {
      dir.write(dir.pool() / mutant.name, mutant.bytes);
      pool.push_back(std::move(mutant));
    }
  }

  signature::RuleText yara = signature::WriteYaraRule(run);
  ASSERT_TRUE(yara.report.written) << yara.report.notes.front();
  fs::path rule = dir.path() / "rule.yar";
  dir.write(rule, yara.text);
  ToolRun compiled = YaraCompile(rule.string(), (dir.path() / "rule.bin").string());
  ASSERT_EQ(0, compiled.exitCode) << compiled.out << yara.text;
  EXPECT_FALSE(compiled.warned) << compiled.out;

  ToolRun scan = YaraScan(rule.string(), dir.pool().string());
  EXPECT_EQ(0, scan.exitCode) << scan.out;
  EXPECT_FALSE(scan.warned) << scan.out;
  std::set<std::string> matched = Found(scan.out, std::regex(signature::YaraIdentifier(group.name) + " (\\S+)"));
  // ClamAV's entry point equals the program's only on plainly mapped files.
  std::string unplain;
  for (const File& file : pool) {
    if (group.kind == FileKind::Portable && !EntryMapsPlainly(file.bytes)) unplain += " " + file.name;
  }
  RecordProperty("not_plainly_mapped", unplain);
  std::set<std::string> accepted;
  for (const File& file : pool) {
    // The compared files go through the oracle again with the others, so that the expected set is
    // built by one rule for the entire pool.
    std::optional<ProgramStart> start = Oracle(dir, file.name, group.kind, group.options);
    if (start && Agrees(file.bytes, *start, run.positions)) accepted.insert(file.name);
  }
  // Without this check two empty sets would pass the comparison below.
  for (const File& file : group.compared) EXPECT_TRUE(accepted.contains(file.name)) << file.name;
  EXPECT_EQ(accepted, matched) << scan.out << yara.text;
  std::string acceptedNames;
  for (const std::string& name : accepted) acceptedNames += " " + name;
  RecordProperty("accepted", acceptedNames);

  // Both forms are written from the same run and checked against the same accepted set.
  for (signature::ClamAvForm form : {signature::ClamAvForm::Body, signature::ClamAvForm::Logical}) {
    signature::RuleText clam = signature::WriteClamAvSignature(run, form);
    ASSERT_TRUE(clam.report.written) << clam.report.notes.front();
    fs::path database = dir.path() / (form == signature::ClamAvForm::Body ? "sig.ndb" : "sig.ldb");
    dir.write(database, clam.text);
    Output found = RunCommand("clamscan --no-summary -d '" + database.string() + "' -r '" + dir.pool().string() + "'");
    // clamscan returns 0 for no match, 1 for a match and 2 for an error, so only 2 shows that the
    // database or the scan failed.
    ASSERT_NE(2, found.exitCode) << found.out << clam.text;
    std::set<std::string> clamMatched = Found(found.out, std::regex("([^\\s:]+): \\S+ FOUND"));
    for (const File& file : group.compared) EXPECT_TRUE(clamMatched.contains(file.name)) << file.name << clam.text;
    // Where ClamAV finds an entry point itself, its verdict on the others is its own.
    std::erase_if(clamMatched, [&](const std::string& name) { return unplain.find(" " + name) != std::string::npos; });
    std::string clamNames;
    for (const std::string& name : clamMatched) clamNames += " " + name;
    RecordProperty(form == signature::ClamAvForm::Body ? "clamav_ndb" : "clamav_ldb",
                   clamNames + (clam.report.exact ? " (exact)" : " (approximate)"));
    // An approximate signature may report more files than the oracle accepts; for it, finding the
    // compared files is enough.
    if (clam.report.exact) {
      EXPECT_EQ(accepted, clamMatched) << clam.text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, SignatureTools, ::testing::ValuesIn(Groups()),
                         [](const ::testing::TestParamInfo<Group>& info) { return info.param.name; });

}  // namespace
