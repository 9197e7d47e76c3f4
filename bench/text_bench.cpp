// Throughput of walking and converting Shift_JIS text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel {
namespace {

constexpr std::size_t kTextBytes = 10 * 1024 * 1024;

// Deterministic mixed Japanese text: mostly kanji and kana, with ASCII words, half-width
// katakana and CR LF line ends, in roughly the proportions of ordinary documents.
const std::string& MixedText() {
  static const std::string text = [] {
    std::string s;
    s.reserve(kTextBytes + 16);
    std::uint32_t state = 12345;
    // Returns 0 to range - 1, taken from the upper 24 bits, since the low bits of the sequence
    // repeat quickly.
    auto next = [&state](std::uint32_t range) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % range;
    };
    auto put2 = [&s](unsigned lead, unsigned trail) {
      s.push_back(static_cast<char>(lead));
      s.push_back(static_cast<char>(trail));
    };
    // Characters are appended whole, so the text never ends in half a character; it may end one
    // byte past kTextBytes.
    while (s.size() < kTextBytes) {
      // The shares count characters, not bytes: of 100 draws about 35 are hiragana, 35 kanji, 10
      // katakana, 15 ASCII, 3 half-width katakana and 2 line ends.
      const std::uint32_t kind = next(100);
      if (kind < 35) {
        put2(0x82, 0x9F + next(83));  // hiragana
      } else if (kind < 70) {
        // Shift_JIS has no trail byte 0x7F, so values from there on move up by one: 0x7E stays,
        // 0x7F becomes 0x80, and the largest, 0xFB, becomes 0xFC.
        const unsigned trail = 0x40 + next(188);
        put2(0x88 + next(0x98 - 0x88), trail >= 0x7F ? trail + 1 : trail);  // level-1 kanji
      } else if (kind < 80) {
        // The 63 trail bytes 0x40 to 0x7E, which end just before the unused 0x7F.
        put2(0x83, 0x40 + next(0x3F));  // katakana
      } else if (kind < 95) {
        s.push_back(static_cast<char>('a' + next(26)));  // ASCII
      } else if (kind < 98) {
        s.push_back(static_cast<char>(0xA1 + next(63)));  // half-width katakana
      } else {
        s += "\r\n";
      }
    }
    return s;
  }();
  return text;
}

// The walk ends at the terminating NUL, as the text holds no zero byte. Adding up the codes keeps
// the compiler from dropping the decoding.
void BM_SjisCodeAtWalk(benchmark::State& state) {
  const std::string& text = MixedText();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const char* p = text.c_str(); *p != 0;) {
      const CharCode c = SjisCodeAt(p);
      sum += c;
      p += SjisCodeLength(c);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SjisCodeAtWalk)->Unit(benchmark::kMillisecond);

// The buffer is measured and allocated once before the loop, so only the conversion is timed. The
// throughput counts Shift_JIS bytes read, not UTF-8 bytes written.
void BM_SjisToUtf8String(benchmark::State& state) {
  BuildCodeTables();
  const std::string& text = MixedText();
  std::vector<char> out(SjisToUtf8String(nullptr, text.c_str()) + 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SjisToUtf8String(out.data(), text.c_str()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SjisToUtf8String)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnel
