// What the engine tests share: a temporary tree on disk, a run host that records every call,
// and a helper that runs a request to its end.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/run.h"
#include "engine/run_host.h"
#include "engine/run_report.h"
#include "engine/tarnel_thread.h"

namespace tarnel::test {

class TempTree {
 public:
  TempTree() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarnel-engine-XXXXXX";
    if (::mkdtemp(pattern.data())) m_root = pattern;
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& Root() const { return m_root; }
  std::string operator/(const std::string& relative) const { return m_root + "/" + relative; }

  // Writes a file, creating its folders.
  std::string File(const std::string& relative, const std::string& bytes) const {
    const std::string path = *this / relative;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Folder(const std::string& relative) const {
    const std::string path = *this / relative;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return path;
  }

 private:
  std::string m_root;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

struct Rewritten {
  std::string path;
  bool changed;
  std::size_t replacements;
};
struct Skipped {
  std::string path;
  SkipReason reason;
  int error;
};

// Records every call of the worker; "events" keeps the order of what happened to entries.
// options, targets and selection are what the run is asked to do.
class FakeHost : public CRunHost {
 public:
  RunOptions options;
  std::vector<std::string> targets;
  int selection = -1;

  // The run's report (held apart, so that a host can be moved).
  std::shared_ptr<CRunReport> report = std::make_shared<CRunReport>();
  CRun* run = nullptr;  // while RunWorker runs
  std::vector<int> selected;
  std::vector<std::string> events;
  std::vector<std::string> progressTexts;
  std::vector<Rewritten> rewritten;
  std::vector<std::pair<std::string, std::string>> renamed;
  std::vector<Skipped> skipped;
  std::vector<std::pair<std::string, std::size_t>> substituted;
  std::vector<std::string> controlCalls;  // "end", with the report's end as it was then
  bool showsText = false;
  std::int64_t rangeLower = -1, rangeUpper = -1, pos = -1;
  std::string progressText = "unset";
  int posUpdates = 0;

  void SelectTarget(int index) override {
    selection = index;
    selected.push_back(index);
  }
  void SetProgressRange(std::int64_t lower, std::int64_t upper) override {
    rangeLower = lower;
    rangeUpper = upper;
  }
  void SetProgressPos(std::int64_t p) override {
    pos = p;
    ++posUpdates;
  }
  void SetProgressText(const std::string& text) override {
    progressText = text;
    progressTexts.push_back(text);
  }
  void ShowProgressText() override { showsText = true; }
  void OnRunEnded() override {
    const CRunReport::End end = report->GetEnd();
    controlCalls.push_back(end == CRunReport::End::Finished  ? "end finished"
                           : end == CRunReport::End::Stopped ? "end stopped"
                                                             : "end unset");
  }
  void OnEntry(const ReportEntry& entry) override {
    switch (entry.kind) {
      case ReportEntry::Kind::Rewritten:
      case ReportEntry::Kind::Untouched:
        return OnFileRewritten(entry.path, entry.kind == ReportEntry::Kind::Rewritten, entry.count);
      case ReportEntry::Kind::Renamed: return OnEntryRenamed(entry.path, entry.newPath);
      case ReportEntry::Kind::Skipped: return OnEntrySkipped(entry.path, entry.reason, entry.error);
      case ReportEntry::Kind::PartSkipped:
        parts.push_back(entry.part);
        return OnEntrySkipped(entry.path, entry.reason, 0);
      case ReportEntry::Kind::Substituted:
        substituted.emplace_back(entry.path, entry.count);
        events.push_back("substituted " + entry.path + " " + std::to_string(entry.count));
        return;
    }
  }
  virtual void OnFileRewritten(const std::string& path, bool changed, std::size_t replacements) {
    rewritten.push_back({path, changed, replacements});
    events.push_back("contents " + path);
  }
  void OnEntryRenamed(const std::string& from, const std::string& to) {
    renamed.emplace_back(from, to);
    events.push_back("rename " + from + " -> " + to);
  }
  void OnEntrySkipped(const std::string& path, SkipReason reason, int error) {
    skipped.push_back({path, reason, error});
    events.push_back(std::string("skip ") + path + " (" + SkipReasonText(reason) + ")");
  }
  void OnContentsPreview(const std::string& path, std::string_view before, std::string_view after) override {
    previews.push_back({path, std::string(before), std::string(after)});
  }
  std::vector<std::string> parts;  // shortcut fields kept, in order
  struct Preview {
    std::string path, before, after;
  };
  std::vector<Preview> previews;

  const Skipped* FindSkip(const std::string& path) const {
    for (const Skipped& s : skipped) {
      if (s.path == path) return &s;
    }
    return nullptr;
  }
  const Rewritten* FindRewrite(const std::string& path) const {
    for (const Rewritten& r : rewritten) {
      if (r.path == path) return &r;
    }
    return nullptr;
  }
};

struct Pair {
  std::string search;
  std::string replace;
};

// The request of a run of the host's options and targets, beginning at its selection, with
// the pairs as the worker takes them (Shift_JIS, escapes decoded).
inline RunRequest RequestFor(const FakeHost& host, const std::vector<Pair>& pairs) {
  RunRequest request;
  for (const Pair& pair : pairs) {
    request.searchTexts.push_back(pair.search);
    request.replaceTexts.push_back(pair.replace);
  }
  request.options = host.options;
  request.targets = host.targets;
  request.startIndex = host.selection < 0 ? 0 : static_cast<std::size_t>(host.selection);
  return request;
}

// Runs a request to its end, watched by host and reported into host.report. A test may
// give the worker (one of a derived class).
inline void RunRequestOn(FakeHost& host, RunRequest request, const CRun::WorkerFactory& makeWorker = {}) {
  CRun run(std::move(request), *host.report, &host, makeWorker);
  host.run = &run;
  const bool started = run.Start();
  EXPECT_TRUE(started);
  if (started) {
    EXPECT_TRUE(run.WaitFor(std::chrono::seconds(60))) << "the run did not end";
  }
  run.Wait();
  host.run = nullptr;
}

inline void RunWorker(FakeHost& host, const std::vector<Pair>& pairs, const CRun::WorkerFactory& makeWorker = {}) {
  RunRequestOn(host, RequestFor(host, pairs), makeWorker);
}

// Bytes from a list of values, for encoded text.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Writing more than the file-size limit fails like a full disk does. 0: no limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : m_bSet(bytes != 0) {
    if (!m_bSet) return;
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    if (!m_bSet) return;
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    ::signal(SIGXFSZ, m_oldHandler);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  bool m_bSet;
  rlimit m_saved{};
  void (*m_oldHandler)(int) = nullptr;
};

}  // namespace tarnel::test
