#include "decode/common_layout.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace decode {
namespace {

// What follows an opcode byte.
enum class Shape : uint8_t {
  Leave,    // left to the disassembler
  Invalid,  // no instruction begins here
  Bare,     // an immediate at most
  ModRM,    // ModRM (SIB, displacement), then an immediate at most
  Group,    // ModRM whose reg field and mod pick the entry of a group
  Escape,   // 0F: the two-byte map
  Extension,  // the escape of VEX, EVEX or XOP: left where the next byte names one
             // of its maps, else invalid
  ByRm,     // a register form valid for the rm values of `validRm` only
};

// The immediate that ends an instruction.
enum class Immediate : uint8_t {
  None,
  Byte,
  Word,
  Full,     // 16 or 32 bits by the operand size
  Wide,     // mov to a register: Full, or 64 bits with REX.W
  Moffs,    // a direct address of the address size
  Far,      // a far pointer: a Full offset and a 16-bit segment
  Enter,    // a word and a byte
  Rel8,     // a relative distance of 8 bits
  RelFull,  // a relative distance of 16 or 32 bits
};

// The prefixes an entry takes and keeps its layout with.
enum PrefixBits : uint8_t {
  Segment = 1,
  OperandSize = 2,
  AddressSize = 4,
  Lock = 8,
  Repeat = 16,  // F2, F3
  Rex = 32,
  RexR = 64,  // REX with its R bit: a register number past 7
};
// All but LOCK, which the disassembler takes only on the memory forms of the
// opcodes that can be locked (but for a few it refuses): the K entries.
constexpr uint8_t AnyLegacy = Segment | OperandSize | AddressSize | Repeat | Rex | RexR;
// What never picks another instruction of the two-byte map.
constexpr uint8_t Plain = Segment | AddressSize | Rex | RexR;
// Refused, these make the bytes invalid (LOCK on what cannot be locked, a
// segment register past 5); any other refused prefix leaves them to the
// disassembler.
constexpr uint8_t Invalidating = Lock | RexR;

struct Entry {
  Shape shape = Shape::Leave;
  Immediate immediate = Immediate::None;
  Flow flow = Flow::Next;
  uint8_t group = 0;  // Group: its index; Extension: the bits of the next byte that name a map
  uint8_t accepts = AnyLegacy;
  uint8_t validRm = 0;  // ByRm: bit n set where rm n is an instruction; Extension: the first map
};

// An escape to VEX, EVEX or XOP: the next byte's bits under `mask` name one of
// three maps from `first`; other values are invalid.
constexpr Entry Extension(uint8_t mask, uint8_t first) {
  return {Shape::Extension, Immediate::None, Flow::Next, mask, AnyLegacy, first};
}

// Names short enough for a table row.
constexpr Entry L{};
constexpr Entry X{Shape::Invalid};
constexpr Entry Xop = Extension(0x1F, 8);
constexpr Entry Vex3 = Extension(0x1F, 1);  // C4
constexpr Entry Evex = Extension(0x0F, 1);  // 62: two bits of map, two zero bits
constexpr Entry B{Shape::Bare};
constexpr Entry M{Shape::ModRM};
constexpr Entry MIb{Shape::ModRM, Immediate::Byte};
constexpr Entry MIz{Shape::ModRM, Immediate::Full};
constexpr Entry Ib{Shape::Bare, Immediate::Byte};
constexpr Entry Iw{Shape::Bare, Immediate::Word};
constexpr Entry Iz{Shape::Bare, Immediate::Full};
constexpr Entry Iv{Shape::Bare, Immediate::Wide};
constexpr Entry Mo{Shape::Bare, Immediate::Moffs};
constexpr Entry Jb{Shape::Bare, Immediate::Rel8, Flow::Branch};
constexpr Entry Esc{Shape::Escape};
constexpr Entry G(uint8_t index) { return {Shape::Group, Immediate::None, Flow::Next, index, AnyLegacy | Lock}; }
constexpr Entry Goes(Entry entry, Flow flow) {
  entry.flow = flow;
  return entry;
}
constexpr Entry Takes(Entry entry, uint8_t accepts) {
  entry.accepts = accepts;
  return entry;
}
constexpr Entry K = Takes(M, AnyLegacy | Lock);
constexpr Entry KIb = Takes(MIb, AnyLegacy | Lock);
constexpr Entry KIz = Takes(MIz, AnyLegacy | Lock);

// Groups: the entry by ModRM reg, for a memory operand and for a register.
struct Group {
  std::array<Entry, 8> memory;
  std::array<Entry, 8> registers;
};

enum GroupIndex : uint8_t {
  MemoryOnly,  // lds (two-byte VEX with a register), lss, lfs, lgs
  Bound,       // EVEX with a register
  LoadFar,     // les: three-byte VEX with a register
  EvexOnly,    // 62 in 64-bit code
  Vex3Only,    // C4 in 64-bit code
  LoadAddress,  // lea
  Pop,
  SegmentMove,
  Arithmetic8,   // 80, 82, 83
  Arithmetic32,  // 81
  MovByte,
  MovFull,
  UnaryByte,
  UnaryFull,
  IncDecByte,
  IncDecFull,
  X87First,  // D8 .. DF
  SystemTables = X87First + 8,
  SystemMore,     // 0F 01
  Prefetch,       // 0F 0D
  Hints,          // 0F 18
  RegisterOnly,   // movmskps, pmovmskb, maskmovq
  RegisterOnlyIb, // pextrw
  ShiftWords,     // 0F 71, 0F 72
  ShiftQuads,     // 0F 73
  Extended,       // 0F C7
  BitTest,
  GroupCount,
};

constexpr Entry ByRm(Entry entry, uint8_t validRm) {
  entry.shape = Shape::ByRm;
  entry.validRm = validRm;
  return entry;
}
constexpr Entry Mc = Goes(M, Flow::Call);
constexpr Entry Mj = Goes(M, Flow::Jump);

constexpr std::array<Group, GroupCount> Groups = [] {
  std::array<Group, GroupCount> groups{};
  groups[MemoryOnly] = {{M, M, M, M, M, M, M, M}, {L, L, L, L, L, L, L, L}};
  groups[Bound] = {{M, M, M, M, M, M, M, M}, {Evex, Evex, Evex, Evex, Evex, Evex, Evex, Evex}};
  groups[LoadFar] = {{M, M, M, M, M, M, M, M}, {Vex3, Vex3, Vex3, Vex3, Vex3, Vex3, Vex3, Vex3}};
  groups[EvexOnly] = {groups[Bound].registers, groups[Bound].registers};
  groups[Vex3Only] = {groups[LoadFar].registers, groups[LoadFar].registers};
  groups[LoadAddress] = {{M, M, M, M, M, M, M, M}, {X, X, X, X, X, X, X, X}};
  // 8F with another reg field is XOP's escape where it names one of its maps.
  groups[Pop] = {{M, Xop, Xop, Xop, Xop, Xop, Xop, Xop}, {M, Xop, Xop, Xop, Xop, Xop, Xop, Xop}};
  // xabort and xbegin are C6 F8 and C7 F8.
  constexpr Entry xabort = ByRm(MIb, 0x01);
  constexpr Entry xbegin = ByRm({Shape::ModRM, Immediate::RelFull, Flow::Branch}, 0x01);
  groups[MovByte] = {{MIb, X, X, X, X, X, X, X}, {MIb, X, X, X, X, X, X, xabort}};
  groups[MovFull] = {{MIz, X, X, X, X, X, X, X}, {MIz, X, X, X, X, X, X, xbegin}};
  groups[SegmentMove] = {{M, M, M, M, M, M, X, X}, {M, M, M, M, M, M, X, X}};
  groups[Arithmetic8] = {{KIb, KIb, KIb, KIb, KIb, KIb, KIb, MIb}, {KIb, KIb, KIb, KIb, KIb, KIb, KIb, MIb}};
  groups[Arithmetic32] = {{KIz, KIz, KIz, KIz, KIz, KIz, KIz, MIz}, {KIz, KIz, KIz, KIz, KIz, KIz, KIz, MIz}};
  groups[UnaryByte] = {{MIb, MIb, K, K, M, M, M, M}, {MIb, MIb, K, K, M, M, M, M}};
  groups[UnaryFull] = {{MIz, MIz, K, K, M, M, M, M}, {MIz, MIz, K, K, M, M, M, M}};
  groups[IncDecByte] = {{K, K, X, X, X, X, X, X}, {K, K, X, X, X, X, X, X}};
  groups[IncDecFull] = {{K, K, Mc, Mc, Mj, Mj, M, X}, {K, K, Mc, X, Mj, X, M, X}};
  // x87: every memory form but the few unused ones; of the register forms
  // the regular ones.
  groups[X87First + 0] = {{M, M, M, M, M, M, M, M}, {M, M, M, M, M, M, M, M}};
  groups[X87First + 1] = {{M, X, M, M, M, M, M, M}, {M, M, ByRm(M, 0x01), M, ByRm(M, 0x33), ByRm(M, 0x7F), M, M}};
  groups[X87First + 2] = {{M, M, M, M, M, M, M, M}, {M, M, M, M, X, ByRm(M, 0x02), X, X}};
  groups[X87First + 3] = {{M, M, M, M, X, M, X, M}, {M, M, M, M, ByRm(M, 0x1F), M, M, X}};
  groups[X87First + 4] = {{M, M, M, M, M, M, M, M}, {M, M, M, M, M, M, M, M}};
  groups[X87First + 5] = {{M, M, M, M, M, X, M, M}, {M, M, M, M, M, M, X, X}};
  groups[X87First + 6] = {{M, M, M, M, M, M, M, M}, {M, M, M, ByRm(M, 0x02), M, M, M, M}};
  groups[X87First + 7] = {{M, M, M, M, M, M, M, M}, {M, M, M, M, ByRm(M, 0x01), M, M, X}};
  groups[SystemTables] = {{M, M, M, M, M, M, X, X}, {M, M, M, M, M, M, X, X}};
  groups[SystemMore] = {{M, M, M, M, M, X, M, M}, {L, L, L, L, L, L, L, L}};
  groups[Prefetch] = {{X, M, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X}};
  groups[Hints] = {{M, M, M, M, M, M, M, M}, {X, X, X, X, M, M, M, M}};
  groups[RegisterOnly] = {{X, X, X, X, X, X, X, X}, {M, M, M, M, M, M, M, M}};
  groups[RegisterOnlyIb] = {{X, X, X, X, X, X, X, X}, {MIb, MIb, MIb, MIb, MIb, MIb, MIb, MIb}};
  groups[ShiftWords] = {{X, X, X, X, X, X, X, X}, {X, X, MIb, X, MIb, X, MIb, X}};
  groups[ShiftQuads] = {{X, X, X, X, X, X, X, X}, {X, X, MIb, X, X, X, MIb, X}};
  groups[Extended] = {{X, K, X, M, M, M, M, M}, {X, X, X, X, X, X, M, M}};
  groups[BitTest] = {{X, X, X, X, MIb, KIb, KIb, KIb}, {X, X, X, X, MIb, KIb, KIb, KIb}};
  return groups;
}();

constexpr Entry Ret = Goes(B, Flow::Return);
constexpr Entry RetIw = Goes(Iw, Flow::Return);
constexpr Entry Call = {Shape::Bare, Immediate::RelFull, Flow::Call};
constexpr Entry Jump = {Shape::Bare, Immediate::RelFull, Flow::Jump};
constexpr Entry Short = {Shape::Bare, Immediate::Rel8, Flow::Jump};
constexpr Entry FarCall = {Shape::Bare, Immediate::Far, Flow::Call};
constexpr Entry FarJump = {Shape::Bare, Immediate::Far, Flow::Jump};
constexpr Entry Enter = {Shape::Bare, Immediate::Enter};
constexpr Entry Int3 = Goes(B, Flow::Trap);
constexpr Entry IntN = Goes(Ib, Flow::Interrupt);
constexpr Entry Into = Goes(B, Flow::Interrupt);
constexpr Entry MemOnly = G(MemoryOnly);
constexpr Entry X87 = G(X87First);  // the row below adds the opcode's offset

// The one-byte map as in 32-bit code; the other modes differ as ModeMap says.
constexpr std::array<Entry, 256> OneByteMap = {
    // 0x00
    K, K, K, K, Ib, Iz, B, B, K, K, K, K, Ib, Iz, B, Esc,
    // 0x10
    K, K, K, K, Ib, Iz, B, B, K, K, M, M, Ib, Iz, B, B,
    // 0x20 (26 and 2E are prefixes)
    K, K, K, K, Ib, Iz, L, B, K, K, K, K, Ib, Iz, L, B,
    // 0x30
    K, K, K, K, Ib, Iz, L, B, M, M, M, M, Ib, Iz, L, B,
    // 0x40 inc, dec
    B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B,
    // 0x50 push, pop
    B, B, B, B, B, B, B, B, B, B, B, B, B, B, B, B,
    // 0x60 pusha, popa, bound, arpl, prefixes, push, imul, ins, outs
    B, B, G(Bound), M, L, L, L, L, Iz, MIz, Ib, MIb, B, B, B, B,
    // 0x70
    Jb, Jb, Jb, Jb, Jb, Jb, Jb, Jb, Jb, Jb, Jb, Jb, Jb, Jb, Jb, Jb,
    // 0x80
    G(Arithmetic8), G(Arithmetic32), G(Arithmetic8), G(Arithmetic8), M, M, K, K, M, M, M, M,
    Takes(G(SegmentMove), AnyLegacy & ~RexR), G(LoadAddress), Takes(G(SegmentMove), AnyLegacy & ~RexR), G(Pop),
    // 0x90
    B, B, B, B, B, B, B, B, B, B, FarCall, B, B, B, B, B,
    // 0xA0
    Mo, Mo, Mo, Mo, B, B, B, B, Ib, Iz, B, B, B, B, B, B,
    // 0xB0
    Ib, Ib, Ib, Ib, Ib, Ib, Ib, Ib, Iv, Iv, Iv, Iv, Iv, Iv, Iv, Iv,
    // 0xC0
    MIb, MIb, RetIw, Ret, G(LoadFar), MemOnly, G(MovByte), G(MovFull), Enter, B, RetIw, Ret, Int3, IntN, Into, Ret,
    // 0xD0
    M, M, M, M, Ib, Ib, B, B, X87, X87, X87, X87, X87, X87, X87, X87,
    // 0xE0 loop, jcxz, in, out, call, jmp
    Jb, Jb, Jb, Jb, Ib, Ib, Ib, Ib, Call, Jump, FarJump, Short, B, B, B, B,
    // 0xF0 (F0, F2, F3 are prefixes)
    L, Goes(B, Flow::Interrupt), L, L, B, B, G(UnaryByte), G(UnaryFull), B, B, B, B, B, B, G(IncDecByte), G(IncDecFull),
};

// Most of the two-byte map keeps its layout under 66h, which sets the operand
// size or makes MMX SSE: the entries ending in P take it; XP and the system
// entries leave it.
constexpr Entry MP = Takes(M, Plain | OperandSize);
constexpr Entry BP = Takes(B, Plain | OperandSize);
constexpr Entry MIbP = Takes(MIb, Plain | OperandSize);
constexpr Entry Jcc = Takes({Shape::Bare, Immediate::RelFull, Flow::Branch}, Plain | OperandSize);
constexpr Entry LoadP = Takes(G(LoadAddress), Plain | OperandSize);  // lss, lfs, lgs
constexpr Entry KP = Takes(M, Plain | OperandSize | Lock);  // bts, cmpxchg, xadd
constexpr Entry Ud2 = Takes(Goes(B, Flow::Trap), Plain);
constexpr Entry Sys = Takes(Goes(B, Flow::Interrupt), Plain);  // syscall, sysenter
constexpr Entry SysRet = Takes(Goes(B, Flow::Return), Plain);  // sysret, sysexit
constexpr Entry MemP = Takes(G(LoadAddress), Plain | OperandSize);  // a register operand is invalid
constexpr Entry XP = Takes(X, Plain);  // some of these are instructions with 66h
constexpr Entry GP(uint8_t index) { return Takes(G(index), Plain | OperandSize); }

// The two-byte map after 0F, without a mandatory prefix.
constexpr std::array<Entry, 256> TwoByteBase = {
    // 0x00
    Takes(G(SystemTables), Plain | OperandSize), GP(SystemMore), MP, MP, XP, Sys, BP, SysRet,
    BP, BP, XP, Ud2, XP, GP(Prefetch), BP, L,
    // 0x10 SSE moves, prefetch, hints, nop
    MP, MP, MP, MemP, MP, MP, MP, MemP, GP(Hints), MP, MemP, MemP, MemP, MemP, MemP, MemP,
    // 0x20
    L, L, L, L, XP, XP, XP, XP, MP, MP, MP, MemP, MP, MP, MP, MP,
    // 0x30 (38 and 3A lead to the three-byte maps)
    BP, BP, BP, BP, Sys, SysRet, XP, BP, L, XP, L, XP, XP, XP, XP, XP,
    // 0x40 cmovcc
    MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP,
    // 0x50
    GP(RegisterOnly), MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP,
    // 0x60
    MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, XP, XP, MP, MP,
    // 0x70
    MIbP, GP(ShiftWords), GP(ShiftWords), Takes(G(ShiftQuads), Plain), MP, MP, MP, BP,
    Takes(M, Plain), MP, XP, XP, XP, XP, MP, MP,
    // 0x80 jcc
    Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc, Jcc,
    // 0x90 setcc
    MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP, MP,
    // 0xA0
    BP, BP, BP, MP, MIbP, MP, L, L, BP, BP, BP, KP, MIbP, MP, Takes(MemOnly, Plain), MP,
    // 0xB0 (B9 is ud1 without a ModRM byte here)
    KP, KP, LoadP, KP, LoadP, LoadP, MP, MP, XP, BP, Takes(G(BitTest), Plain | OperandSize | Lock), KP,
    MP, MP, MP, MP,
    // 0xC0
    KP, KP, MIbP, MemP, MIbP, GP(RegisterOnlyIb), MIbP, Takes(G(Extended), Plain | OperandSize | Lock),
    BP, BP, BP, BP, BP, BP, BP, BP,
    // 0xD0
    XP, MP, MP, MP, MP, MP, XP, GP(RegisterOnly), MP, MP, MP, MP, MP, MP, MP, MP,
    // 0xE0
    MP, MP, MP, MP, MP, MP, XP, MemP, MP, MP, MP, MP, MP, MP, MP, MP,
    // 0xF0
    XP, MP, MP, MP, MP, MP, MP, GP(RegisterOnly), MP, MP, MP, MP, MP, MP, MP, L,
};

// The two-byte map with F2 and F3: the disassembler reads most of it alike with
// them or without (movss for movups, popcnt for jmpe); where they pick an
// instruction of another layout, or none, for some ModRM, it is left.
constexpr std::array<Entry, 256> TwoByteMap = [] {
  std::array<Entry, 256> map = TwoByteBase;
  std::array<bool, 256> other{};
  for (uint8_t opcode : {0x00, 0x01, 0x04, 0x0A, 0x0C, 0x0D, 0x0F, 0x13, 0x17, 0x18, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
                         0x1F, 0x24, 0x25, 0x26, 0x27, 0x2B, 0x36, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
                         0x50, 0x6C, 0x6D, 0x71, 0x72, 0x73, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0xA6, 0xA7, 0xAE, 0xB2, 0xB4,
                         0xB5, 0xB8, 0xBA, 0xC3, 0xC5, 0xC7, 0xD0, 0xD6, 0xD7, 0xE6, 0xE7, 0xF0, 0xF7, 0xFF}) {
    other[opcode] = true;
  }
  for (int opcode = 0; opcode < 256; ++opcode) {
    if (!other[opcode]) map[opcode].accepts |= Repeat;
  }
  return map;
}();

// The one-byte map of a mode: 64-bit code drops the opcodes it has no use
// for, and takes 62h, C4h and C5h as the EVEX and VEX escapes.
constexpr std::array<Entry, 256> ModeMap(Mode mode) {
  std::array<Entry, 256> map = OneByteMap;
  for (int opcode = 0xD8; opcode <= 0xDF; ++opcode) map[opcode].group = static_cast<uint8_t>(X87First + opcode - 0xD8);
  if (mode != Mode::Bits64) return map;
  for (uint8_t opcode : {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x60, 0x61, 0x82, 0x9A,
                         0xCE, 0xD4, 0xD5, 0xD6, 0xEA}) {
    map[opcode] = X;
  }
  map[0x62] = G(EvexOnly);
  map[0x63] = M;  // movsxd
  map[0xC4] = G(Vex3Only);
  map[0xC5] = L;
  for (int opcode = 0x40; opcode <= 0x4F; ++opcode) map[opcode] = L;  // REX, read as a prefix
  return map;
}

constexpr std::array<std::array<Entry, 256>, 3> OneByteMaps = {ModeMap(Mode::Bits16), ModeMap(Mode::Bits32),
                                                               ModeMap(Mode::Bits64)};

constexpr std::array<uint8_t, 256> PrefixTable(Mode mode) {
  std::array<uint8_t, 256> table{};
  for (uint8_t segment : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65}) table[segment] = Segment;
  table[0x66] = OperandSize;
  table[0x67] = AddressSize;
  table[0xF0] = Lock;
  table[0xF2] = Repeat;
  table[0xF3] = Repeat;
  if (mode == Mode::Bits64) {
    for (int rex = 0x40; rex <= 0x4F; ++rex) table[rex] = Rex;
  }
  return table;
}

constexpr std::array<std::array<uint8_t, 256>, 3> Prefixes = {PrefixTable(Mode::Bits16), PrefixTable(Mode::Bits32),
                                                              PrefixTable(Mode::Bits64)};

// Immediate sizes by kind, for a mode and its operand-size, address-size and
// REX.W prefixes.
using ImmediateSizes = std::array<uint8_t, 10>;

constexpr ImmediateSizes SizesOf(Mode mode, bool operand16, bool address, bool rexW) {
  bool full32 = mode == Mode::Bits16 ? operand16 : !operand16 || rexW;
  auto full = static_cast<uint8_t>(full32 ? 4 : 2);
  uint8_t addressBytes = mode == Mode::Bits64 ? (address ? 4 : 8) : ((mode == Mode::Bits16) != address ? 2 : 4);
  ImmediateSizes sizes{};
  sizes[static_cast<size_t>(Immediate::Byte)] = 1;
  sizes[static_cast<size_t>(Immediate::Word)] = 2;
  sizes[static_cast<size_t>(Immediate::Full)] = full;
  sizes[static_cast<size_t>(Immediate::Wide)] = rexW ? 8 : full;
  sizes[static_cast<size_t>(Immediate::Moffs)] = addressBytes;
  sizes[static_cast<size_t>(Immediate::Far)] = static_cast<uint8_t>(full + 2);
  sizes[static_cast<size_t>(Immediate::Enter)] = 3;
  sizes[static_cast<size_t>(Immediate::Rel8)] = 1;
  sizes[static_cast<size_t>(Immediate::RelFull)] = full;
  return sizes;
}

// Indexed by mode * 8 + operand16 * 4 + address * 2 + rexW.
constexpr std::array<ImmediateSizes, 24> ImmediateSizeTable = [] {
  std::array<ImmediateSizes, 24> table{};
  for (int i = 0; i < 24; ++i) table[i] = SizesOf(static_cast<Mode>(i / 8), (i & 4) != 0, (i & 2) != 0, (i & 1) != 0);
  return table;
}();

constexpr std::array<OperandKind, 10> ImmediateKinds = {
    OperandKind::Immediate, OperandKind::Immediate,    OperandKind::Immediate,  OperandKind::Immediate,
    OperandKind::Immediate, OperandKind::Displacement, OperandKind::FarPointer, OperandKind::Immediate,
    OperandKind::Relative,  OperandKind::Relative,
};


void SetInvalid(Instruction& instruction);

// The one-byte map with its groups spread out: the entry of an opcode by
// its ModRM byte's mod (register or memory) and reg field, for the common
// case of an opcode without prefixes, looked up without a branch.
using SpreadMap = std::array<std::array<Entry, 16>, 256>;

constexpr SpreadMap Spread(const std::array<Entry, 256>& map) {
  SpreadMap spread{};
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (int row = 0; row < 16; ++row) {
      Entry entry = map[opcode];
      if (entry.shape == Shape::Group) {
        const Group& group = Groups[entry.group];
        entry = (row >= 8 ? group.registers : group.memory)[row & 7];
      }
      spread[opcode][row] = entry;
    }
  }
  return spread;
}

