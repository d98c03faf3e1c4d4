// Builders of compared files: a growable little-endian byte image, and
// headers of the executable kinds with chosen fields.
#pragma once

#include <cstdint>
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

}  // namespace vnxtest
