// The page (PAGE) in a real browser: Debian's chromium, headless, loads it from
// disk with nothing in its console (the page's policy would log any load from
// outside, a script error would be logged too), runs its script (the detail
// panel shows) and draws it: the screenshot holds more than one colour.
// Skipped, with the reason, where the browser is missing or cannot start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/e2e.h"

namespace vnxtest {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HasCommand(const std::string& name) { return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0; }

// The number of colours of a PNG (8-bit RGB or RGBA, as chromium writes
// them), capped at 2: decoded by python3's zlib, every filter undone.
const char* const ColourCount = R"py(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
at, idat, width, height, kind = 8, b'', 0, 0, 0
while at < len(data):
    length, tag = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if tag == b'IHDR':
        width, height, depth, kind = struct.unpack('>IIBB', body[:10])
        assert depth == 8 and kind in (2, 6)
    elif tag == b'IDAT':
        idat += body
    at += 12 + length
raw = zlib.decompress(idat)
bpp = 3 if kind == 2 else 4
stride = width * bpp
previous = bytearray(stride)
colours = set()
for y in range(height):
    line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
    method, row = line[0], bytearray(line[1:])
    for i in range(stride):
        left = row[i - bpp] if i >= bpp else 0
        up = previous[i]
        corner = previous[i - bpp] if i >= bpp else 0
        if method == 1: row[i] = (row[i] + left) & 255
        elif method == 2: row[i] = (row[i] + up) & 255
        elif method == 3: row[i] = (row[i] + (left + up) // 2) & 255
        elif method == 4:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            pred = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
            row[i] = (row[i] + pred) & 255
    for x in range(0, stride, bpp):
        colours.add(bytes(row[x:x + 3]))
    if len(colours) > 1:
        break
    previous = row
print(min(len(colours), 2))
)py";

std::string ComFile(char variant) {
  return std::string("\xEB\x03", 2) + std::string(3, variant) + std::string("\xB8\x34\x12\xBB", 4) + variant +
         std::string("\x00\xB4\x09\xBA\x10\x01\xCD\x21\xC3", 9) + std::string(8, '\x90');
}

TEST(PageInBrowser, LoadsWithoutConsoleErrorsAndDraws) {
  if (!HasCommand("chromium")) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh --tests installs it)";
  if (!HasCommand("python3")) GTEST_SKIP() << "python3 is not installed: the screenshot cannot be read";
  TempDir dir;
  dir.write("A.COM", ComFile('a'));
  dir.write("B.COM", ComFile('b'));
  dir.write("<img src=x onerror=alert(1)>.COM", ComFile('c'));
  RunResult run = RunIn(dir, {"/NOCFG", "/NOHEAD", "/NOCON", "/ASM", "/OPER", "/FUNC", "/FIXED0", "/YARAr.yar",
                              "/PAGEpage.html", "*.COM"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ASSERT_EQ(run.files.count("page.html"), 1u);

  const std::string& d = dir.path();
  dir.write("colours.py", ColourCount);
  // Root (a container, CI) has no sandbox to give the browser.
  std::string sandbox = geteuid() == 0 ? " --no-sandbox" : "";
  std::string browser = "cd '" + d + "' && timeout 25 chromium --headless" + sandbox +
                        " --disable-gpu --hide-scrollbars --no-first-run --window-size=1000,1400"
                        " --enable-logging=stderr --v=0 --user-data-dir='" + d + "/profile' --dump-dom"
                        " --screenshot='" + d + "/shot.png' 'file://" + d + "/page.html' >dom.html 2>browser.txt";
  int status = std::system(browser.c_str());
  std::string log = ReadFile(d + "/browser.txt");
  if (status != 0 || ReadFile(d + "/shot.png").empty()) {
    GTEST_SKIP() << "chromium could not start or draw the page (status " << status << "):\n" << log;
  }
  // Every message of the page's console, an error or a refused load, is logged so.
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
  // The script ran: it shows the panel of a cell's details.
  std::string dom = ReadFile(d + "/dom.html");
  EXPECT_NE(dom.find("<div id=\"detail\">"), std::string::npos);
  EXPECT_NE(dom.find("&lt;img src=x onerror=alert(1)&gt;.COM"), std::string::npos);

  std::string count = "cd '" + d + "' && python3 colours.py shot.png >colours.txt 2>&1";
  EXPECT_EQ(std::system(count.c_str()), 0) << ReadFile(d + "/colours.txt");
  EXPECT_EQ(ReadFile(d + "/colours.txt"), "2\n") << "the screenshot is blank";
}

}  // namespace
}  // namespace vnxtest
