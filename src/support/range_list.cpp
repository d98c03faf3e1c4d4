/*
 * Packs ranges into bytes as gap and length less one. Ranges must come in ascending order, since
 * gaps are stored unsigned. The newest stays unpacked in last_, where add can extend it, and
 * Reader hands it out last.
 */
#include "support/range_list.h"

// Seven bits a byte, lowest first, the top bit meaning more follow: 300 becomes AC 02.
void RangeList::put(uint32_t value) {
  while (value >= 0x80) {
    bytes_.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  bytes_.push_back(static_cast<uint8_t>(value));
}

void RangeList::add(int32_t first, int32_t last) {
  if (count_ > 0 && int64_t{last_.last} + 1 == first) {
    last_.last = last;
    return;
  }
  if (count_ > 0) {
    put(static_cast<uint32_t>(last_.first - lastEnd_));
    put(static_cast<uint32_t>(int64_t{last_.last} - last_.first));
    lastEnd_ = int64_t{last_.last} + 1;
  }
  last_ = {first, last};
  ++count_;
}

bool RangeList::Reader::next(Range& range) {
  if (index_ >= list_.count_) return false;
  ++index_;
  if (index_ == list_.count_) {
    range = list_.last_;
    return true;
  }
  auto take = [&]() {
    uint32_t value = 0;
    for (int shift = 0;; shift += 7) {
      uint8_t byte = list_.bytes_[at_++];
      value |= static_cast<uint32_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return value;
    }
  };
  int64_t first = end_ + take();
  int64_t last = first + take();
  range = {static_cast<int32_t>(first), static_cast<int32_t>(last)};
  end_ = last + 1;
  return true;
}
