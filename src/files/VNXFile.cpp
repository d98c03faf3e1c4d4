/*
 * Owns a compared file's stream and tracks its logical position in position_, which seek, read,
 * fillBuffer and tableRead all update. open loads the DOS header; hasNewHeader then finds the
 * new-header offset, readNewHeaders copies the headers found there, and newHeaderKind and the
 * offset methods work from those copies, so the calls must come in that order. I/O failures end
 * the run through IOAbort, except in tableRead, which parks the code in pendingFailure_ for a
 * later operation to report.
 */
#include "files/VNXFile.h"

#include <climits>

#include "exe/XEXE_LE.h"
#include "exe/XEXE_NE.h"
#include "output/IOError.h"
#include "output/VNXOut.h"
#include "support/XBytes.h"

// Resets the whole record first, so nothing of a file opened in it earlier survives. A file
// shorter than the DOS header leaves the rest of MZHeader zero.
void TVNXFile::open(const std::string& path, const std::string& name) {
  *this = TVNXFile();
  Name = CutText(name.empty() ? path : name);
  IOAbort(xdos::OpenForReading(path, stream), Name);
  int64_t length = 0;
  IOAbort(xdos::FileLength(stream, length), Name);
  length_ = length;
  // Files past 2 GB are compared over their first 2147483647 bytes.
  Size = static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length);
  read(MZHeader.data(), static_cast<uint16_t>(MZHeader.size()));
  seek(0);
}

void TVNXFile::close() {
  xdos::CloseFile(stream);
  stream = xdos::NoHandle;
}

// The code is cleared before IOAbort, so a parked failure is reported once; with nothing parked,
// IOAbort gets 0.
void TVNXFile::reportPendingFailure() {
  int32_t failure = pendingFailure_;
  pendingFailure_ = 0;
  IOAbort(failure, Name);
}

void TVNXFile::seek(int32_t position) {
  if (position < 0 || position > Size) AbortRun("TVNXFile.seek: jump out of file");
  reportPendingFailure();
  Buffer.discardReadAhead();
  IOAbort(xdos::SetPosition(stream, position), Name);
  position_ = position;
}

int32_t TVNXFile::read(void* destination, uint16_t count) {
  reportPendingFailure();
  if (Buffer.holdsReadAhead()) {
    // The stream has run ahead of the position: bring it back first.
    Buffer.discardReadAhead();
    IOAbort(xdos::SetPosition(stream, position_), Name);
  }
  size_t got = 0;
  IOAbort(xdos::ReadBytes(stream, destination, count, got), Name);
  position_ += static_cast<int64_t>(got);
  return static_cast<int32_t>(got);
}

void TVNXFile::fillBuffer() {
  reportPendingFailure();
  Buffer.bufFill(stream);
  // Advanced by the whole block, so position_ is where the next fill starts, not the byte the
  // comparison is at.
  position_ += Buffer.Count;
  IOAbort(Buffer.ErrorCode, Name);
}

void TVNXFile::tableRead(int32_t position, uint8_t* destination, uint16_t size) {
  if (pendingFailure_ != 0) return;  // a failed file takes no further operation
  Buffer.discardReadAhead();
  int code = xdos::SetPosition(stream, position);
  if (code != 0) {
    pendingFailure_ = code;
    return;
  }
  position_ = position;
  if (size == 0) return;
  size_t got = 0;
  code = xdos::ReadBytes(stream, destination, size, got);
  position_ += static_cast<int64_t>(got);
  // A table cut short by the end of the file is a failure too: 80 bytes wanted and 60 read parks
  // 100.
  if (code == 0 && got < size) code = 100;
  pendingFailure_ = code;
}

void TVNXFile::checkPosition(int32_t position, const Text& context) {
  if (!isOutOfBounds(position)) return;
  Text line = cat(Name, " - the position ", positionText(position), " is out of file bounds ",
                  positionText(Size), ".");
  if (context.empty()) AbortRun(line);
  ShowLine(line);
  AbortRun(context);
}

Text TVNXFile::positionText(int32_t position) const {
  bool shortForm = Size < 65536 && position > 0 && position < 65536;
  Text hex = shortForm ? HexWord(static_cast<uint32_t>(position)) : HexLong(static_cast<uint32_t>(position));
  return cat("[", IntToText(position), " / ", hex, "h]");
}

// Moves the file position. The text names the count asked for but lists just the bytes read: 10
// asked for 4 bytes before the end lists 4.
Text TVNXFile::dumpText(int32_t position, uint8_t count) {
  if (count == 0) return Text();
  seek(position);
  std::array<uint8_t, 255> bytes{};
  int32_t got = read(bytes.data(), count);
  Text dump = cat(IntToText(count), " bytes at position ", positionText(position), ":");
  for (int32_t i = 0; i < got; ++i) dump = cat(dump, " ", HexByte(bytes[static_cast<size_t>(i)]));
  return dump;
}

void TVNXFile::abortAt(const Text& message, int32_t position) {
  ShowLine(cat(Name, " ", message));
  AbortRun(dumpText(position, 10));
}

// ---------------------------------------------------------------- header operations

bool TVNXFile::hasNewHeader() {
  seek(0x3C);
  std::array<uint8_t, 4> offset{};
  // Bytes that are not there keep the value they had (0 after open).
  int32_t got = read(offset.data(), 4);
  std::array<uint8_t, 4> current{};
  for (size_t i = 0; i < 4; ++i) current[i] = static_cast<uint8_t>(static_cast<uint32_t>(NewHeaderOffset) >> (8 * i));
  // A 62-byte file yields two bytes here. If they are 80 00, the upper two stay 0 after open and
  // the offset becomes 128, which is not below 62, so there is no new header.
  for (int32_t i = 0; i < got; ++i) current[static_cast<size_t>(i)] = offset[static_cast<size_t>(i)];
  NewHeaderOffset = les32(current, 0);
  return ExeHeaderSize(MZHeader) < NewHeaderOffset && NewHeaderOffset < Size;
}

// The kind is known only from the signature, so the same offset is read in all three layouts. Near
// the end of the file a copy may be filled only in part.
void TVNXFile::readNewHeaders() {
  seek(NewHeaderOffset);
  read(PEFileHeader.data(), static_cast<uint16_t>(PEFileHeader.size()));
  read(PEOptionalHeader.data(), static_cast<uint16_t>(PEOptionalHeader.size()));
  seek(NewHeaderOffset);
  read(NEHeader.data(), static_cast<uint16_t>(NEHeader.size()));
  NEHeaderOffset = NewHeaderOffset;
  seek(NewHeaderOffset);
  read(LEHeader.data(), static_cast<uint16_t>(LEHeader.size()));
  for (size_t i = 0; i < NewSignature.size(); ++i) NewSignature[i] = PEFileHeader[i];
}

TNewHeaderKind TVNXFile::newHeaderKind() const {
  uint16_t first = le16(NewSignature, 0);
  uint16_t second = le16(NewSignature, 2);
  if (first == 0x4550 && second == 0) return nhPE;
  if (first == 0x454E) return nhNE;
  if (first == 0x584C || first == 0x454C) return nhLE;
  return nhNone;
}

int32_t TVNXFile::peSectionTableOffset() const {
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size is at 14h: 80h + 24 + E0h gives 178h.
  return wrapAdd(wrapAdd(NewHeaderOffset, 24), le16(PEFileHeader, 0x14));
}

int32_t TVNXFile::neEntryOffset() {
  // The remainder keeps the shift below the width of the type: a shift of 9 gives 512-byte units,
  // and 32 gives 1.
  int32_t multiplier = static_cast<int32_t>(1u << (le16(NEHeader, 0x32) % 32));
  bool selfLoading = (le8(NEHeader, 0x0D) & 0x08) != 0;
  NE_Segment_Handler segments;
  segments.init(multiplier, le16(NEHeader, 0x1C), selfLoading);
  segments.read(*this, wrapAdd(NEHeaderOffset, le16(NEHeader, 0x22)));
  int32_t entry = segments.entryOffset(le16(NEHeader, 0x16), le16(NEHeader, 0x14));
  segments.done();
  return entry;
}

int32_t TVNXFile::leEntryOffset() {
  LEObjectTableHandler objects;
  objects.init(le8(LEHeader, 0x44), LEHeader);
  objects.read(*this, wrapAdd(NewHeaderOffset, les32(LEHeader, 0x40)));
  int32_t entry = objects.entryOffset();
  objects.done();
  return entry;
}
