/*
 * Reads one compared file at a logical position, position_, kept apart from the stream's own
 * because the buffer may have read further ahead. The header methods build on each other: open
 * fills MZHeader, hasNewHeader sets NewHeaderOffset, readNewHeaders fills the header copies and
 * the signature, and the kind and entry methods use these. Ordinary I/O failures end the run at
 * once, those of tableRead wait in pendingFailure_, and wholeFileDigest answers a failure with an
 * empty string.
 */
#include "files/compared_file.h"

#include <climits>
#include <optional>

#include "formats/le_objects.h"
#include "formats/ne_segments.h"
#include "output/channel.h"
#include "output/interruption.h"
#include "output/io_errors.h"
#include "output/memory_check.h"
#include "output/messages.h"
#include "platform/sha256.h"
#include "support/little_endian.h"

void ComparedFile::open(const std::string& path, const std::string& name) {
  *this = ComparedFile();
  // Set before the first I/O, so that a failure to open already names the file.
  Name = CutText(name.empty() ? path : name);
  IOAbort(platform::OpenForReading(path, stream), Name);
  int64_t length = 0;
  IOAbort(platform::FileLength(stream, length), Name);
  length_ = length;
  // Files past 2 GB are compared over their first 2147483647 bytes.
  Size = static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length);
  read(MZHeader.data(), static_cast<uint16_t>(MZHeader.size()));
  seek(0);
  // Reached only once opening, sizing and the header read have succeeded, since IOAbort ends the
  // run otherwise.
  Opened = true;
}

void ComparedFile::close() {
  platform::CloseFile(stream);
  stream = platform::NoHandle;
}

void ComparedFile::reportPendingFailure() {
  int32_t failure = pendingFailure_;
  pendingFailure_ = 0;
  IOAbort(failure, Name);
}

void ComparedFile::seek(int32_t position) {
  // Size itself is a valid position: in a 100-byte file 100 passes and 101 ends the run.
  if (position < 0 || position > Size) AbortRun("TVNXFile.seek: jump out of file");
  reportPendingFailure();
  Buffer.discardReadAhead();
  IOAbort(platform::SetPosition(stream, position), Name);
  position_ = position;
}

int32_t ComparedFile::read(void* destination, uint16_t count) {
  reportPendingFailure();
  if (Buffer.holdsReadAhead()) {
    // The stream has run ahead of the position: bring it back first.
    Buffer.discardReadAhead();
    IOAbort(platform::SetPosition(stream, position_), Name);
  }
  size_t got = 0;
  IOAbort(platform::ReadBytes(stream, destination, count, got), Name);
  position_ += static_cast<int64_t>(got);
  return static_cast<int32_t>(got);
}

void ComparedFile::fillBuffer() {
  reportPendingFailure();
  Buffer.bufFill(stream);
  position_ += Buffer.Count;
  IOAbort(Buffer.ErrorCode, Name);
}

// The caller gets no sign of a failure and may go on computing from an incomplete table; the code
// surfaces at the next seek, read or fillBuffer.
void ComparedFile::tableRead(int32_t position, uint8_t* destination, uint16_t size) {
  if (pendingFailure_ != 0) return;  // a failed file takes no further operation
  Buffer.discardReadAhead();
  int code = platform::SetPosition(stream, position);
  if (code != 0) {
    pendingFailure_ = code;
    return;
  }
  position_ = position;
  if (size == 0) return;
  size_t got = 0;
  code = platform::ReadBytes(stream, destination, size, got);
  position_ += static_cast<int64_t>(got);
  if (code == 0 && got < size) code = 100;
  pendingFailure_ = code;
}

void ComparedFile::checkPosition(int32_t position, const Text& context) {
  if (!isOutOfBounds(position)) return;
  Text line = cat(ShownName(Name), " - the position ", positionText(position), " is out of file bounds ",
                  positionText(Size), ".");
  if (context.empty()) AbortRun(line);
  ShowErrorLine(line);
  AbortRun(context);
}

Text ComparedFile::positionText(int32_t position) const {
  bool shortForm = Size < 65536 && position > 0 && position < 65536;
  Text hex = shortForm ? HexWord(static_cast<uint32_t>(position)) : HexLong(static_cast<uint32_t>(position));
  return cat("[", IntToText(position), " / ", hex, "h]");
}

Text ComparedFile::dumpText(int32_t position, uint8_t count) {
  if (count == 0) return Text();
  seek(position);
  std::array<uint8_t, 255> bytes{};
  int32_t got = read(bytes.data(), count);
  Text dump = cat(IntToText(count), " bytes at position ", positionText(position), ":");
  for (int32_t i = 0; i < got; ++i) dump = cat(dump, " ", HexByte(bytes[static_cast<size_t>(i)]));
  return dump;
}

// dumpText seeks, so a position outside 0 to Size ends the run with seek's message instead of the
// dump.
void ComparedFile::abortAt(const Text& message, int32_t position) {
  ShowErrorLine(cat(ShownName(Name), " ", message));
  AbortRun(dumpText(position, 10));
}

// ---------------------------------------------------------------- header operations

bool ComparedFile::hasNewHeader() {
  seek(0x3C);
  std::array<uint8_t, 4> offset{};
  // Bytes that are not there keep the value they had (0 after open).
  int32_t got = read(offset.data(), 4);
  std::array<uint8_t, 4> current{};
  // The old offset is split into bytes, low byte first, so that a short read replaces just the low
  // ones: with two bytes read, the upper two stay as they were.
  for (size_t i = 0; i < 4; ++i) current[i] = static_cast<uint8_t>(static_cast<uint32_t>(NewHeaderOffset) >> (8 * i));
  for (int32_t i = 0; i < got; ++i) current[static_cast<size_t>(i)] = offset[static_cast<size_t>(i)];
  NewHeaderOffset = les32(current, 0);
  return NewHeaderOffsetFits(MZHeader, NewHeaderOffset, Size);
}

void ComparedFile::readNewHeaders() {
  // The offset must have passed hasNewHeader, or this seek may end the run.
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

NewHeaderKind ComparedFile::newHeaderKind() const { return KindOfNewHeader(NewSignature); }

NewHeaderKind KindOfNewHeader(std::span<const uint8_t> signature) {
  // Both words are read before any test, so the signature must hold four bytes. They are
  // little-endian: "PE" is stored as 50 45 and reads as 4550h. PE also needs two zero bytes after
  // it, while the first word alone decides NE, and both LE and LX count as LE.
  uint16_t first = le16(signature, 0);
  uint16_t second = le16(signature, 2);
  if (first == 0x4550 && second == 0) return NewHeaderKind::PE;
  if (first == 0x454E) return NewHeaderKind::NE;
  if (first == 0x584C || first == 0x454C) return NewHeaderKind::LE;
  return NewHeaderKind::None;
}

bool NewHeaderOffsetFits(const MzHeader& mz, int32_t offset, int32_t size) {
  // Both bounds are exclusive: with a DOS header size of 64 and a file of 1000 bytes, offsets 65
  // to 999 fit.
  return ExeHeaderSize(mz) < offset && offset < size;
}

int32_t ComparedFile::peSectionTableOffset() const { return PeSectionTableOffset(PEFileHeader, NewHeaderOffset); }

int32_t ComparedFile::neEntryOffset() {
  uint16_t size = NeSegmentTableSize(NEHeader);
  auto table = AllocateTable(size, "NE_Segment_Handler.init");
  // The table is needed for this one calculation and is freed on return, unlike the PE table.
  tableRead(NeSegmentTableOffset(NEHeader, NEHeaderOffset), table.get(), size);
  return NeEntryOffset(NEHeader, {table.get(), size});
}

int32_t ComparedFile::leEntryOffset() {
  uint16_t size = LeObjectTableSize(LEHeader);
  auto table = AllocateTable(size, "LEObjectTableHandler.init");
  tableRead(LeObjectTableOffset(LEHeader, NewHeaderOffset), table.get(), size);
  return LeEntryOffset(LEHeader, {table.get(), size});
}

// Needs the copies made by readNewHeaders. The table must be in place before rvaToOffset maps the
// entry's RVA through it.
void ComparedFile::readPeEntry(int32_t& position, int32_t& rva) {
  peSectionBytes_ = PeSectionTableSize(PEFileHeader);
  peSections_ = AllocateTable(peSectionBytes_, "PE_ObjectTableHandler.init");
  tableRead(peSectionTableOffset(), peSections_.get(), peSectionBytes_);
  rva = PeEntryRVA(PEOptionalHeader);
  position = peSections().rvaToOffset(rva);
  EntryPosition = position;
  MappedRVAs.push_back(rva);
}

void ComparedFile::releasePeSections() {
  peSections_.reset();
  // Cleared with the pointer, so that peSectionBytes gives an empty span rather than a null one
  // with the old length.
  peSectionBytes_ = 0;
}

std::string ComparedFile::wholeFileDigest() {
  if (!digest_.empty()) return digest_;
  Buffer.discardReadAhead();
  if (platform::SetPosition(stream, 0) != 0) return {};
  platform::Sha256 hash;
  std::vector<uint8_t> chunk(1 << 16);
  // Counts down from the real length, not Size, so a file past 2 GB is hashed in full. With full
  // reads, 100000 bytes take one chunk of 65536 and one of 34464.
  int64_t left = length_;
  // An interrupt leaves the file without its digest: the run is ending.
  while (left > 0 && !InterruptPending()) {
    size_t got = 0;
    if (platform::ReadBytes(stream, chunk.data(), chunk.size(), got) != 0 || got == 0) break;
    hash.update(std::span<const uint8_t>(chunk.data(), got));
    left -= static_cast<int64_t>(got);
  }
  bool whole = left <= 0;
  // The stream is put back before completeness is tested; swapping the two tests would leave it
  // displaced after a partial read. A failure is not remembered, so a later call reads the file
  // again.
  if (platform::SetPosition(stream, position_) != 0 || !whole) return {};
  std::optional<platform::Sha256::Digest> digest = hash.finish();
  if (!digest) return {};
  digest_ = platform::DigestHex(*digest);
  return digest_;
}
