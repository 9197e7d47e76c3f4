// Shared helpers of the pattern tests: texts in the three encodings, patterns compiled the
// way the worker compiles them, and buffers that end exactly where their data ends.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "pattern/search_pattern.h"
#include "text/code_tables.h"

namespace tarnel::testing_support {

// One text in Shift_JIS, EUC-JP and UTF-8.
struct Text3 {
  std::string sjis;
  std::string euc;
  std::string utf8;

  const std::string& In(EncodingState state) const {
    return state == ENC_EUC ? euc : state == ENC_UTF8 ? utf8 : sjis;
  }
};

inline Text3 Ascii(const std::string& s) { return {s, s, s}; }
inline Text3 operator+(const Text3& a, const Text3& b) {
  return {a.sjis + b.sjis, a.euc + b.euc, a.utf8 + b.utf8};
}
inline Text3 operator+(const Text3& a, const char* b) { return a + Ascii(b); }
inline Text3 operator+(const char* a, const Text3& b) { return Ascii(a) + b; }

// Characters used by the tests, byte for byte.
inline const Text3 kA{"\x82\xA0", "\xA4\xA2", "\xE3\x81\x82"};      // あ
inline const Text3 kI{"\x82\xA2", "\xA4\xA4", "\xE3\x81\x84"};      // い
inline const Text3 kU{"\x82\xA4", "\xA4\xA6", "\xE3\x81\x86"};      // う
inline const Text3 kN{"\x82\xF1", "\xA4\xF3", "\xE3\x82\x93"};      // ん
inline const Text3 kKataA{"\x83\x41", "\xA5\xA2", "\xE3\x82\xA2"};  // ア
inline const Text3 kVu{"\x83\x94", "\xA5\xF4", "\xE3\x83\xB4"};     // ヴ
inline const Text3 kZo{"\x83\x5D", "\xA5\xBE", "\xE3\x82\xBE"};     // ゾ: trail byte "]"
inline const Text3 kJi{"\x8E\x9A", "\xBB\xFA", "\xE5\xAD\x97"};     // 字
inline const Text3 kHyo{"\x95\x5C", "\xC9\xBD", "\xE8\xA1\xA8"};    // 表: trail byte "\"
inline const Text3 kHanA{"\xB1", "\x8E\xB1", "\xEF\xBD\xB1"};       // half-width ｱ
inline const Text3 kHanTe{"\xC3", "\x8E\xC3", "\xEF\xBE\x83"};      // half-width ﾃ
inline const Text3 kZenA{"\x82\x60", "\xA3\xC1", "\xEF\xBC\xA1"};   // full-width Ａ

inline CSearchPattern Compiled(const std::string& search, const std::string& replace = "",
                               bool regex = true) {
  BuildCodeTables();
  CSearchPattern pattern;
  pattern.m_bRegex = regex;
  pattern.Compile(search.c_str(), replace.c_str());
  return pattern;
}

// A heap copy of the bytes with nothing after them, so that AddressSanitizer reports any
// reading at or past the end.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::string& bytes)
      : m_size(bytes.size()), m_data(new char[bytes.size()]) {
    if (m_size != 0) std::memcpy(m_data.get(), bytes.data(), m_size);
  }
  const char* begin() const { return m_data.get(); }
  const char* end() const { return m_data.get() + m_size; }

 private:
  std::size_t m_size;
  std::unique_ptr<char[]> m_data;
};

inline std::uint32_t BitOf(EncodingState state) {
  return state == ENC_SJIS ? MATCH_SJIS : state == ENC_EUC ? MATCH_EUC : state == ENC_UTF8 ? MATCH_UTF8 : 0;
}

// A whole pattern's result written as an element's result word (the lengths of the table
// tests are small), so that expected values read the same for both.
inline std::uint32_t Word(const MatchResult& result) {
  return static_cast<std::uint32_t>(result.length) | (result.length == 0 ? 0 : BitOf(result.encoding));
}

inline std::uint32_t MatchBytes(const CSearchPattern& pattern, const std::string& bytes, EncodingState state) {
  const ExactBuffer buffer(bytes);
  return Word(pattern.MatchAt(buffer.begin(), buffer.end(), state));
}

}  // namespace tarnel::testing_support
