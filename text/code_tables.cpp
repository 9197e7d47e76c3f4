#include "text/code_tables.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "text/conversions.h"

namespace tarnel {

namespace {

struct CodePair {
  std::uint16_t code;
  std::uint32_t codePoint;
};

// Stored in list order; the generator ordered it so that the last pair stored for a code
// point is the one the reverse table must keep.
constexpr CodePair kCodePairs[] = {
#include "text/code_pairs.inc"
};

struct JisX0212Pair {
  std::uint16_t rowCell;
  std::uint32_t codePoint;
};

constexpr JisX0212Pair kJisX0212Pairs[] = {
#include "text/jisx0212_pairs.inc"
};

// JIS X 0212 code points by (row - 1) * 94 + (cell - 1); 0 where the standard has none.
struct JisX0212Table {
  std::array<std::uint32_t, 94 * 94> codePoint{};
  constexpr JisX0212Table() {
    for (const JisX0212Pair& pair : kJisX0212Pairs) {
      codePoint[((pair.rowCell >> 8) - 0xA1) * 94 + ((pair.rowCell & 0xFF) - 0xA1)] = pair.codePoint;
    }
  }
};
constexpr JisX0212Table kJisX0212;

constexpr bool IsEucByte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

constexpr std::uint32_t kMaxUnicode = 0x10FFFF;

// The storage of the tables: static, as 4 MB belong on no stack and their build must not
// fail for want of memory.
CodeTables g_tables;

void SetCodePair(CodeTables& tables, std::uint32_t code, std::uint32_t codePoint) {
  // The reverse table ends at the largest value a four-byte UTF-8 sequence carries; a
  // larger code point cannot be stored without writing past it.
  if (codePoint >= CODE_POINT_LIMIT) return;
  tables.Set(code, codePoint);
}

const CodeTables& FillCodeTables(CodeTables& tables) {
  for (const CodePair& pair : kCodePairs) SetCodePair(tables, pair.code, pair.codePoint);
  return tables;
}

inline unsigned ByteOf(CharUnit u, int i) { return (u >> (8 * i)) & 0xFF; }

constexpr bool IsHighSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Strict UTF-8 decoding of the sequence at s[pos]: well-formed, shortest form, no
// surrogates, at most U+10FFFF. Returns the sequence's length, 0 when it is malformed.
std::size_t DecodeStrict(std::string_view s, std::size_t pos, std::uint32_t& cp) {
  const unsigned b0 = static_cast<unsigned char>(s[pos]);
  std::size_t len;
  std::uint32_t minimum;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    minimum = 0x80;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    minimum = 0x800;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    minimum = 0x10000;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() - pos < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > kMaxUnicode || IsSurrogate(cp)) return 0;
  return len;
}

void AppendCode(std::string& out, CharCode code) {
  out.push_back(static_cast<char>(code & 0xFF));
  if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
}

void AppendUtf8(std::string& out, CharUnit packed) {
  const int n = Utf8Length(packed & 0xFF);
  for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(ByteOf(packed, i)));
}

// Code of a code point for text the user typed: false when it has none, so that the
// caller can refuse instead of searching for a middle dot.
bool CodeOf(std::uint32_t codePoint, CharCode& code) {
  if (!HasSjisCode(codePoint)) return false;
  code = GetCodeTables().SjisCodeOf(codePoint);
  return true;
}

}  // namespace

const CodeTables& GetCodeTables() {
  static const CodeTables& tables = FillCodeTables(g_tables);
  return tables;
}

void BuildCodeTables() { GetCodeTables(); }

