// The readers of the DOS, NE, LE and PE headers: the MZ functions on header
// copies, and the header operations of a compared file on real files.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "files/compared_file.h"
#include "files/file_table.h"
#include "formats/mz_header.h"
#include "formats/pe_sections.h"
#include "options/settings.h"
#include "support/e2e.h"
#include "support/fixtures.h"
#include "support/run_end.h"
#include "support/run_state.h"

namespace vnxtest {
namespace {

// Copies the front of an image into a header. Bytes the image does not have stay zero, so even an
// empty image gives a complete header, and "M" alone is read as M followed by 00h.
MzHeader HeaderOf(const Image& image) {
  MzHeader header{};
  for (size_t i = 0; i < header.size() && i < image.length(); ++i) {
    header[i] = static_cast<uint8_t>(image.bytes()[i]);
  }
  return header;
}

// The exit code with which an operation ends the run, or -1 when it returns.
template <typename Operation>
int EndOf(Operation operation) {
  // An operation that ends the run throws RunEnded here, which lets a test look at the exit code.
  // Any other exception passes through and fails the test.
  try {
    operation();
  } catch (const RunEnded& ended) {
    return ended.exitCode;
  }
  // -1 cannot be confused with the codes expected in this file, which are 100, 149 and 156.
  return -1;
}

// A compared file opened from bytes written into a temporary directory.
class OpenedFile {
 public:
  // The bytes must be on disk before open() is called. The directory member already exists when
  // this body runs, although it is declared after the file.
  explicit OpenedFile(const Image& image) {
    dir_.write("F.EXE", image.bytes());
    file.open(dir_.path() + "/F.EXE");
  }
  // Members are destroyed in reverse order of declaration, so the directory goes before the file
  // object. Closing in the destructor's body releases the file while its directory still exists.
  ~OpenedFile() { file.close(); }

  ComparedFile file;

