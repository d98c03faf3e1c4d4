/*
 * Derives the load image's size and entry position from the 16-bit header fields, widening them to
 * 32 bits before scaling paragraphs and pages to bytes.
 */
#include "formats/mz_header.h"

#include "support/little_endian.h"
#include "support/text.h"

bool ExeIsMZ(const MzHeader& header) {
  uint16_t signature = le16(header, 0);
  return signature == 0x5A4D || signature == 0x4D5A;
}

int32_t ExeHeaderSize(const MzHeader& header) { return static_cast<int32_t>(le16(header, 0x08)) * 16; }

int32_t ExeCSBase(const MzHeader& header) { return static_cast<int32_t>(ExeCS(header)) * 16; }

uint16_t ExeIP(const MzHeader& header) { return le16(header, 0x14); }

uint16_t ExeCS(const MzHeader& header) { return le16(header, 0x16); }

int32_t ExeImageSize(const MzHeader& header) {
  int32_t last = le16(header, 0x02);
  int32_t pages = le16(header, 0x04);
  // A zero here means the last page is full: 3 pages give 1536 bytes, but with 100 in the last
  // page 1124.
  if (last == 0) return pages * 512;
  return (pages - 1) * 512 + last;
}

int32_t ExeEntryWithIP(const MzHeader& header, uint16_t ip) {
  int32_t entry = ExeHeaderSize(header) + ExeCSBase(header) + ip;
  // Real mode wraps at 1 MB, once.
  if (entry >= 0x100000) entry -= 0x100000;
  return entry;
}

int32_t ExeEntry(const MzHeader& header) { return ExeEntryWithIP(header, ExeIP(header)); }
