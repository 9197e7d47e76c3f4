#include "engine/conversion.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

// ---- Operators ----

// A-Z to a-z; the bytes of a double-byte Shift_JIS character stay as they are (a trail
// byte may look like a capital letter).
std::string LowerAsciiLetters(std::string_view text) {
  std::string out(text);
  out.push_back('\0');  // the reader looks at the byte after a lead byte
  for (std::size_t i = 0; i + 1 < out.size();) {
    if (SjisCodeAt(out.c_str() + i) > 0xFF) {
      i += 2;
      continue;
    }
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    ++i;
  }
  out.pop_back();
  return out;
}

// The ASCII letter of a full-width Latin letter (Ａ-Ｚ, ａ-ｚ) at p, folded to lower case;
// 0 for anything else.
char FullWidthLetterAt(const char* p) {
  const CharCode code = MakeCode(static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[1]));
  if (IsFullWidthUpper(code)) return static_cast<char>('a' + ((code >> 8) - 0x60));
  if (IsFullWidthLower(code)) return static_cast<char>('a' + ((code >> 8) - 0x81));
  return 0;
}

// ---- Converting one character ----

// Writes a code: one byte below 0x100, else its two bytes, first byte first. A CharUnit
// goes out with all its bytes.
inline void Put(char*& w, CharUnit value) { w += PutUnit(w, value); }

inline const char* Advance(const char* p, CharCode c) { return p + SjisCodeLength(c); }

// The UTF-8 form of every Shift_JIS code, taken once from the code tables: the hot loop of
// a Shift_JIS to UTF-8 pass is then one lookup and one store per character.
struct Utf8OfSjis {
  CharUnit unit[0x10000];
  std::uint8_t length[0x10000];
  std::uint8_t lost[0x10000];  // 1 where the code has no code point (the unit is U+30FB)
};

const Utf8OfSjis& Utf8OfSjisTable() {
  static const Utf8OfSjis* const table = [] {
    auto* t = new Utf8OfSjis;
    for (unsigned code = 0; code < 0x10000; ++code) {
      t->unit[code] = SjisToUtf8(code);
      t->length[code] = static_cast<std::uint8_t>(Utf8Length(t->unit[code] & 0xFF));
      t->lost[code] = GetCodeTables().CodePointOf(code) < 0 ? 1 : 0;
    }
    return t;
  }();
  return *table;
}

// Writes a packed UTF-8 sequence; w must have room for four bytes whatever its length.
inline void PutUtf8(char*& w, CharUnit unit, int length) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(w, &unit, 4);
  } else {
    PutUtf8Unit(w, unit);
  }
  w += length;
}

