#include "signature/yara_condition.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "signature/macro_steps.h"

namespace signature {
namespace {

// ---- Expression texts ------------------------------------------------------

Text Num(int64_t value) { return std::to_string(value); }

bool IsNumber(const Text& e) {
  size_t start = !e.empty() && e[0] == '-' ? 1 : 0;
  return e.size() > start && e.find_first_not_of("0123456789", start) == Text::npos;
}

// A name or a number: cheap to repeat, nothing to bind.
bool IsPlain(const Text& e) {
  if (IsNumber(e)) return true;
  for (char c : e) {
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word) return false;
  }
  return !e.empty();
}

// An address inside a read: "p1 + 1", or the number itself.
Text At(const Text& e, int64_t n) {
  if (IsNumber(e)) return Num(std::stoll(e) + n);
  return n == 0 ? e : e + " + " + Num(n);
}

// A position plus a distance, without the "0 + " of a constant start.
Text Plus(const Text& e, const Text& distance) { return "(" + (e == "0" ? distance : e + " + " + distance) + ")"; }

Text Add(const Text& e, int64_t n) {
  if (n == 0) return e;
  if (IsNumber(e)) return Num(std::stoll(e) + n);
  return Text("(") + e + (n < 0 ? Text(" - ") + Num(-n) : Text(" + ") + Num(n)) + ")";
}

// The program computes in 32 bits and wraps; YARA in 64 bits. This folds a
// 64-bit value back into the signed 32-bit range the way the program's sum wraps.
Text Wrap32(const Text& e) { return Text("(((") + e + " + 0x80000000) & 0xFFFFFFFF) - 0x80000000)"; }

Text AndJoin(const std::vector<Text>& parts, const Text& in) {
  Text joined;
  for (const Text& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += Text(" and\n") + in;
    joined += part;
  }
  return joined.empty() ? "true" : joined;
}

Text Comment(const Text& text, const Text& in) { return Text("// ") + text + "\n" + in; }

// ---- Fixed parts of the headers ---------------------------------------------

const Text MzSignature = "(uint16(0) == 0x5A4D or uint16(0) == 0x4D5A)";
const Text NewOffset = "int32(0x3C)";
const Text NewHeaderValid = "(uint16(0x08) * 16 < int32(0x3C) and int32(0x3C) < filesize)";

Text PeSignatureAt(const Text& h) {
  // "PE" and two zero bytes; the program reads bytes past the end of the file as 0
  // (the usual short form is used where the rule needs the PE headers anyway).
  return Text("(uint16(") + h + ") == 0x4550 and (" + h + " + 4 > filesize or uint16(" + h + " + 2) == 0) and (" + h +
         " + 3 > filesize or uint8(" + h + " + 2) == 0))";
}
Text NeSignatureAt(const Text& h) { return Text("uint16(") + h + ") == 0x454E"; }
Text LeSignatureAt(const Text& h) { return Text("(uint16(") + h + ") == 0x454C or uint16(" + h + ") == 0x584C)"; }

Text DosEntry(const Text& ip) {
  Text sum = Text("((uint16(0x08) + uint16(0x16)) * 16 + ") + ip + ")";
  return Text("(") + sum + " - 0x100000 * ((" + sum + " + 0x100000) \\ 0x200000))";
}

const Text DosImageSize = "(uint16(0x04) * 512 + uint16(0x02) - 512 * ((uint16(0x02) + 0xFFFF) \\ 0x10000))";

// ---- The writer --------------------------------------------------------------

// The characters of one read of the signature, besides its position.
constexpr size_t ReadCost = 48;

struct Case {
  Text guard;
  Text value;
  JumpForm form = JumpForm::Short;  // j cases only
  bool cut = false;                 // the file ends inside the instruction
};

// What a condition over its size cap leaves out.
struct Pruning {
  bool jumpForms = false;   // j forms that no compared file took
  bool cutEndings = false;  // instructions cut by the end of the file (no compared file has one)
};

// How many operand bytes an instruction at P has in the file: all of them, or
// fewer when the file ends inside it. The program reads the missing ones as 0.
std::vector<std::pair<Text, int>> HeldOperands(const Text& P, int operands) {
  std::vector<std::pair<Text, int>> held = {{At(P, operands + 1) + " <= filesize", operands}};
  for (int bytes = operands - 1; bytes >= 0; --bytes) held.push_back({At(P, bytes + 1) + " == filesize", bytes});
  return held;
}

// The operand word at P + offset when `held` operand bytes (from P + 1 on) are in the file.
Text OperandWord(const Text& P, int offset, int held) {
  int inFile = std::clamp(held + 1 - offset, 0, 2);
  if (inFile == 2) return Text("uint16(") + At(P, offset) + ")";
  return inFile == 1 ? Text("uint8(") + At(P, offset) + ")" : Text("0");
}

// The replayed position: its expression, the RVA that goes with it (empty when
// no later r needs one) and whether it is known to lie inside the file.
struct Position {
  Text at;
  Text rva;
  bool inRange = false;
};

using Body = std::function<Text(const Text& value, int depth, const Text& in)>;

class ConditionWriter {
 public:
  ConditionWriter(const SignatureRun& run, const SignatureSpan& span, const std::vector<YaraRead>& reads,
                  std::vector<MacroStep> steps, Pruning pruning, size_t budget)
      : run_(run), span_(span), reads_(reads), steps_(std::move(steps)), prune_(pruning), budget_(budget) {}

