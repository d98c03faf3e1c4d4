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

}  // namespace vnxtest
