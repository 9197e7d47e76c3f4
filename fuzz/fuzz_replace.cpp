// The worker's text replacement with arbitrary pairs over an arbitrary text.
//
// Input: a flags byte (bit 0: patterns on; bit 1: the text is also walked as file contents
// are), the text, then search and replace texts, all separated by zero bytes (at most eight
// pairs). Every text must be processed to its end, and pairs that put back what they find
// (plain ASCII, no pattern characters) must give the text back byte for byte: unmatched
// characters are copied whole, and nothing of the reading padding after the text may reach
// the output.
//
// File contents are walked with the step tables: runs of characters where no pattern can
// start are passed in blocks, and where no pattern's required literal lies ahead the rest
// is copied. That walk must give what a step at every character gives.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/replace_core.h"
#include "engine/run_host.h"
#include "engine/tarnel_thread.h"
#include "fuzz/fuzz_check.h"
#include "text/code_tables.h"
#include "text/encoding_guess.h"

namespace {

using namespace tarnel;

std::vector<std::string> SplitAtZeros(std::string_view bytes, std::size_t most) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < most) {
    const std::size_t zero = bytes.find('\0');
    if (zero == std::string_view::npos) break;
    parts.emplace_back(bytes.substr(0, zero));
    bytes.remove_prefix(zero + 1);
  }
  parts.emplace_back(bytes);
  return parts;
}

bool PutsBackWhatItFinds(const std::string& search, const std::string& replace, bool regex) {
  if (search != replace) return false;
  for (const char c : search) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (regex && (c == '?' || c == '*' || c == '[' || c == '\\')) return false;
  }
  return true;
}

// The worker as the replacing core: given its run, stepped without a thread.
class FuzzWorker : public CTarnelThread {
 public:
  using CTarnelThread::Prepare;
};

constexpr std::size_t kPadding = CReplaceCore::READ_PADDING;

// A step at every character, trying every pattern of a bucket and scanning from scratch
// each time, as the engine's reference walk does.
std::string StepEveryCharacter(const CReplaceCore& core, const char* p, const char* end, EncodingState fixed) {
  CReplaceCore::Cursor cursor;
  cursor.m_bSecondCharacterFilter = false;
  cursor.m_bMatchMemo = false;
  std::string out;
  EncodingState state = fixed;
  while (p < end) {
    std::size_t length = 0;
    p = core.ReplaceAt(cursor, length, p, end, state);
    out.append(cursor.m_pScratch, length);
    if (fixed == ENC_NONE) state = ENC_NONE;
  }
  return out;
}

// The walk of a file read whole: characters where no pattern can match passed in blocks
// (budget steps at a time, as the progress counts them), the rest copied once no required
// literal lies ahead, a step everywhere else.
std::string WalkAsContents(const CReplaceCore& core, const char* p, const char* end, EncodingState fixed,
                           std::size_t budget) {
  CReplaceCore::Cursor cursor;
  const CUnmatchableScan::Reading reading = ScanReading(fixed);
  std::string out;
  EncodingState state = fixed;
  while (p < end) {
    if (fixed != ENC_NONE || state == ENC_NONE) {
      const char* const from = p;
      // The guess named the text's encoding, so it is well formed in it, as for a file.
      core.SkipUnmatchable(cursor, p, end, reading, budget, fixed != ENC_NONE);
      // A last character may run past the end: only the text's own bytes are copied.
      out.append(from, static_cast<std::size_t>(std::min(p, end) - from));
      if (p >= end) break;
    }
    if (core.NothingMatchesFrom(cursor, p, end, state)) {
      out.append(p, static_cast<std::size_t>(end - p));
      break;
    }
    std::size_t length = 0;
    p = core.ReplaceAt(cursor, length, p, end, state);
    out.append(cursor.m_pScratch, length);
    if (fixed == ENC_NONE) state = ENC_NONE;
  }
  return out;
}

// The contents worker is built for a run over files (the step tables, which take most of
// the time of an input, with it) only when the pairs change: inputs that change the text
// alone reuse it.
void CheckContentsWalk(const RunRequest& request, const std::string& text) {
  static FuzzWorker* const worker = new FuzzWorker();
  static std::string builtFor;  // empty until the first build
  // The texts were split at zero bytes: joined with them again, they tell every pairing apart.
  std::string key(1, request.options.bRegex ? '1' : '0');
  for (std::size_t i = 0; i < request.searchTexts.size(); ++i) {
    key.append(request.searchTexts[i]).push_back('\0');
    key.append(request.replaceTexts[i]).push_back('\0');
  }
  if (key != builtFor) {
    if (!builtFor.empty()) worker->ExitInstance();
    RunRequest forContents = request;
    forContents.options.nContentWorkers = 2;  // the tables are built as the threads start
    worker->Prepare(std::move(forContents), nullptr, nullptr);
    FUZZ_CHECK(worker->InitInstance());
    builtFor = std::move(key);
  }
  // Where a pattern can start anywhere there are no tables, and only the literals are asked.
  const CReplaceCore& core = worker->Core();
  const std::string padded = text + std::string(kPadding, '\0');
  const char* const begin = padded.data();
  const char* const end = begin + text.size();
  const EncodingState fixed = FixedState(GuessEncoding(text));
  const std::string expected = StepEveryCharacter(core, begin, end, fixed);
  FUZZ_CHECK(WalkAsContents(core, begin, end, fixed, SIZE_MAX) == expected);
  // A small budget ends the passes early, at places a long one would have passed.
  FUZZ_CHECK(WalkAsContents(core, begin, end, fixed, 3) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool built = (BuildCodeTables(), true);
  (void)built;
  if (size == 0) return 0;

  const bool regex = (data[0] & 1) != 0;
  const bool asContents = (data[0] & 2) != 0;
  const std::vector<std::string> parts =
      SplitAtZeros(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 17);
  const std::string& text = parts[0];

  // One worker for every input, as constructing its bucket table each time would cost most
  // of the time; each input is one whole life of the patterns, from InitInstance to
  // ExitInstance, which leaves the buckets empty again.
  static FuzzWorker* const worker = new FuzzWorker();
  RunRequest request;
  request.options.bRegex = regex;
  // Texts are replaced on this thread: no content threads, and so no step tables.
  request.options.nContentWorkers = 1;
  bool identity = true;
  for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
    request.searchTexts.push_back(parts[i]);
    request.replaceTexts.push_back(parts[i + 1]);
    identity = identity && PutsBackWhatItFinds(parts[i], parts[i + 1], regex);
  }
  if (asContents) CheckContentsWalk(request, text);
  // No report and no host: nothing is told.
  worker->Prepare(std::move(request), nullptr, nullptr);
  FUZZ_CHECK(worker->InitInstance());

  std::string out;
  FUZZ_CHECK(worker->ReplaceInText(text, out));
  if (identity) FUZZ_CHECK(out == text);
  // The same patterns give the same result again: nothing carries over between texts.
  std::string again;
  FUZZ_CHECK(worker->ReplaceInText(text, again));
  FUZZ_CHECK(again == out);
  worker->ExitInstance();
  return 0;
}
