// Small helpers the platform's POSIX sources share. Not part of the platform's interface.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "platform/file_system.h"

namespace tarnel::platform_detail {

// Leaves value in *error (when given) and returns false, for one-line failure returns.
inline bool Report(int* error, int value) {
  if (error != nullptr) *error = value;
  return false;
}

inline EntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Symlink;
  return EntryKind::Other;
}

// Writes all of data, going on after short writes and interruptions; false with error set.
inline bool WriteAll(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline bool WriteAll(int fd, const std::string& text, int& error) {
  return WriteAll(fd, text.data(), text.size(), error);
}

}  // namespace tarnel::platform_detail
