// A list of ranges of offsets in rising order, kept compact: each range is
// two variable-length numbers (its distance from the end of the one before,
// and its length), a few bytes where a pair of 32-bit numbers would take
// eight and an object of the report many more. Runs that follow each other
// without a gap are joined as they are added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RangeList {
 public:
  struct Range {
    int32_t first = 0;  // both included
    int32_t last = 0;
  };

  // Adds the range [first, last]; first lies after every range added before.
  void add(int32_t first, int32_t last);
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }

  // The ranges in order.
  class Reader {
   public:
    explicit Reader(const RangeList& list) : list_(list) {}
    bool next(Range& range);

   private:
    const RangeList& list_;
    size_t at_ = 0;
    size_t index_ = 0;
    int64_t end_ = 0;  // one past the last range read
  };

 private:
  void put(uint32_t value);

  std::vector<uint8_t> bytes_;  // the ranges before the last
  size_t count_ = 0;
  Range last_{};  // the last range, still open to a run that joins it
  int64_t lastEnd_ = 0;  // one past the range before the last
};
