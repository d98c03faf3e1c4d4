/*
 * Maps RVAs to file positions through the PE section table, once init has allocated it and read
 * has filled it.
 */
#include "exe/XEXE_PE.h"

#include "files/VNXFile.h"
#include "output/GTMem.h"
#include "support/XBytes.h"
#include "support/XString.h"

void PE_ObjectTableHandler::init(uint8_t count) {
  count_ = count;
  size_ = static_cast<uint16_t>(count * PESectionSize);
  table_ = AllocateTable(size_, "PE_ObjectTableHandler.init");
}

void PE_ObjectTableHandler::read(TVNXFile& file, int32_t position) {
  file.tableRead(position, table_.get(), size_);
}

// Sections count from 1; n must lie between 1 and the count.
std::span<const uint8_t> PE_ObjectTableHandler::getObject(uint8_t n) const {
  return {table_.get() + static_cast<size_t>(n - 1) * PESectionSize, PESectionSize};
}

uint8_t PE_ObjectTableHandler::findByRVA(int32_t rva) const {
  // Searches from the last section down, so the result is the nearest section below the RVA only
  // when the table is in ascending order.
  for (uint8_t n = count_; n >= 1; --n) {
    if (les32(getObject(n), 0x0C) <= rva) return n;
  }
  return 0;
}

int32_t PE_ObjectTableHandler::rvaToOffset(int32_t rva) const {
  uint8_t n = findByRVA(rva);
  if (n == 0) return rva;
  std::span<const uint8_t> section = getObject(n);
  // RVA 0x1234 in a section at 0x1000 with raw data at 0x400 gives 0x634.
  return wrapAdd(wrapSub(rva, les32(section, 0x0C)), les32(section, 0x14));
}

void PE_ObjectTableHandler::done() {
  table_.reset();
  count_ = 0;
  size_ = 0;
}
