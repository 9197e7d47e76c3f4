// The character conversions of a conversion run: recognising an operator, converting a
// whole file's bytes by one code, and converting a file name by one code or by a run's
// codes. Pure functions: no state, no file access, no Qt. The code tables are built on
// first use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoding_guess.h"

namespace tarnel {

// Conversion codes, in the order their operators are listed.
enum : int {
  CONV_EUC2SJIS = 1,
  CONV_SJIS2EUC = 2,
  CONV_UTF2SJIS = 3,
  CONV_SJIS2UTF = 4,
  CONV_UPR2LOW = 5,
  CONV_LOW2UPR = 6,
  CONV_ZEN2HAN = 7,
  CONV_HAN2ZEN = 8,
  CONV_KANA2HAN = 9,
  CONV_KANA2ZEN = 10,
};

constexpr bool IsConversionCode(int code) { return code >= CONV_EUC2SJIS && code <= CONV_KANA2ZEN; }

// A conversion operator: its code, the names it is written with between "[:" and ":]" (the
// long form and the two letters of the short form) and what it does, in English for help
// texts. The recogniser and tarnel-cli's --help both read this table.
struct ConversionOperator {
  int code;
  const char* longForm;
  char shortForm[3];
  const char* description;
};

inline constexpr ConversionOperator kConversionOperators[] = {
    {CONV_EUC2SJIS, "euc2sjis", "es", "EUC-JP to Shift_JIS"},
    {CONV_SJIS2EUC, "sjis2euc", "se", "Shift_JIS to EUC-JP"},
    {CONV_UTF2SJIS, "utf2sjis", "us", "UTF-8 to Shift_JIS"},
    {CONV_SJIS2UTF, "sjis2utf", "su", "Shift_JIS to UTF-8"},
    {CONV_UPR2LOW, "upr2low", "ul", "upper to lower case"},
    {CONV_LOW2UPR, "low2upr", "lu", "lower to upper case"},
    {CONV_ZEN2HAN, "zen2han", "zh", "full to half width ASCII"},
    {CONV_HAN2ZEN, "han2zen", "hz", "half to full width ASCII"},
    {CONV_KANA2HAN, "kana2han", "kh", "full to half width kana"},
    {CONV_KANA2ZEN, "kana2zen", "kz", "half to full width kana"},
};

// The code of a conversion operator ("[:sjis2utf:]", "[:SU:]", "[:ｓＵ:]" ...), or 0 when
// the text is none. ASCII forms match in any letter case; the short forms also with
// full-width letters (Shift_JIS) in any letter case, the brackets and colons always ASCII.
// Nothing may stand before or after the form, not even a blank.
int ConversionOperatorCode(std::string_view text);

// Receives a conversion's output block by block.
class CConversionSink {
 public:
  virtual ~CConversionSink() = default;
  // The input bytes [from, to) became out[0, size). Blocks come in order and cover the data
  // without gaps. Returning false stops the conversion.
  virtual bool Put(const char* from, const char* to, const char* out, std::size_t size) = 0;
};

// Converts a file's bytes by one code into the sink, in blocks of up to 64 KB of input,
// reading every character as Shift_JIS (or as the encoding an encoding conversion reads).
// Never reads past data: a character cut off at the end is read as if zero bytes followed
// (but a UTF-8 sequence cut off is a character without a counterpart). An unknown code
// copies. With changedCharacters, counts the characters whose bytes the conversion
// changed; with substituted, the characters without a counterpart in the target, written
// as the middle dot. False when the sink stopped it or memory ran out.
bool ConvertContents(int code, std::string_view data, CConversionSink& sink,
                     std::size_t* changedCharacters = nullptr, std::size_t* substituted = nullptr);
// The same into a string (replaced; left empty when memory ran out).
bool ConvertContents(int code, std::string_view data, std::string& out,
                     std::size_t* changedCharacters = nullptr, std::size_t* substituted = nullptr);

// How a width, kana or case code reads a text.
enum class TextForm { ShiftJis, EucJp, Utf8 };

// What one pass of a conversion makes of a text, by the encoding guessed for it.
//  - [:sjis2utf:], [:sjis2euc:]: left alone when it is UTF-8 (non-ASCII) or EUC-JP;
//  - [:euc2sjis:]: left alone when it is UTF-8 or not valid EUC-JP;
//  - [:utf2sjis:]: left alone unless it is well-formed UTF-8 (ASCII included);
//  - width, kana and case: converted in its own encoding (ASCII-only text as UTF-8), left
//    alone when the encoding is mixed or unknown.
// Where text reads validly in two encodings, the guess decides; where it finds neither
// (mixed), an encoding conversion follows the operator.
struct PassPlan {
  bool bConvert = false;
  TextForm form = TextForm::ShiftJis;         // for the width, kana and case codes
  TextEncoding found = TextEncoding::Unknown;  // the guess, to report what was left alone
};
PassPlan PlanPass(int code, std::string_view text);

// What a pass changed.
struct ConversionCounts {
  std::size_t changed = 0;      // characters whose bytes changed
  std::size_t substituted = 0;  // characters without a counterpart, written as the middle dot
};

// One pass over a file's text as the plan says (the plan must convert). Width, kana and
// case codes over UTF-8 or EUC-JP text convert every character that comes back unchanged
// through Shift_JIS, in runs (a katakana and its mark join as in a Shift_JIS file), and
// copy every other character. Counts are added to counts. False when the sink stopped it or
// memory ran out.
bool ConvertPass(int code, const PassPlan& plan, std::string_view data, CConversionSink& sink,
                 ConversionCounts& counts);
bool ConvertPass(int code, const PassPlan& plan, std::string_view data, std::string& out,
                 ConversionCounts& counts);

// Converts the bytes of a name by one code, character by character, as names are read:
// without joining katakana with their marks (codes 9 and 10) and writing the Shift_JIS code
// of every UTF-8 character, a byte-order mark included (code 3). With substituted, counts
// the characters without a counterpart.
void ConvertNameBytes(int code, std::string_view name, std::string& out, std::size_t* substituted = nullptr);

// What happened to a name.
struct NameConversion {
  std::string name;  // the converted name; the old one where it was left alone
  // A conversion would have changed the name, but a character of it has no faithful form
  // in the target (a UTF-8 character outside the tables, a character that would become the
  // middle dot), so the name was left alone.
  bool bBlocked = false;
  // A conversion left the name alone because it is in another encoding than the one the
  // conversion reads (or in none): the encoding found.
  bool bOtherEncoding = false;
  TextEncoding found = TextEncoding::Unknown;
};

// Converts a name by one code as PlanPass decides for it. A UTF-8 name is converted as
// characters (codes 5-10: through Shift_JIS and back, and only when every character
// survives that round trip); an EUC-JP name as EUC-JP characters; a Shift_JIS name as its
// bytes.
NameConversion ConvertName(int code, std::string_view name);
// ConvertName by every code in order, each working on the result of the one before.
NameConversion ConvertName(const std::vector<int>& codes, std::string_view name);

// Whether a converted name may be given to an entry: not empty, "." or "..", and without a
// separator or a zero byte. In a name that is not valid UTF-8 (Shift_JIS), a "\" byte that
// is the trail byte of a double-byte character (ソ is 83 5C) is no separator.
bool IsUsableConvertedName(std::string_view name);

}  // namespace tarnel
