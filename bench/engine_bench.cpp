// A file's contents replaced in a dry run (read, passed and matched, nothing written):
// 10 MB of Japanese text in Shift_JIS, EUC-JP or UTF-8, with one pair (検索 -> 置換) or with
// a thousand two-kanji pairs. Most of the time goes to passing characters where no pattern
// can start. Then patterns with an any-string or a repeat on 10 MB where they never match.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/run_host.h"
#include "engine/tarnel_thread.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/encoding_guess.h"

namespace tarnel {
namespace {

constexpr std::size_t kTextSize = 10 * 1024 * 1024;

// A fixed linear congruential sequence: the same text on every run.
class Sequence {
 public:
  unsigned Next(unsigned bound) {
    m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((m_state >> 33) % bound);
  }

 private:
  std::uint64_t m_state = 20261216;
};

void PutCode(std::string& out, unsigned lead, unsigned trail) {
  out.push_back(static_cast<char>(lead));
  out.push_back(static_cast<char>(trail));
}

// A level-1 kanji (88 9F to 98 72) in Shift_JIS.
void PutKanji(std::string& out, Sequence& seq) {
  for (;;) {
    const unsigned lead = 0x88 + seq.Next(0x11);
    const unsigned trail = 0x40 + seq.Next(0xBD);
    if (trail == 0x7F || (lead == 0x88 && trail < 0x9F) || (lead == 0x98 && trail > 0x72)) continue;
    PutCode(out, lead, trail);
    return;
  }
}

// Lines of hiragana, katakana, kanji and ASCII words; 検索 is one token in thirty.
std::string SjisCorpus() {
  Sequence seq;
  const char* ascii[] = {" data ", " file ", " text ", " 2026 ", " OK ", " id=42 "};
  std::string out;
  while (out.size() < kTextSize) {
    const unsigned tokens = 4 + seq.Next(11);
    for (unsigned t = 0; t < tokens; ++t) {
      const unsigned r = seq.Next(100);
      const unsigned length = 1 + seq.Next(4);
      if (r < 35) {
        for (unsigned i = 0; i < length; ++i) PutCode(out, 0x82, 0x9F + seq.Next(0x53));
      } else if (r < 50) {
        for (unsigned i = 0; i < length; ++i) {
          const unsigned trail = 0x40 + seq.Next(0x56);
          PutCode(out, 0x83, trail == 0x7F ? 0x80 : trail);
        }
      } else if (r < 80) {
        for (unsigned i = 0; i < length; ++i) PutKanji(out, seq);
      } else if (r < 90) {
        out += ascii[seq.Next(6)];
      } else if (r < 93) {
        out += "\x8C\x9F\x8D\xF5";  // 検索
      } else {
        PutKanji(out, seq);
        PutKanji(out, seq);
      }
      PutCode(out, 0x81, 0x41);  // 、
    }
    PutCode(out, 0x81, 0x42);  // 。
    out += "\n";
  }
  return out;
}

// A benchmark's encoding argument: the encoding state's value, so that the names of the
// results stay as they were.
constexpr std::int64_t kSjisArg = static_cast<int>(ENC_SJIS);
constexpr std::int64_t kEucArg = static_cast<int>(ENC_EUC);
constexpr std::int64_t kUtf8Arg = static_cast<int>(ENC_UTF8);
EncodingState EncodingArg(const benchmark::State& state) { return static_cast<EncodingState>(state.range(0)); }

std::string Encoded(const std::string& sjis, EncodingState encoding) {
  std::string out;
  if (encoding == ENC_EUC) {
    out.assign(SjisToEucString(nullptr, sjis.c_str()) + 1, '\0');
    out.resize(SjisToEucString(out.data(), sjis.c_str()));
  } else if (encoding == ENC_UTF8) {
    out.assign(SjisToUtf8String(nullptr, sjis.c_str()) + 1, '\0');
    out.resize(SjisToUtf8String(out.data(), sjis.c_str()));
  } else {
    out = sjis;
  }
  return out;
}

// The file of one encoding, written once per process, and its size.
const std::string& CorpusFile(EncodingState encoding, std::size_t& size) {
  static std::string paths[3];
  static std::size_t sizes[3];
  const int slot = encoding == ENC_EUC ? 1 : encoding == ENC_UTF8 ? 2 : 0;
  if (paths[slot].empty()) {
    BuildCodeTables();
    static const std::string sjis = SjisCorpus();
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/tarnel-engine-bench-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) ::close(fd);
    const std::string text = Encoded(sjis, encoding);
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    std::atexit([] {
      for (const std::string& p : paths) {
        if (!p.empty()) std::remove(p.c_str());
      }
    });
    paths[slot] = path;
    sizes[slot] = text.size();
  }
  size = sizes[slot];
  return paths[slot];
}

// A thousand search texts of two level-1 kanji, 検索 first.
std::vector<std::string> ThousandSearchTexts() {
  Sequence seq;
  std::vector<std::string> texts = {"\x8C\x9F\x8D\xF5"};
  while (texts.size() < 1000) {
    std::string word;
    PutKanji(word, seq);
    PutKanji(word, seq);
    texts.push_back(word);
  }
  return texts;
}

// A dry run over one file, contents only, pairs as plain text or as patterns.
RunOptions BenchOptions(bool regex) {
  RunOptions options;
  options.bNames = false;
  options.bRegex = regex;
  options.bDryRun = true;
  return options;
}

// The worker as the replacing core: given its run, stepped without a thread.
class PreparedWorker : public CTarnelThread {
 public:
  using CTarnelThread::Prepare;
};

// The same file, read again in every iteration as if for the first time.
class BenchWorker : public PreparedWorker {
 public:
  void ReplaceFileContents(const std::string& path, EncodingState& state) override {
    ForgetHandledFiles();
    CTarnelThread::ReplaceFileContents(path, state);
  }
};

RunRequest BenchRequest(std::vector<std::string> search, std::vector<std::string> replace, bool regex) {
  RunRequest request;
  request.searchTexts = std::move(search);
  request.replaceTexts = std::move(replace);
  request.options = BenchOptions(regex);
  return request;
}

class BenchHost : public CRunHost {
 public:
  void OnEntry(const ReportEntry& entry) override {
    if (entry.kind == ReportEntry::Kind::Skipped) {
      m_skipped = true;
    } else {
      m_changed = entry.kind == ReportEntry::Kind::Rewritten;
      m_replacements = entry.count;
    }
  }

  bool m_changed = false;
  bool m_skipped = false;
  std::size_t m_replacements = 0;
};

void BM_ReplaceFileContents(benchmark::State& state) {
  const EncodingState encoding = EncodingArg(state);
  const bool thousand = state.range(1) != 0;
  std::size_t size = 0;
  const std::string& path = CorpusFile(encoding, size);
  BenchHost host;
  BenchWorker worker;
  std::vector<std::string> search = thousand ? ThousandSearchTexts() : std::vector<std::string>{"\x8C\x9F\x8D\xF5"};
  std::vector<std::string> replace(search.size(), "\x92\x75\x8A\xB7");  // 置換
  worker.Prepare(BenchRequest(std::move(search), std::move(replace), false), nullptr, &host);
  if (!worker.InitInstance()) {
    state.SkipWithError("the worker did not start");
    return;
  }
  for (auto _ : state) {
    EncodingState encodingState = ENC_NONE;
    worker.ReplaceFileContents(path, encodingState);
    benchmark::DoNotOptimize(host.m_replacements);
  }
  if (host.m_skipped || !host.m_changed) state.SkipWithError("the file was not replaced");
  state.counters["replacements"] = static_cast<double>(host.m_replacements);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

BENCHMARK(BM_ReplaceFileContents)
    ->ArgNames({"encoding", "thousand"})
    ->ArgsProduct({{kSjisArg, kEucArg, kUtf8Arg}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Patterns with a bracket or a class on the same 10 MB as the one pair above (one of
// thirty tokens 検索, ASCII words and numbers between Japanese text), for the ratio to it.
void BM_BracketPatterns(benchmark::State& state) {
  const EncodingState encoding = EncodingArg(state);
  const bool alpha = state.range(1) != 0;
  std::size_t size = 0;
  const std::string& path = CorpusFile(encoding, size);
  BenchHost host;
  BenchWorker worker;
  std::string search;
  // [0-9*]年 or [:alpha:]*の, in Shift_JIS as a run gets them.
  Utf8TextToSjis(alpha ? "[:alpha:]*\xE3\x81\xAE" : "[0-9*]\xE5\xB9\xB4", search);
  worker.Prepare(BenchRequest({search}, {"#"}, true), nullptr, &host);
  if (!worker.InitInstance()) {
    state.SkipWithError("the worker did not start");
    return;
  }
  for (auto _ : state) {
    EncodingState encodingState = ENC_NONE;
    worker.ReplaceFileContents(path, encodingState);
    benchmark::DoNotOptimize(host.m_replacements);
  }
  if (host.m_skipped) state.SkipWithError("the file was skipped");
  state.SetLabel(alpha ? "[:alpha:]*no" : "[0-9*]nen");
  state.counters["replacements"] = static_cast<double>(host.m_replacements);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

BENCHMARK(BM_BracketPatterns)
    ->ArgNames({"encoding", "alpha"})
    ->ArgsProduct({{kSjisArg, kEucArg, kUtf8Arg}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The encoding guess alone over the same 10 MB each run makes of a file before replacing
// in it: its share of BM_ReplaceFileContents's one-pair time.
void BM_GuessEncoding(benchmark::State& state) {
  const EncodingState encoding = EncodingArg(state);
  BuildCodeTables();
  static const std::string sjis = SjisCorpus();
  const std::string text = Encoded(sjis, encoding);
  TextEncoding guess = TextEncoding::Unknown;
  for (auto _ : state) {
    guess = GuessEncoding(text);
    benchmark::DoNotOptimize(guess);
  }
  state.SetLabel(EncodingName(guess));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_GuessEncoding)
    ->ArgName("encoding")
    ->Arg(kSjisArg)
    ->Arg(kEucArg)
    ->Arg(kUtf8Arg)
    ->Unit(benchmark::kMillisecond);

// Patterns whose any-string or repeat a plain walk would scan again from every position
// (quadratic in the file), each on 10 MB where it never matches, and one pair on the same
// file for the time per byte of a plain search there.
struct WorstCase {
  const char* search;
  const char* fill;  // repeated to 10 MB
  bool regex;
};
const WorstCase kWorstCases[] = {
    {"foo*bar", "foo ", true},  // many foo, no bar
    {"a*z", "a", true},
    {"[a*]z", "a", true},
    {"abz", "a", false},  // the one-pair reference on the same data
    {"bar", "foo ", false},
};

const std::string& WorstCaseFile(std::size_t index, std::size_t& size) {
  static std::string paths[std::size(kWorstCases)];
  static std::size_t sizes[std::size(kWorstCases)];
  if (paths[index].empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/tarnel-engine-bench-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd >= 0) ::close(fd);
    std::string text;
    text.reserve(kTextSize + 8);
    while (text.size() < kTextSize) text += kWorstCases[index].fill;
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    std::atexit([] {
      for (const std::string& p : paths) {
        if (!p.empty()) std::remove(p.c_str());
      }
    });
    paths[index] = path;
    sizes[index] = text.size();
  }
  size = sizes[index];
  return paths[index];
}

void BM_PatternWorstCase(benchmark::State& state) {
  const std::size_t index = static_cast<std::size_t>(state.range(0));
  const WorstCase& c = kWorstCases[index];
  BuildCodeTables();
  std::size_t size = 0;
  const std::string& path = WorstCaseFile(index, size);
  BenchHost host;
  BenchWorker worker;
  worker.Prepare(BenchRequest({c.search}, {"x"}, c.regex), nullptr, &host);
  if (!worker.InitInstance()) {
    state.SkipWithError("the worker did not start");
    return;
  }
  for (auto _ : state) {
    EncodingState encodingState = ENC_NONE;
    worker.ReplaceFileContents(path, encodingState);
    benchmark::DoNotOptimize(host.m_replacements);
  }
  if (host.m_skipped || host.m_replacements != 0) state.SkipWithError("the file was skipped or matched");
  state.SetLabel(c.search);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

BENCHMARK(BM_PatternWorstCase)->ArgName("case")->DenseRange(0, std::size(kWorstCases) - 1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnel
