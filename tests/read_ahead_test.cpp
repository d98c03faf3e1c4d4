// The blocks a compared file hands out hold exactly its bytes, and the bytes
// after each block that the buffer says it holds, whether the next part of the
// file is read when the blocks run out or beforehand on another thread; a
// position taken after reading ahead reads from that position.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "files/background_reads.h"
#include "files/compared_file.h"
#include "support/e2e.h"

namespace {

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 23);
  }
  return bytes;
}

// Takes every block of the files in step, as the comparison does, and checks
// each against the files' bytes from `from` on.
void CheckBlocks(std::span<ComparedFile* const> files, const std::vector<std::string>& contents, size_t from,
                 BackgroundReads* reads) {
  size_t position = from;
  for (size_t round = 0;; ++round) {
    if (reads != nullptr) reads->awaitDueSpares(files);
    for (ComparedFile* file : files) file->fillBuffer();
    if (reads != nullptr) reads->readSparesAhead(files);
    for (size_t i = 0; i < files.size(); ++i) {
      const ReadAheadBuffer& buffer = files[i]->Buffer;
      const std::string& content = contents[i];
      size_t expected = std::min<size_t>(BlockSize, content.size() - position);
      ASSERT_EQ(static_cast<size_t>(buffer.Count), expected) << "file " << i << " block " << round;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data), expected), content.substr(position, expected))
          << "file " << i << " block " << round;
      size_t after = position + expected;
      size_t held = static_cast<size_t>(buffer.heldAhead());
      ASSERT_GE(held, std::min<size_t>(LookAhead, content.size() - after)) << "file " << i << " block " << round;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data) + expected, held), content.substr(after, held))
          << "file " << i << " block " << round;
    }
    if (files.front()->Buffer.Count < BlockSize) break;
    position += BlockSize;
  }
  if (reads != nullptr) reads->finish();
}

struct SizeCase {
  const char* name;
  size_t size;
  size_t from;
};

class ReadAhead : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ReadAhead, BlocksHoldTheFilesBytesWithOrWithoutBackgroundReads) {
  const SizeCase& c = GetParam();
  for (bool background : {false, true}) {
    vnxtest::TempDir dir;
    std::vector<std::string> contents;
    std::array<ComparedFile, 3> records;
    std::array<ComparedFile*, 3> files{};
    for (size_t i = 0; i < records.size(); ++i) {
      contents.push_back(Pattern(c.size, static_cast<unsigned>(i + 1)));
      std::string name = std::to_string(i);
      dir.write(name, contents.back());
      records[i].open(dir.path() + "/" + name);
      records[i].seek(static_cast<int32_t>(c.from));
      files[i] = &records[i];
    }
    BackgroundReads reads;
    CheckBlocks(files, contents, c.from, background ? &reads : nullptr);
  }
}

// Sizes about the bytes read at a time and the block and look-ahead before their end.
constexpr size_t Read = ReadAheadBuffer::ReadAheadSize;
INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadAhead,
    ::testing::Values(SizeCase{"empty", 0, 0}, SizeCase{"one_byte", 1, 0}, SizeCase{"one_block", 4096, 0},
                      SizeCase{"one_read_less_one", Read - 1, 0}, SizeCase{"one_read", Read, 0},
                      SizeCase{"one_read_and_carried", Read + 4096 + 16, 0},
                      SizeCase{"several_reads", 3 * Read + 123, 0}, SizeCase{"from_odd_start", 3 * Read + 123, 777},
                      SizeCase{"start_near_a_read_end", 2 * Read, Read - 4100}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// After the comparison has read ahead (into the spare too), a read from the
// position the blocks reached, and a seek, read the file's own bytes there.
TEST(ReadAheadFile, ReadsAfterReadingAheadStartAtThePositionReached) {
  vnxtest::TempDir dir;
  std::string content = Pattern(2 * Read + 5000, 7);
  dir.write("f", content);
  ComparedFile record;
  record.open(dir.path() + "/f");
  record.seek(0);
  std::array<ComparedFile*, 1> files{&record};
  BackgroundReads reads;
  for (int block = 0; block < 3; ++block) {
    reads.awaitDueSpares(files);
    record.fillBuffer();
    reads.readSparesAhead(files);
  }
  reads.finish();
  ASSERT_EQ(record.currentPosition(), 3 * BlockSize);
  std::array<char, 8> bytes{};
  ASSERT_EQ(record.read(bytes.data(), 8), 8);
  EXPECT_EQ(std::string(bytes.data(), 8), content.substr(3 * BlockSize, 8));
  record.seek(Read + 3);
  ASSERT_EQ(record.read(bytes.data(), 8), 8);
  EXPECT_EQ(std::string(bytes.data(), 8), content.substr(Read + 3, 8));
}

}  // namespace
