/*
 * Turns a CS:IP pair into a file position through the NE segment table, which init allocates and
 * read fills before any query.
 */
#include "exe/XEXE_NE.h"

#include "files/VNXFile.h"
#include "output/GTMem.h"
#include "support/XString.h"

void NE_Segment_Handler::init(int32_t multiplier, uint16_t count, bool selfLoading) {
  multiplier_ = multiplier;
  count_ = count;
  selfLoading_ = selfLoading;
  size_ = static_cast<uint16_t>(count * NESegmentSize);  // wraps above 8191 segments
  table_ = AllocateTable(size_, "NE_Segment_Handler.init");
}

void NE_Segment_Handler::read(TVNXFile& file, int32_t position) {
  file.tableRead(position, table_.get(), size_);
}

int32_t NE_Segment_Handler::segmentOffset(uint16_t segment) const {
  // Only the entries that the (possibly wrapped) table size holds exist; any
  // other segment reads as sector offset 0.
  size_t at = static_cast<size_t>(segment - 1) * NESegmentSize;
  if (segment == 0 || at + 2 > size_) return 0;
  int32_t sector = table_[at] | (table_[at + 1] << 8);
  // Sector 5 with a multiplier of 512 gives 2560.
  return wrapMul(sector, multiplier_);
}

int32_t NE_Segment_Handler::entryOffset(uint16_t cs, uint16_t ip) const {
  if (cs == 0) return -1;
  if (cs > count_) return -2;
  // Offset 0 stands for an empty segment and for one outside the wrapped table alike.
  if (segmentOffset(cs) == 0) return -3;
  // Self-loading files start at segment 1 and the IP is ignored, but the given CS must still pass
  // the checks above.
  if (selfLoading_) return segmentOffset(1);
  return wrapAdd(segmentOffset(cs), ip);
}

void NE_Segment_Handler::done() {
  table_.reset();
  count_ = 0;
  size_ = 0;
}