const std::vector<std::pair<CharCode, std::uint32_t>>& CodePointsByCode() {
  static const std::vector<std::pair<CharCode, std::uint32_t>> list = [] {
    const CodeTables& tables = GetCodeTables();
    std::vector<std::pair<CharCode, std::uint32_t>> pairs;
    pairs.reserve(std::size(kCodePairs));
    for (const CodePair& pair : kCodePairs) {
      // A code point listed twice keeps the code stored last.
      if (pair.codePoint < CODE_POINT_LIMIT) pairs.emplace_back(tables.SjisCodeOf(pair.codePoint), pair.codePoint);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
  }();
  return list;
}

std::span<const std::pair<CharCode, std::uint32_t>> CodePointsWithCode(CharCode code) {
  const auto& list = CodePointsByCode();
  const auto [from, to] = std::equal_range(list.begin(), list.end(), std::pair<CharCode, std::uint32_t>(code, 0),
                                           [](const auto& a, const auto& b) { return a.first < b.first; });
  return {from, to};
}

std::uint32_t SjisToUnicode(unsigned code) {
  if (code > 0xFFFF) return SUBSTITUTE_CODE_POINT;
  const std::int32_t cp = GetCodeTables().CodePointOf(code);
  return cp < 0 ? SUBSTITUTE_CODE_POINT : static_cast<std::uint32_t>(cp);
}

CharCode UnicodeToSjis(std::uint32_t codePoint) {
  if (codePoint >= CODE_POINT_LIMIT) return SUBSTITUTE_SJIS;
  const std::uint16_t code = GetCodeTables().SjisCodeOf(codePoint);
  return code == kNoSjisCode ? SUBSTITUTE_SJIS : code;
}

bool HasSjisCode(std::uint32_t codePoint) {
  return codePoint < CODE_POINT_LIMIT && GetCodeTables().SjisCodeOf(codePoint) != kNoSjisCode;
}

// ---- UTF-8 ----

CharUnit EncodeUtf8(std::uint32_t cp) {
  if (cp < 0x80) return cp;
  if (cp < 0x800) return (0xC0 + (cp >> 6)) | ((0x80 + (cp & 0x3F)) << 8);
  if (cp < 0x10000) {
    return (0xE0 + (cp >> 12)) | ((0x80 + ((cp >> 6) & 0x3F)) << 8) | ((0x80 + (cp & 0x3F)) << 16);
  }
  if (cp < CODE_POINT_LIMIT) {
    return (0xF0 + (cp >> 18)) | ((0x80 + ((cp >> 12) & 0x3F)) << 8) |
           ((0x80 + ((cp >> 6) & 0x3F)) << 16) | ((0x80 + (cp & 0x3F)) << 24);
  }
  return 0xFFFFFFFF;  // first byte FF has length 0: nothing is ever written for it
}

std::uint32_t DecodeUtf8(CharUnit v) {
  const unsigned b0 = ByteOf(v, 0), b1 = ByteOf(v, 1), b2 = ByteOf(v, 2), b3 = ByteOf(v, 3);
  switch (Utf8Length(b0)) {
    case 1:
      return b0 & 0x7F;
    case 2:
      return ((b0 & 0x1F) << 6) | (b1 & 0x3F);
    case 3:
      return ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    case 4:
      return ((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
    default:
      return v;
  }
}

CharUnit Utf8UnitAt(const char* p) {
  if (p == nullptr) return 0;
  const int n = Utf8Length(static_cast<unsigned char>(p[0]));
  CharUnit u = 0;
  for (int i = 0; i < n; ++i) u |= static_cast<CharUnit>(static_cast<unsigned char>(p[i])) << (8 * i);
  return u;
}

const char* NextUtf8Unit(const char* p) {
  if (p == nullptr) return p;
  return p + Utf8Length(static_cast<unsigned char>(p[0]));
}

int PutUtf8Unit(char* buffer, CharUnit packed) {
  const int n = Utf8Length(packed & 0xFF);
  for (int i = 0; i < n; ++i) buffer[i] = static_cast<char>(ByteOf(packed, i));
  return n;
}

CharUnit SjisToUtf8(unsigned code) { return EncodeUtf8(SjisToUnicode(code)); }

CharCode Utf8ToSjis(CharUnit packed) { return UnicodeToSjis(DecodeUtf8(packed)); }

std::size_t SjisToUtf8String(char* dst, const char* src) {
  std::size_t total = 0;
  if (src != nullptr) {
    for (CharCode c = SjisCodeAt(src); c != 0; c = SjisCodeAt(src)) {
      const CharUnit u = SjisToUtf8(c);
      const int n = Utf8Length(u & 0xFF);
      total += static_cast<std::size_t>(n);
      if (dst != nullptr) dst += PutUtf8Unit(dst, u);
      src += SjisCodeLength(c);
    }
  }
  if (dst != nullptr) *dst = '\0';
  return total;
}

// ---- UTF-16 ----

CharCode WideCharToCode(char16_t unit) {
  // A lone surrogate half has no reverse entry and so becomes the middle dot.
  return UnicodeToSjis(unit);
}

std::size_t WideToMultiByteString(char* dst, const char16_t* w) {
  std::size_t n = 0;
  if (w != nullptr) {
    for (; *w != 0; ++w) {
      const CharCode c = WideCharToCode(*w);
      if (c == 0) break;
      n += static_cast<std::size_t>(SjisCodeLength(c));
      if (dst != nullptr) dst += PutUnit(dst, c);
    }
  }
  if (dst != nullptr) *dst = '\0';
  return n;
}

std::size_t WideStringBytes(const char16_t* w) {
  if (w == nullptr) return 0;
  std::size_t units = 0;
  while (w[units] != 0) ++units;
  return 2 * units;
}

// ---- Whole-text conversions ----

bool Utf8TextToSjis(std::string_view utf8, std::string& out, std::size_t* badOffset) {
  out.clear();
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = DecodeStrict(utf8, pos, cp);
    CharCode code = 0;
    if (len == 0 || !CodeOf(cp, code)) {
      if (badOffset != nullptr) *badOffset = pos;
      out.clear();
      return false;
    }
    AppendCode(out, code);
    pos += len;
  }
  return true;
}

bool Utf16TextToSjis(std::u16string_view utf16, std::string& out, std::size_t* badOffset) {
  out.clear();
  out.reserve(utf16.size() * 2);
  for (std::size_t pos = 0; pos < utf16.size();) {
    std::uint32_t cp = utf16[pos];
    std::size_t len = 1;
    if (IsHighSurrogate(cp) && pos + 1 < utf16.size() && IsLowSurrogate(utf16[pos + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[pos + 1] - 0xDC00u);
      len = 2;
    }
    CharCode code = 0;
    if (IsSurrogate(cp) || !CodeOf(cp, code)) {
      if (badOffset != nullptr) *badOffset = pos;
      out.clear();
      return false;
    }
    AppendCode(out, code);
    pos += len;
  }
  return true;
}

std::string SjisTextToUtf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  // Walks the view itself: it need not be followed by a terminator, and a zero byte inside
  // it is a character like any other.
  for (std::size_t i = 0; i < sjis.size();) {
    const unsigned b0 = static_cast<unsigned char>(sjis[i]);
    CharCode code = static_cast<CharCode>(b0);
    if (IsSjisLead(b0) && i + 1 < sjis.size() && IsSjisTrail(static_cast<unsigned char>(sjis[i + 1]))) {
      code = MakeCode(b0, static_cast<unsigned char>(sjis[i + 1]));
    }
    AppendUtf8(out, SjisToUtf8(code));
    i += static_cast<std::size_t>(SjisCodeLength(code));
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = DecodeStrict(bytes, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

// ---- EUC-JP ----

std::uint32_t JisX0212ToUnicode(unsigned rowCell) {
  const unsigned row = (rowCell >> 8) & 0xFF, cell = rowCell & 0xFF;
  if (!IsEucByte(row) || !IsEucByte(cell)) return 0;
  return kJisX0212.codePoint[(row - 0xA1) * 94 + (cell - 0xA1)];
}

EucJpChar ReadEucJpChar(const char* p) {
  const unsigned b0 = static_cast<unsigned char>(p[0]);
  EucJpChar result;
  if (b0 < 0x80) {
    result.sjis = static_cast<CharCode>(b0);
    return result;
  }
  const unsigned b1 = static_cast<unsigned char>(p[1]);
  if (b0 == 0x8E && b1 >= 0xA1 && b1 <= 0xDF) {
    result.length = 2;
    result.sjis = static_cast<CharCode>(b1);
    return result;
  }
  if (IsEucByte(b0) && IsEucByte(b1)) {
    result.length = 2;
    result.sjis = EucToSjis(MakeCode(b0, b1));
    return result;
  }
  const unsigned b2 = b0 == 0x8F && IsEucByte(b1) ? static_cast<unsigned char>(p[2]) : 0;
  if (IsEucByte(b2)) {
    result.length = 3;
    if (IsJisX0213Plane2Row(b1 - 0xA0)) {
      result.sjis = Plane2ToSjis(b1 - 0xA0, b2 - 0xA0);
      return result;
    }
    CharCode code = 0;
    const std::uint32_t codePoint = JisX0212ToUnicode((b1 << 8) | b2);
    if (codePoint != 0 && CodeOf(codePoint, code)) {
      result.sjis = code;
      return result;
    }
  }
  // A JIS X 0212 character outside Shift_JIS X 0213, a code it leaves empty, or a byte
  // that begins no EUC-JP character.
  result.sjis = SUBSTITUTE_SJIS;
  result.mapped = false;
  return result;
}

}  // namespace tarnel