const SpreadMap SpreadMaps[3] = {Spread(OneByteMaps[0]), Spread(OneByteMaps[1]), Spread(OneByteMaps[2])};

// The signed distance of `size` bytes (1, 2 or 4) at offset `at` of the
// window (at most its length), read without a branch: random bytes make one
// on the size unpredictable. Bytes past the window read as zeros.
int64_t SignedDistance(const uint8_t* window, unsigned at, unsigned size) {
  unsigned from = std::min<unsigned>(at, MaxInstructionLength - 4);
  uint32_t four;
  std::memcpy(&four, window + from, sizeof four);
  auto value = static_cast<uint32_t>(uint64_t{four} >> (8 * (at - from)));
  unsigned unused = 32 - 8 * size;
  return static_cast<int32_t>(value << unused) >> unused;
}

// What decides the layout once the prefixes and the opcode are read.
struct Layout {
  bool modrm = false;
  uint8_t immediate = 0;  // its size
  OperandKind immediateKind = OperandKind::Immediate;
  Flow flow = Flow::Next;
};

// The layout of an instruction whose ModRM byte (or immediate) is at `at`;
// false where it would run past the window's end.
[[gnu::always_inline]] inline bool ReadLayout(const uint8_t* window, int64_t address, const Layout& layout, uint8_t at,
                                              bool sixteenBit, bool ripRelative, Instruction& instruction) {
  instruction.operandCount = 0;
  instruction.hasTarget = false;
  instruction.target = 0;
  ModRMSpan span;
  const uint8_t opcodeEnd = at;
  if (at + 2 > static_cast<int>(MaxInstructionLength)) {
    if (layout.modrm) return false;
  } else {
    // Read as if there were a ModRM byte, kept only where there is one: cheaper
    // than a branch that random bytes take either way.
    span = ReadModRM(window, at, sixteenBit, layout.modrm);
    auto displacementAt = static_cast<uint8_t>(at + span.length - span.displacement);
    OperandKind kind = span.ripForm && ripRelative ? OperandKind::RipRelative : OperandKind::Displacement;
    instruction.operands[0] = {kind, displacementAt, span.displacement};
    instruction.operandCount = span.displacement != 0;
    at = static_cast<uint8_t>(at + span.length);
  }
  uint8_t immediate = layout.immediate;
  instruction.operands[instruction.operandCount] = {layout.immediateKind, at, immediate};
  instruction.operandCount = static_cast<uint8_t>(instruction.operandCount + (immediate != 0));
  if (at + immediate > static_cast<int>(MaxInstructionLength)) {
    SetInvalid(instruction);
    return true;
  }
  instruction.operandBits = static_cast<uint16_t>(OperandBitsAt(opcodeEnd, span, immediate));
  // Computed for every instruction and kept for branches and calls alone:
  // cheaper than a branch that random bytes take either way.
  bool relative = layout.immediateKind == OperandKind::Relative;
  unsigned distanceSize = 4u ^ ((immediate ^ 4u) & (0u - relative));  // the immediate's, or 4 when none is read
  int64_t target = address + at + immediate + SignedDistance(window, at, distanceSize);
  instruction.hasTarget = relative;
  instruction.target = target & -static_cast<int64_t>(relative);
  at = static_cast<uint8_t>(at + immediate);
  instruction.length = at;
  instruction.flow = layout.flow;
  if ((window[0] | window[1]) == 0) {
    bool zeros = true;
    for (uint8_t i = 2; i < at && zeros; ++i) zeros = window[i] == 0;
    if (zeros) instruction.flow = Flow::Fill;
  }
  return true;
}

Layout LayoutOf(const Entry& entry, const ImmediateSizes& sizes) {
  const auto kind = static_cast<size_t>(entry.immediate);
  return {entry.shape == Shape::ModRM, sizes[kind], ImmediateKinds[kind], entry.flow};
}

// The layouts of the one-byte map without prefixes by opcode and ModRM row (as
// SpreadMaps); `quick` false where the general reading decides, prefixes
// among them.
struct QuickEntry {
  bool quick = false;
  Layout layout;
};

using QuickMap = std::array<std::array<QuickEntry, 16>, 256>;

QuickMap Quick(Mode mode) {
  const auto modeIndex = static_cast<size_t>(mode);
  const SpreadMap& spread = SpreadMaps[modeIndex];
  const ImmediateSizes& sizes = ImmediateSizeTable[modeIndex * 8];
  QuickMap quick{};
  for (int opcode = 0; opcode < 256; ++opcode) {
    for (int row = 0; row < 16; ++row) {
      const Entry& entry = spread[opcode][row];
      bool plain = (entry.shape == Shape::Bare || entry.shape == Shape::ModRM) && Prefixes[modeIndex][opcode] == 0;
      quick[opcode][row] = {plain, LayoutOf(entry, sizes)};
    }
  }
  return quick;
}

const QuickMap QuickMaps[3] = {Quick(Mode::Bits16), Quick(Mode::Bits32), Quick(Mode::Bits64)};

// The plain step of a quick entry, or of bytes that are no instruction; 0
// where the general reading decides.
uint8_t PlainStepEntry(const QuickEntry& quick, const Entry& spread) {
  if (spread.shape == Shape::Invalid) return PlainStepTable::Plain | PlainStepTable::Ends;
  const Layout& layout = quick.layout;
  bool relative = layout.immediateKind == OperandKind::Relative;
  if (!quick.quick || (layout.flow == Flow::Jump && relative)) return 0;
  bool ends = layout.flow == Flow::Return || layout.flow == Flow::Trap || layout.flow == Flow::Jump;
  return static_cast<uint8_t>(PlainStepTable::Plain | (layout.modrm ? PlainStepTable::ModRM : 0) |
                              (ends ? PlainStepTable::Ends : 0) | layout.immediate);
}

std::array<PlainStepTable, 3> PlainSteps() {
  std::array<PlainStepTable, 3> tables{};
  for (size_t mode = 0; mode < tables.size(); ++mode) {
    for (int opcode = 0; opcode < 256; ++opcode) {
      for (int modAndReg = 0; modAndReg < 32; ++modAndReg) {
        unsigned row = ModRMRow(static_cast<uint8_t>(modAndReg << 3));
        tables[mode].entries[static_cast<size_t>(opcode * 32 + modAndReg)] =
            PlainStepEntry(QuickMaps[mode][opcode][row], SpreadMaps[mode][opcode][row]);
      }
    }
  }
  return tables;
}

void SetInvalid(Instruction& instruction) {
  instruction.length = 1;
  instruction.flow = Flow::Invalid;
  instruction.hasTarget = false;
  instruction.target = 0;
  instruction.operandCount = 0;
  instruction.operandBits = 0;
}

struct PrefixRun {
  uint8_t length = 0;
  uint8_t seen = 0;  // PrefixBits
  bool operand16 = false;
  bool addressSize = false;
  bool rexW = false;
};

// The prefixes before the opcode; false where they fill the window or a
// prefix follows REX.
bool ReadPrefixes(const uint8_t* window, const std::array<uint8_t, 256>& prefixes, PrefixRun& run) {
  for (;; ++run.length) {
    if (run.length == MaxInstructionLength) return false;
    uint8_t byte = window[run.length];
    uint8_t kind = prefixes[byte];
    if (kind == 0) return true;
    if ((run.seen & Rex) != 0) return false;
    run.seen |= kind;
    run.operand16 |= byte == 0x66;
    run.addressSize |= byte == 0x67;
    if (kind == Rex) {
      run.rexW = (byte & 8) != 0;
      if ((byte & 4) != 0) run.seen |= RexR;
    }
  }
}

// The entry of a group for its ModRM byte, escapes and rows by rm resolved.
Entry GroupEntry(const Entry& group, uint8_t modrm) {
  const Group& rows = Groups[group.group];
  Entry entry = (modrm >= 0xC0 ? rows.registers : rows.memory)[(modrm >> 3) & 7];
  entry.accepts &= group.accepts;
  if (entry.shape == Shape::Extension) {
    auto map = static_cast<uint8_t>((modrm & entry.group) - entry.validRm);
    entry.shape = map < 3 ? Shape::Leave : Shape::Invalid;
  } else if (entry.shape == Shape::ByRm) {
    entry.shape = (entry.validRm >> (modrm & 7) & 1) != 0 ? Shape::ModRM : Shape::Invalid;
  }
  return entry;
}

// How 64-bit code sizes a branch's or return's operand under 66h, or under
// prefixes of more than one kind, depends on their order.
bool OrderDecidesSize(const Entry& entry, Mode mode, uint8_t seen) {
  bool sizedTransfer =
      entry.flow != Flow::Next && (entry.immediate == Immediate::RelFull || entry.immediate == Immediate::Word);
  auto kinds = static_cast<uint8_t>(seen & ~RexR);
  bool mixed = (kinds & (kinds - 1)) != 0 || (kinds & OperandSize) != 0;
  return mode == Mode::Bits64 && sizedTransfer && mixed;
}

// Any instruction: prefixes, both maps, groups. Kept out of the quick path so
// that its registers and branches cost that path nothing.
[[gnu::noinline]] bool AnyLayout(const uint8_t* window, Mode mode, int64_t address, Instruction& instruction) {
  const auto modeIndex = static_cast<size_t>(mode);
  const std::array<uint8_t, 256>& prefixes = Prefixes[modeIndex];
  PrefixRun run;
  if (!ReadPrefixes(window, prefixes, run)) return false;
  const uint8_t seen = run.seen;
  // Which of F2, F3 and 66h picks the instruction depends on their order, and
  // F2 or F3 lets the disassembler take LOCK anywhere: left.
  if ((seen & Repeat) != 0 && (seen & (OperandSize | Lock)) != 0) return false;
  uint8_t at = run.length;
  Entry entry = OneByteMaps[modeIndex][window[at]];
  const bool twoByte = entry.shape == Shape::Escape;
  if (twoByte) {
    ++at;
    if (at == MaxInstructionLength) return false;
    entry = TwoByteMap[window[at]];
    if ((seen & ~entry.accepts) != 0) return false;
  }
  ++at;  // the opcode
  if ((entry.shape == Shape::Group || entry.shape == Shape::ModRM) && at == MaxInstructionLength) return false;
  bool registerForm = (entry.shape == Shape::Group || entry.shape == Shape::ModRM) && window[at] >= 0xC0;
  if (entry.shape == Shape::Group) entry = GroupEntry(entry, window[at]);
  if (entry.shape == Shape::Leave || OrderDecidesSize(entry, mode, seen)) return false;
  if ((seen & ~entry.accepts) != 0) {
    // LOCK anywhere but on the memory form of a one-byte opcode that takes it,
    // or a segment register past 5, makes the bytes invalid.
    if (twoByte || (seen & ~(entry.accepts | Invalidating)) != 0) return false;
    entry.shape = Shape::Invalid;
  }
  if ((seen & Lock) != 0 && registerForm) entry.shape = Shape::Invalid;
  if (entry.shape == Shape::Invalid) {
    SetInvalid(instruction);
    return true;
  }
  const ImmediateSizes& sizes =
      ImmediateSizeTable[modeIndex * 8 + run.operand16 * 4 + run.addressSize * 2 + run.rexW];
  bool sixteenBit = mode != Mode::Bits64 && (mode == Mode::Bits16) != run.addressSize;
  return ReadLayout(window, address, LayoutOf(entry, sizes), at, sixteenBit, mode == Mode::Bits64 && !run.addressSize,
                    instruction);
}

}  // namespace

const std::array<PlainStepTable, 3> PlainStepTables = PlainSteps();

bool CommonLayout(const uint8_t* window, Mode mode, int64_t address, Instruction& instruction) {
  const auto modeIndex = static_cast<size_t>(mode);
  // Most instructions have no prefix and a plain entry. A prefix's own entry
  // is never a quick one: it is left to the general reading.
  const QuickEntry& quick = QuickMaps[modeIndex][window[0]][ModRMRow(window[1])];
  if (quick.quick) {
    return ReadLayout(window, address, quick.layout, 1, mode == Mode::Bits16, mode == Mode::Bits64, instruction);
  }
  return AnyLayout(window, mode, address, instruction);
}

}  // namespace decode
