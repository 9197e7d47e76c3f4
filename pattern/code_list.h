// The codes of one pattern element in one encoding. Nearly every element holds one code (a
// literal, a class) or two (a range): those are kept inside the object, so a compiled
// search text costs a small fixed size per character and no allocation. Longer lists (sets)
// go to the heap. Reads like a vector of T.
//
// 12 bytes: the count, then the codes themselves or a pointer to them. On the heap the
// room is the count rounded up to a power of two, so it need not be kept. Packed to 4 bytes, so that an element's three lists take
// 36 bytes and not 48.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel {

#pragma pack(push, 4)
template <typename T>
class CCodeList {
 public:
  CCodeList() {}  // user-provided: a const element needs no initialiser
  CCodeList(const CCodeList& other) { Append(other); }
  CCodeList(CCodeList&& other) noexcept { Take(other); }
  CCodeList& operator=(const CCodeList& other) {
    if (this != &other) {
      clear();
      Append(other);
    }
    return *this;
  }
  CCodeList& operator=(CCodeList&& other) noexcept {
    if (this != &other) {
      clear();
      Take(other);
    }
    return *this;
  }
  ~CCodeList() { clear(); }

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const T* begin() const { return Data(); }
  const T* end() const { return Data() + m_size; }
  const T& operator[](std::size_t i) const { return Data()[i]; }
  const T& back() const { return Data()[m_size - 1]; }

  void push_back(T code) {
    if (m_size < kInline) {
      m_inline[m_size++] = code;
      return;
    }
    if (std::has_single_bit(m_size)) {
      // Full: kInline codes inside the object, or a heap block of m_size. Twice the room.
      T* block = new T[std::size_t{m_size} * 2];
      std::copy(begin(), end(), block);
      if (OnHeap()) delete[] m_heap;
      m_heap = block;
    }
    m_heap[m_size++] = code;
  }
  // Empty, and nothing kept on the heap.
  void clear() {
    if (OnHeap()) delete[] m_heap;
    m_size = 0;
  }

  friend bool operator==(const CCodeList& a, const CCodeList& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const CCodeList& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr std::uint32_t kInline = sizeof(T*) / sizeof(T);

  bool OnHeap() const { return m_size > kInline; }
  const T* Data() const { return OnHeap() ? m_heap : m_inline; }
  T* Data() { return OnHeap() ? m_heap : m_inline; }

  void Append(const CCodeList& other) {
    for (T code : other) push_back(code);
  }
  // Takes other's codes and leaves it empty; this is empty before.
  void Take(CCodeList& other) {
    if (other.OnHeap()) {
      m_heap = other.m_heap;
    } else {
      std::copy(other.m_inline, other.m_inline + kInline, m_inline);
    }
    m_size = other.m_size;
    other.m_size = 0;
  }

  std::uint32_t m_size = 0;
  union {
    T m_inline[kInline] = {};
    T* m_heap;
  };
};
#pragma pack(pop)

static_assert(sizeof(CCodeList<std::uint16_t>) == 12 && sizeof(CCodeList<std::uint32_t>) == 12);

}  // namespace tarnel
