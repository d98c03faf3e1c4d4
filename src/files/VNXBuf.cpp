#include "files/VNXBuf.h"

void VNXBuf::bufFill(xdos::FileHandle stream) {
  size_t got = 0;
  ErrorCode = xdos::ReadBytes(stream, Data.data(), Data.size(), got);
  Count = static_cast<int32_t>(got);
  Index = 0;
}

uint8_t VNXBuf::bufCurrent() {
  // Tested against the whole block, not Count: a byte past Count is whatever Data holds.
  if (Index >= 1 && Index <= BlockSize) return Data[static_cast<size_t>(Index - 1)];
  ErrorCode = 100;
  return 0;
}
