// Plain search texts (every character a literal), held compactly: one array of characters
// for all of them, each character its three codes (Shift_JIS, EUC-JP, UTF-8 unit), and one
// string of all replace forms. A list of two million pairs is nearly all such texts; as a
// CSearchPattern each would cost an object, a vector of 48-byte elements and three strings.
//
// A text held here matches exactly as the same text compiled into a CSearchPattern does
// (its elements are literals, read in the same encodings with the same results), and gives
// the same replace forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/match_memo.h"
#include "pattern/search_pattern.h"

namespace tarnel {

class CLiteralStore {
 public:
  // The codes of one literal character, as CPatternElement keeps them.
#pragma pack(push, 2)
  struct Char {
    std::uint32_t euc;
    std::uint32_t utf8;
    std::uint16_t sjis;
  };
#pragma pack(pop)

  // Whether the search text (zero-terminated Shift_JIS, escapes decoded) compiles to
  // literals only: not empty, and with patterns on, none of the characters that begin a
  // wildcard, a set or an escape.
  static bool IsPlainText(const char* search, bool regex);

  // Adds to chars and replaceBytes what Add of these texts will store.
  static void Measure(const char* search, const char* replace, const char* replaceUtf8, std::size_t& chars,
                      std::size_t& replaceBytes);
  // Adds a plain text (IsPlainText) with its replace text (Shift_JIS) and, where the user
  // typed one, its UTF-8 replace form (null: the tables' form). Returns its index; SIZE_MAX
  // when the store would outgrow its 32-bit offsets (the caller compiles the text as a
  // CSearchPattern instead). May throw std::bad_alloc.
  std::size_t Add(const char* search, const char* replace, const char* replaceUtf8);
  // Room for this many more texts of these many characters and replace bytes in all, so the
  // arrays grow once.
  void Reserve(std::size_t texts, std::size_t chars, std::size_t replaceBytes);
  // Gives back the room Reserve took beyond what was added.
  void ShrinkToFit();
  void Clear();

  std::size_t Size() const { return m_entries.size(); }
  std::size_t CharCount(std::size_t index) const { return m_entries[index].charCount; }
  const Char* Chars(std::size_t index) const { return m_chars.data() + m_entries[index].charAt; }
  // The replace form for a match read in encoding (ENC_EUC, ENC_UTF8, else Shift_JIS).
  std::string_view ReplaceForm(std::size_t index, EncodingState encoding) const;

  // Anchored match of text index at p, as CSearchPattern::MatchAt gives it. With a memo,
  // a text that repeats its own beginning skips what the memo's last attempt of it
  // already matched, as a pattern does.
  MatchResult MatchAt(std::size_t index, const char* p, const char* end, EncodingState state,
                      CMatchMemo* memo = nullptr) const;

 private:
  struct Entry {
    std::uint32_t charAt;
    std::uint32_t charCount;
    std::uint32_t replaceAt;  // Shift_JIS form, then EUC-JP, then UTF-8
    std::uint32_t sjisLength;
    std::uint32_t eucLength;
    std::uint32_t utf8Length;
  };

  // The Z-array of text index (see CMatchMemo::FillSameRuns), or null when its own
  // beginning does not come back in it for long enough to be worth skipping.
  const std::vector<std::uint32_t>* SameRunOf(std::size_t index) const;
  void NoteSameRuns(std::size_t index);

  std::vector<Entry> m_entries;
  // The texts that have a Z-array, in ascending order, and their arrays. Few texts repeat
  // their beginning: the rest keep no array.
  std::vector<std::uint32_t> m_repeatingTexts;
  std::vector<std::vector<std::uint32_t>> m_sameRuns;
  std::vector<Char> m_chars;
  std::string m_replaceBytes;
};

}  // namespace tarnel
