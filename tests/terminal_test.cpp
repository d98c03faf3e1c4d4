// Output on a terminal that shows UTF-8: the code page 437 bytes of the report
// are shown as their characters there, while files, pipes and the BIN listing
// get the bytes themselves.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "output/cp437.h"
#include "support/e2e.h"
#include "support/terminal.h"

namespace vnxtest {
namespace {

// An independent translation: the C library's code page 437 converter, with
// 7Fh as the console's house glyph (the converter keeps it a control character).
class LibraryCp437 {
 public:
  // iconv_open takes the target encoding first, then the source.
  LibraryCp437() : cd_(iconv_open("UTF-8", "IBM437")) {}
  ~LibraryCp437() {
    if (ready()) iconv_close(cd_);
  }
  // iconv_open reports failure as -1, not as null. Tests ask this before using the converter and
  // skip when it is missing; the destructor asks it so as not to close an invalid descriptor.
  bool ready() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::string character(uint8_t byte) {
    if (byte == 0x7F) return "\xE2\x8C\x82";
    char in = static_cast<char>(byte);
    // Room enough for one character, which takes at most four bytes in UTF-8.
    char out[8];
    char* inAt = &in;
    char* outAt = out;
    size_t inLeft = 1, outLeft = sizeof out;
    // Puts the descriptor back in its initial state, so that a failed conversion cannot affect the
    // next byte.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1)) return "?";
    // iconv moves outAt past what it wrote, so the difference is the length; the buffer has no
    // terminating zero.
    return std::string(out, static_cast<size_t>(outAt - out));
  }

  // Each byte is converted on its own, which works because in this code page one byte is one
  // character.
  std::string text(const std::string& bytes) {
    std::string shown;
    for (char c : bytes) shown += character(static_cast<uint8_t>(c));
    return shown;
  }