  YaraCondition write();

 private:
  Text kindTest() const;
  Text start(int depth, const Text& in);
  Text comEntry(int depth, const Text& in);
  Text dosEntry(int depth, const Text& in);
  Text newEntry(int depth, const Text& in);
  Text linearEntry(int depth, const Text& in);
  Text portableEntry(int depth, const Text& in);
  Text entryLimit(const Text& entry) const;
  Text steps(size_t index, const Position& p, int depth, const Text& in);
  Text follower(size_t index, const Position& p, int depth, const Text& in);
  Text jump(size_t index, const Position& p, int depth, const Text& in);
  Text rvaJump(size_t index, const Position& p, int depth, const Text& in);
  Text afterFollower(size_t next, const Text& target, const std::function<Text(const Text&)>& rvaOf, int depth,
                     const Text& in);
  Text afterFollowerCases(size_t next, std::vector<Case> cases, const std::function<Text(const Text&)>& rvaOf,
                          int depth, const Text& in);
  Text finalMatch(const Position& p, int depth, const Text& in);
  Text sectionLookup(const Text& rva, int depth, const Text& in, const Body& body);

  Text bind(const Text& value, int depth, const Text& in, const Body& body);
  bool spend(size_t characters);
  int levelsNeeded(size_t from) const;
  bool canBind(int depth) const { return depth + reserved_ < YaraLoopLimit; }
  Text bindCases(const std::vector<Case>& cases, int depth, const Text& in, const Body& body);
  Text fresh(const char* prefix) { return prefix + Num(++names_); }

  bool tracksRva(size_t from) const;
  bool checkAfterFollower(size_t next) const;
  Text size() const { return run_.dosPartOnly ? "size" : "filesize"; }
  Text inRange(const Text& e) const { return e + " >= 0 and " + e + " <= " + size(); }
  bool portable() const { return run_.kind == FileKind::Portable; }

