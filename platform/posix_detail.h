// Small helpers the platform's POSIX sources share. Not part of the platform's interface.
#pragma once

#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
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

// Fills out with size bytes from the kernel's random source, at most 64 at a time (all a
// file name needs). They come from a per-thread block that one getrandom call fills: a
// name per file otherwise cost a system call each, and system calls are dear in a virtual
// machine. False (errno set) where the source fails.
inline bool RandomBytes(unsigned char* out, std::size_t size) {
  constexpr std::size_t kBlock = 256;
  thread_local unsigned char t_block[kBlock];
  thread_local std::size_t t_used = kBlock;
  if (size > 64) {
    errno = EINVAL;
    return false;
  }
  if (kBlock - t_used < size) {
    if (getrandom(t_block, kBlock, 0) != static_cast<ssize_t>(kBlock)) return false;
    t_used = 0;
  }
  std::memcpy(out, t_block + t_used, size);
  // Bytes handed out are not kept: nothing left in memory tells a later name.
  std::memset(t_block + t_used, 0, size);
  t_used += size;
  return true;
}

// Starts a joinable thread running run(arg) on a 256 KB stack. The platform's own threads
// mostly wait in system calls and keep their data on the heap, and a small stack leaves
// room in a process held to a small address space (the default is 8 MB). False where no
// thread can be had.
inline bool StartThread(pthread_t& thread, void* (*run)(void*), void* arg) {
  constexpr std::size_t kStackSize = std::size_t{256} << 10;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool started = pthread_attr_setstacksize(&attributes, kStackSize) == 0 &&
                       pthread_create(&thread, &attributes, run, arg) == 0;
  pthread_attr_destroy(&attributes);
  return started;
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
