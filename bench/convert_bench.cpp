// Throughput of the whole-file conversions, in memory, on 100 MB of Shift_JIS text.
//
// With TARNEL_CONVERT_BENCH_INPUT set to a path, the generated Shift_JIS text is also
// written there, so that other converters (iconv -f SHIFT_JISX0213 -t UTF-8) can be timed
// on the same bytes; with TARNEL_CONVERT_BENCH_OUTPUT, the UTF-8 result as well.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/conversion.h"
#include "text/code_tables.h"

namespace tarnel {
namespace {

constexpr std::size_t kTextBytes = 100 * 1000 * 1000;

// Deterministic Japanese text in the proportions of ordinary documents: kanji and kana,
// ASCII words, some half-width katakana, CR LF line ends. Only assigned codes, so that
// every converter reads all of it.
std::string MakeSjisText() {
  std::string s;
  s.reserve(kTextBytes + 16);
  std::uint32_t state = 12345;
  auto next = [&state](std::uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  auto put2 = [&s](unsigned lead, unsigned trail) {
    s.push_back(static_cast<char>(lead));
    s.push_back(static_cast<char>(trail));
  };
  auto trailOf = [](unsigned index) { return index < 0x3F ? 0x40 + index : 0x41 + index; };  // no 7F
  while (s.size() < kTextBytes) {
    const std::uint32_t kind = next(100);
    if (kind < 35) {
      put2(0x82, 0x9F + next(83));  // hiragana
    } else if (kind < 70) {
      put2(0x89 + next(0x97 - 0x89 + 1), trailOf(next(188)));  // level-1 kanji
    } else if (kind < 80) {
      put2(0x83, trailOf(next(0x56)));  // katakana
    } else if (kind < 95) {
      s.push_back(static_cast<char>('a' + next(26)));  // ASCII
    } else if (kind < 98) {
      s.push_back(static_cast<char>(0xA1 + next(63)));  // half-width katakana
    } else {
      s += "\r\n";
    }
  }
  return s;
}

void WriteIfAsked(const char* variable, const std::string& bytes) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == 0) return;
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

const std::string& SjisText() {
  static const std::string text = [] {
    BuildCodeTables();
    std::string t = MakeSjisText();
    WriteIfAsked("TARNEL_CONVERT_BENCH_INPUT", t);
    return t;
  }();
  return text;
}

void BM_ConvertSjisToUtf8(benchmark::State& state) {
  const std::string& text = SjisText();
  std::string out;
  for (auto _ : state) {
    ConvertContents(CONV_SJIS2UTF, text, out);
    benchmark::DoNotOptimize(out.data());
  }
  WriteIfAsked("TARNEL_CONVERT_BENCH_OUTPUT", out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ConvertSjisToUtf8)->Unit(benchmark::kMillisecond);

// As the worker runs it: the changed characters counted for the report.
void BM_ConvertSjisToUtf8Counted(benchmark::State& state) {
  const std::string& text = SjisText();
  std::string out;
  std::size_t changed = 0;
  for (auto _ : state) {
    ConvertContents(CONV_SJIS2UTF, text, out, &changed);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ConvertSjisToUtf8Counted)->Unit(benchmark::kMillisecond);

// As a file is converted: block by block into a sink that passes the blocks on (here it
// only looks at them), without holding the whole result.
class CDiscardingSink : public CConversionSink {
 public:
  bool Put(const char*, const char*, const char* out, std::size_t size) override {
    m_nBytes += size;
    benchmark::DoNotOptimize(out);
    return true;
  }
  std::size_t m_nBytes = 0;
};

void BM_ConvertSjisToUtf8Streamed(benchmark::State& state) {
  const std::string& text = SjisText();
  for (auto _ : state) {
    CDiscardingSink sink;
    std::size_t changed = 0;
    ConvertContents(CONV_SJIS2UTF, text, sink, &changed);
    benchmark::DoNotOptimize(sink.m_nBytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ConvertSjisToUtf8Streamed)->Unit(benchmark::kMillisecond);

void BM_ConvertUtf8ToSjis(benchmark::State& state) {
  std::string utf8;
  ConvertContents(CONV_SJIS2UTF, SjisText(), utf8);
  std::string out;
  for (auto _ : state) {
    ConvertContents(CONV_UTF2SJIS, utf8, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(utf8.size()));
}
BENCHMARK(BM_ConvertUtf8ToSjis)->Unit(benchmark::kMillisecond);

void BM_ConvertKanaToZen(benchmark::State& state) {
  const std::string& text = SjisText();
  std::string out;
  for (auto _ : state) {
    ConvertContents(CONV_KANA2ZEN, text, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ConvertKanaToZen)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnel
