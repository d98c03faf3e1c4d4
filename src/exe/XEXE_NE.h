// The NE segment table, read for one entry computation.
#pragma once

#include <cstdint>
#include <memory>

class TVNXFile;

constexpr uint16_t NESegmentSize = 8;

class NE_Segment_Handler {
 public:
  void init(int32_t multiplier, uint16_t count, bool selfLoading);
  void read(TVNXFile& file, int32_t position);
  int32_t segmentOffset(uint16_t segment) const;
  // -1: no entry segment; -2: CS beyond the segment count; -3: the segment has no data.
  int32_t entryOffset(uint16_t cs, uint16_t ip) const;
  void done();

 private:
  int32_t multiplier_ = 1;
  bool selfLoading_ = false;
  uint16_t count_ = 0;
  uint16_t size_ = 0;
  std::unique_ptr<uint8_t[]> table_;
};
