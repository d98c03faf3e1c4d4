/*
 * Assembles executable files from chosen header fields. The setters for bytes, words and
 * doublewords all end in Image::put, which first grows the image with zeros, so fields can be set
 * in any order and gaps read as zero. The NE, LE and PE builders write at offsets counted from
 * `at` and take the table count from the list unless one is given, which lets a test state a count
 * that disagrees with its table.
 */
#include "support/fixtures.h"

namespace vnxtest {

void Image::room(size_t end) {
  if (bytes_.size() < end) bytes_.resize(end, '\0');
}

Image& Image::put(size_t at, const std::string& data) {
  room(at + data.size());
  bytes_.replace(at, data.size(), data);
  return *this;
}

Image& Image::u8(size_t at, uint32_t value) { return put(at, std::string(1, static_cast<char>(value & 0xFF))); }

// The low byte goes first: 1234h is stored as 34h, 12h. Higher bits are dropped by the mask in u8.
Image& Image::u16(size_t at, uint32_t value) { return u8(at, value).u8(at + 1, value >> 8); }

Image& Image::u32(size_t at, uint32_t value) { return u16(at, value).u16(at + 2, value >> 16); }

Image& Image::size(size_t n) {
  bytes_.resize(n, '\0');
  return *this;
}

Image& MZ(Image& image, const MZFields& fields) {
  image.put(0, fields.signature)
      .u16(0x02, fields.lastPageBytes)
      .u16(0x04, fields.pages)
      .u16(0x08, fields.headerParagraphs)
      .u16(0x14, fields.ip)
      .u16(0x16, fields.cs);
  if (fields.withNewHeaderOffset) image.u32(0x3C, fields.newHeaderOffset);
  return image;
}

// The image ends at 40h, right after the doubleword at 3Ch, so a new header placed below that
// would overwrite the DOS header.
Image StubFor(uint32_t at) {
  Image image;
  return MZ(image, {.withNewHeaderOffset = true, .newHeaderOffset = at});
}

Image& NE(Image& image, size_t at, const NEFields& fields) {
  image.put(at, "NE")
      .u8(at + 0x0D, fields.flagsHigh)
      .u16(at + 0x14, fields.ip)
      .u16(at + 0x16, fields.cs)
      .u16(at + 0x1C, fields.count.value_or(static_cast<uint16_t>(fields.segments.size())))
      .u16(at + 0x22, fields.segmentTable)
      .u16(at + 0x32, fields.shift);
  // Only the first word of each entry is set. With `at` 80h and the default table, segment 2 is
  // written at C8h.
  for (size_t i = 0; i < fields.segments.size(); ++i) image.u16(at + fields.segmentTable + 8 * i, fields.segments[i]);
  return image;
}

Image& LE(Image& image, size_t at, const LEFields& fields) {
  image.put(at, fields.signature)
      .u32(at + 0x18, fields.entryObject)
      .u32(at + 0x1C, fields.eip)
      .u32(at + 0x28, fields.pageSize)
      .u32(at + 0x40, fields.objectTable)
      .u32(at + 0x44, fields.count.value_or(static_cast<uint32_t>(fields.objects.size())))
      .u32(at + 0x80, fields.dataPages);
  for (size_t i = 0; i < fields.objects.size(); ++i) {
    // With `at` 80h and the default table, the field of object 2 lands at 80h + C4h + 18h + 0Ch =
    // 168h.
    image.u32(at + fields.objectTable + 24 * i + 0x0C, fields.objects[i]);
  }
  return image;
}

Image& PE(Image& image, size_t at, const PEFields& fields) {
  image.put(at, fields.signature)
      .u16(at + 0x04, fields.machine)
      .u16(at + 0x06, fields.count.value_or(static_cast<uint16_t>(fields.sections.size())))
      .u16(at + 0x14, fields.optionalSize)
      .u32(at + 0x18 + 0x10, fields.entry);
  // The 24 bytes are the signature (4) and the file header (20). With `at` 80h and the default
  // optional size E0h the table starts at 178h.
  size_t table = at + 24 + fields.optionalSize;
  for (size_t i = 0; i < fields.sections.size(); ++i) {
    image.u32(table + 40 * i + 0x0C, fields.sections[i].virtualAddress)
        .u32(table + 40 * i + 0x14, fields.sections[i].rawData);
  }
  return image;
}

std::string Noise(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t state = seed * 2654435761u + 12345u;
  for (char& b : bytes) {
    state = state * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after short periods. The
    // unsigned arithmetic wraps at 32 bits, so a seed gives the same bytes on every platform.
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

}  // namespace vnxtest