 private:
  iconv_t cd_;
};

std::string Utf8Of(const std::string& cp437) {
  std::string shown;
  AppendCp437AsUtf8(shown, cp437);
  return shown;
}

TEST(Cp437, EveryUpperByteIsTheCharacterOfTheCodePage) {
  LibraryCp437 library;
  if (!library.ready()) GTEST_SKIP() << "the C library has no IBM437 converter";
  // The counter is an int: a uint8_t would wrap from FFh to 0 and the loop would not end.
  for (int b = 0x7F; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(Utf8Of(std::string(1, static_cast<char>(b))), library.character(static_cast<uint8_t>(b)));
  }
}

// The expected UTF-8 is written out here, so this test runs even where the C library lacks the
// converter.
TEST(Cp437, TheProgramsOwnGlyphsAndTheLowerHalf) {
  const struct {
    uint8_t byte;
    const char* utf8;
  } glyphs[] = {
      {0xFE, "\xE2\x96\xA0"},  // bullet: black square
      {0xC4, "\xE2\x94\x80"},  // separator: box light horizontal
      {0xB3, "\xE2\x94\x82"},  // divider: box light vertical
      {0xF0, "\xE2\x89\xA1"},  // identical to
      {0x7F, "\xE2\x8C\x82"},  // house
      {0x80, "\xC3\x87"},      // C cedilla
      {0xFF, "\xC2\xA0"},      // no-break space
  };
  for (const auto& glyph : glyphs) {
    SCOPED_TRACE(glyph.byte);
    EXPECT_EQ(Utf8Of(std::string(1, static_cast<char>(glyph.byte))), glyph.utf8);
  }
  std::string lower;
  // Bytes 00h to 7Eh, control characters and the zero byte included, must come through unchanged.
  // 7Fh is left out because it is shown as the house.
  for (int b = 0; b < 0x7F; ++b) lower += static_cast<char>(b);
  EXPECT_EQ(Utf8Of(lower), lower);
}

// A name's UTF-8 characters pass through the native form as they are; any
// other byte of it is shown like the texts around it, as a code page 437 character.
TEST(Cp437, NamesKeepTheirUtf8Characters) {
  const struct {
    const char* what;
    std::string name;
    // Bytes that form no valid UTF-8 character are expected one by one as code page characters:
    // E6h 97h, a three-byte character without its last byte, becomes C2 B5 and C3 B9.
    std::string shown;
  } cases[] = {
      {"ASCII", "notepad.exe", "notepad.exe"},
      {"two-byte character", "caf\xC3\xA9.com", "caf\xC3\xA9.com"},
      {"three- and four-byte characters", "\xE6\x97\xA5\xF0\x9F\x98\x80.exe", "\xE6\x97\xA5\xF0\x9F\x98\x80.exe"},
      {"a byte that is not UTF-8", "bad\xFF.com", "bad\xC2\xA0.com"},
      {"a character cut short by a length limit", "ab\xE6\x97", "ab\xC2\xB5\xC3\xB9"},
      {"an overlong form", "\xC0\xAF", "\xE2\x94\x94\xC2\xBB"},
      {"a surrogate", "\xED\xA0\x80", "\xCF\x86\xC3\xA1\xC3\x87"},
      {"the mark byte itself", "a\x01\xC3\xA9", "a\x01\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NameAsUtf8(c.name), c.shown);
    // Inside a text of the native form, between code page 437 glyphs (bullet FEh).
    std::string native;
    // The name is marked before it is joined to the glyphs. In one text the bullet FEh has to be
    // translated while a valid C3 A9 of the name stays, and CR LF comes out as LF.
    AppendCp437AsNativeText(native, "\xFE " + MarkUtf8Characters(c.name) + " \xFE\r\n");
    EXPECT_EQ(native, "\xE2\x96\xA0 " + c.shown + " \xE2\x96\xA0\n");
  }
}

Captured RunTo(Sink sink, const TempDir& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& locale) {
  return RunToSink(sink, dir, BinaryPath(), args, locale);
}

// Two equal files whose bytes fill the character column with every upper byte.
class TerminalRun : public ::testing::Test {
 protected:
  // 134 bytes, from 7Ah to FFh: five printable ASCII characters, 7Fh and the whole upper half.
  // GoogleTest builds a new fixture for each test, so no test sees files another one left.
  void SetUp() override {
    for (int b = 0x7A; b <= 0xFF; ++b) data_ += static_cast<char>(b);
    dir_.write("A.COM", data_);
    dir_.write("B.COM", data_);
  }
  std::string data_;
  TempDir dir_;
};

// LANG alone is enough to decide, since RunToSink removes LC_ALL, LC_CTYPE and LANG of the test's
// own environment first.
const std::vector<std::string> Utf8Locale = {"LANG=en_US.UTF-8"};

TEST_F(TerminalRun, AUtf8TerminalShowsEveryCp437ByteAsItsCharacter) {
  LibraryCp437 library;
  if (!library.ready()) GTEST_SKIP() << "the C library has no IBM437 converter";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/NOCFG", "/NOPAS", "/EXT", "A.COM", "B.COM"},
        std::vector<std::string>{"/NOCFG", "/DIFF", "/FILL", "A.COM", "B.COM"}}) {
    // The third argument is the first that tells the two runs apart: /EXT or /FILL.
    SCOPED_TRACE(args[2]);
    Captured bytes = RunTo(Sink::File, dir_, args, Utf8Locale);
    ASSERT_EQ(bytes.exitCode, 0);
    // Without a glyph byte in the output, translated and untranslated text could be equal and the
    // comparison below would prove nothing.
    ASSERT_NE(bytes.out.find('\xFE'), std::string::npos);
    Captured shown = RunTo(Sink::Terminal, dir_, args, Utf8Locale);
    EXPECT_EQ(shown.exitCode, 0);
    // The expectation comes from the C library, not from the program's own table, so an error in
    // that table cannot hide on both sides.
    EXPECT_EQ(shown.out, library.text(bytes.out));
  }
}

// The cases fix the order of precedence: a non-empty LC_ALL, then LC_CTYPE, then LANG. Only the
// encoding part of the name counts, in either case and with or without the hyphen.
TEST_F(TerminalRun, TheLocaleDecidesWhetherTheTerminalGetsCharacters) {
  const struct {
    const char* name;
    std::vector<std::string> locale;
    bool characters;
  } cases[] = {
      {"LANG UTF-8", {"LANG=en_US.UTF-8"}, true},
      {"LANG utf8 in lower case", {"LANG=de_DE.utf8"}, true},
      {"LC_CTYPE alone", {"LC_CTYPE=C.UTF-8"}, true},
      {"LC_ALL wins over LANG", {"LC_ALL=C", "LANG=en_US.UTF-8"}, false},
      {"LC_ALL wins over LC_CTYPE", {"LC_ALL=en_US.utf-8", "LC_CTYPE=POSIX"}, true},
      {"LC_CTYPE wins over LANG", {"LC_CTYPE=en_US.ISO-8859-1", "LANG=en_US.UTF-8"}, false},
      {"an empty LC_ALL counts as unset", {"LC_ALL=", "LANG=C.UTF-8"}, true},
      {"no locale at all", {}, false},
      {"a single-byte locale", {"LANG=en_US.ISO-8859-15"}, false},
  };
  std::vector<std::string> args{"/NOCFG", "/NOPAS", "A.COM", "B.COM"};
  // One run to a file serves as reference for all cases, as a file gets the same bytes under any
  // of these locales.
  Captured bytes = RunTo(Sink::File, dir_, args, Utf8Locale);
  ASSERT_EQ(bytes.exitCode, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Captured shown = RunTo(Sink::Terminal, dir_, args, c.locale);
    EXPECT_EQ(shown.exitCode, 0);
    // Utf8Of is enough here, because this test is about whether the output is translated; the
    // characters themselves are checked against the library above.
    EXPECT_EQ(shown.out, c.characters ? Utf8Of(bytes.out) : bytes.out);
  }
}

TEST_F(TerminalRun, FilesAndPipesGetTheBytesThemselves) {
  std::vector<std::string> args{"/NOCFG", "/NOPAS", "/EXT", "/DIFF", "/FILL", "A.COM", "B.COM"};
  Captured toFile = RunTo(Sink::File, dir_, args, Utf8Locale);
  Captured toPipe = RunTo(Sink::Pipe, dir_, args, Utf8Locale);
  Captured plain = RunTo(Sink::File, dir_, args, {});
  EXPECT_EQ(toFile.exitCode, 0);
  EXPECT_EQ(toPipe.exitCode, 0);
  // This and the next check make sure that separators and the character column are really in the
  // output, so that the equalities below cover glyph bytes.
  EXPECT_NE(toFile.out.find(SeparatorLine()), std::string::npos);
  EXPECT_NE(toFile.out.find("\xB3 254 FEh \xB3"), std::string::npos);
  EXPECT_EQ(toPipe.out, toFile.out);
  EXPECT_EQ(plain.out, toFile.out);
}

TEST_F(TerminalRun, TheBinListingStaysRawOnAUtf8Terminal) {
  Captured shown = RunTo(Sink::Terminal, dir_, {"/NOCFG", "/NOHEAD", "/BIN", "A.COM", "B.COM"}, Utf8Locale);
  EXPECT_EQ(shown.exitCode, 0);
  // The listing of two equal files is exactly their 134 bytes, with no heading, line end or
  // translation added.
  EXPECT_EQ(shown.out, data_);
}

TEST_F(TerminalRun, TheOutFileGetsTheBytesWhileStandardOutputIsAUtf8Terminal) {
  std::vector<std::string> args{"/NOCFG", "/NOPAS", "/DIFF", "/FILL", "A.COM", "B.COM"};
  Captured bytes = RunTo(Sink::File, dir_, args, Utf8Locale);
  // Added only after the reference run, which has to write its listing to standard output. The
  // file name follows /OUT directly, so the file is LIST.TXT.
  args.push_back("/OUTLIST.TXT");
  Captured shown = RunTo(Sink::Terminal, dir_, args, Utf8Locale);
  EXPECT_EQ(shown.exitCode, 0);
  // With /OUT nothing at all may reach the terminal, neither bytes nor characters.
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(dir_.files()["LIST.TXT"], bytes.out);
}

}  // namespace
}  // namespace vnxtest
