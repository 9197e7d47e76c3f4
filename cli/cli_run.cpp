#include "cli/cli_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "cli/terminal_host.h"
#include "engine/run.h"
#include "engine/run_request.h"
#include "generated/version.h"
#include "engine/run_start.h"
#include "engine/run_undo.h"
#include "fileutil/path_utils.h"
#include "lists/list_file.h"
#include "platform/file_system.h"
#include "platform/recovery_store.h"
#include "platform/run_journal.h"
#include "text/code_tables.h"

namespace tarnel {
namespace {

// The one target that stands for standard input and output.
constexpr const char* kStdioTarget = "-";

// "tarnel-cli: cannot start: <message>", in the user's language; for what is missing from
// the command line, a line that points to --help follows.
int RefuseStart(std::FILE* err, const StartRefusal& refusal) {
  ErrorLine(err, std::string(Tr(FACT_START_REFUSED.english)) + ": " + refusal.Localized(Tr));
  if (refusal.missingInput) ErrorLine(err, Tr("Try 'tarnel-cli --help' for more information."));
  return EXIT_REFUSED;
}

RunOptions ToRunOptions(const CliOptions& options);

// What the command line asks to run, as the Start button's checks take it.
RunInput ToRunInput(const CliOptions& options) {
  RunInput input;
  input.useList = options.ListMode();
  if (options.listFile) {
    input.listPath = *options.listFile;
  } else if (options.listName) {
    input.listName = *options.listName;
    if (!options.listName->empty()) {
      input.listFolder = options.listFolder ? *options.listFolder : GetDefaultListFolder();
    }
  }
  input.search = options.search.value_or(std::string());
  input.replace = options.replace;
  input.literal = options.literal;
  input.options = ToRunOptions(options);
  input.targets = options.targets;
  return input;
}

RunOptions ToRunOptions(const CliOptions& options) {
  RunOptions run;
  run.bContents = options.contents;
  run.bNames = options.names;
  run.bSubfolders = options.subfolders;
  run.bRegex = options.regex && !options.literal;
  run.bBinaryAsText = options.binary;
  run.bDryRun = options.dryRun;
  run.bKeepAttributes = options.keepAttributes;
  run.excludes = options.excludes;
  run.includes = options.includes;
  run.bEnterVcs = options.vcs;
  run.bPreview = options.diff;
  return run;
}

// Flushes standard output and tells whether everything written to it arrived: a report
// lost to a full disk or a closed pipe is a failure of the run, said on standard error.
bool OutputArrived(std::FILE* out, std::FILE* err) {
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(err, "tarnel-cli: standard output: %s\n", std::strerror(error));
  return false;
}

// Set by the signal handler, read by the thread that waits for the worker. The handler
// does nothing else: only this is safe in a signal handler.
volatile std::sig_atomic_t g_stopSignal = 0;

extern "C" void OnStopSignal(int signal) { g_stopSignal = signal; }

// SIGINT and SIGTERM stop the run after the file in hand while this lives; the handlers
// before it come back afterwards.
class CStopSignals {
 public:
  CStopSignals() {
    g_stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a write in progress goes on rather than failing
    sigaction(SIGINT, &action, &m_oldInt);
    sigaction(SIGTERM, &action, &m_oldTerm);
  }
  ~CStopSignals() {
    sigaction(SIGINT, &m_oldInt, nullptr);
    sigaction(SIGTERM, &m_oldTerm, nullptr);
  }
  CStopSignals(const CStopSignals&) = delete;
  CStopSignals& operator=(const CStopSignals&) = delete;

 private:
  struct sigaction m_oldInt {};
  struct sigaction m_oldTerm {};
};

// Restores what killed runs left written half way and says so, one line per file. Returns
// the number of files whose original could not be put back.
int RecoverAndReport(std::FILE* err) {
  int unrestored = 0;
  for (const RecoveryOutcome& o : RecoverUnfinishedWrites()) {
    switch (o.result) {
      case RecoveryResult::Restored:
        ErrorLine(err, Format(Tr("%s: restored the original contents (an earlier run was stopped while "
                                 "writing this file in place)"),
                              QuotedName(o.path).c_str()));
        break;
      case RecoveryResult::Changed:
        ++unrestored;
        ErrorLine(err, Format(Tr("%s: an earlier run was stopped while writing this file in place, but it "
                                 "has been replaced since; its original contents are kept in %s"),
                              QuotedName(o.path).c_str(), QuotedName(o.keptCopy).c_str()));
        break;
      case RecoveryResult::Failed:
        ++unrestored;
        if (o.keptCopy.empty()) {
          ErrorLine(err, Format(Tr("%s: cannot recover (%s)"), QuotedName(o.path).c_str(), std::strerror(o.error)));
        } else {
          ErrorLine(err, Format(Tr("%s: cannot restore the original contents an earlier run was writing in "
                                   "place (%s); they are kept in %s"),
                                QuotedName(o.path).c_str(), std::strerror(o.error), QuotedName(o.keptCopy).c_str()));
        }
        break;
    }
  }
  return unrestored;
}

// The undo journal of a run that writes (not a dry run, not --no-undo, not standard input).
class CJournalStart {
 public:
  explicit CJournalStart(bool wanted) : m_bWanted(wanted) {}

  // Begins the journal with the request's targets and pairs and hands it to the run. False
  // with Problem() when it cannot be kept.
  bool Begin(const RunDescription& description, CRun& run) {
    if (!m_bWanted) return true;
    m_strFolder = CRunJournal::DefaultFolder();
    int error = m_strFolder.empty() ? ENOENT : 0;
    if (m_strFolder.empty() || !m_journal.Begin(m_strFolder, description, &error)) {
      m_strProblem = Format(Tr("cannot keep the undo journal in %s (%s); --no-undo runs without it"),
                            m_strFolder.empty() ? "$XDG_STATE_HOME/tarnel/runs" : m_strFolder.c_str(),
                            std::strerror(error));
      return false;
    }
    run.SetJournal(&m_journal);
    // The oldest runs beyond those kept go while this one runs (never this one).
    m_pruner.Start(m_strFolder, m_journal.Id());
    return true;
  }
  void WaitForPruning() { m_pruner.Wait(); }
  const std::string& Problem() const { return m_strProblem; }

 private:
  bool m_bWanted;
  std::string m_strFolder;
  std::string m_strProblem;
  CRunJournal m_journal;
  CRunsPruner m_pruner;  // after m_journal: gone first, it waits for its thread
};

// Starts the run and waits for it; a stop signal meanwhile stops it after the file in hand.
// False when the worker could not be started.
bool RunAndWait(CRun& run) {
  const CStopSignals signals;
  if (!run.Start()) return false;
  bool stopping = false;
  while (!run.WaitFor(std::chrono::milliseconds(50))) {
    if (g_stopSignal != 0 && !stopping) {
      run.Stop();
      stopping = true;
    }
  }
  return true;
}

// Copies everything from one descriptor to another; errno is kept on failure.
bool CopyAll(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

// Standard input held in a file of a private folder, so the engine treats it as any file
// (the encoding guess, the rewrite, the reports), then copied to standard output.
class CStdioFile {
 public:
  ~CStdioFile() {
    if (!m_strFile.empty()) unlink(m_strFile.c_str());
    if (!m_strFolder.empty()) rmdir(m_strFolder.c_str());
  }

  // Reads standard input into the file; false with a message when it cannot.
  bool Fill(std::string& message) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/tarnel-cli-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      message = Format(Tr("cannot make a temporary folder for standard input (%s)"), std::strerror(errno));
      return false;
    }
    m_strFolder = pattern;
    m_strFile = m_strFolder + "/stdin";
    const int fd = open(m_strFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      message = Format(Tr("cannot make a temporary file for standard input (%s)"), std::strerror(errno));
      m_strFile.clear();
      return false;
    }
    const bool copied = CopyAll(STDIN_FILENO, fd);
    const int error = errno;
    if (close(fd) != 0 || !copied) {
      message = Format(Tr("cannot read standard input (%s)"), std::strerror(copied ? errno : error));
      return false;
    }
    return true;
  }

  // Writes the file (the run's result) to out; false with a message when it cannot.
  bool Emit(std::FILE* out, std::string& message) const {
    const int fd = open(m_strFile.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && std::fflush(out) == 0 && CopyAll(fd, fileno(out));
    const int error = errno;
    if (fd >= 0) close(fd);
    if (!ok) message = Format(Tr("cannot write standard output (%s)"), std::strerror(error));
    return ok;
  }

  const std::string& Path() const { return m_strFile; }

 private:
  std::string m_strFolder;
  std::string m_strFile;
};

// "2026-12-16 23:07:58" in local time.
std::string LocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  struct tm local {};
  char text[32] = "?";
  if (localtime_r(&t, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Bytes(std::uint64_t bytes) {
  if (bytes < 1024) return Format("%llu B", static_cast<unsigned long long>(bytes));
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return Format("%.1f %s", value, units[unit]);
}

// --runs, --forget RUN, --forget-all.
int RunsCommand(const CliOptions& options, std::FILE* out, std::FILE* err) {
  const std::string folder = CRunJournal::DefaultFolder();
  if (options.listRuns) {
    for (const RunSummary& run : ListRuns(folder)) {
      std::string line = run.id + "  " + LocalTime(run.seconds) + "  " +
                         Format(TrN("%lu file", "%lu files", run.files), static_cast<unsigned long>(run.files)) +
                         ", " +
                         Format(TrN("%lu rename", "%lu renames", run.renames), static_cast<unsigned long>(run.renames)) +
                         ", " + Format(Tr("%s held"), Bytes(run.bytesHeld).c_str());
      for (const std::string& target : run.description.targets) line += "  " + QuotedName(target);
      if (!run.readable) line += "  " + std::string(Tr("(no readable journal)"));
      else if (run.live) line += "  " + std::string(Tr("(running)"));
      else if (!run.ended) line += "  " + std::string(Tr("(killed)"));
      else if (run.stopped) line += "  " + std::string(Tr("(stopped)"));
      if (!run.description.undoOf.empty()) line += "  " + Format(Tr("(undo of %s)"), run.description.undoOf.c_str());
      if (!run.undoneBy.empty()) line += "  " + Format(Tr("(undone by %s)"), run.undoneBy.c_str());
      std::fprintf(out, "%s\n", line.c_str());
    }
    return OutputArrived(out, err) ? EXIT_RUN_FINISHED : EXIT_SOME_ENTRIES_FAILED;
  }
  std::vector<std::string> ids;
  if (options.forget) {
    if (!CRunJournal::IsRunId(*options.forget)) {
      ErrorLine(err, Format(Tr("%s is not a run id (see --runs)"), options.forget->c_str()));
      return EXIT_REFUSED;
    }
    ids.push_back(*options.forget);
  } else {
    for (const RunSummary& run : ListRuns(folder)) {
      if (!run.live) ids.push_back(run.id);
    }
  }
  int status = EXIT_RUN_FINISHED;
  for (const std::string& id : ids) {
    int error = 0;
    if (ForgetRun(folder, id, &error)) continue;
    if (error == ENOENT && options.forget) {
      ErrorLine(err, Format(Tr("no recorded run %s (see --runs)"), id.c_str()));
      return EXIT_REFUSED;
    }
    ErrorLine(err, error == EBUSY ? Format(Tr("run %s is still going on"), id.c_str())
                                  : Format(Tr("cannot forget run %s (%s)"), id.c_str(), std::strerror(error)));
    status = EXIT_SOME_ENTRIES_FAILED;
  }
  return status;
}

// --undo [RUN]: the chosen run's changes taken back, reported as a run's are.
int UndoCommand(const std::string& named, std::FILE* out, std::FILE* err, bool quiet) {
  const std::string folder = CRunJournal::DefaultFolder();
  const std::vector<RunSummary> runs = ListRuns(folder);
  const UndoChoice choice = named.empty() ? ChooseRunToUndo(runs) : CheckRunToUndo(runs, named);
  switch (choice.status) {
    case UndoChoiceStatus::Ready: break;
    case UndoChoiceStatus::NothingToUndo:
      ErrorLine(err, Tr("no recorded run to undo (see --runs)"));
      return EXIT_REFUSED;
    case UndoChoiceStatus::NotFound:
      ErrorLine(err, Format(Tr("no recorded run %s (see --runs)"), named.c_str()));
      return EXIT_REFUSED;
    case UndoChoiceStatus::AlreadyUndone:
      ErrorLine(err, Format(Tr("run %s was undone by %s; undo that run to bring it back"), choice.id.c_str(),
                            choice.undoneBy.c_str()));
      return EXIT_REFUSED;
    case UndoChoiceStatus::Live:
      ErrorLine(err, Format(Tr("run %s is still going on"), choice.id.c_str()));
      return EXIT_REFUSED;
  }
  if (!quiet) ErrorLine(err, Format(Tr("undoing run %s"), choice.id.c_str()));
  CTerminalHost::Streams streams;
  streams.out = out;
  streams.err = err;
  CRunReport report;
  CTerminalHost host(RunOptions(), {}, streams, quiet, report);
  const CStopSignals signals;
  std::string undoId;
  int error = 0;
  const UndoResult result =
      UndoRun(folder, choice.id, report, host, [] { return g_stopSignal == 0; }, undoId, &error);
  if (result == UndoResult::NotStarted) {
    ErrorLine(err, Format(Tr("cannot undo run %s (%s)"), choice.id.c_str(), std::strerror(error)));
    return EXIT_REFUSED;
  }
  PruneRuns(folder, undoId);
  int status = result == UndoResult::Stopped        ? EXIT_STOPPED
               : report.Tally().Failures() > 0 ? EXIT_SOME_ENTRIES_FAILED
                                               : EXIT_RUN_FINISHED;
  if (!OutputArrived(out, err) && status == EXIT_RUN_FINISHED) status = EXIT_SOME_ENTRIES_FAILED;
  if (!quiet || result == UndoResult::Stopped) ErrorLine(err, host.Summary());
  return status;
}

}  // namespace

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool errIsTerminal) {
  InitCliMessages();
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(argc, argv, options, error)) {
    ErrorLine(err, error);
    ErrorLine(err, Tr("Try 'tarnel-cli --help' for more information."));
    return EXIT_REFUSED;
  }
  if (options.help) {
    std::fputs(CliHelpText().c_str(), out);
    return OutputArrived(out, err) ? EXIT_RUN_FINISHED : EXIT_SOME_ENTRIES_FAILED;
  }
  if (options.version) {
    std::fprintf(out, "tarnel-cli (Tarnel) %s\n", kVersionText);
    return OutputArrived(out, err) ? EXIT_RUN_FINISHED : EXIT_SOME_ENTRIES_FAILED;
  }
  const bool stdio = options.targets.size() == 1 && options.targets[0] == kStdioTarget;
  if (!stdio && options.targets.size() > 1) {
    for (const std::string& target : options.targets) {
      if (target != kStdioTarget) continue;
      ErrorLine(err, Tr("- (standard input) must be the only target; name a file called - as ./-"));
      return EXIT_REFUSED;
    }
  }

