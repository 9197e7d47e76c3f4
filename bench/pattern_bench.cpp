// MatchAt at every position of 10 MB of mixed Japanese and ASCII text: lines in Shift_JIS,
// EUC-JP and UTF-8, as the content search meets them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pattern/match_memo.h"
#include "pattern/search_pattern.h"
#include "text/code_tables.h"
#include "text/conversions.h"

namespace tarnel {
namespace {

constexpr std::size_t kTextSize = 10 * 1024 * 1024;

// Needs the code tables, so BuildCodeTables must have run before the first call.
std::string ToSjis(const std::string& utf8) {
  std::string out;
  Utf8TextToSjis(utf8, out);
  return out;
}

// The first call has no buffer and only measures; the extra byte leaves room for the terminating
// NUL, which the final resize cuts off again. The input is read as a C string, so it must not hold
// a NUL itself.
std::string ToEuc(const std::string& sjis) {
  std::string out(SjisToEucString(nullptr, sjis.c_str()) + 1, '\0');
  out.resize(SjisToEucString(out.data(), sjis.c_str()));
  return out;
}

// The same deterministic text on every run: words picked by a fixed linear congruential
// sequence, each line in one of the three encodings.
const std::string& MixedText() {
  // Built on the first call and shared by all the benchmarks here. The code tables have to be
  // built before the word lists, whose conversions read them.
  static const std::string text = [] {
    BuildCodeTables();
    const char* words[] = {"検索", "置換", "テキスト", "ﾃｽﾄ", "ファイル", "の", "を", "文字列",
                           "abc", "x123y", "Hello", "world", "2024", "漢字", "かな", "表示",
                           "　", " ", "、", "。", "Ａ", "ｱｲｳ", "[data]", "\\path\\"};
    // Three parallel lists: the same index gives the same word in each encoding.
    std::vector<std::string> sjis;
    std::vector<std::string> euc;
    std::vector<std::string> utf8;
    for (const char* w : words) {
      sjis.push_back(ToSjis(w));
      euc.push_back(ToEuc(sjis.back()));
      utf8.push_back(w);
    }
    std::uint32_t seed = 12345;
    // The low eight bits are dropped because the low bits of such a sequence repeat after very few
    // steps. The product wraps at 32 bits by design, which is well defined for unsigned values.
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    std::string out;
    out.reserve(kTextSize + 256);
    while (out.size() < kTextSize) {
      const std::uint32_t encoding = next() % 3;
      const auto& table = encoding == 0 ? sjis : encoding == 1 ? euc : utf8;
      // Between 5 and 24 words a line.
      const int count = 5 + static_cast<int>(next() % 20);
      for (int i = 0; i < count; ++i) out += table[next() % table.size()];
      out += encoding == 0 ? "\r\n" : "\n";
    }
    // The loop stops at the end of a line, usually past the limit, so the text is cut to the exact
    // size. The cut may fall inside a multi-byte character.
    out.resize(kTextSize);
    return out;
  }();
  return text;
}

// Runs one compiled pattern over the shared text. MixedText comes first because it also builds the
// tables that ToSjis needs for the search text.
void MatchEveryPosition(benchmark::State& state, const std::string& utf8Search, EncodingState encodingState) {
  const std::string& text = MixedText();
  CSearchPattern pattern;
  pattern.m_bRegex = true;
  pattern.Compile(ToSjis(utf8Search).c_str(), "");
  const char* end = text.data() + text.size();
  std::size_t matches = 0;
  // One memo serves all positions of a pass and is reset before the next, so no pass profits from
  // what an earlier one stored.
  CMatchMemo memo;
  for (auto _ : state) {
    matches = 0;
    memo.Reset();
    // Moves by one byte, not one character, so trail bytes are tried as starting points too and
    // overlapping matches each count. The "matches" counter is therefore the number of matching
    // start positions in one pass.
    for (const char* p = text.data(); p < end; ++p) {
      if (pattern.MatchAt(p, end, encodingState, &memo)) ++matches;
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
  state.counters["matches"] = static_cast<double>(matches);
}

void BM_Literal(benchmark::State& state) { MatchEveryPosition(state, "置換", ENC_NONE); }
void BM_LiteralAscii(benchmark::State& state) { MatchEveryPosition(state, "world", ENC_NONE); }
void BM_RangeAndClass(benchmark::State& state) { MatchEveryPosition(state, "[あ-ん*][:alpha:]", ENC_NONE); }
// The same pattern and text as BM_RangeAndClass, so the difference between the two is the cost of
// the encoding state alone.
void BM_RangeAndClassUtf8State(benchmark::State& state) {
  MatchEveryPosition(state, "[あ-ん*][:alpha:]", ENC_UTF8);
}
void BM_DigitsAndLetter(benchmark::State& state) { MatchEveryPosition(state, "x[0-9*][:alpha:]", ENC_NONE); }

BENCHMARK(BM_Literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeAndClass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RangeAndClassUtf8State)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DigitsAndLetter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnel
