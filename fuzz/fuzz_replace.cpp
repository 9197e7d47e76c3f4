// The worker's text replacement with arbitrary pairs over an arbitrary text.
//
// Input: a flags byte (bit 0: patterns on), the text, then search and replace texts, all
// separated by zero bytes (at most eight pairs). Every text must be processed to its end,
// and pairs that put back what they find (plain ASCII, no pattern characters) must give
// the text back byte for byte: unmatched characters are copied whole, and nothing of the
// reading padding after the text may reach the output.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_host.h"
#include "engine/tarnel_thread.h"
#include "fuzz/fuzz_check.h"
#include "text/code_tables.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool built = (BuildCodeTables(), true);
  (void)built;
  if (size == 0) return 0;

  const bool regex = (data[0] & 1) != 0;
  const std::vector<std::string> parts =
      SplitAtZeros(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 17);
  const std::string& text = parts[0];

  // One worker for every input, as constructing its bucket table each time would cost most
  // of the time; each input is one whole life of the patterns, from InitInstance to
  // ExitInstance, which leaves the buckets empty again.
  static FuzzWorker* const worker = new FuzzWorker();
  RunRequest request;
  request.options.bRegex = regex;
  bool identity = true;
  for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
    request.searchTexts.push_back(parts[i]);
    request.replaceTexts.push_back(parts[i + 1]);
    identity = identity && PutsBackWhatItFinds(parts[i], parts[i + 1], regex);
  }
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
