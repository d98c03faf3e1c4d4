/*
 * Takes a file from create through write to commit or discard, with temporary_ as the state: while
 * it holds a name, commit has a rename to do and discard a file to delete. Both close the handle
 * first, and both clear the name, so repeating either does nothing.
 */
#include "output/whole_file.h"

int WholeFile::create(const std::string& path) {
  discard();
  switch (platform::KindOfWrittenName(path)) {
    case platform::WrittenName::Device:
      path_ = path;
      return platform::OpenDeviceForWriting(path, file_);
    case platform::WrittenName::Directory:
    case platform::WrittenName::Unwritable:
      return 5;
    case platform::WrittenName::Missing:
    case platform::WrittenName::Replaceable:
      break;
  }
  int code = platform::CreateTemporaryBeside(path, file_, temporary_);
  if (code != 0) return code;
  path_ = path;
  platform::RemoveOnInterrupt(temporary_);
  return 0;
}

int WholeFile::write(const void* data, size_t count) {
  return isOpen() ? platform::WriteBytes(file_, data, count) : 0;
}

void WholeFile::close() {
  if (isOpen()) platform::CloseFile(file_);
  file_ = platform::NoHandle;
}

int WholeFile::commit() {
  close();
  if (temporary_.empty()) return 0;
  int code = platform::RenameOver(temporary_, path_);
  if (code != 0) {
    discard();
    return code;
  }
  // The name leaves the interrupt list only after the rename, so an interrupt before that still
  // removes the temporary.
  platform::ForgetOnInterrupt(temporary_);
  temporary_.clear();
  return 0;
}

void WholeFile::discard() {
  close();
  if (temporary_.empty()) return;
  (void)platform::DeleteFile(temporary_);
  platform::ForgetOnInterrupt(temporary_);
  temporary_.clear();
}
