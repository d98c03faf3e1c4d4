// A written file that appears whole or not at all: it is written under a
// temporary name in its own directory and renamed into place by commit. Until
// then an existing file of that name keeps its bytes; discard, the destructor
// and an interrupt of the process remove the temporary.
//
// A name that is a device or a named pipe is written directly instead (so that
// /dev/null discards and a pipe's reader gets the bytes); it is never replaced
// or removed. A directory, or anything else that cannot take a file, fails
// with access denied (5).
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

class WholeFile {
 public:
  WholeFile() = default;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile() { discard(); }

  // Each returns 0 or the I/O code of the failure.
  int create(const std::string& path);
  int write(const void* data, size_t count);
  int commit();

  void discard();
  bool isOpen() const { return file_ != platform::NoHandle; }

 private:
  void close();

  std::string path_;
  std::string temporary_;  // empty while writing to a device
  platform::FileHandle file_ = platform::NoHandle;
};
