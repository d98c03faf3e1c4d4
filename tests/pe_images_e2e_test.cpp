// Runs over real PE32 and PE32+ images linked by the GNU toolchain at build
// time (tests/data/pe_start.s): the entry found through their headers, and the
// macro that follows their start-up code across sections.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/exe_runs.h"

namespace vnxtest {
namespace {

#ifdef VNX_PE_IMAGES
// A file that cannot be opened gives an empty string rather than an error; SetUp turns that into a
// failure.
std::string ReadImage(const std::string& name) {
  std::ifstream in(std::string(VNX_PE_IMAGES) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}
#endif

class RealImages : public testing::Test {
 protected:
  void SetUp() override {
#ifdef VNX_PE_IMAGES
    for (const char* name : {"PE32.EXE", "PE64.EXE"}) {
      std::string bytes = ReadImage(name);
      ASSERT_FALSE(bytes.empty()) << name << " was not linked";
      dir.write(name, bytes);
      // The order of the names is kept, and a test below relies on images[0] being PE32.EXE.
      images.push_back({name, bytes});
    }
#else
    GTEST_SKIP() << "no assembler or linker with the i386pe/i386pep emulations; install binutils";
#endif
  }

  // The file position of a marker the source puts behind an instruction.
  static int64_t At(const std::string& bytes, const std::string& marker) {
    // A marker that is not found becomes -1, which the order checks in the macro test catch.
    return static_cast<int64_t>(bytes.find(marker));
  }

  struct ImageFile {
    std::string file, bytes;
  };
  TempDir dir;
  std::vector<ImageFile> images;
};

TEST_F(RealImages, MacroFollowsTheStartUpCodeAcrossSections) {
  // The entry jumps (E9h, 5 bytes) into another section, which calls (E8h, 5 bytes) forward.
  RunResult r = ExtRun(dir, {"/MACROrk"}, {"PE32.EXE", "PE64.EXE"});
  std::vector<std::string> options = ExtOptions();
  options.push_back("/MACROrk");
  // The run prints the kinds of both files first and the start of each afterwards, so the two
  // parts are gathered apart and joined for the comparison.
  std::string expected = Echo(options), blocks;
  std::vector<Started> started;
  for (const ImageFile& image : images) {
    SCOPED_TRACE(image.file);
    std::string name = NameIn(dir, image.file);
    auto size = static_cast<int64_t>(image.bytes.size());
    // These two markers stand right behind a five-byte instruction, so five less is the position
    // of the jump and of the call. TARGETMARK needs no such step: comparing starts at the marker
    // itself.
    int64_t entry = At(image.bytes, "ENTRYMARK") - 5, call = At(image.bytes, "PADDING") - 5;
    int64_t target = At(image.bytes, "TARGETMARK");
    ASSERT_GT(entry, 0);
    ASSERT_GT(call, entry);
    ASSERT_GT(target, call);
    expected += Kind(name, "is a portable executable");
    // "r" follows the E9h jump and "k" then follows the E8h call from where "r" arrived. The
    // positions are places in the file; only 1000h is an address relative to the loaded image.
    blocks += Start(name, {name + ": Entrypoint = " + Pos(entry, size) + "; RVA = " + Pos(0x1000, size),
                           "evaluating macro commands \"rk\" at " + Pos(entry, size) + ":",
                           "  32 bit RVA jmp from " + Pos(entry, size) + " to " + Pos(call, size),
                           "  32 bit jmp from " + Pos(call, size) + " to " + Pos(target, size),
                           "start comparing at " + Pos(target, size)});
    started.push_back({name, target, size});
  }
  EXPECT_EQ(r.out, expected + blocks + OneByteTail(started));
  EXPECT_EQ(r.exitCode, 0);
}

TEST_F(RealImages, ThirtyTwoBitCallFollowerRefusesTheEntryJump) {
  RunResult r = ExtRun(dir, {"/MACROk"}, {"PE32.EXE", "PE64.EXE"});
  std::vector<std::string> options = ExtOptions();
  options.push_back("/MACROk");
  std::string first = NameIn(dir, "PE32.EXE"), second = NameIn(dir, "PE64.EXE");
  auto size = static_cast<int64_t>(images[0].bytes.size());
  int64_t entry = At(images[0].bytes, "ENTRYMARK") - 5;
  // "k" does not take the E9h at the entry, so the run ends within the first file: PE64.EXE has
  // its kind printed but no entry point. The closing lines still follow the refusal.
  EXPECT_EQ(r.out, Echo(options) + Kind(first, "is a portable executable") +
                       Kind(second, "is a portable executable") + Line(first + ": ") +
                       Nested({first + ": Entrypoint = " + Pos(entry, size) + "; RVA = " + Pos(0x1000, size),
                               "evaluating macro commands \"k\" at " + Pos(entry, size) + ":"}) +
                       AbortLines("Found E9h - use \"r\" instead of \"k\".", 2) + Line("Found 0 equal bytes", 2) +
                       Line("Closing 2 file(s)", 2));
  EXPECT_EQ(r.exitCode, 149);
}

}  // namespace
}  // namespace vnxtest