 private:
  TempDir dir_;
};

// ---------------------------------------------------------------- MZ header

TEST(MZHeader, SignatureIsMZOrZM) {
  struct Case {
    const char* name;
    std::string bytes;
    bool mz;
  } cases[] = {
      {"MZ", "MZ", true},       {"ZM", "ZM", true},   {"lower case", "mz", false},
      {"PE", "PE", false},      {"M alone", "M", false}, {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExeIsMZ(HeaderOf(Image(c.bytes))), c.mz);
  }
}

// With a last count of 0 the size is pages * 512, otherwise (pages - 1) * 512 + last: 3 pages with
// 100 give 1024 + 100 = 1124. Nothing is clamped, so 0 pages with 100 give -412, and a last count
// above 512 is added as it stands. Callers must be ready for a negative size.
TEST(MZHeader, ImageSizeCountsTheLastPageOnlyWhenItIsPartial) {
  struct Case {
    uint16_t pages, last;
    int32_t size;
  } cases[] = {
      {3, 0, 1536}, {3, 100, 1124}, {0, 100, -412}, {0, 0, 0}, {1, 511, 511}, {0xFFFF, 0, 0xFFFF * 512},
      {0xFFFF, 0xFFFF, 0xFFFE * 512 + 0xFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, " << c.last << " on the last");
    Image image;
    EXPECT_EQ(ExeImageSize(HeaderOf(MZ(image, {.lastPageBytes = c.last, .pages = c.pages}))), c.size);
  }
}

// The entry is (header paragraphs + CS) * 16 + IP, less 100000h once if it reaches that value. The
// first row is 200h + 100h + 100h = 400h. In the last the sum is 20FFDFh, and one subtraction
// leaves 10FFDFh; a modulo would give FFDFh instead.
TEST(MZHeader, EntryWrapsOnceAtOneMegabyte) {
  struct Case {
    uint16_t paragraphs, cs, ip;
    int32_t entry;
  } cases[] = {
      {0x20, 0x0010, 0x0100, 0x400},
      {0x20, 0xFFFF, 0x0000, 0x1F0},          // 200h + FFFF0h = 1001F0h
      {0x00, 0xFFFF, 0x000F, 0xFFFFF},         // just below 1 MB stays
      {0x00, 0xFFFF, 0x0010, 0},               // exactly 1 MB
      {0xFFFF, 0xFFFF, 0xFFFF, 0x10FFDF},      // the largest sum stays above 1 MB after one wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.paragraphs << " " << c.cs << ":" << c.ip);
    Image image;
    MzHeader header = HeaderOf(MZ(image, {.headerParagraphs = c.paragraphs, .ip = c.ip, .cs = c.cs}));
    EXPECT_EQ(ExeEntry(header), c.entry);
    // The header size itself does not wrap: FFFFh paragraphs are FFFF0h bytes.
    EXPECT_EQ(ExeHeaderSize(header), c.paragraphs * 16);
  }
}

// ---------------------------------------------------------------- new header

TEST(NewHeader, OffsetMustLieStrictlyBetweenHeaderSizeAndFileSize) {
  // Header of 2 paragraphs (32 bytes); files of 256 bytes.
  struct Case {
    const char* name;
    uint32_t offset;
    bool present;
  } cases[] = {
      {"equal to the header size", 32, false}, {"one above the header size", 33, true},
      {"last byte of the file", 255, true},    {"equal to the file size", 256, false},
      {"negative", 0xFFFFFF80u, false},         {"zero", 0, false},
  };
  // The offset is compared as a signed number, so FFFFFF80h is -128 and fails the lower bound
  // instead of passing as a huge value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(256);
    OpenedFile f(MZ(image, {.withNewHeaderOffset = true, .newHeaderOffset = c.offset}));
    EXPECT_EQ(f.file.hasNewHeader(), c.present);
    // The field keeps the value read even when the answer is no, so it may be used as an offset
    // only after hasNewHeader() has returned true.
    EXPECT_EQ(f.file.NewHeaderOffset, static_cast<int32_t>(c.offset));
  }
}

// Offset 3Ah is 58, above the 32 bytes of the header and below the file size of 62, so it is
// accepted. That works only if the two bytes that could not be read count as zero.
TEST(NewHeader, OffsetCutByTheEndOfTheFileKeepsZeroHighBytes) {
  Image image;
  MZ(image, {}).u16(0x3C, 0x3A).size(62);  // only two bytes of the doubleword exist
  OpenedFile f(image);
  EXPECT_TRUE(f.file.hasNewHeader());
  EXPECT_EQ(f.file.NewHeaderOffset, 0x3A);

  Image sixty;
  OpenedFile g(MZ(sixty, {}).size(60));  // seek to 3Ch is the end of the file: nothing read
  // The offset stays 0, which is not above the header size, so the short file counts as one
  // without a new header and the run goes on.
  EXPECT_FALSE(g.file.hasNewHeader());
  EXPECT_EQ(g.file.NewHeaderOffset, 0);
}

// 3Ch is 60, one past the end of a 59-byte file, so the seek itself is refused and the run ends
// with 149. One byte more, as in the test before, and the same call returns false.
TEST(NewHeader, FileShorterThan60BytesCannotBePositionedAt3Ch) {
  Image image;
  OpenedFile f(MZ(image, {}).size(59));
  EXPECT_EQ(EndOf([&] { f.file.hasNewHeader(); }), 149);
}

// PE is recognised by four bytes, so a 01h in the fourth makes it None, while for NE the first two
// are enough, as NEXY shows. LX shares the kind of LE. The PE strings carry an explicit length of
// 4, since a plain literal would be cut at its first zero and lose the 01h.
TEST(NewHeader, KindFollowsTheSignatureWithPEFirst) {
  struct Case {
    const char* name;
    std::string signature;
    NewHeaderKind kind;
  } cases[] = {
      {"PE", std::string("PE\0\0", 4), NewHeaderKind::PE},
      {"PE with a nonzero second word", std::string("PE\0\1", 4), NewHeaderKind::None},
      {"NE", "NEXY", NewHeaderKind::NE},
      {"LE", "LE\0\0", NewHeaderKind::LE},
      {"LX", "LX", NewHeaderKind::LE},
      {"lower case ne", "ne", NewHeaderKind::None},
      {"MZ", "MZ", NewHeaderKind::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = StubFor(0x40);
    OpenedFile f(image.put(0x40, c.signature).size(0x200));
    // hasNewHeader() must come first, since it fetches the offset at which readNewHeaders() then
    // reads.
    ASSERT_TRUE(f.file.hasNewHeader());
    f.file.readNewHeaders();
    EXPECT_EQ(f.file.newHeaderKind(), c.kind);
  }
}

// The same bytes at 40h are copied once for each header format, before the kind matters. The file
// ends at 70h, short of the full optional header, and what is there must still arrive: byte 10h of
// the optional header, at 68h, is the low byte of the entry 12345678h, and byte 14h of the LE copy
// is the low byte of the PE optional header size.
TEST(NewHeader, CopiesAreTakenAtTheOffsetEvenFromAShortFile) {
  Image image = StubFor(0x40);
  PE(image, 0x40, {.entry = 0x12345678, .sections = {}, .optionalSize = 0x70});
  image.u8(0x40 + 0x0D, 0xAB).size(0x40 + 0x30);  // the file ends inside the optional header
  OpenedFile f(image);
  ASSERT_TRUE(f.file.hasNewHeader());
  f.file.readNewHeaders();
  EXPECT_EQ(f.file.NEHeaderOffset, 0x40);
  EXPECT_EQ(f.file.PEOptionalHeader[0x10], 0x78);
  EXPECT_EQ(f.file.NEHeader[0x0D], 0xAB);
  EXPECT_EQ(f.file.LEHeader[0x14], 0x70);
  EXPECT_EQ(f.file.NewSignature[1], 'E');
  // Computed from the header alone: C8h lies past the end of this file, and no error is raised
  // until something is read there.
  EXPECT_EQ(f.file.peSectionTableOffset(), 0x40 + 24 + 0x70);
}

// ---------------------------------------------------------------- NE entry

struct NECase {
  const char* name;
  NEFields fields;
  // A file offset, or a negative code: -1 when CS is 0, -2 when CS is above the segment count, -3
  // when the segment has no data. INT32_MIN in one row is a wrapped offset and not a code, so a
  // caller cannot take each negative value for one of the three.
  int32_t entry;
};

// GoogleTest finds this function by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const NECase& c, std::ostream* out) { *out << c.name; }

class NEEntry : public testing::TestWithParam<NECase> {};

// The entry is the sector of segment CS shifted left, plus IP: 2 << 9 is 400h, and 5 more make
// 405h.
TEST_P(NEEntry, FollowsTheSegmentTable) {
  const NECase& c = GetParam();
  Image image = StubFor(0x80);
  NE(image, 0x80, c.fields).size(0x400);
  OpenedFile f(image);
  ASSERT_TRUE(f.file.hasNewHeader());
  f.file.readNewHeaders();
  EXPECT_EQ(f.file.neEntryOffset(), c.entry);
}

// Only the low five bits of the shift count, so 41 acts as 9, and 3 << 31 keeps just the top bit
// in 32 bits. A self-loading file, flag 08h, starts at segment 1 without IP: 10h << 4 = 100h,
// though its own entry segment must still have data. With the table at offset 0 of the NE header,
// the letters N and E themselves are read as sector 454Eh.
INSTANTIATE_TEST_SUITE_P(
    Cases, NEEntry,
    testing::Values(
        NECase{"shift 0 takes raw sector offsets", {.ip = 5, .cs = 2, .segments = {0x10, 0x20}}, 0x25},
        NECase{"shift 9 multiplies by 512", {.ip = 5, .cs = 2, .segments = {0x1, 0x2}, .shift = 9}, 0x405},
        NECase{"shift 41 acts like 9", {.ip = 5, .cs = 2, .segments = {0x1, 0x2}, .shift = 41}, 0x405},
        NECase{"shift 31 wraps the product", {.cs = 1, .segments = {0x3}, .shift = 31}, INT32_MIN},
        NECase{"CS 0 has no entry", {.cs = 0, .segments = {0x10}}, -1},
        NECase{"CS 0 of a self-loading file", {.flagsHigh = 0x08, .cs = 0, .segments = {0x10}}, -1},
        NECase{"CS equal to the count", {.ip = 1, .cs = 3, .segments = {1, 2, 3}}, 4},
        NECase{"CS above the count", {.cs = 4, .segments = {1, 2, 3}}, -2},
        NECase{"CS above a count of 0", {.cs = 1, .segments = {}}, -2},
        NECase{"segment without data", {.cs = 2, .segments = {0x10, 0}}, -3},
        NECase{"self-loading starts at segment 1",
               {.flagsHigh = 0x08, .ip = 0x77, .cs = 2, .segments = {0x10, 0x20}, .shift = 4}, 0x100},
        NECase{"self-loading with an empty entry segment",
               {.flagsHigh = 0x08, .cs = 2, .segments = {0x10, 0}}, -3},
        NECase{"other flag bits are not self-loading", {.flagsHigh = 0xF7, .ip = 1, .cs = 1, .segments = {8}}, 9},
        NECase{"segment table inside the NE header", {.cs = 1, .segments = {}, .count = 1, .segmentTable = 0}, 0x454E},
        // 8193 segments need 65544 bytes: the size wraps to 8, so only segment 1 exists.
        NECase{"wrapped table, segment 1", {.ip = 2, .cs = 1, .segments = {0x30}, .count = 8193}, 0x32},
        NECase{"wrapped table, segment beyond it", {.cs = 2, .segments = {0x30, 0x40}, .count = 8193}, -3}),
    [](const testing::TestParamInfo<NECase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so other
      // characters become underscores. Two cases must therefore differ in more than punctuation,
      // since names have to be unique. The cast is needed because isalnum is undefined for
      // negative char values.
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// ---------------------------------------------------------------- LE entry

TEST(LEEntry, ObjectNumberIsClampedToTheTableAndTakenByItsLowByte) {
  // Three objects starting at pages 1, 3 and 6; pages of 200h bytes from 400h; EIP 10h.
  struct Case {
    const char* name;
    std::string signature;
    uint32_t entryObject;
    std::vector<uint32_t> objects;
    int32_t entry;
  } cases[] = {
      {"object 1", "LE", 1, {1, 3, 6}, 0x410},
      {"object 2", "LE", 2, {1, 3, 6}, 0x810},
      {"object 3", "LE", 3, {1, 3, 6}, 0xE10},
      {"object 5 of 3 uses the last", "LE", 5, {1, 3, 6}, 0xE10},
      {"object 259 has low byte 3", "LE", 259, {1, 3, 6}, 0xE10},
      {"object 257 has low byte 1", "LE", 257, {1, 3, 6}, 0x410},
      {"LX like LE", "LX", 2, {1, 3, 6}, 0x810},
      {"object 0", "LE", 0, {1, 3, 6}, 0},
      {"negative object", "LE", 0xFFFFFFFFu, {1, 3, 6}, 0},
      {"object 256 has low byte 0", "LE", 256, {1, 3, 6}, 0},
      {"empty object table", "LE", 1, {}, 0},
      {"page index 0 lies before the data pages", "LE", 1, {0}, 0x210},
  };
  // The entry is data pages + (first page - 1) * page size + EIP: for object 2, 400h + 2 * 200h +
  // 10h = 810h. The low byte is taken before clamping, or 257 would end at object 3 instead of 1.
  // The sign is judged on the whole number, since the low byte of FFFFFFFFh is 255 and would clamp
  // to 3 instead of giving 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = StubFor(0x80);
    LE(image, 0x80,
       {.signature = c.signature, .entryObject = c.entryObject, .eip = 0x10, .pageSize = 0x200,
        .dataPages = 0x400, .objects = c.objects})
        .size(0x400);
    OpenedFile f(image);
    ASSERT_TRUE(f.file.hasNewHeader());
    f.file.readNewHeaders();
    EXPECT_EQ(f.file.leEntryOffset(), c.entry);
  }
}

TEST(LEEntry, OnlyTheLowByteOfTheCountIsUsed) {
  // A count of 257 is one object: entry object 2 becomes object 1.
  Image image = StubFor(0x80);
  // Object 1 starts at page 2, so the entry is (2 - 1) * 100h = 100h. Had the full count been
  // used, object 2 with page 5 would give 400h.
  LE(image, 0x80, {.entryObject = 2, .pageSize = 0x100, .dataPages = 0, .objects = {2, 5}, .count = 257})
      .size(0x400);
  OpenedFile f(image);
  ASSERT_TRUE(f.file.hasNewHeader());
  f.file.readNewHeaders();
  EXPECT_EQ(f.file.leEntryOffset(), 0x100);
}

// ---------------------------------------------------------------- PE sections

class PESections : public testing::Test {
 protected:
  // The section table at 100h of a 1000h-byte file, read into a section table.
  void Read(const std::vector<PESection>& sections, uint8_t count) {
    Image image = StubFor(0x40);
    // The table follows the 24 bytes of signature and file header and the optional header, so this
    // size puts it at 40h + 18h + A8h = 100h.
    PE(image, 0x40, {.sections = sections, .optionalSize = 0x100 - 0x40 - 24});
    file_ = std::make_unique<OpenedFile>(image.size(0x1000));
    // The buffer gets its full size before the read, as tableRead() fills memory it is given. With
    // 40 bytes for a section, even 255 of them are 10200 bytes and fit the 16-bit length.
    bytes_.assign(static_cast<size_t>(count) * PESectionSize, 0);
    file_->file.tableRead(0x100, bytes_.data(), static_cast<uint16_t>(bytes_.size()));
    // tableRead() does not report a short read itself; the failure waits for the next checked
    // operation, so this seek is there to bring it out. A failed ASSERT leaves only Read(), not
    // the test that called it.
    ASSERT_EQ(EndOf([&] { file_->file.seek(0); }), -1);  // the table was read whole
    table = PeSectionTable(bytes_);
  }

  PeSectionTable table;

 private:
  std::unique_ptr<OpenedFile> file_;
  std::vector<uint8_t> bytes_;
};

// Sections are numbered from 1 and searched from the last to the first. For 3500h section 3 at
// 2000h is met first and wins, although section 2 at 3000h lies nearer. The order in the table
// therefore decides, not the closest address, and the end of a section is not looked at.
TEST_F(PESections, SearchRunsBackwardsAndTakesTheFirstSectionAtOrBelow) {
  Read({{0x1000, 0x400}, {0x3000, 0x800}, {0x2000, 0x600}}, 3);
  EXPECT_EQ(table.findByRVA(0x3500), 3);
  EXPECT_EQ(table.rvaToOffset(0x3500), 0x3500 - 0x2000 + 0x600);
  EXPECT_EQ(table.findByRVA(0x2000), 3);
  EXPECT_EQ(table.findByRVA(0x1FFF), 1);
  EXPECT_EQ(table.rvaToOffset(0x1FFF), 0x1FFF - 0x1000 + 0x400);
  EXPECT_EQ(table.rvaToOffset(0x90000), 0x90000 - 0x2000 + 0x600);  // past every section: the last match
}

// Number 0 means no section, and the RVA is then returned unchanged as the file offset, negative
// values included.
TEST_F(PESections, RVABelowEverySectionStaysItself) {
  Read({{0x1000, 0x400}, {0x2000, 0x600}}, 2);
  EXPECT_EQ(table.findByRVA(0xFFF), 0);
  EXPECT_EQ(table.rvaToOffset(0xFFF), 0xFFF);
  EXPECT_EQ(table.rvaToOffset(-5), -5);
}

TEST_F(PESections, AddressesCompareAsSignedNumbers) {
  // A VirtualAddress of 80000000h is negative and lies below every positive RVA.
  Read({{0x1000, 0x400}, {0x80000000u, 0x10}}, 2);
  EXPECT_EQ(table.findByRVA(0x500), 2);
  // The expected value is worked out in unsigned arithmetic, where wrapping is defined: 500h -
  // 80000000h + 10h = 80000510h, a negative offset once it is signed.
  EXPECT_EQ(table.rvaToOffset(0x500), static_cast<int32_t>(0x500u - 0x80000000u + 0x10u));
}

TEST_F(PESections, NoSectionsKeepTheRVA) {
  Read({}, 0);
  EXPECT_EQ(table.rvaToOffset(0x1234), 0x1234);
}

class PEEntry : public testing::Test {
 protected:
  // These tests use the program's shared file table through FileRecord(1), not an OpenedFile, so
  // each starts from a fresh state, and TearDown releases the sections and closes the file for the
  // next one.
  void SetUp() override { StartFreshRun(); }
  void TearDown() override {
    FileRecord(1).releasePeSections();
    FileRecord(1).close();
  }
  void Open(const Image& image) {
    dir_.write("P.EXE", image.bytes());
    // The table must count one file for record 1 to be in use. The calls that follow keep the
    // order needed before an entry can be read: open, find the new header, copy the headers.
    Files().Count = 1;
    FileRecord(1).open(dir_.path() + "/P.EXE");
    ASSERT_TRUE(FileRecord(1).hasNewHeader());
    FileRecord(1).readNewHeaders();
  }

 private:
  TempDir dir_;
};

TEST_F(PEEntry, MapsTheEntryRVAThroughTheSectionTable) {
  Image image = StubFor(0x40);
  PE(image, 0x40, {.entry = 0x2010, .sections = {{0x1000, 0x200}, {0x2000, 0x600}}});
  Open(image.size(0x800));
  int32_t position = 0, rva = 0;
  // Fills both results and also loads the section table, which is why peSections() has a count
  // afterwards. The entry lies 10h into section 2, so its position is 600h + 10h.
  FileRecord(1).readPeEntry(position, rva);
  EXPECT_EQ(rva, 0x2010);
  EXPECT_EQ(position, 0x610);
  EXPECT_EQ(FileRecord(1).peSections().count(), 2);
}

TEST_F(PEEntry, ThreeHundredSectionsAreSeenAsFortyFour) {
  // Section i (1-based) starts at RVA i * 1000h and file position i * 10h; the
  // entry lies in section 300, so the 44 sections seen map it through section 44.
  std::vector<PESection> sections;
  for (uint32_t i = 1; i <= 300; ++i) sections.push_back({i * 0x1000, i * 0x10});
  Image image = StubFor(0x40);
  PE(image, 0x40, {.entry = 300 * 0x1000 + 5, .sections = sections});
  Open(image);
  int32_t position = 0, rva = 0;
  FileRecord(1).readPeEntry(position, rva);
  // Only the low byte of the section count is used: 300 - 256 = 44.
  EXPECT_EQ(FileRecord(1).peSections().count(), 44);
  // This is 1002C5h, far past the end of the file. The position is pure arithmetic, so a caller
  // has to check it before reading there.
  EXPECT_EQ(position, 300 * 0x1000 + 5 - 44 * 0x1000 + 44 * 0x10);
}

TEST_F(PEEntry, OptionalHeaderSizePlacesTheSectionTable) {
  Image image = StubFor(0x40);
  // With F0h the table begins at 40h + 18h + F0h = 148h. A reader that assumed one fixed optional
  // header size would miss the section and not arrive at 300h + 4.
  PE(image, 0x40, {.entry = 0x1004, .sections = {{0x1000, 0x300}}, .optionalSize = 0xF0});  // PE32+ size
  Open(image.size(0x400));
  int32_t position = 0, rva = 0;
  FileRecord(1).readPeEntry(position, rva);
  EXPECT_EQ(position, 0x304);
}

// ---------------------------------------------------------------- table reads

TEST(TableRead, ShortReadFailsAtTheNextCheckedOperation) {
  Image image(0x100);
  OpenedFile f(image);
  uint8_t table[16] = {};
  // The call returns normally although half the table is missing, so code that uses the table
  // right away works on incomplete data; only the seek below ends the run, with 100.
  f.file.tableRead(0xF8, table, sizeof table);  // 8 bytes are there, 16 wanted
  EXPECT_EQ(EndOf([&] { f.file.seek(0); }), 100);
}

// A negative position fails even when nothing is to be read, whereas a position past the end fails
// only if bytes are wanted. In the last case the seek's own bounds check answers first: 101h is
// past the 100h bytes, so the code is 149 and not the pending 100.
TEST(TableRead, FailureStaysPendingUntilReported) {
  struct Case {
    const char* name;
    int32_t position;
    uint16_t size;
    int32_t seekTo;
    int code;
  } cases[] = {
      {"table past the end", 0x200, 8, 0, 100},
      {"table ending at the end", 0xF8, 8, 0, -1},
      {"negative position", -8, 8, 0, 156},
      {"negative position, size 0", -8, 0, 0, 156},
      {"past the end, size 0", 0x200, 0, 0, -1},
      {"bounds come first", 0x200, 8, 0x101, 149},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(0x100);
    OpenedFile f(image);
    // The cases read into these 8 bytes, so a case with a larger size needs a larger buffer here.
    uint8_t table[8] = {};
    f.file.tableRead(c.position, table, c.size);
    EXPECT_EQ(EndOf([&] { f.file.seek(c.seekTo); }), c.code);
  }
}

TEST(TableRead, ReadReportsThePendingFailureToo) {
  Image image(0x100);
  OpenedFile f(image);
  uint8_t table[8] = {};
  f.file.tableRead(0x200, table, sizeof table);
  uint8_t byte = 0;
  // A read at the current position would succeed by itself; the 100 comes from the table read
  // before it. Reporting clears the failure, so the seek after it returns normally.
  EXPECT_EQ(EndOf([&] { f.file.read(&byte, 1); }), 100);
  EXPECT_EQ(EndOf([&] { f.file.seek(0); }), -1);  // reported once
}

}  // namespace
}  // namespace vnxtest