  if (options.listRuns || options.forget || options.forgetAll) return RunsCommand(options, out, err);
  if (options.recover) {
    const int unrestored = RecoverAndReport(err);
    return unrestored > 0 ? EXIT_SOME_ENTRIES_FAILED : EXIT_RUN_FINISHED;
  }
  // What a killed run left half written is put back before anything else is read.
  if (!options.dryRun) RecoverAndReport(err);
  if (options.undo) return UndoCommand(*options.undo, out, err, options.quiet);

  BuildCodeTables();
  RunRequest request;
  if (const auto refusal = PrepareRun(ToRunInput(options), request)) return RefuseStart(err, *refusal);

  CStdioFile stdioFile;
  if (stdio) {
    if (!stdioFile.Fill(error)) {
      ErrorLine(err, error);
      return EXIT_SOME_ENTRIES_FAILED;
    }
    request.targets = {stdioFile.Path()};
    request.options.bNames = false;  // the temporary file's name is nobody's
  }

  CTerminalHost::Streams streams;
  streams.out = out;
  streams.err = err;
  streams.progress = errIsTerminal && !stdio;
  streams.verbose = options.verbose;
  streams.diff = options.diff;
  ColorWhen color = ColorWhen::Auto;
  ParseColorWhen(options.color, color);
  streams.color = UseColor(color, isatty(fileno(out)) != 0, std::getenv("NO_COLOR"), std::getenv("TERM"));
  CRunReport report;
  CTerminalHost host(request.options, request.targets, streams, options.quiet, report);
  if (stdio) host.ShowPathAs(stdioFile.Path(), kStdioTarget);
  if (options.diff && !request.conversionCodes.empty()) {
    host.NoDiff();
    ErrorLine(err, Tr("--diff shows replacements; a conversion run lists the files it changes instead"));
  }
  CJournalStart journal(!options.dryRun && !options.noUndo && !stdio);
  // The run's RunDescription copies every pair: it is dropped once the journal holds it, before the
  // worker compiles the pairs.
  std::optional<RunDescription> description(DescribeRun(request));
  CRun run(std::move(request), report, &host);
  const bool journalBegun = journal.Begin(*description, run);
  description.reset();
  if (!journalBegun) {
    ErrorLine(err, std::string(Tr(FACT_START_REFUSED.english)) + ": " + journal.Problem());
    return EXIT_REFUSED;
  }
  host.StartCounting();
  if (!RunAndWait(run)) {
    ErrorLine(err, Tr("the worker thread could not be started"));
    return EXIT_REFUSED;
  }
  journal.WaitForPruning();
  const bool stopped = report.GetEnd() == CRunReport::End::Stopped;
  int status = stopped                         ? EXIT_STOPPED
               : report.Tally().Failures() > 0 ? EXIT_SOME_ENTRIES_FAILED
                                               : EXIT_RUN_FINISHED;
  // A failed run's file is not its result: nothing is written rather than a copy that
  // looks like one.
  if (stdio && !options.dryRun && status == EXIT_RUN_FINISHED && !stdioFile.Emit(out, error)) {
    ErrorLine(err, error);
    status = EXIT_SOME_ENTRIES_FAILED;
  }
  // What could not be written to standard output (a full disk, a closed pipe), or a diff
  // without a file's changes, fails the run.
  if ((!OutputArrived(out, err) || host.PreviewMissing()) && status == EXIT_RUN_FINISHED) {
    status = EXIT_SOME_ENTRIES_FAILED;
  }
  // A stopped run always says how far it got, -q or not.
  if (!options.quiet || stopped) ErrorLine(err, host.Summary());
  return status;
}

}  // namespace tarnel