// One step of a conversion at p: writes the output at w and returns where the next
// character begins (always past p). The bytes p[0] to p[3] must be readable. A character
// without a counterpart in the target is written as the middle dot and counted in lost.
template <int Code, bool Name>
inline const char* Step(const char* p, char*& w, [[maybe_unused]] const Utf8OfSjis* utf8OfSjis,
                        [[maybe_unused]] std::size_t& lost) {
  if constexpr (Code == CONV_EUC2SJIS) {
    // A bare LF becomes CR LF; a CR LF stays as it is, so that a second conversion of text
    // that is already Shift_JIS line ends does not grow CR CR LF.
    if (p[0] == 0x0D && p[1] == 0x0A) {
      Put(w, CODE_CRLF);
      return p + 2;
    }
    if (p[0] == 0x0A) {
      Put(w, CODE_CRLF);
      return p + 1;
    }
    const EucJpChar c = ReadEucJpChar(p);
    Put(w, c.sjis);
    if (!c.mapped) ++lost;
    return p + c.length;
  } else if constexpr (Code == CONV_SJIS2EUC) {
    const CharCode c = SjisCodeAt(p);
    if (c == 0x0D && p[1] == 0x0A) {
      Put(w, 0x0A);
      return p + 2;
    }
    Put(w, SjisToEucJp(c));
    return Advance(p, c);
  } else if constexpr (Code == CONV_UTF2SJIS) {
    if (Utf8Length(static_cast<unsigned char>(*p)) == 0) {
      // F8-FF begins no sequence: it is a character without a counterpart, one byte long.
      Put(w, SUBSTITUTE_SJIS);
      ++lost;
      return p + 1;
    }
    const std::uint32_t codePoint = DecodeUtf8(Utf8UnitAt(p));
    const CharCode r = UnicodeToSjis(codePoint);
    if (!HasSjisCode(codePoint)) ++lost;
    // A byte-order mark (U+FEFF gives FE FF) is dropped from contents, kept in names.
    if (Name || (r != 0xFFFE && r != 0xFFFF)) Put(w, r);
    return NextUtf8Unit(p);
  } else if constexpr (Code == CONV_SJIS2UTF) {
    const CharCode c = SjisCodeAt(p);
    const Utf8OfSjis& table = *utf8OfSjis;
    PutUtf8(w, table.unit[c], table.length[c]);
    lost += table.lost[c];
    return Advance(p, c);
  } else if constexpr (Code == CONV_UPR2LOW) {
    const CharCode c = SjisCodeAt(p);
    if (c > 0xFF) {
      Put(w, ToLowerFullWidth(c));
    } else {
      Put(w, c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    }
    return Advance(p, c);
  } else if constexpr (Code == CONV_LOW2UPR) {
    const CharCode c = SjisCodeAt(p);
    if (c > 0xFF) {
      Put(w, ToUpperFullWidth(c));
    } else {
      Put(w, c >= 'a' && c <= 'z' ? c - 0x20 : c);
    }
    return Advance(p, c);
  } else if constexpr (Code == CONV_ZEN2HAN) {
    const CharCode c = SjisCodeAt(p);
    Put(w, ZenToHanAscii(c));
    return Advance(p, c);
  } else if constexpr (Code == CONV_HAN2ZEN) {
    const CharCode c = SjisCodeAt(p);
    Put(w, HanToZenAscii(c));
    return Advance(p, c);
  } else if constexpr (Code == CONV_KANA2HAN || Code == CONV_KANA2ZEN) {
    if constexpr (Name) {
      // A name's katakana are not joined with a following mark.
      const CharCode c = SjisCodeAt(p);
      Put(w, Code == CONV_KANA2HAN ? KanaToHan(c) : KanaToZen(c));
      return Advance(p, c);
    } else {
      const CharUnit r = Code == CONV_KANA2HAN ? ReadKanaToHan(p) : ReadKanaToZen(p);
      Put(w, r);
      return p;
    }
  }
}

// A reader looks at most three bytes past the start of a character, and a step moves on
// by at most four bytes and writes at most four.
constexpr std::size_t kReadAhead = 4;
constexpr std::size_t kMaxStepOutput = 4;
constexpr std::size_t kBlock = 64 * 1024;

// Counts a character whose output differs from its input, when Count asks for it.
template <int Code, bool Name, bool Count>
inline const char* CountedStep(const char* p, char*& w, const Utf8OfSjis* utf8OfSjis, std::size_t& changed,
                               std::size_t& lost) {
  if constexpr (!Count) {
    return Step<Code, Name>(p, w, utf8OfSjis, lost);
  } else {
    char* const written = w;
    const char* const next = Step<Code, Name>(p, w, utf8OfSjis, lost);
    const auto inSize = static_cast<std::size_t>(next - p);
    const auto outSize = static_cast<std::size_t>(w - written);
    if (inSize != outSize || std::memcmp(p, written, inSize) != 0) ++changed;
    return next;
  }
}

template <int Code, bool Name, bool Count>
bool Run(std::string_view data, CConversionSink& sink, std::size_t& changed, std::size_t& lost) {
  const Utf8OfSjis* utf8OfSjis = Code == CONV_SJIS2UTF ? &Utf8OfSjisTable() : nullptr;
  // Each block is converted into a scratch buffer with room for its worst case.
  const std::size_t blockSize = std::min(data.size(), kBlock);
  const std::unique_ptr<char[]> scratch(new char[(blockSize + kReadAhead) * kMaxStepOutput]);
  const char* p = data.data();
  const char* const end = p + data.size();
  // Characters that begin before safeEnd are read in place; the last few are read from a
  // copy followed by zeros, so that nothing past the data is ever touched.
  const char* const safeEnd = data.size() > kReadAhead ? end - kReadAhead : p;
  while (p < safeEnd) {
    char* w = scratch.get();
    const char* const from = p;
    const char* const blockEnd = p + std::min(static_cast<std::size_t>(safeEnd - p), blockSize);
    while (p < blockEnd) p = CountedStep<Code, Name, Count>(p, w, utf8OfSjis, changed, lost);
    if (!sink.Put(from, p, scratch.get(), static_cast<std::size_t>(w - scratch.get()))) return false;
  }
  if (p < end) {
    char tail[kReadAhead * 4] = {};
    const std::size_t rest = static_cast<std::size_t>(end - p);
    std::memcpy(tail, p, rest);
    char* w = scratch.get();
    for (const char* t = tail; t < tail + rest;) {
      if constexpr (Code == CONV_UTF2SJIS) {
        // A sequence cut off by the end of the data would be decoded from bytes that are
        // not there (a zero byte, or a character invented from a lone lead byte): it is a
        // character without a counterpart.
        if (Utf8Length(static_cast<unsigned char>(*t)) > tail + rest - t) {
          Put(w, SUBSTITUTE_SJIS);
          ++lost;
          if constexpr (Count) ++changed;
          break;
        }
      }
      t = CountedStep<Code, Name, Count>(t, w, utf8OfSjis, changed, lost);
    }
    if (!sink.Put(p, end, scratch.get(), static_cast<std::size_t>(w - scratch.get()))) return false;
  }
  return true;
}

template <bool Name, bool Count>
bool RunCode(int code, std::string_view data, CConversionSink& sink, std::size_t& changed, std::size_t& lost) {
  switch (code) {
    case CONV_EUC2SJIS: return Run<CONV_EUC2SJIS, Name, Count>(data, sink, changed, lost);
    case CONV_SJIS2EUC: return Run<CONV_SJIS2EUC, Name, Count>(data, sink, changed, lost);
    case CONV_UTF2SJIS: return Run<CONV_UTF2SJIS, Name, Count>(data, sink, changed, lost);
    case CONV_SJIS2UTF: return Run<CONV_SJIS2UTF, Name, Count>(data, sink, changed, lost);
    case CONV_UPR2LOW: return Run<CONV_UPR2LOW, Name, Count>(data, sink, changed, lost);
    case CONV_LOW2UPR: return Run<CONV_LOW2UPR, Name, Count>(data, sink, changed, lost);
    case CONV_ZEN2HAN: return Run<CONV_ZEN2HAN, Name, Count>(data, sink, changed, lost);
    case CONV_HAN2ZEN: return Run<CONV_HAN2ZEN, Name, Count>(data, sink, changed, lost);
    case CONV_KANA2HAN: return Run<CONV_KANA2HAN, Name, Count>(data, sink, changed, lost);
    case CONV_KANA2ZEN: return Run<CONV_KANA2ZEN, Name, Count>(data, sink, changed, lost);
    default: return data.empty() || sink.Put(data.data(), data.data() + data.size(), data.data(), data.size());
  }
}

// Collects the blocks in a string.
class CStringSink : public CConversionSink {
 public:
  explicit CStringSink(std::string& out) : m_out(out) {}
  bool Put(const char*, const char*, const char* piece, std::size_t size) override {
    m_out.append(piece, size);
    return true;
  }

 private:
  std::string& m_out;
};

// Room to reserve for the output: what ordinary text grows to (Japanese text by half in
// UTF-8); rarer growth is met by the string's own.
constexpr std::size_t ExpectedOutputSize(int code, std::size_t inputSize) {
  return inputSize + (code == CONV_SJIS2UTF ? inputSize / 2 : inputSize / 16) + 64;
}

// ---- Names ----

// The Shift_JIS form of valid UTF-8 text when every character comes back unchanged from
// it; false when one has no code or another code point's code.
bool ToFaithfulSjis(std::string_view utf8, std::string& sjis) {
  return Utf8TextToSjis(utf8, sjis) && SjisTextToUtf8(sjis) == utf8;
}

std::string ConvertUtf8Characters(int code, const std::string& sjis) {
  std::string converted;
  ConvertNameBytes(code, sjis, converted);
  return SjisTextToUtf8(converted);
}

// Whether a valid UTF-8 name that cannot be converted as a whole holds a character that
// the conversion would change (taking every faithful character on its own).
bool WouldChange(int code, std::string_view utf8) {
  std::string sjis;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = static_cast<std::size_t>(std::max(1, Utf8Length(static_cast<unsigned char>(utf8[i]))));
    const std::string_view character = utf8.substr(i, n);
    if (ToFaithfulSjis(character, sjis) && ConvertUtf8Characters(code, sjis) != character) return true;
    i += n;
  }
  return false;
}

}  // namespace

int ConversionOperatorCode(std::string_view text) {
  if (text.size() < 6 || text.substr(0, 2) != "[:" || text.substr(text.size() - 2) != ":]") return 0;
  const std::string inner = LowerAsciiLetters(text.substr(2, text.size() - 4));
  for (const ConversionOperator& op : kConversionOperators) {
    if (inner == op.longForm || inner == op.shortForm) return op.code;
    // Both letters full-width, each in either case; a mix of ASCII and full-width is none.
    if (inner.size() == 4 && FullWidthLetterAt(inner.data()) == op.shortForm[0] &&
        FullWidthLetterAt(inner.data() + 2) == op.shortForm[1]) {
      return op.code;
    }
  }
  return 0;
}

bool ConvertContents(int code, std::string_view data, CConversionSink& sink, std::size_t* changedCharacters,
                     std::size_t* substituted) {
  std::size_t changed = 0;
  std::size_t lost = 0;
  bool done = false;
  try {
    done = changedCharacters != nullptr ? RunCode<false, true>(code, data, sink, changed, lost)
                                        : RunCode<false, false>(code, data, sink, changed, lost);
  } catch (const std::bad_alloc&) {
    done = false;  // no room for the block buffer (or the sink's own growth)
  }
  if (changedCharacters != nullptr) *changedCharacters = changed;
  if (substituted != nullptr) *substituted = lost;
  return done;
}

bool ConvertContents(int code, std::string_view data, std::string& out, std::size_t* changedCharacters,
                     std::size_t* substituted) {
  out.clear();
  bool done = false;
  try {
    out.reserve(ExpectedOutputSize(code, data.size()));
    CStringSink sink(out);
    done = ConvertContents(code, data, sink, changedCharacters, substituted);
  } catch (const std::bad_alloc&) {
    done = false;
  }
  if (!done) {
    // The file and its converted form do not both fit.
    out.clear();
    out.shrink_to_fit();
  }
  return done;
}

PassPlan PlanPass(int code, std::string_view text) {
  PassPlan plan;
  plan.found = GuessEncoding(text);
  const TextEncoding found = plan.found;
  switch (code) {
    case CONV_SJIS2UTF:
    case CONV_SJIS2EUC:
      plan.bConvert = found != TextEncoding::Utf8 && found != TextEncoding::EucJp;
      break;
    case CONV_EUC2SJIS:
      plan.bConvert = found != TextEncoding::Utf8 && IsValidEucJp(text);
      break;
    case CONV_UTF2SJIS:
      plan.bConvert = found == TextEncoding::Ascii || found == TextEncoding::Utf8;
      break;
    default:
      plan.bConvert = IsConversionCode(code) && found != TextEncoding::Unknown;
      if (found == TextEncoding::EucJp) {
        plan.form = TextForm::EucJp;
      } else if (found == TextEncoding::Ascii || found == TextEncoding::Utf8) {
        plan.form = TextForm::Utf8;
      }
      break;
  }
  return plan;
}

namespace {

bool IsEncodingCode(int code) { return code >= CONV_EUC2SJIS && code <= CONV_SJIS2UTF; }

void AppendCode(std::string& out, CharCode code) {
  out.push_back(static_cast<char>(code & 0xFF));
  if (code > 0xFF) out.push_back(static_cast<char>(code >> 8));
}

// The Shift_JIS code of the character at p (UTF-8 or EUC-JP) when it comes back unchanged
// from it; length is the character's byte count (at least 1) either way. p[0] to p[3] must
// be readable; available counts the bytes of the text from p.
bool FaithfulCharacter(TextForm form, const char* p, std::size_t available, std::size_t& length, CharCode& code) {
  if (form == TextForm::EucJp) {
    const EucJpChar c = ReadEucJpChar(p);
    length = std::min<std::size_t>(c.length, available);
    if (!c.mapped || c.length > available) return false;
    char back[4];
    code = c.sjis;
    return static_cast<std::size_t>(PutUnit(back, SjisToEucJp(c.sjis))) == c.length &&
           std::memcmp(back, p, c.length) == 0;
  }
  const unsigned b0 = static_cast<unsigned char>(p[0]);
  const int n = Utf8Length(b0);
  length = 1;
  if (n == 0 || static_cast<std::size_t>(n) > available) return false;
  const CharUnit unit = Utf8UnitAt(p);
  const std::uint32_t codePoint = DecodeUtf8(unit);
  if (EncodeUtf8(codePoint) != unit || !HasSjisCode(codePoint)) return false;  // stray or overlong bytes
  length = static_cast<std::size_t>(n);
  code = UnicodeToSjis(codePoint);
  return SjisToUnicode(code) == codePoint;
}

// Shift_JIS text back to the form's encoding, appended to out.
void AppendFromSjis(TextForm form, const std::string& sjis, std::string& out) {
  const char* p = sjis.c_str();  // the terminator ends the last character
  const char* const end = p + sjis.size();
  char bytes[4];
  while (p < end) {
    const CharCode c = SjisCodeAt(p);
    const CharUnit unit = form == TextForm::EucJp ? SjisToEucJp(c) : SjisToUtf8(c);
    const int n = form == TextForm::EucJp ? PutUnit(bytes, unit) : PutUtf8Unit(bytes, unit);
    out.append(bytes, static_cast<std::size_t>(n));
    p += c == 0 ? 1 : SjisCodeLength(c);
  }
}

// Width, kana and case codes over UTF-8 or EUC-JP text (see ConvertPass). Name: names do
// not join marks.
template <bool Name>
void ConvertCharacters(int code, TextForm form, std::string_view data, std::string& out, ConversionCounts& counts) {
  std::string padded(data);
  padded.append(4, '\0');  // the readers look up to three bytes ahead
  std::string run;          // Shift_JIS of the faithful characters not yet converted
  std::string converted;
  auto flush = [&] {
    if (run.empty()) return;
    converted.clear();
    CStringSink sink(converted);
    std::size_t lost = 0;
    RunCode<Name, true>(code, run, sink, counts.changed, lost);
    AppendFromSjis(form, converted, out);
    run.clear();
  };
  out.clear();
  out.reserve(data.size() + data.size() / 8 + 16);
  for (std::size_t pos = 0; pos < data.size();) {
    std::size_t length = 1;
    CharCode sjis = 0;
    if (FaithfulCharacter(form, padded.data() + pos, data.size() - pos, length, sjis)) {
      AppendCode(run, sjis);
    } else {
      flush();
      out.append(data.substr(pos, length));
    }
    pos += length;
  }
  flush();
}

}  // namespace

