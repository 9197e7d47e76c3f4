// Small helpers the platform's POSIX sources share. Not part of the platform's interface.
#pragma once

#include <sys/stat.h>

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

}  // namespace tarnel::platform_detail