  const SignatureRun& run_;
  const SignatureSpan& span_;
  const std::vector<YaraRead>& reads_;
  std::vector<MacroStep> steps_;
  Pruning prune_;
  size_t budget_;      // characters the condition may still take
  bool over_ = false;  // the budget ran out: everything left is given up at once
  Text refusal_;       // why no exact condition can be written
  int reserved_ = 0;   // loop levels the steps still to come need for themselves
  int names_ = 0;
  YaraCondition result_;
};

// Each step and each final match pays for its text before it is built, so a
// macro that multiplies the condition stops as soon as the budget is spent.
bool ConditionWriter::spend(size_t characters) {
  if (over_ || characters > budget_) {
    over_ = true;
    return false;
  }
  budget_ -= characters;
  return true;
}

Text ConditionWriter::kindTest() const {
  Text h = NewOffset;
  switch (run_.kind) {
    case FileKind::Com:
      return Comment("a normal/COM file: no MZ or ZM signature", "        ") + "not " + MzSignature;
    case FileKind::DosExe:
      if (run_.dosPartOnly) {
        return Comment("an MZ file, new executables included (NONE)", "        ") + MzSignature +
               " and filesize >= 60";
      }
      return Comment("a DOS executable: MZ/ZM, and no NE, LE/LX or PE header behind a valid new-header offset",
                     "        ") +
             MzSignature + " and filesize >= 60 and\n        not (" + NewHeaderValid + " and\n             (" +
             PeSignatureAt(h) + " or " + NeSignatureAt(h) + " or\n              " + LeSignatureAt(h) + "))";
    case FileKind::NewExe:
      return Comment("a new (NE) executable", "        ") + MzSignature + " and\n        " + NewHeaderValid +
             " and\n        " + NeSignatureAt(h);
    case FileKind::Linear:
      return Comment("a linear (LE/LX) executable", "        ") + MzSignature + " and\n        " + NewHeaderValid +
             " and\n        " + LeSignatureAt(h);
    case FileKind::Portable:
      if (run_.start.source == StartSource::Goto || run_.start.source == StartSource::End) {
        return Comment("a portable executable", "        ") + MzSignature + " and\n        " + NewHeaderValid +
               " and\n        " + PeSignatureAt(h);
      }
      // The entry needs the PE headers in the file, so a file cut inside "PE\0\0" is no match either way.
      return Comment("a portable executable: \"PE\\0\\0\" behind a new-header offset past the DOS header", "        ") +
             MzSignature + " and\n        uint16(0x08) * 16 < uint32(0x3C) and uint32(uint32(0x3C)) == 0x00004550";
  }
  return "false";
}

// Each r of a PE file looks its target up in the section table with two nested
// loops; a position is bound in a loop only while those stay free.
int ConditionWriter::levelsNeeded(size_t from) const {
  if (!portable()) return 0;
  auto lookups = std::count_if(steps_.begin() + static_cast<std::ptrdiff_t>(from), steps_.end(),
                               [](const MacroStep& s) { return s.letter == 'r'; });
  return static_cast<int>(2 * lookups);
}

bool ConditionWriter::tracksRva(size_t from) const {
  for (size_t i = from; i < steps_.size(); ++i) {
    if (steps_[i].letter == 'r') return true;
    if (steps_[i].letter == 'c') return false;  // c sets the RVA to 0
  }
  return false;
}

// A follower's target is checked against the file (or cut) size by the program;
// YARA needs the check written unless the next step reads right there.
bool ConditionWriter::checkAfterFollower(size_t next) const {
  if (run_.dosPartOnly) return true;
  if (next < steps_.size()) return !steps_[next].reads();
  return span_.first > 0;
}

Text ConditionWriter::bind(const Text& value, int depth, const Text& in, const Body& body) {
  if (IsPlain(value) || !canBind(depth)) return body(value, depth, in);
  Text name = fresh("p");
  Text inner = in + "    ";
  return Text("for any ") + name + " in (" + value + ") : (\n" + inner + body(name, depth + 1, inner) + "\n" + in + ")";
}

// Guarded alternatives of a value. With a loop to spare they share one body:
// for any v in (a, b) : (((ga and v == a) or (gb and v == b)) and body(v)).
Text ConditionWriter::bindCases(const std::vector<Case>& cases, int depth, const Text& in, const Body& body) {
  if (cases.empty()) return "false";
  if (cases.size() == 1) return AndJoin({cases[0].guard, bind(cases[0].value, depth, in, body)}, in);
  Text inner = in + "    ";
  if (canBind(depth)) {
    Text name = fresh("p");
    Text values;
    Text choice;
    for (const Case& c : cases) {
      values += (values.empty() ? "" : ", ") + c.value;
      choice += (choice.empty() ? "(" : Text("\n") + inner + " or ") + "(" + c.guard + " and " + name + " == " + c.value +
                ")";
    }
    return Text("for any ") + name + " in (" + values + ") : (\n" + inner + choice + ") and\n" + inner +
           body(name, depth + 1, inner) + "\n" + in + ")";
  }
  Text alternatives;
  for (const Case& c : cases) {
    alternatives += (alternatives.empty() ? "(" : Text("\n") + in + " or ") + Text("(") + c.guard + " and\n" + inner +
                    body(c.value, depth, inner) + ")";
  }
  return alternatives + ")";
}

Text ConditionWriter::start(int depth, const Text& in) {
  switch (run_.start.source) {
    case StartSource::Goto:
      return Comment("GOTO: a fixed position", in) +
             steps(steps_.size(), {Num(run_.start.value), "", true}, depth, in);
    case StartSource::End:
      return Comment("END: a distance from the end of the file", in) +
             steps(steps_.size(), {Text("(") + size() + " - " + Num(run_.start.value) + ")", "", false}, depth, in);
    default:
      break;
  }
  switch (run_.kind) {
    case FileKind::Com:
      return comEntry(depth, in);
    case FileKind::DosExe:
      return dosEntry(depth, in);
    case FileKind::NewExe:
      return newEntry(depth, in);
    case FileKind::Linear:
      return linearEntry(depth, in);
    case FileKind::Portable:
      return portableEntry(depth, in);
  }
  return "false";
}

Text ConditionWriter::comEntry(int depth, const Text& in) {
  if (run_.start.source == StartSource::Entry) {
    return Comment("COM: the entry is position 0", in) + steps(0, {"0", "0", true}, depth, in);
  }
  int32_t ip = run_.start.value;
  // The new IP is a position in a COM file; one beyond the file ends the run.
  Text guard = ip > 0 ? Text("filesize >= ") + Num(ip) : "";
  return Comment("COM: the new IP is the start position", in) +
         AndJoin({guard, steps(0, {Num(ip), "0", ip >= 0}, depth, in)}, in);
}

Text ConditionWriter::dosEntry(int depth, const Text& in) {
  Text ip = "uint16(0x14)";
  Text guard;
  if (run_.start.source == StartSource::SetIp) ip = Num(run_.start.value & 0xFFFF);
  if (run_.start.source == StartSource::AddIp) {
    ip = Add(ip, run_.start.value);
    // The program ends the run when the new IP leaves 0..65535.
    guard = run_.start.value < 0 ? ip + " >= 0" : ip + " <= 65535";
  }
  Text entry = DosEntry(ip);
  return Comment("DOS: header size + CS * 16 + IP, less 1 MB once when it reaches 1 MB", in) +
         AndJoin({guard, steps(0, {entry, "0", false}, depth, in)}, in);
}

Text ConditionWriter::newEntry(int depth, const Text& in) {
  const Text h = "h";
  Text table = "(h + uint16(h + 0x22))";
  Text count = "uint16(h + 0x1C)";
  Text cs = "uint16(h + 0x16)";
  Text tableSize = Text("((8 * ") + count + ") & 0xFFFF)";
  Text shift = "(uint16(h + 0x32) % 32)";
  auto segment = [&](const Text& n) {
    Text entry = n == "1" ? table : Text("(") + table + " + 8 * (" + n + " - 1))";
    return Wrap32(Text("(uint16(") + entry + ") << " + shift + ")");
  };
  Text first = segment("1");
  Text entry = Wrap32(Text("(") + segment(cs) + " + uint16(h + 0x14))");
  Text valid = cs + " >= 1 and " + cs + " <= " + count + " and 8 * " + cs + " <= " + tableSize + " and " +
               segment(cs) + " != 0";
  Text self = "uint8(h + 0x0D) & 0x08 != 0";
  Text notSelf = "uint8(h + 0x0D) & 0x08 == 0";
  std::vector<Case> cases = {
      {cs + " == 0", "-1"},
      {valid + " and " + self + " and " + first + " <= filesize", first},
      {valid + " and " + notSelf + " and " + entry + " <= filesize", entry},
      {valid + " and ((" + self + " and " + first + " > filesize) or (" + notSelf + " and " + entry + " > filesize))",
       h},
  };
  Text inner = in + "    ";
  Text fits = Text("(") + tableSize + " == 0 or " + table + " + " + tableSize + " <= filesize)";
  Text body = Comment("NE: segment CS's sector << shift + IP; CS 0 gives -1, a self-loading file starts at segment 1,",
                      inner) +
              Comment("an entry beyond the file at the NE header; the segment table must lie inside the file", inner) +
              AndJoin({fits, bindCases(cases, depth + 1, inner,
                                       [&](const Text& e, int d, const Text& i2) {
                                         return steps(0, {e, "0", false}, d, i2);
                                       })},
                      inner);
  return Comment("h: the offset of the NE header", in) + "for any h in (" + NewOffset + ") : (\n" + inner + body +
         "\n" + in + ")";
}

Text ConditionWriter::linearEntry(int depth, const Text& in) {
  Text table = "(h + int32(h + 0x40))";
  Text count = "uint8(h + 0x44)";
  Text object = "int32(h + 0x18)";
  Text number = Text("(") + object + " & 0xFF)";
  auto entry = [&](const Text& n) {
    return Wrap32(Text("((int32(") + table + " + 24 * (" + n + " - 1) + 0x0C) - 1) * int32(h + 0x28) + int32(h + 0x80) + "
                  "int32(h + 0x1C))");
  };
  std::vector<Case> cases = {
      {Text("(") + object + " <= 0 or " + number + " == 0 or " + count + " == 0)", "0"},
      {object + " > 0 and " + number + " >= 1 and " + number + " <= " + count, entry(number)},
      {object + " > 0 and " + count + " >= 1 and " + number + " > " + count, entry(count)},
  };
  Text inner = in + "    ";
  Text fits = table + " >= 0 and (" + count + " == 0 or " + table + " + 24 * " + count + " <= filesize)";
  Text body =
      Comment("LE: (first page of the entry object - 1) * page size + data pages + EIP; an entry object beyond", inner) +
      Comment("the count takes the last object, none gives 0; the object table must lie inside the file", inner) +
      AndJoin({fits, bindCases(cases, depth + 1, inner,
                               [&](const Text& e, int d, const Text& i2) {
                                 // An entry beyond the file ends the run.
                                 return AndJoin({e + " <= filesize", steps(0, {e, "0", false}, d, i2)}, i2);
                               })},
              inner);
  return Comment("h: the offset of the LE header", in) + "for any h in (" + NewOffset + ") : (\n" + inner + body +
         "\n" + in + ")";
}

Text PeSections() { return "(int32(0x3C) + 24 + uint16(int32(0x3C) + 0x14))"; }
Text PeSectionCount() { return "uint8(int32(0x3C) + 6)"; }
Text PeVirtualAddress(const Text& i) { return Text("int32(") + PeSections() + " + 40 * " + i + " + 12)"; }
Text PeRawPointer(const Text& i) { return Text("int32(") + PeSections() + " + 40 * " + i + " + 20)"; }

Text ConditionWriter::portableEntry(int depth, const Text& in) {
  Text fits = Text("(") + PeSectionCount() + " == 0 or " + PeSections() + " + 40 * " + PeSectionCount() + " <= filesize)";
  Text tableComment = Comment("the section table must lie inside the file", in);
  Text rva = "int32(int32(0x3C) + 0x28)";
  return tableComment + fits + " and\n" + in +
         Comment("PE: the entry RVA through the last section in table order that starts at or below it", in) +
         sectionLookup(rva, depth, in, [&](const Text& offset, int d, const Text& i2) {
           reserved_ = levelsNeeded(0);
           return bind(offset, d, i2, [&](const Text& p, int d2, const Text& i3) {
             return AndJoin({entryLimit(p), steps(0, {p, rva, false}, d2, i3)}, i3);
           });
         });
}

// The program ends the run for a PE entry beyond the file. Skips only move
// forward, so a later step or the signature itself refuses such an entry,
// unless skip counts add up past 2^31 and wrap backwards.
Text ConditionWriter::entryLimit(const Text& entry) const {
  bool wraps = std::any_of(steps_.begin(), steps_.end(), [](const MacroStep& s) { return s.isSkip() && s.skip < 0; });
  return wraps ? entry + " <= filesize" : "";
}

// The program's RVA mapping: the last section in table order whose VirtualAddress
// (signed) is at or below the RVA, without size checks; none: the RVA itself.
Text ConditionWriter::sectionLookup(const Text& rva, int depth, const Text& in, const Body& body) {
  if (depth + 2 > YaraLoopLimit) {
    refusal_ = "an r step needs the section table, and YARA allows no further nested loop to read it";
    over_ = true;
    return "";
  }
  Text i = fresh("i");
  Text j = fresh("j");
  Text last = Text("(") + PeSectionCount() + " - 1)";
  Text inner = in + "    ";
  Text offset = Wrap32(Text("(") + rva + " - " + PeVirtualAddress(i) + " + " + PeRawPointer(i) + ")");
  Text none = Text("not (for any ") + i + " in (0 .. " + last + ") : (" + PeVirtualAddress(i) + " <= " + rva + "))";
  // The bodies are made one after the other so that their loop names come in text order.
  Text mapped = body(offset, depth + 1, inner);
  Text unmapped = body(rva, depth, inner);
  return Text("((for any ") + i + " in (0 .. " + last + ") : (\n" + inner + PeVirtualAddress(i) + " <= " + rva +
         " and\n" + inner + "not (for any " + j + " in (" + i + " + 1 .. " + last + ") : (" + PeVirtualAddress(j) +
         " <= " + rva + ")) and\n" + inner + mapped + "\n" + in + "))\n" + in + " or (" + none + " and\n" +
         inner + unmapped + "))";
}

Text ConditionWriter::steps(size_t index, const Position& p, int depth, const Text& in) {
  // A step's text repeats the position's a few times, with a comment.
  if (!spend(index == steps_.size() ? p.at.size() : 4 * p.at.size() + 200)) return "";
  if (index == steps_.size()) return finalMatch(p, depth, in);
  const MacroStep& step = steps_[index];
  if (!step.isSkip()) return follower(index, p, depth, in);
  Position next{Add(p.at, step.skip), tracksRva(index + 1) ? Add(p.rva, step.skip) : "", false};
  return Comment(Text("skip ") + Num(step.skip) + " byte(s)", in) + steps(index + 1, next, depth, in);
}

Text ConditionWriter::afterFollower(size_t next, const Text& target, const std::function<Text(const Text&)>& rvaOf,
                                    int depth, const Text& in) {
  return afterFollowerCases(next, {{"", target}}, rvaOf, depth, in);
}

// The follower's possible targets, each checked against the file when the next
// step does not read there, and the rest of the macro from each.
Text ConditionWriter::afterFollowerCases(size_t next, std::vector<Case> cases,
                                         const std::function<Text(const Text&)>& rvaOf, int depth, const Text& in) {
  if (prune_.cutEndings) std::erase_if(cases, [](const Case& c) { return c.cut; });
  bool check = checkAfterFollower(next);
  reserved_ = levelsNeeded(next);
  return bindCases(cases, depth, in, [&](const Text& t, int d, const Text& i2) {
    Position p{t, tracksRva(next) ? rvaOf(t) : "", check};
    return AndJoin({check ? inRange(t) : "", steps(next, p, d, i2)}, i2);
  });
}

Text ConditionWriter::follower(size_t index, const Position& p, int depth, const Text& in) {
  const Text& P = p.at;
  char letter = steps_[index].letter;
  // Under NONE the program's bounds are the cut size, which a read does not check.
  Text seek = run_.dosPartOnly && !p.inRange && steps_[index].reads() ? inRange(P) : "";
  auto moved = [&](const Text& t) { return Text("(") + p.rva + " + " + t + " - " + P + ")"; };
  switch (letter) {
    case 'j':
      return AndJoin({seek, jump(index, p, depth, in)}, in);
    case 'r':
      return AndJoin({seek, rvaJump(index, p, depth, in)}, in);
    case 'k':
      return Comment("k: 32-bit call E8h rel32", in) +
             AndJoin({seek, Text("uint8(") + P + ") == 0xE8",
                      afterFollower(index + 1, Plus(P, Text("5 + int32(") + At(P, 1) + ")"), moved, depth, in)},
                     in);
    case 'm': {
      std::vector<Case> cases;
      for (const auto& [guard, held] : HeldOperands(P, 2)) {
        Text value = OperandWord(P, 1, held);
        cases.push_back({guard, Plus(P, run_.kind == FileKind::Com ? value + " - 0x100" : value), {}, held < 2});
      }
      return Comment(run_.kind == FileKind::Com ? "m: MOV reg16, imm16 (B8h-BFh): the value less 100h is the distance"
                                                : "m: MOV reg16, imm16 (B8h-BFh): the value is the distance",
                     in) +
             Comment("(a file that ends inside the instruction: the missing bytes count as 0)", in) +
             AndJoin({seek, Text("uint8(") + P + ") >= 0xB8 and uint8(" + P + ") <= 0xBF",
                      afterFollowerCases(index + 1, cases, moved, depth, in)},
                     in);
    }
    case 'c': {
      std::vector<Case> cases;
      for (const auto& [guard, held] : HeldOperands(P, 4)) {
        cases.push_back({guard,
                         Text("(uint16(0x08) * 16 + ") + OperandWord(P, 3, held) + " * 16 + " + OperandWord(P, 1, held) +
                             ")",
                         {}, held < 4});
      }
      return Comment("c: far call 9Ah: header size + segment * 16 + offset", in) +
             Comment("(a file that ends inside the instruction: the missing bytes count as 0)", in) +
             AndJoin({seek, Text("uint8(") + P + ") == 0x9A",
                      afterFollowerCases(index + 1, cases, [](const Text&) { return Text("0"); }, depth, in)},
                     in);
    }
    case 'f': {
      Text pointer = Text("(uint16(") + At(P, 2) + ") - 0x100)";
      Text target = Text("(((uint16(") + pointer + " + 2) - 0x10) & 0xFFFF) * 16 + uint16(" + pointer + "))";
      return Comment("f: far jump FFh 2Eh through the pointer at its address less 100h: (segment - 10h) * 16 + offset",
                     in) +
             AndJoin({seek, Text("uint16(") + P + ") == 0x2EFF", inRange(pointer),
                      afterFollower(index + 1, target, [&](const Text&) { return p.rva; }, depth, in)},
                     in);
    }
    default:  // 'o'
      return Comment("o: the overlay after the load image: pages * 512 + last page - 512 if that is not 0", in) +
             afterFollower(index + 1, DosImageSize, [&](const Text&) { return p.rva; }, depth, in);
  }
}

Text ConditionWriter::jump(size_t index, const Position& p, int depth, const Text& in) {
  const Text& P = p.at;
  Text shortOp = Text("(uint8(") + P + ") & 0xFE == 0x74 or uint8(" + P + ") == 0xE3 or uint8(" + P + ") == 0xEB)";
  Text nearOp = Text("uint8(") + P + ") & 0xFE == 0xE8";
  Text back = Text("int16(") + At(P, 1) + ") < 0 and " + P + " + int16(" + At(P, 1) + ") > 0";
  std::vector<Case> cases;
  cases.push_back({shortOp, Plus(P, Text("2 + int8(") + At(P, 1) + ")"), JumpForm::Short});
  if (P == "0") {
    // At position 0 no backward distance stays above the file start.
    cases.push_back({nearOp, "(3 + uint16(1))", JumpForm::NearForward});
  } else {
    cases.push_back({nearOp + " and " + back, Plus(P, Text("3 + int16(") + At(P, 1) + ")"), JumpForm::NearBack});
    cases.push_back({nearOp + " and not (" + back + ")", Plus(P, Text("3 + uint16(") + At(P, 1) + ")"),
                     JumpForm::NearForward});
  }
  if (prune_.jumpForms) {
    std::set<JumpForm> taken;
    size_t jumpIndex = 0;
    for (size_t i = 0; i < index; ++i) jumpIndex += steps_[i].letter == 'j' ? 1 : 0;
    for (const ComparedFile& file : run_.files) {
      if (jumpIndex < file.jumpForms.size()) taken.insert(file.jumpForms[jumpIndex]);
    }
    std::erase_if(cases, [&](const Case& c) { return !taken.contains(c.form); });
  }
  return Comment("j: 74h/75h/E3h/EBh rel8, or E8h/E9h rel16 (a backward rel16 that would reach the file start "
                 "counts as a forward distance)",
                 in) +
         afterFollowerCases(index + 1, cases, [&](const Text& t) { return "(" + p.rva + " + " + t + " - " + P + ")"; },
                            depth, in);
}

Text ConditionWriter::rvaJump(size_t index, const Position& p, int depth, const Text& in) {
  const Text& P = p.at;
  Text rva = Wrap32(Plus(p.rva, Text("5 + int32(") + At(P, 1) + ")"));
  Text guard = Text("uint8(") + P + ") == 0xE9";
  auto keep = [&](const Text&) { return rva; };
  Text comment = Comment("r: 32-bit jump E9h rel32, the target taken from its RVA", in);
  if (!portable()) {
    return comment + Comment("(no section table: the RVA is the position)", in) +
           AndJoin({guard, afterFollower(index + 1, rva, keep, depth, in)}, in);
  }
  return comment + AndJoin({guard, sectionLookup(rva, depth, in,
                                                 [&](const Text& offset, int d, const Text& i2) {
                                                   return afterFollower(index + 1, offset, keep, d, i2);
                                                 })},
                           in);
}

Text ConditionWriter::finalMatch(const Position& p, int depth, const Text& in) {
  size_t uses = reads_.size() + run_.jumpRanges.size() + (run_.dosPartOnly ? 1 : 0);
  bool lower = !p.inRange && span_.first > 0;
  uses += lower ? 1 : 0;
  reserved_ = 0;
  Body match = [&](const Text& P, int, const Text& i2) {
    std::vector<Text> parts;
    if (lower) parts.push_back(P + " >= 0");
    if (run_.dosPartOnly) parts.push_back(Add(P, span_.last + 1) + " <= size");
    if (!spend(reads_.size() * (P.size() + ReadCost) + run_.jumpRanges.size() * (2 * P.size() + ReadCost))) return Text();
    for (const YaraRead& read : reads_) parts.push_back(ReadTest(read, P));
    // OPER, FUNC: a jump that stays in the signature's positions keeps doing so.
    for (const JumpRange& range : run_.jumpRanges) {
      Text distance = Text("int") + Num(8 * range.size) + "(" + Add(P, range.offset) + ")";
      parts.push_back(distance + " >= " + Num(range.min) + " and " + distance + " <= " + Num(range.max));
    }
    return Comment("the signature's bytes at the start position", i2) + AndJoin(parts, i2);
  };
  return uses > 1 ? bind(p.at, depth, in, match) : match(p.at, depth, in);
}

Text Impossible(const SignatureRun& run, const std::vector<MacroStep>& steps) {
  bool macroRuns = run.start.source != StartSource::Goto && run.start.source != StartSource::End;
  bool ipChange = run.start.source == StartSource::SetIp || run.start.source == StartSource::AddIp;
  if (ipChange && run.kind != FileKind::Com && run.kind != FileKind::DosExe) return "SETIP and ADDIP need COM or DOS files";
  if (!macroRuns) return "";
  for (const MacroStep& step : steps) {
    if (step.letter == 'c' && run.kind == FileKind::Com) return "the macro's c does not run on COM files";
    if (step.letter == 'f' && run.kind != FileKind::Com) return "the macro's f runs on COM files only";
    if (step.letter == 'o' && run.kind != FileKind::DosExe) return "the macro's o runs on DOS executables only";
  }
  return "";
}

YaraCondition ConditionWriter::write() {
  Text in = "        ";
  Text body = start(run_.dosPartOnly ? 1 : 0, run_.dosPartOnly ? in + "    " : in);
  if (run_.dosPartOnly) {
    // The program compares only the part before a new header: the size is cut
    // to the new-header offset less 1 wherever that offset is valid. Files of
    // 61-63 bytes hold only part of the offset; the missing bytes count as 0.
    Text large = Text("filesize >= 64 and ") + NewHeaderValid;
    Text small = "filesize < 64 and uint16(0x08) * 16 < uint8(0x3C) and uint8(0x3C) < filesize and "
                 "(filesize < 62 or uint8(0x3D) == 0) and (filesize < 63 or uint8(0x3E) == 0)";
    Text inner = in + "    ";
    body = Comment("size: the file size as the program cuts it before a new header (NONE)", in) +
           "for any size in (filesize, int32(0x3C) - 1, uint8(0x3C) - 1) : (\n" + inner + "((not (" + large +
           ") and not (" + small + ") and size == filesize)\n" + inner + " or (" + large +
           " and size == int32(0x3C) - 1)\n" + inner + " or (" + small + " and size == uint8(0x3C) - 1)) and\n" +
           inner + body + "\n" + in + ")";
  }
  if (over_) {
    result_.possible = false;
    if (!refusal_.empty()) result_.notes.push_back(refusal_);
    return result_;
  }
  result_.text = in + kindTest() + " and\n" + in + body;
  return result_;
}

}  // namespace

