// A list of byte strings held in one block: the texts one after another, each followed by a
// zero byte (so c_str(i) reads as a C string does), and where each begins. A list of two
// million short texts costs their bytes and 8 bytes each, not a 32-byte string object
// apiece. Reads like a vector of string_view; texts are added at the end only.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

class CTextList {
 public:
  CTextList() = default;
  CTextList(std::initializer_list<std::string_view> texts) {
    for (const std::string_view text : texts) push_back(text);
  }
  CTextList(const std::vector<std::string>& texts) {  // NOLINT: converts as a vector would
    for (const std::string& text : texts) push_back(text);
  }

  std::size_t size() const { return m_starts.size(); }
  bool empty() const { return m_starts.empty(); }
  std::string_view operator[](std::size_t i) const {
    return {m_bytes.data() + m_starts[i], EndOf(i) - m_starts[i]};
  }
  // Text i followed by its zero byte.
  const char* c_str(std::size_t i) const { return m_bytes.c_str() + m_starts[i]; }
  std::string_view back() const { return (*this)[size() - 1]; }

  void push_back(std::string_view text) {
    m_starts.push_back(m_bytes.size());
    m_bytes.append(text);
    m_bytes.push_back('\0');
  }
  // Makes the last text this one.
  void SetBack(std::string_view text) {
    m_bytes.resize(m_starts.back());
    m_bytes.append(text);
    m_bytes.push_back('\0');
  }
  // Empty texts added, or the last ones dropped, until there are count.
  void resize(std::size_t count) {
    while (size() > count) {
      m_bytes.resize(m_starts.back());
      m_starts.pop_back();
    }
    while (size() < count) push_back({});
  }
  // Room for texts more texts of bytes bytes in all.
  void reserve(std::size_t texts, std::size_t bytes = 0) {
    m_starts.reserve(m_starts.size() + texts);
    m_bytes.reserve(m_bytes.size() + bytes + texts);
  }
  // Empty, and nothing kept.
  void clear() {
    std::vector<std::size_t>().swap(m_starts);
    std::string().swap(m_bytes);
  }

  std::vector<std::string> ToVector() const {
    std::vector<std::string> texts;
    texts.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) texts.emplace_back((*this)[i]);
    return texts;
  }

  friend bool operator==(const CTextList& a, const CTextList& b) {
    return a.m_starts == b.m_starts && a.m_bytes == b.m_bytes;
  }
  friend bool operator==(const CTextList& a, const std::vector<std::string>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }

 private:
  std::size_t EndOf(std::size_t i) const {
    return (i + 1 < m_starts.size() ? m_starts[i + 1] : m_bytes.size()) - 1;  // before the zero byte
  }

  std::string m_bytes;
  std::vector<std::size_t> m_starts;
};

}  // namespace tarnel
