#include "text/conversions.h"

#include <array>

namespace tarnel {
namespace {

constexpr unsigned FirstByte(unsigned code) { return code & 0xFF; }
constexpr unsigned SecondByte(unsigned code) { return (code >> 8) & 0xFF; }
constexpr CharCode Bytes2(unsigned first, unsigned second) { return MakeCode(first, second); }

// ---- Full-width forms of 0x20-0x7E ----

// Full-width code of each printable ASCII character, in ASCII order.
constexpr CharCode kZenOfAscii[95] = {
    0x4081, 0x4981, 0x6881, 0x9481, 0x9081, 0x9381, 0x9581, 0x6681,  //   ! " # $ % & '
    0x6981, 0x6A81, 0x9681, 0x7B81, 0x4381, 0x7C81, 0x4481, 0x5E81,  // ( ) * + , - . /
    0x4F82, 0x5082, 0x5182, 0x5282, 0x5382, 0x5482, 0x5582, 0x5682,  // 0-7
    0x5782, 0x5882, 0x4681, 0x4781, 0x8381, 0x8181, 0x8481, 0x4881,  // 8 9 : ; < = > ?
    0x9781, 0x6082, 0x6182, 0x6282, 0x6382, 0x6482, 0x6582, 0x6682,  // @ A-G
    0x6782, 0x6882, 0x6982, 0x6A82, 0x6B82, 0x6C82, 0x6D82, 0x6E82,  // H-O
    0x6F82, 0x7082, 0x7182, 0x7282, 0x7382, 0x7482, 0x7582, 0x7682,  // P-W
    0x7782, 0x7882, 0x7982, 0x6D81, 0x8F81, 0x6E81, 0x4F81, 0x5181,  // X Y Z [ \ ] ^ _
    0x6581, 0x8182, 0x8282, 0x8382, 0x8482, 0x8582, 0x8682, 0x8782,  // ` a-g
    0x8882, 0x8982, 0x8A82, 0x8B82, 0x8C82, 0x8D82, 0x8E82, 0x8F82,  // h-o
    0x9082, 0x9182, 0x9282, 0x9382, 0x9482, 0x9582, 0x9682, 0x9782,  // p-w
    0x9882, 0x9982, 0x9A82, 0x6F81, 0x6281, 0x7081, 0x6081,          // x y z { | } ~
};

// The full-width forms all lie in the rows 81 and 82: index by row and trail byte.
struct AsciiOfZen {
  std::array<std::array<unsigned char, 256>, 2> byRow{};
  constexpr AsciiOfZen() {
    for (unsigned i = 0; i < 95; ++i) {
      byRow[FirstByte(kZenOfAscii[i]) - 0x81][SecondByte(kZenOfAscii[i])] =
          static_cast<unsigned char>(0x20 + i);
    }
  }
};
constexpr AsciiOfZen kAsciiOfZen;

// ---- Katakana ----

// Full-width form of each half-width byte A1-DF.
constexpr CharCode kZenOfKana[63] = {
    0x4281, 0x7581, 0x7681, 0x4181, 0x4581,                          // ｡ ｢ ｣ ､ ･
    0x9283,                                                          // ｦ
    0x4083, 0x4283, 0x4483, 0x4683, 0x4883,                          // ｧ-ｫ
    0x8383, 0x8583, 0x8783, 0x6283,                                  // ｬ ｭ ｮ ｯ
    0x5B81,                                                          // ｰ
    0x4183, 0x4383, 0x4583, 0x4783, 0x4983,                          // ｱ-ｵ
    0x4A83, 0x4C83, 0x4E83, 0x5083, 0x5283,                          // ｶ-ｺ
    0x5483, 0x5683, 0x5883, 0x5A83, 0x5C83,                          // ｻ-ｿ
    0x5E83, 0x6083, 0x6383, 0x6583, 0x6783,                          // ﾀ-ﾄ
    0x6983, 0x6A83, 0x6B83, 0x6C83, 0x6D83,                          // ﾅ-ﾉ
    0x6E83, 0x7183, 0x7483, 0x7783, 0x7A83,                          // ﾊ-ﾎ
    0x7D83, 0x7E83, 0x8083, 0x8183, 0x8283,                          // ﾏ-ﾓ
    0x8483, 0x8683, 0x8883,                                          // ﾔ ﾕ ﾖ
    0x8983, 0x8A83, 0x8B83, 0x8C83, 0x8D83,                          // ﾗ-ﾛ
    0x8F83, 0x9383,                                                  // ﾜ ﾝ
    0x4A81, 0x4B81,                                                  // ﾞ ﾟ
};

constexpr unsigned kVoicedMark = 0xDE;      // ﾞ
constexpr unsigned kSemiVoicedMark = 0xDF;  // ﾟ
constexpr CharCode kZenVoicedMark = 0x4A81;      // ゛
constexpr CharCode kZenSemiVoicedMark = 0x4B81;  // ゜
constexpr CharCode kIdeographicSpace = 0x4081;
constexpr CharCode kZenVu = 0x9483;  // ヴ
constexpr unsigned kHanU = 0xB3;     // ｳ

constexpr bool IsHalfKana(unsigned b) { return b >= 0xA1 && b <= 0xDF; }
// Half-width katakana that take the voiced mark: ｳ, ｶ-ﾄ, ﾊ-ﾎ.
constexpr bool TakesVoicedMark(unsigned half) {
  return half == kHanU || (half >= 0xB6 && half <= 0xC4) || (half >= 0xCA && half <= 0xCE);
}
// ﾊ-ﾎ, the only ones that take the semi-voiced mark.
constexpr bool TakesSemiVoicedMark(unsigned half) { return half >= 0xCA && half <= 0xCE; }

// Full-width katakana and marks back to their half-width forms. The voiced (base + 1) and
// semi-voiced (base + 2) katakana of the full-width row become the base + ﾞ or ﾟ; the
// ideographic space becomes an ASCII space.
struct HanOfZen {
  std::array<std::array<CharUnit, 256>, 3> byRow{};  // rows 81, 82 (unused), 83
  constexpr HanOfZen() {
    for (unsigned half = 0xA1; half <= 0xDF; ++half) {
      const CharCode zen = kZenOfKana[half - 0xA1];
      Set(zen, half);
      if (TakesVoicedMark(half) && half != kHanU) Set(zen + 0x100, half | (kVoicedMark << 8));
      if (TakesSemiVoicedMark(half)) Set(zen + 0x200, half | (kSemiVoicedMark << 8));
    }
    Set(kZenVu, kHanU | (kVoicedMark << 8));
    Set(kIdeographicSpace, 0x20);
  }
  constexpr void Set(unsigned zen, CharUnit han) { byRow[FirstByte(zen) - 0x81][SecondByte(zen)] = han; }
  constexpr CharUnit Get(unsigned zen) const {
    const unsigned row = FirstByte(zen);
    if (row != 0x81 && row != 0x83) return 0;
    return byRow[row - 0x81][SecondByte(zen)];
  }
};
constexpr HanOfZen kHanOfZen;

// A katakana followed by a voiced or semi-voiced mark, as SjisUnitAt joins them.
struct MarkedKana {
  unsigned half = 0;  // the base's half-width byte (0 for ナ-ノ, which have none that joins)
  CharCode zen = 0;   // the base's full-width code
  bool voiced = false;
};

constexpr bool IsHalfMark(unsigned b) { return b == kVoicedMark || b == kSemiVoicedMark; }
constexpr bool IsZenMark(unsigned c) { return c == kZenVoicedMark || c == kZenSemiVoicedMark; }

// Full-width bases of a joined unit: ウ, カ-ト, ナ-ノ, ハ-ホ. Returns the half-width byte of
// the base, or 0 when it has none that takes a mark (ナ-ノ).
constexpr bool FullWidthBase(CharCode zen, unsigned& half) {
  const CharUnit han = kHanOfZen.Get(zen);
  if (han >= 0xB3 && han <= 0xCE) {  // ｳ to ﾎ, a plain (unmarked) half-width katakana
    half = han;
    if (TakesVoicedMark(han)) return true;
    if (han >= 0xC5 && han <= 0xC9) {  // ﾅ-ﾉ
      half = 0;
      return true;
    }
  }
  return false;
}

// Splits a unit into base and mark. False for anything but the four joined shapes.
constexpr bool SplitMarkedUnit(CharUnit unit, MarkedKana& out) {
  const unsigned b0 = unit & 0xFF;
  const int length = UnitLength(unit);
  unsigned mark = 0;
  if (IsHalfKana(b0) && (length == 2 || length == 3)) {
    mark = unit >> 8;  // ﾞ/ﾟ (two bytes) or ゛/゜ (three bytes)
    if (!TakesVoicedMark(b0) || !(IsHalfMark(mark) || IsZenMark(mark))) return false;
    out.half = b0;
    out.zen = kZenOfKana[b0 - 0xA1];
  } else if (length == 3 || length == 4) {
    mark = unit >> 16;
    unsigned half = 0;
    if (!(IsHalfMark(mark) || IsZenMark(mark))) return false;
    if (!FullWidthBase(static_cast<CharCode>(unit & 0xFFFF), half)) return false;
    out.half = half;
    out.zen = static_cast<CharCode>(unit & 0xFFFF);
  } else {
    return false;
  }
  out.voiced = mark == kVoicedMark || mark == kZenVoicedMark;
  return true;
}

// Whether the joined unit means a voiced or semi-voiced katakana at all.
constexpr bool IsMeaningful(const MarkedKana& k) {
  if (k.half == 0) return false;
  return k.voiced ? TakesVoicedMark(k.half) : TakesSemiVoicedMark(k.half);
}

constexpr CharCode MarkedZen(const MarkedKana& k) {
  if (k.half == kHanU) return kZenVu;
  return static_cast<CharCode>(k.zen + (k.voiced ? 0x100 : 0x200));
}

constexpr CharUnit MarkedHan(const MarkedKana& k) {
  return k.half | ((k.voiced ? kVoicedMark : kSemiVoicedMark) << 8);
}

}  // namespace

// ---- EUC-JP ----

CharCode NormalizeSjisCode(unsigned code) {
  const unsigned first = FirstByte(code), second = SecondByte(code);
  if (first == 0) return 0;
  if (first == 0x0D && second == 0x0A) return CODE_CRLF;
  if (IsSjisLead(first) && IsSjisTrail(second)) return Bytes2(first, second);
  return static_cast<CharCode>(first);
}

CharCode NormalizeEucCode(unsigned code) {
  const unsigned first = FirstByte(code), second = SecondByte(code);
  if (first == 0) return 0;
  if (first == 0x8E && second >= 0x80) return static_cast<CharCode>(second);
  if (IsEucLead(first) && IsEucTrail(second)) return Bytes2(first, second);
  return static_cast<CharCode>(first);
}

CharCode SjisToEuc(unsigned code) {
  const CharCode c = NormalizeSjisCode(code);
  if (c < 0x81) return c;
  if (c == CODE_CRLF) return 0x0A;
  if (c >= 0xA1 && c <= 0xDF) return Bytes2(0x8E, c);
  const unsigned s1 = FirstByte(c), s2 = SecondByte(c);
  if ((s1 >= 0x81 && s1 <= 0x9F) || (s1 >= 0xE0 && s1 <= 0xEF)) {
    const unsigned t = s2 >= 0x80 ? s2 - 1 : s2;
    const unsigned h = s1 <= 0x9F ? 2 * (s1 - 0x70) : 2 * (s1 - 0xB0);
    if (t >= 0x9E) return Bytes2(h + 0x80, t + 3);
    return Bytes2(h - 1 + 0x80, t + 0x61);
  }
  // The user-defined area and plane 2 have no EUC-JP form: keep the bytes distinct.
  if (s1 >= 0xF0 && s1 <= 0xFC) return Bytes2(s1 - 0x80, s2);
  return c;
}

CharCode EucToSjis(unsigned code) {
  const CharCode c = NormalizeEucCode(code);
  if (c < 0x100) return c == 0x0A ? CODE_CRLF : c;
  const int e1 = static_cast<int>(FirstByte(c)), e2 = static_cast<int>(SecondByte(c));
  const int j1 = e1 - 0x80;
  int s2;
  if (j1 % 2 != 0) {
    s2 = e2 - 0x61;
    if (s2 >= 0x7F) ++s2;
  } else {
    s2 = e2 - 2;
  }
  int s1 = (j1 - 0x21) / 2 + 0x81;  // truncates toward zero for the rows 90-9F
  if (s1 >= 0xA0) s1 += 0x40;
  return Bytes2(static_cast<unsigned>(s1), static_cast<unsigned>(s2));
}

// JIS X 0213 plane 2 on Shift_JIS lead bytes F0-FC: each lead byte holds an odd row (trail
// bytes 40-9E) and an even row (trail bytes 9F-FC). F0-F4 hold the rows 1, 3-5, 8, 12-15
// and 78 in the pairs below; F5-FC hold the rows 79-94 in order.
constexpr unsigned kPlane2Rows[5][2] = {{1, 8}, {3, 4}, {5, 12}, {13, 14}, {15, 78}};

bool IsJisX0213Plane2Row(unsigned row) {
  return row == 1 || (row >= 3 && row <= 5) || row == 8 || (row >= 12 && row <= 15) || (row >= 78 && row <= 94);
}

CharCode Plane2ToSjis(unsigned row, unsigned cell) {
  // The standard's formulas: rows up to 15 share lead bytes with a gap, rows 78-94 follow.
  const unsigned lead = row <= 15 ? (row + 0x1DF) / 2 - (row / 8) * 3 : (row + 0x19B) / 2;
  unsigned trail;
  if (row % 2 == 1) {
    trail = cell + 0x3F;
    if (trail >= 0x7F) ++trail;
  } else {
    trail = cell + 0x9E;
  }
  return Bytes2(lead, trail);
}

CharUnit SjisToEucJp(CharCode code) {
  const unsigned s1 = FirstByte(code), s2 = SecondByte(code);
  if (code > 0xFF && s1 >= 0xF0 && s1 <= 0xFC && IsSjisTrail(s2)) {
    const bool even = s2 >= 0x9F;
    const unsigned cell = even ? s2 - 0x9E : s2 - 0x3F - (s2 >= 0x80 ? 1 : 0);
    const unsigned row = s1 <= 0xF4 ? kPlane2Rows[s1 - 0xF0][even ? 1 : 0] : 2 * (s1 - 0xF5) + 79 + (even ? 1 : 0);
    return 0x8F | ((row + 0xA0) << 8) | ((cell + 0xA0) << 16);
  }
  if (code == 0x0D || code == 0x0A) return code;
  return SjisToEuc(code);
}

std::size_t SjisToEucString(char* dst, const char* src) {
  std::size_t total = 0;
  if (src != nullptr) {
    for (;;) {
      CharCode c = SjisCodeAt(src);
      if (c == 0x0D && src[1] == 0x0A) c = CODE_CRLF;
      const CharUnit e = c == CODE_CRLF ? CharUnit{0x0A} : SjisToEucJp(c);
      if (e == 0) break;
      const int n = UnitLength(e);
      if (dst != nullptr) dst += PutUnit(dst, e);
      total += static_cast<std::size_t>(n);
      src += SjisCodeLength(c);
    }
  }
  if (dst != nullptr) *dst = '\0';
  return total;
}

// ---- Width ----

CharUnit HanToZenAscii(CharUnit code) {
  if (code >= 0x20 && code <= 0x7E) return kZenOfAscii[code - 0x20];
  return code;
}

CharUnit ZenToHanAscii(CharUnit code) {
  if (code > 0xFFFF) return code;
  const unsigned row = FirstByte(code);
  if (row != 0x81 && row != 0x82) return code;
  const unsigned char ascii = kAsciiOfZen.byRow[row - 0x81][SecondByte(code)];
  return ascii != 0 ? ascii : code;
}

// ---- Katakana ----

CharUnit KanaToZen(CharUnit unit) {
  if (unit <= 0xFF) {
    if (unit == 0xA0) return kIdeographicSpace;
    if (IsHalfKana(unit)) return kZenOfKana[unit - 0xA1];
    return unit;
  }
  MarkedKana k;
  if (SplitMarkedUnit(unit, k) && IsMeaningful(k)) return MarkedZen(k);
  return unit;
}

CharUnit KanaToHan(CharUnit unit) {
  if (unit <= 0xFF) return unit;
  if (unit <= 0xFFFF) {
    const CharUnit han = kHanOfZen.Get(unit);
    if (han != 0) return han;
  }
  MarkedKana k;
  if (SplitMarkedUnit(unit, k) && IsMeaningful(k)) return MarkedHan(k);
  return unit;
}

CharUnit ReadKanaToHan(const char*& p) { return KanaToHan(NextSjisUnit(p)); }

CharUnit ReadKanaToZen(const char*& p) { return KanaToZen(NextSjisUnit(p)); }

// ---- Case ----

CharUnit ToLowerFullWidth(CharUnit code) {
  return IsFullWidthUpper(code) ? code + (0x81 - 0x60) * 0x100 : code;
}

CharUnit ToUpperFullWidth(CharUnit code) {
  return IsFullWidthLower(code) ? code - (0x81 - 0x60) * 0x100 : code;
}

}  // namespace tarnel
