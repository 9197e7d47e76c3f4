// Which one encoding a whole buffer (a file's contents, a name) is written in.
//
// The guess is ASCII (no byte above 7F), UTF-8 (strictly well formed), Shift_JIS, EUC-JP,
// or Unknown when no single reading fits (mixed text, or bytes that none of them allows).
// Text that is valid both as Shift_JIS and as EUC-JP is decided by which reading looks like
// ordinary Japanese text: kana, common symbols and level-1 kanji count for a reading; runs
// of half-width katakana, rare rows and codes without a character count against it.
#pragma once

#include <string>
#include <string_view>

namespace tarnel {

enum class TextEncoding { Ascii, Utf8, ShiftJis, EucJp, Unknown };  // Unknown: mixed or none fits

TextEncoding GuessEncoding(std::string_view bytes);
// "ASCII", "UTF-8", "Shift_JIS", "EUC-JP", "mixed/unknown".
const char* EncodingName(TextEncoding encoding);

// Structural validity of each legacy reading over the whole buffer (bytes 00-7F are
// valid in both). Shift_JIS: lead 81-9F or E0-FC with trail 40-7E or 80-FC, half-width
// katakana A1-DF. EUC-JP: A1-FE pairs, 8E with A1-DF, 8F with two A1-FE.
bool IsValidShiftJis(std::string_view bytes);
bool IsValidEucJp(std::string_view bytes);

namespace detail {
// The checks use the widest vectors the processor has: 64 bytes with AVX-512 (F and BW),
// 32 with AVX2, else 16. This sets the widest they may use, in bits (512, 256 or 128), for
// tests of each; returns whether the processor has vectors that wide.
bool LimitGuessVectors(int bits);
}  // namespace detail

}  // namespace tarnel

#include <cstddef>
#include <cstdint>

namespace tarnel {

// GuessEncoding for a text too long to hold at once, fed in pieces in order; the result is
// the one GuessEncoding gives on the whole text. Feed reads what it can of a piece and
// returns how many bytes it took: the rest (a character the piece cut, at most three
// bytes) is handed again at the start of the next piece. The last piece, fed with last
// set, is taken whole.
class CEncodingGuesser {
 public:
  std::size_t Feed(std::string_view bytes, bool last);
  // True once no reading fits: the result is Unknown whatever follows.
  bool Decided() const { return m_bStarted && !m_utf8.valid && !m_sjis.valid && !m_euc.valid; }
  // After the last piece.
  TextEncoding Result() const;

  // One reading's progress: whether it still fits and where its next character starts
  // (from the beginning of the text).
  struct Reading {
    bool valid = true;
    std::uint64_t next = 0;
    std::uint64_t retry = 0;  // where the block check is tried again
  };

  // Likelihood is judged on the characters that begin in this many bytes from the first
  // byte above 7F.
  static constexpr std::size_t SCORE_SPAN = 64 * 1024;

 private:
  std::uint64_t m_offset = 0;      // of the first byte of the next piece
  std::uint64_t m_firstHigh = 0;   // of the first byte above 7F, once m_bStarted
  bool m_bStarted = false;
  Reading m_utf8, m_sjis, m_euc;
  // The text from the first byte above 7F, as far as the likelihood looks (and the three
  // bytes its last character may take): scored only if both legacy readings fit to the end.
  unsigned char m_scoreText[SCORE_SPAN + 3];
  std::size_t m_scoreLength = 0;
};

// Text (a line of a file, a name) in UTF-8 for display, from the given encoding. Unknown
// and UTF-8 text is shown as it is.
std::string DecodeForDisplay(std::string_view text, TextEncoding encoding);

}  // namespace tarnel
