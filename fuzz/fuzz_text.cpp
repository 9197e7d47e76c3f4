// Every conversion and character reader of the text module over arbitrary bytes.
//
// The input is used three ways: as a zero-terminated Shift_JIS or EUC-JP text in a buffer
// of exactly its size (the readers' contract), as a byte view (the whole-text conversions
// and the UTF-8 test, which is compared with a plain reference), and as UTF-16 units.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace {

using namespace tarnel;

// Well-formed UTF-8 by the table of the Unicode standard (no overlongs, no surrogates,
// nothing above U+10FFFF), written plainly to check the program's own decoder against.
std::size_t ReferenceUtf8Length(std::string_view s, std::size_t pos) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned b0 = at(pos);
  const std::size_t left = s.size() - pos;
  auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  if (b0 <= 0x7F) return 1;
  if (in(b0, 0xC2, 0xDF)) return left >= 2 && in(at(pos + 1), 0x80, 0xBF) ? 2 : 0;
  if (in(b0, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    return in(at(pos + 1), lo, hi) && in(at(pos + 2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(b0, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return in(at(pos + 1), lo, hi) && in(at(pos + 2), 0x80, 0xBF) && in(at(pos + 3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

bool ReferenceIsValidUtf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t n = ReferenceUtf8Length(s, pos);
    if (n == 0) return false;
    pos += n;
  }
  return true;
}

// The zero-terminated text in a buffer of exactly its length plus the terminator.
class TerminatedCopy {
 public:
  explicit TerminatedCopy(std::string_view bytes) : m_length(strnlen(bytes.data(), bytes.size())) {
    m_data.reset(new char[m_length + 1]);
    std::memcpy(m_data.get(), bytes.data(), m_length);
    m_data[m_length] = '\0';
  }
  const char* text() const { return m_data.get(); }
  std::size_t length() const { return m_length; }

 private:
  std::size_t m_length;
  std::unique_ptr<char[]> m_data;
};

void CheckUnitMappings(CharUnit u) {
  char out[4];
  for (const CharUnit mapped : {ZenToHanAscii(u), HanToZenAscii(u), KanaToHan(u), KanaToZen(u),
                                ToLowerFullWidth(u), ToUpperFullWidth(u)}) {
    FUZZ_CHECK(PutUnit(out, mapped) <= 4);
  }
}

// Character readers and per-character conversions, walking the terminated text.
void WalkTerminated(const TerminatedCopy& copy) {
  const char* const text = copy.text();
  const char* const terminator = text + copy.length();

  for (const char* p = text; *p != 0;) {
    const CharCode c = SjisCodeAt(p);
    FUZZ_CHECK(c != 0);
    SjisToEuc(c);
    NormalizeSjisCode(c);
    SjisToUtf8(c);
    p += SjisCodeLength(c);
    FUZZ_CHECK(p <= terminator);
  }
  for (const char* p = text; *p != 0;) {
    const CharCode c = EucCodeAt(p);
    EucToSjis(c);
    NormalizeEucCode(c);
    p += SjisCodeLength(c);
    FUZZ_CHECK(p <= terminator);
  }
  for (const char* p = text; *p != 0;) {
    const char* before = p;
    CheckUnitMappings(NextSjisUnit(p));
    FUZZ_CHECK(p > before && p <= terminator);
  }
  for (const char* p = text; *p != 0;) {
    ReadKanaToHan(p);
    FUZZ_CHECK(p <= terminator);
  }
  for (const char* p = text; *p != 0;) {
    ReadKanaToZen(p);
    FUZZ_CHECK(p <= terminator);
  }

  // Counting and writing agree, and the writing stays inside what the count asked for.
  const std::size_t utf8Length = SjisToUtf8String(nullptr, text);
  std::unique_ptr<char[]> utf8(new char[utf8Length + 1]);
  FUZZ_CHECK(SjisToUtf8String(utf8.get(), text) == utf8Length);
  FUZZ_CHECK(utf8[utf8Length] == 0);
  const std::size_t eucLength = SjisToEucString(nullptr, text);
  std::unique_ptr<char[]> euc(new char[eucLength + 1]);
  FUZZ_CHECK(SjisToEucString(euc.get(), text) == eucLength);
  FUZZ_CHECK(euc[eucLength] == 0);

  FUZZ_CHECK(SafeStrLen(text) == copy.length());
  const std::size_t half = copy.length() / 2;
  const TerminatedCopy first(std::string_view(text, half));
  const TerminatedCopy second(std::string_view(text + half, copy.length() - half));
  FUZZ_CHECK(SjisFindOneOf(first.text(), second.text()) <= first.length());
  FUZZ_CHECK(PathPrefixLength(first.text(), second.text()) <= std::min(first.length(), second.length()));
  const int order = CompareText(first.text(), second.text());
  const int reverse = CompareText(second.text(), first.text());
  FUZZ_CHECK((order < 0) == (reverse > 0) && (order == 0) == (reverse == 0));
}

void CheckUtf8(std::string_view bytes) {
  const bool valid = IsValidUtf8(bytes);
  FUZZ_CHECK(valid == ReferenceIsValidUtf8(bytes));

  std::string sjis;
  std::size_t bad = bytes.size();
  if (Utf8TextToSjis(bytes, sjis, &bad)) {
    FUZZ_CHECK(valid);
  } else {
    FUZZ_CHECK(sjis.empty());
    FUZZ_CHECK(bad < bytes.size());
  }
  // The text shown for any Shift_JIS bytes is valid UTF-8.
  FUZZ_CHECK(ReferenceIsValidUtf8(SjisTextToUtf8(bytes)));

  // A well-formed sequence survives decoding and encoding; the unit readers move by the
  // length of the first byte.
  for (std::size_t pos = 0; pos < bytes.size();) {
    const int n = Utf8Length(static_cast<unsigned char>(bytes[pos]));
    if (n == 0 || pos + static_cast<std::size_t>(n) > bytes.size()) break;
    const CharUnit unit = Utf8UnitAt(bytes.data() + pos);
    FUZZ_CHECK(NextUtf8Unit(bytes.data() + pos) == bytes.data() + pos + n);
    if (ReferenceUtf8Length(bytes, pos) == static_cast<std::size_t>(n)) {
      FUZZ_CHECK(EncodeUtf8(DecodeUtf8(unit)) == unit);
    }
    Utf8ToSjis(unit);
    char out[4];
    FUZZ_CHECK(PutUtf8Unit(out, unit) == n);
    pos += static_cast<std::size_t>(n);
  }
}

void CheckUtf16(std::string_view bytes) {
  std::u16string units(bytes.size() / 2, u'\0');
  std::memcpy(units.data(), bytes.data(), units.size() * 2);
  std::string sjis;
  std::size_t bad = units.size();
  if (!Utf16TextToSjis(units, sjis, &bad)) {
    FUZZ_CHECK(sjis.empty());
    FUZZ_CHECK(bad < units.size());
  }
  const std::size_t terminated = std::char_traits<char16_t>::length(units.c_str());
  const std::size_t length = WideToMultiByteString(nullptr, units.c_str());
  FUZZ_CHECK(length <= 2 * terminated);
  std::unique_ptr<char[]> out(new char[length + 1]);
  FUZZ_CHECK(WideToMultiByteString(out.get(), units.c_str()) == length);
  FUZZ_CHECK(WideStringBytes(units.c_str()) == 2 * terminated);
  for (const char16_t u : units) WideCharToCode(u);
}

void CheckCodePoints(std::string_view bytes) {
  for (std::size_t pos = 0; pos + 4 <= bytes.size(); pos += 4) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + pos, 4);
    const std::uint32_t cp = v % (CODE_POINT_LIMIT + 0x100);
    UnicodeToSjis(cp);
    HasSjisCode(cp);
    const CharUnit encoded = EncodeUtf8(cp);
    char out[4];
    PutUtf8Unit(out, encoded);
    DecodeUtf8(v);
    SjisToUnicode(v & 0xFFFF);
    CheckUnitMappings(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool built = (BuildCodeTables(), true);
  (void)built;

  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  WalkTerminated(TerminatedCopy(bytes));
  CheckUtf8(bytes);
  CheckUtf16(bytes);
  CheckCodePoints(bytes);
  return 0;
}
