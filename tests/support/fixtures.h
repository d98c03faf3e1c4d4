// Builders of compared files: a growable little-endian byte image, and
// headers of the executable kinds with chosen fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vnxtest {

class Image {
 public:
  Image() = default;
  explicit Image(size_t size, uint8_t fill = 0) : bytes_(size, static_cast<char>(fill)) {}
  explicit Image(std::string bytes) : bytes_(std::move(bytes)) {}

  Image& put(size_t at, const std::string& data);
  Image& u8(size_t at, uint32_t value);
  Image& u16(size_t at, uint32_t value);
  Image& u32(size_t at, uint32_t value);
  Image& size(size_t n);  // cut or pad with zeros to exactly n bytes

  const std::string& bytes() const { return bytes_; }
  size_t length() const { return bytes_.size(); }

 private:
  void room(size_t end);
  std::string bytes_;
};

// Fields of a DOS MZ header at offset 0.
struct MZFields {
  std::string signature = "MZ";
  uint16_t lastPageBytes = 0;
  uint16_t pages = 0;
  uint16_t headerParagraphs = 2;
  uint16_t ip = 0;
  uint16_t cs = 0;
  bool withNewHeaderOffset = false;
  uint32_t newHeaderOffset = 0;
};
Image& MZ(Image& image, const MZFields& fields);

// A DOS header of 2 paragraphs whose doubleword at 3Ch points to a new header at `at`.
Image StubFor(uint32_t at);

// Fields of an NE header; `segments` are the sector offsets of segments 1, 2, ...
// written at `at` + segmentTable, 8 bytes apart.
struct NEFields {
  uint8_t flagsHigh = 0;  // byte 0Dh; 08h marks a self-loading application
  uint16_t ip = 0;
  uint16_t cs = 1;
  std::vector<uint16_t> segments;
  std::optional<uint16_t> count = std::nullopt;  // the segment count field; the number of segments by default
  uint16_t segmentTable = 0x40;
  uint16_t shift = 0;
};
Image& NE(Image& image, size_t at, const NEFields& fields);

// Fields of an LE or LX header; `objects` are the page table indexes of objects 1, 2, ...
// written at `at` + objectTable, 24 bytes apart.
struct LEFields {
  std::string signature = "LE";
  uint32_t entryObject = 1;
  uint32_t eip = 0;
  uint32_t pageSize = 0x1000;
  uint32_t objectTable = 0xC4;
  uint32_t dataPages = 0x400;
  std::vector<uint32_t> objects;
  std::optional<uint32_t> count = std::nullopt;  // the object count field; the number of objects by default
};
Image& LE(Image& image, size_t at, const LEFields& fields);

struct PESection {
  uint32_t virtualAddress = 0;
  uint32_t rawData = 0;
};

// Fields of a PE signature, file header and optional header; the section table
// follows the optional header.
struct PEFields {
  std::string signature = std::string("PE\0\0", 4);
  uint32_t entry = 0x1000;
  std::vector<PESection> sections = {{0x1000, 0x400}};
  std::optional<uint16_t> count = std::nullopt;  // the section count field; the number of sections by default
  uint16_t optionalSize = 0xE0;
  uint16_t machine = 0;  // 014Ch: i386
};
Image& PE(Image& image, size_t at, const PEFields& fields);

// Bytes that differ from file to file: the same `size` bytes for the same seed.
std::string Noise(size_t size, uint32_t seed);

}  // namespace vnxtest
