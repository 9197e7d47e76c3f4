/*
 * Holds one stretch of a file in the caller's buffer and moves it forward with reads by offset.
 * Start loads the first stretch, Advance shifts the unused rest to the front and refills, and Grow
 * doubles the length in place of dropping data. All of them end in Fill, after which m_readOffset
 * equals m_windowOffset plus m_filled. Pointers into the window must be taken again after Advance
 * or Grow.
 */
#include "engine/content_window.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

namespace tarnel {

CContentWindow::CContentWindow(int fd, std::string& buffer, std::size_t size, std::size_t padding)
    : m_fd(fd), m_buffer(buffer), m_size(size), m_padding(padding) {}

std::size_t CContentWindow::ConfiguredSize() {
  const char* value = std::getenv("TARNEL_TEST_CONTENT_WINDOW");
  if (value == nullptr || *value == '\0') return DEFAULT_SIZE;
  char* rest = nullptr;
  const unsigned long long size = std::strtoull(value, &rest, 10);
  // Trailing text or a size above the default gives the default; "4096" is raised to 8192.
  if (*rest != '\0' || size > DEFAULT_SIZE) return DEFAULT_SIZE;
  return size < MIN_TEST_SIZE ? MIN_TEST_SIZE : static_cast<std::size_t>(size);
}

bool CContentWindow::Start(int* error) {
  // Only the window's own length is asked for: the string keeps what it had (one
  // allocation for the run), and resize does not shrink it.
  if (m_buffer.size() < m_size + m_padding) m_buffer.resize(m_size + m_padding);
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  m_filled = 0;
  m_windowOffset = m_readOffset = 0;
  m_bAtEnd = false;
  return Fill(error);
}

bool CContentWindow::Guess(TextEncoding& encoding, int* error) {
  CEncodingGuesser guesser;
  const char* cut = Begin();  // the first byte the guesser has not taken
  for (;;) {
    // Bytes the guesser leaves untaken stay at the front of the next window.
    cut += guesser.Feed(std::string_view(cut, static_cast<std::size_t>(End() - cut)), m_bAtEnd);
    if (m_bAtEnd || guesser.Decided()) break;
    if (!Advance(cut, error)) return false;
    cut = Begin();
  }
  encoding = guesser.Result();
  return Start(error);
}

bool CContentWindow::Advance(const char* keep, int* error) {
  const std::size_t kept = static_cast<std::size_t>(End() - keep);
  std::memmove(m_buffer.data(), keep, kept);
  m_windowOffset += static_cast<std::uint64_t>(keep - Begin());
  m_filled = kept;
  return Fill(error);
}

bool CContentWindow::Grow(int* error) {
  // Keeps the doubled size plus padding from wrapping around. m_size changes only once the resize
  // has succeeded.
  if (m_size > (SIZE_MAX - m_padding) / 2) {
    if (error) *error = ENOMEM;
    return false;
  }
  try {
    m_buffer.resize(m_size * 2 + m_padding);
  } catch (const std::bad_alloc&) {
    if (error) *error = ENOMEM;
    return false;
  }
  m_size *= 2;
  return Fill(error);
}

bool CContentWindow::Fill(int* error) {
  // A file ending exactly where the window is full is not yet known to be at its end; only a later
  // read of 0 bytes sets m_bAtEnd.
  while (m_filled < m_size) {
    const ssize_t n = pread(m_fd, m_buffer.data() + m_filled, m_size - m_filled, static_cast<off_t>(m_readOffset));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      return false;
    }
    if (n == 0) {
      m_bAtEnd = true;
      break;
    }
    m_filled += static_cast<std::size_t>(n);
    m_readOffset += static_cast<std::uint64_t>(n);
  }
  std::memset(m_buffer.data() + m_filled, 0, m_padding);
  return true;
}

}  // namespace tarnel