bool ConvertPass(int code, const PassPlan& plan, std::string_view data, std::string& out,
                 ConversionCounts& counts) {
  if (!plan.bConvert) {
    out.assign(data);
    return true;
  }
  if (IsEncodingCode(code) || plan.form == TextForm::ShiftJis) {
    std::size_t changed = 0, lost = 0;
    const bool done = ConvertContents(code, data, out, &changed, &lost);
    counts.changed += changed;
    counts.substituted += lost;
    return done;
  }
  try {
    ConvertCharacters<false>(code, plan.form, data, out, counts);
    return true;
  } catch (const std::bad_alloc&) {
    out.clear();
    out.shrink_to_fit();
    return false;
  }
}

bool ConvertPass(int code, const PassPlan& plan, std::string_view data, CConversionSink& sink,
                 ConversionCounts& counts) {
  if (plan.bConvert && (IsEncodingCode(code) || plan.form == TextForm::ShiftJis)) {
    std::size_t changed = 0, lost = 0;
    const bool done = ConvertContents(code, data, sink, &changed, &lost);
    counts.changed += changed;
    counts.substituted += lost;
    return done;
  }
  std::string out;
  if (!ConvertPass(code, plan, data, out, counts)) return false;
  return data.empty() || sink.Put(data.data(), data.data() + data.size(), out.data(), out.size());
}

void ConvertNameBytes(int code, std::string_view name, std::string& out, std::size_t* substituted) {
  out.clear();
  CStringSink sink(out);
  std::size_t unused = 0, lost = 0;
  RunCode<true, false>(code, name, sink, unused, lost);
  if (substituted != nullptr) *substituted = lost;
}

NameConversion ConvertName(int code, std::string_view name) {
  NameConversion result;
  result.name = std::string(name);
  if (!IsConversionCode(code)) return result;
  const PassPlan plan = PlanPass(code, name);
  if (!plan.bConvert) {
    result.bOtherEncoding = true;
    result.found = plan.found;
    return result;
  }
  if (IsEncodingCode(code) || plan.form == TextForm::ShiftJis) {
    std::string converted;
    std::size_t lost = 0;
    ConvertNameBytes(code, name, converted, &lost);
    // A name that would hold a middle dot for a character it had is left as it is.
    if (lost != 0) {
      result.bBlocked = true;
    } else {
      result.name = std::move(converted);
    }
    return result;
  }
  if (plan.form == TextForm::EucJp) {
    ConversionCounts counts;
    ConvertCharacters<true>(code, TextForm::EucJp, name, result.name, counts);
    return result;
  }
  std::string sjis;
  if (ToFaithfulSjis(name, sjis)) {
    result.name = ConvertUtf8Characters(code, sjis);
  } else {
    result.bBlocked = WouldChange(code, name);
  }
  return result;
}

NameConversion ConvertName(const std::vector<int>& codes, std::string_view name) {
  NameConversion result;
  result.name = std::string(name);
  for (const int code : codes) {
    NameConversion step = ConvertName(code, result.name);
    result.name = std::move(step.name);
    result.bBlocked = result.bBlocked || step.bBlocked;
    if (step.bOtherEncoding && !result.bOtherEncoding) {
      // The first conversion that left the name alone is the one to tell of.
      result.bOtherEncoding = true;
      result.found = step.found;
    }
  }
  return result;
}

bool IsUsableConvertedName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) return false;
  if (IsValidUtf8(name)) return name.find('\\') == std::string_view::npos;
  const std::string text(name);  // zero-terminated for the reader
  return SjisFindOneOf(text.c_str(), "\\") == text.size();
}

}  // namespace tarnel
