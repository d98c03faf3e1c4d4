// The decoder over Capstone. Capstone 4 reports where an instruction's
// displacement and immediate begin reliably, but not always their sizes (an
// operand-size prefix, the far pointer and ENTER confuse it), so the operand
// bytes are taken from where they begin: an immediate always runs to the end
// of the instruction, a displacement up to the immediate (or to the end, but
// for the opcode byte that ends a 3DNow! instruction).
#include <capstone/capstone.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>

#include "decode/common_layout.h"
#include "decode/decoder.h"
#include "platform/platform.h"

namespace decode {
namespace {

// The library's functions this decoder calls. Where the build names the
// library (VNX_CAPSTONE_LIBRARY), it is loaded when a run first decodes: its
// large tables are relocated at load time, which would slow the start of every
// run, most of which decode nothing. Elsewhere it is linked in.
struct CapstoneCalls {
  decltype(&cs_version) version = nullptr;
  decltype(&cs_open) open = nullptr;
  decltype(&cs_option) option = nullptr;
  decltype(&cs_malloc) allocate = nullptr;
  decltype(&cs_free) free = nullptr;
  decltype(&cs_close) close = nullptr;
  decltype(&cs_disasm_iter) disassemble = nullptr;
};

#ifdef VNX_CAPSTONE_LIBRARY
std::optional<CapstoneCalls> LoadCapstone() {
  void* library = platform::LoadSystemLibrary(VNX_CAPSTONE_LIBRARY);
  CapstoneCalls calls;
  auto find = [library](const char* name, auto& function) {
    return platform::FindSystemLibraryFunction(library, name, function);
  };
  if (library == nullptr || !find("cs_version", calls.version) || !find("cs_open", calls.open) ||
      !find("cs_option", calls.option) || !find("cs_malloc", calls.allocate) || !find("cs_free", calls.free) ||
      !find("cs_close", calls.close) || !find("cs_disasm_iter", calls.disassemble)) {
    return std::nullopt;
  }
  return calls;
}
#else
std::optional<CapstoneCalls> LoadCapstone() {
  return CapstoneCalls{&cs_version, &cs_open, &cs_option, &cs_malloc, &cs_free, &cs_close, &cs_disasm_iter};
}
#endif

// Loaded once, by whichever thread asks first; null when the library cannot be loaded.
const CapstoneCalls* Capstone() {
  static const std::optional<CapstoneCalls> calls = LoadCapstone();
  return calls ? &*calls : nullptr;
}

// Capstone fills some of its tables the first time it needs them, without a
// lock, though decoders of two files may run on two threads: it decodes one
// instruction at a time. Few instructions reach it, so the wait is rare.
class CapstoneTurn {
 public:
  // A decoding takes a fraction of a microsecond: the other thread spins.
  CapstoneTurn() {
    while (busy_.test_and_set(std::memory_order_acquire)) {
      while (busy_.test(std::memory_order_relaxed)) {
      }
    }
  }
  ~CapstoneTurn() { busy_.clear(std::memory_order_release); }
  CapstoneTurn(const CapstoneTurn&) = delete;
  CapstoneTurn& operator=(const CapstoneTurn&) = delete;

 private:
  static inline std::atomic_flag busy_;
};

bool Disassemble(size_t handle, const uint8_t* window, uint64_t address, cs_insn* insn) {
  CapstoneTurn turn;
  const uint8_t* code = window;
  size_t size = MaxInstructionLength;
  return Capstone()->disassemble(handle, &code, &size, &address, insn);
}

cs_mode CapstoneMode(Mode mode) {
  switch (mode) {
    case Mode::Bits16:
      return CS_MODE_16;
    case Mode::Bits32:
      return CS_MODE_32;
    case Mode::Bits64:
      break;
  }
  return CS_MODE_64;
}

bool IsLegacyPrefix(uint8_t byte) {
  switch (byte) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
      return true;
    default:
      return false;
  }
}

// The offset of the first opcode byte: after the legacy prefixes and, in
// 64-bit code, a REX prefix.
uint8_t OpcodeOffset(const uint8_t* bytes, uint8_t length, Mode mode) {
  uint8_t at = 0;
  while (at < length && (IsLegacyPrefix(bytes[at]) || (mode == Mode::Bits64 && (bytes[at] & 0xF0) == 0x40))) ++at;
  return at;
}

bool InGroup(const cs_detail& detail, uint8_t group) {
  return std::find(detail.groups, detail.groups + detail.groups_count, group) != detail.groups + detail.groups_count;
}

Flow FlowOf(const cs_insn& insn, const uint8_t* bytes) {
  const cs_detail& detail = *insn.detail;
  if (std::all_of(bytes, bytes + insn.size, [](uint8_t b) { return b == 0; })) return Flow::Fill;
  if (insn.id == X86_INS_JMP || insn.id == X86_INS_LJMP) return Flow::Jump;
  if (InGroup(detail, CS_GRP_RET) || InGroup(detail, CS_GRP_IRET)) return Flow::Return;
  if (insn.id == X86_INS_INT3 || insn.id == X86_INS_UD2) return Flow::Trap;
  if (InGroup(detail, CS_GRP_CALL)) return Flow::Call;
  if (InGroup(detail, CS_GRP_JUMP) || InGroup(detail, CS_GRP_BRANCH_RELATIVE)) return Flow::Branch;
  if (InGroup(detail, CS_GRP_INT)) return Flow::Interrupt;
  return Flow::Next;
}

bool IsRipRelative(const cs_x86& x86) {
  for (uint8_t i = 0; i < x86.op_count; ++i) {
    if (x86.operands[i].type == X86_OP_MEM && x86.operands[i].mem.base == X86_REG_RIP) return true;
  }
  return false;
}

int64_t SignedValue(const uint8_t* bytes, uint8_t size) {
  uint64_t value = 0;
  for (uint8_t i = size; i > 0; --i) value = (value << 8) | bytes[i - 1];
  uint64_t sign = uint64_t{1} << (8 * size - 1);
  return static_cast<int64_t>((value ^ sign) - sign);
}

void AddOperand(Instruction& instruction, OperandKind kind, uint8_t from, uint8_t to) {
  if (to <= from || instruction.operandCount == instruction.operands.size()) return;
  instruction.operands[instruction.operandCount++] = {kind, from, static_cast<uint8_t>(to - from)};
}

void ClassifyOperands(Instruction& instruction, const cs_insn& insn, const uint8_t* bytes, Mode mode) {
  const cs_x86& x86 = insn.detail->x86;
  const uint8_t length = insn.size;
  const uint8_t opcode = OpcodeOffset(bytes, length, mode);
  uint8_t immediate = x86.encoding.imm_offset;
  OperandKind immediateKind = OperandKind::Immediate;
  bool farPointer = (insn.id == X86_INS_LJMP || insn.id == X86_INS_LCALL) && opcode < length &&
                    (bytes[opcode] == 0xEA || bytes[opcode] == 0x9A);
  if (farPointer) {
    immediate = static_cast<uint8_t>(opcode + 1);  // Capstone points at the segment only
    immediateKind = OperandKind::FarPointer;
  } else if (insn.id == X86_INS_ENTER) {
    immediate = static_cast<uint8_t>(opcode + 1);  // both immediates, Capstone names the second
  } else if (immediate != 0 && InGroup(*insn.detail, CS_GRP_BRANCH_RELATIVE)) {
    immediateKind = OperandKind::Relative;
  }
  if (x86.encoding.disp_offset != 0) {
    bool threeDNow = opcode + 1 < length && bytes[opcode] == 0x0F && bytes[opcode + 1] == 0x0F;
    uint8_t end = immediate != 0 ? immediate : static_cast<uint8_t>(threeDNow ? length - 1 : length);
    AddOperand(instruction, IsRipRelative(x86) ? OperandKind::RipRelative : OperandKind::Displacement,
               x86.encoding.disp_offset, end);
  }
  if (immediate != 0) AddOperand(instruction, immediateKind, immediate, length);
  if (immediateKind == OperandKind::Relative) {
    instruction.hasTarget = true;
    auto size = static_cast<uint8_t>(length - immediate);
    instruction.target = static_cast<int64_t>(insn.address) + length + SignedValue(bytes + immediate, size);
  }
}

}  // namespace

bool DecodingAvailable() { return Capstone() != nullptr; }

// The library answers with its major and minor version; the patch level is
// known from its headers only, so it is added when they describe that library.
Text DecoderName() {
  if (Capstone() == nullptr) return Text();
  int major = 0;
  int minor = 0;
  Capstone()->version(&major, &minor);
  Text name = cat("Capstone ", std::to_string(major), ".", std::to_string(minor));
  if (major == CS_API_MAJOR && minor == CS_API_MINOR) name += cat(".", std::to_string(CS_VERSION_EXTRA));
  return name;
}

Decoder::Decoder(Mode mode) : mode_(mode) {
  const CapstoneCalls* capstone = Capstone();
  csh handle = 0;
  if (capstone == nullptr || capstone->open(CS_ARCH_X86, CapstoneMode(mode), &handle) != CS_ERR_OK) return;
  capstone->option(handle, CS_OPT_DETAIL, CS_OPT_ON);
  handle_ = handle;
  scratch_ = capstone->allocate(handle);
}

Decoder::~Decoder() {
  if (scratch_ != nullptr) Capstone()->free(static_cast<cs_insn*>(scratch_), 1);
  if (handle_ != 0) {
    csh handle = handle_;
    Capstone()->close(&handle);
  }
}

Instruction Decoder::decode(std::span<const uint8_t> bytes, int64_t address, bool withText) {
  Instruction instruction;
  decode(bytes, address, instruction, withText);
  return instruction;
}

void Decoder::decode(std::span<const uint8_t> bytes, int64_t address, Instruction& instruction, bool withText) {
  // A window of the longest instruction: the bytes themselves where the span
  // holds that many, else a copy padded with zeros.
  uint8_t padded[MaxInstructionLength];
  const uint8_t* window = bytes.data();
  if (bytes.size() < MaxInstructionLength) {
    std::memset(padded, 0, sizeof padded);
    if (!bytes.empty()) std::memcpy(padded, bytes.data(), bytes.size());
    window = padded;
  }
  // The layout is read from the bytes where it can be; the text only the disassembler gives.
  if (!withText && CommonLayout(window, mode_, address, instruction)) return;
  instruction = Instruction();
  auto* insn = static_cast<cs_insn*>(scratch_);
  if (insn == nullptr || !Disassemble(handle_, window, static_cast<uint64_t>(address), insn)) {
    if (withText) instruction.text = "(bad)";
    return;
  }
  instruction.length = static_cast<uint8_t>(insn->size);
  instruction.flow = FlowOf(*insn, window);
  ClassifyOperands(instruction, *insn, window, mode_);
  instruction.operandBits = instruction.operandBitsOf();
  if (withText) {
    instruction.text = insn->mnemonic;
    if (insn->op_str[0] != '\0') instruction.text += cat(" ", insn->op_str);
  }
}

}  // namespace decode
