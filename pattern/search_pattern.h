// Search patterns: a search text compiled into elements held in three encodings, and
// anchored matching at a position of a buffer.
//
// Every element keeps its characters as Shift_JIS, EUC-JP and UTF-8 codes, so one compiled
// pattern finds its text in data of any of the three encodings. In EUC-JP data a
// three-byte code (8F row cell) is one character, and stands for the Shift_JIS X 0213 code
// the tables give it: JIS X 0213 plane 2 for the codes with lead bytes F0-FC, and the
// same character's code for a JIS X 0212 one. The replace text is stored
// in the same three forms; the caller inserts the form that fits the match's encoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pattern/code_list.h"
#include "pattern/encoding_state.h"
#include "text/sjis.h"

namespace tarnel {

// Result word of one element (CPatternElement::Match): length in bits 0-27, at most one
// encoding bit. A whole pattern's match has no such limit: see MatchResult.
inline constexpr std::uint32_t MATCH_LENGTH = 0x0FFFFFFF;
inline constexpr std::uint32_t MATCH_SJIS = 0x10000000;
inline constexpr std::uint32_t MATCH_UTF8 = 0x20000000;
inline constexpr std::uint32_t MATCH_EUC = 0x80000000;

// Element kinds. With patterns on, "?" is any one character, "*" outside brackets any run
// of bytes, "[...]" a set, range or class, and "\" takes the next character literally.
enum : char {
  PE_LITERAL = 0,
  PE_ANYCHAR = '?',
  PE_ANYSTRING = 'a',  // written "*" in the search text
  PE_SET = '[',
  PE_RANGE = '-',
  PE_CLASS = 'g',
};

// Character class bits (codes 0x00-0x7F only).
enum : unsigned {
  CC_LOWER_AF = 0x001,
  CC_LOWER_GZ = 0x002,
  CC_UPPER_AF = 0x004,
  CC_UPPER_GZ = 0x008,
  CC_DIGIT = 0x010,
  CC_UNDERSCORE = 0x020,
  CC_PUNCT = 0x040,
  CC_BLANK = 0x080,
  CC_WHITESPACE = 0x100,
  CC_CONTROL = 0x200,
};

class CPatternElement {
 public:
  CPatternElement() = default;
  explicit CPatternElement(CharCode code);        // a literal
  explicit CPatternElement(const char*& cursor);  // Parse at the cursor
  CPatternElement(const CPatternElement& other) = default;
  CPatternElement(CPatternElement&& other) noexcept = default;
  CPatternElement& operator=(const CPatternElement& other) = default;
  CPatternElement& operator=(CPatternElement&& other) noexcept = default;
  virtual ~CPatternElement() = default;

  // One element at position p, read in the encoding of state; never reads at or past end.
  // With ENC_NONE only "?" and "*" say yes (one byte): MatchAt tries the encodings in turn.
  virtual std::uint32_t Match(const char* p, const char* end, EncodingState state) const;
  virtual bool IsInClass(unsigned code, unsigned bits) const;
  virtual CharCode ReadChar(const char* p, const char** next) const;
  virtual unsigned ParseClassName(const char* text) const;
  virtual void Parse(const char*& cursor);
  virtual void AddChar(unsigned code, char kind);
  virtual void Assign(const CPatternElement& other);

  bool m_bRepeat = false;
  char m_nKind = PE_LITERAL;
  CCodeList<std::uint16_t> m_sjisCodes;
  CCodeList<std::uint32_t> m_eucCodes;  // units of one to three bytes (8F row cell)
  CCodeList<std::uint32_t> m_utf8Codes;

 private:
  void ParseBracket(const char*& cursor);
  // A range or class element against a character given as its Shift_JIS code.
  bool MatchesOrder(CharCode sjis) const;
};

// A whole pattern's match: its length in bytes (0: no match) and the encoding it was read
// in; ENC_NONE when only characters that read alike in all three encodings were met.
struct MatchResult {
  std::size_t length = 0;
  EncodingState encoding = ENC_NONE;

  explicit operator bool() const { return length != 0; }
  bool operator==(const MatchResult& other) const = default;
};

// A literal element's codes, for matching it inline where a scan passes many characters
// (pattern_detail::LiteralVerdict). utf8Exact: no code point but the one of utf8 has the
// character's Shift_JIS code, so that no UTF-8 sequence but utf8 itself matches.
struct LiteralCodes {
  CharCode sjis = 0;
  CharUnit euc = 0;
  CharUnit utf8 = 0;
  bool utf8Exact = false;
};

class CMatchMemo;

class CSearchPattern {
 public:
  CSearchPattern() = default;
  virtual ~CSearchPattern() = default;

  // search and replace are zero-terminated Shift_JIS texts, escapes already decoded.
  // replaceUtf8, when given, is the UTF-8 form of the replace text as the user typed it
  // (escapes decoded alike): it is what UTF-8 data gets, so a typed character stays that
  // character even where another code point shares its Shift_JIS code (a typed 〜 U+301C
  // is not written as ～ U+FF5E). Null: the UTF-8 form comes from the tables.
  virtual CSearchPattern& Compile(const char* search, const char* replace, const char* replaceUtf8 = nullptr);
  // Anchored match of the whole pattern at p; never reads at or past end. The result
  // carries the length and the encoding of the match (the state passed in, when it is one).
  // With ENC_NONE each element is read in Shift_JIS, EUC-JP and UTF-8 in turn until a
  // multi-byte reading fixes the encoding for the rest of the match.
  //
  // memo: kept by the caller for one buffer (one end) and handed to every call on it. It
  // records where an any-string or a repeat has already led to failure, so that calls at
  // later positions stop there instead of scanning the same bytes again: over a whole
  // buffer the work is then linear in its size. Without a memo nothing is allocated.
  virtual MatchResult MatchAt(const char* p, const char* end, EncodingState state, CMatchMemo* memo = nullptr) const;

  // The bytes at which element i, which follows an any-string, can match when read in
  // state: bit b of word b / 64. Null where Compile made no such set (the any-string then
  // tries the element at every character).
  const std::array<std::uint64_t, 4>* ScanStarts(std::size_t i, EncodingState state) const;

  // Element i when it is a literal that follows an any-string, by its codes: the scan then
  // compares them inline at each character.
  const LiteralCodes* ScanLiteralAt(std::size_t i) const;

  bool m_bRegex = false;
  std::string m_szReplaceSjis;
  std::string m_szReplaceEuc;
  std::string m_szReplaceUtf8;
  std::vector<CPatternElement> m_elements;

 private:
  // An any-string's scan for its successor would otherwise call the element's matching at
  // every character it passes; with these it only looks at a byte.
  struct ScanStartSet {
    std::size_t element = 0;
    std::array<std::array<std::uint64_t, 4>, 4> bytes{};  // ENC_NONE, Shift_JIS, EUC-JP, UTF-8
    bool isLiteral = false;
    LiteralCodes literal;
  };
  const ScanStartSet* ScanStartSetOf(std::size_t i) const;
  void MakeScanStarts();
  std::vector<ScanStartSet> m_scanStarts;
  std::size_t m_scanStartsElements = 0;  // the element count they were made for

  // Over the single elements before the first any-string or repeat: m_sameRun[j] is how
  // many elements from j on equal those from 0 on. With it a call that starts inside the
  // memo's last attempt skips what that attempt matched (CMatchMemo::CAttempt).
  void MakeSameRuns();
  std::vector<std::uint32_t> m_sameRun;
  std::size_t m_sameRunElements = 0;  // the element count it was made for
};

}  // namespace tarnel
