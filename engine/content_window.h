// A file's contents a window at a time, for a file too large to be held whole: the steps
// run over the window while the bytes before it are gone and those after it not yet read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/encoding_guess.h"

namespace tarnel {

class CContentWindow {
 public:
  // fd: the open file, read from its start (by offset; its position is left alone).
  // buffer: where the window lives, kept by the caller from file to file. size: the
  // window's length; padding: zero bytes kept after the data.
  CContentWindow(int fd, std::string& buffer, std::size_t size, std::size_t padding);

  // Reads the first window. False when reading failed (error set).
  bool Start(int* error);
  // Reads the whole file once through the encoding guess, a window at a time, then the
  // first window again. False when reading failed.
  bool Guess(TextEncoding& encoding, int* error);
  // Drops the data before keep (within the window); the bytes from keep on move to Begin()
  // and the file is read on after them. False when reading failed.
  bool Advance(const char* keep, int* error);
  // Makes the window twice as long, keeping its data, and reads on into it: for a match
  // still open at the window's end. The data moves (Begin changes). False when reading
  // failed or memory ran out (error ENOMEM).
  bool Grow(int* error);

  const char* Begin() const { return m_buffer.data(); }
  const char* End() const { return m_buffer.data() + m_filled; }
  // The window reaches the end of the file.
  bool AtEnd() const { return m_bAtEnd; }
  // Where p (within the window) lies in the file.
  std::uint64_t OffsetOf(const char* p) const { return m_windowOffset + static_cast<std::uint64_t>(p - Begin()); }

  // The window's length for files: the default, or for tests the value of
  // TARNEL_TEST_CONTENT_WINDOW (at least MIN_TEST_SIZE), so that small files take many
  // windows. The results are the same whatever the length.
  static std::size_t ConfiguredSize();
  static constexpr std::size_t DEFAULT_SIZE = 8u << 20;
  static constexpr std::size_t MIN_TEST_SIZE = 8192;

 private:
  // Reads at m_readOffset into the buffer after m_filled until it is full or the file ends.
  bool Fill(int* error);

  int m_fd;
  std::string& m_buffer;
  std::size_t m_size;
  std::size_t m_padding;
  std::size_t m_filled = 0;           // data bytes in the window
  std::uint64_t m_windowOffset = 0;   // of Begin() in the file
  std::uint64_t m_readOffset = 0;     // of the next byte to read
  bool m_bAtEnd = false;
};

}  // namespace tarnel