YaraCondition MakeYaraCondition(const SignatureRun& run, const SignatureSpan& span, const std::vector<YaraRead>& reads) {
  std::optional<std::vector<MacroStep>> steps = ParseMacro(run.macro);
  YaraCondition refused;
  refused.possible = false;
  if (!steps) {
    refused.notes.push_back("the macro holds a character outside the macro language");
    return refused;
  }
  bool macroRuns = run.start.source != StartSource::Goto && run.start.source != StartSource::End;
  if (!macroRuns) steps->clear();
  if (Text why = Impossible(run, *steps); !why.empty()) {
    refused.notes.push_back(why);
    return refused;
  }
  // The signature's reads may stand at up to four places (a PE entry and an r target each
  // map through a section or below every section).
  size_t budget = YaraConditionCap + 4 * reads.size() * ReadCost;
  YaraCondition condition = ConditionWriter(run, span, reads, *steps, {}, budget).write();
  if (condition.possible || !condition.notes.empty()) return condition;
  // Over the cap: keep only what the compared files took, where that is known.
  auto jumps = static_cast<size_t>(
      std::count_if(steps->begin(), steps->end(), [](const MacroStep& s) { return s.letter == 'j'; }));
  Pruning pruning;
  pruning.jumpForms = jumps > 0 && !run.files.empty() &&
                      std::all_of(run.files.begin(), run.files.end(),
                                  [&](const ComparedFile& f) { return f.jumpForms.size() >= jumps; });
  pruning.cutEndings = std::none_of(run.files.begin(), run.files.end(),
                                    [](const ComparedFile& f) { return f.cutInstruction; });
  if (pruning.jumpForms || pruning.cutEndings) {
    condition = ConditionWriter(run, span, reads, *steps, pruning, budget).write();
    if (condition.possible) {
      condition.exact = false;
      condition.notes.push_back("the condition exceeded " + Num(YaraConditionCap / 1024) +
                                " KB: it keeps only the jump forms and whole instructions the compared files took");
      return condition;
    }
    if (!condition.notes.empty()) return condition;
  }
  refused.notes.push_back("the macro's replay needs more than " + Num(YaraConditionCap / 1024) +
                          " KB of condition: YARA binds at most " + Num(YaraLoopLimit) +
                          " positions in nested loops, and every further step repeats the position before it");
  return refused;
}

}  // namespace signature
