/*
 * Turns the entry object and offset named in the LE header into a file position, by way of the
 * object table. The object's first page gives its place in the file, and the entry offset is added
 * to that.
 */
#include "exe/XEXE_LE.h"

#include "files/VNXFile.h"
#include "output/GTMem.h"
#include "support/XBytes.h"
#include "support/XString.h"

void LEObjectTableHandler::init(uint8_t count, std::span<const uint8_t> header) {
  count_ = count;
  header_ = header;
  size_ = static_cast<uint16_t>(count * LEObjectSize);
  table_ = AllocateTable(size_, "LEObjectTableHandler.init");
}

void LEObjectTableHandler::read(TVNXFile& file, int32_t position) {
  file.tableRead(position, table_.get(), size_);
}

int32_t LEObjectTableHandler::objectOffset(uint8_t n) const {
  // A number beyond the table is taken as the last object, which keeps the read inside the table.
  if (n > count_) n = count_;
  // Object number 0 (a low byte of 0, or an empty table) has no entry: position 0.
  if (n == 0) return 0;
  std::span<const uint8_t> entry(table_.get() + static_cast<size_t>(n - 1) * LEObjectSize, LEObjectSize);
  int32_t pageIndex = les32(entry, 0x0C);
  int32_t pageSize = les32(header_, 0x28);
  int32_t dataPages = les32(header_, 0x80);
  // Pages count from 1: index 3 with 4096-byte pages and data pages at 4096 gives 2 * 4096 + 4096
  // = 12288.
  return wrapAdd(wrapMul(wrapSub(pageIndex, 1), pageSize), dataPages);
}

int32_t LEObjectTableHandler::entryOffset() const {
  int32_t entryObject = les32(header_, 0x18);
  if (entryObject <= 0) return 0;
  auto n = static_cast<uint8_t>(entryObject);
  if (n == 0 || count_ == 0) return 0;
  return wrapAdd(objectOffset(n), les32(header_, 0x1C));
}

void LEObjectTableHandler::done() {
  table_.reset();
  count_ = 0;
  size_ = 0;
}
