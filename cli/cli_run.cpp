#include "cli/cli_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_options.h"
#include "cli/cli_text.h"
#include "cli/terminal_host.h"
#include "engine/run_start.h"
#include "engine/tarnel_thread.h"
#include "fileutil/path_utils.h"
#include "lists/list_file.h"
#include "platform/file_system.h"
#include "platform/recovery_store.h"
#include "text/code_tables.h"

namespace tarnel {
namespace {

constexpr const char* kVersion = "1.09";
// The one target that stands for standard input and output.
constexpr const char* kStdioTarget = "-";

// What the checks hand to the worker: the typed pair (Shift_JIS, and the replace text as
// typed in UTF-8) or the list's lines.
struct RunInput {
  std::string search;
  std::string replace;
  std::string replaceUtf8;
  std::vector<ListLine> listLines;
};

class Refusal {
 public:
  explicit Refusal(std::FILE* err) : m_err(err) {}
  // "tarnel-cli: cannot start: <message>", in the user's language; hint adds the line
  // that points to --help (for what is missing from the command line).
  int operator()(const MessageFact& fact, const std::vector<std::string>& args = {}, bool hint = false) const {
    ErrorLine(m_err, std::string(Tr(FACT_START_REFUSED.english)) + ": " + FillMessage(Tr(fact.english), args));
    if (hint) ErrorLine(m_err, Tr("Try 'tarnel-cli --help' for more information."));
    return EXIT_REFUSED;
  }
  // A refusal whose text exists only in the window's Japanese.
  int Japanese(const std::string& message) const {
    ErrorLine(m_err, std::string(Tr(FACT_START_REFUSED.english)) + ": " + message);
    return EXIT_REFUSED;
  }

 private:
  std::FILE* m_err;
};

// The character (as UTF-8) that begins at offset of a UTF-8 text, for a message.
std::string CharacterAt(const std::string& utf8, std::size_t offset) {
  if (offset >= utf8.size()) return {};
  const int length = Utf8Length(static_cast<unsigned char>(utf8[offset]));
  return utf8.substr(offset, length == 0 ? 1 : static_cast<std::size_t>(length));
}

// A typed text to Shift_JIS; refused (its exit status) when it cannot be.
int TypedTextToSjis(const std::string& utf8, const MessageFact& what, std::string& sjis, const Refusal& refuse) {
  if (!IsValidUtf8(utf8)) return refuse(FACT_TEXT_NOT_UTF8, {Tr(what.english)});
  std::size_t bad = 0;
  if (!Utf8TextToSjis(utf8, sjis, &bad)) {
    return refuse(FACT_TEXT_NOT_REPRESENTABLE, {Tr(what.english), CharacterAt(utf8, bad)});
  }
  return 0;
}

// The Start button's checks, in its order, then the reading of the list or the texts.
// Returns 0 and fills input, or the refusal's exit status.
int CheckAndGather(const CliOptions& options, const Refusal& refuse, RunInput& input) {
  if (options.ListMode()) {
    if (options.listName && options.listName->empty()) return refuse(FACT_NO_LIST_NAME, {}, true);
    if (options.listFile && options.listFile->empty()) return refuse(FACT_NO_LIST_NAME, {}, true);
  } else if (!options.search || options.search->empty()) {
    return refuse(FACT_NO_SEARCH_TEXT, {}, true);
  }
  if (options.targets.empty()) return refuse(FACT_NO_TARGETS, {}, true);

  if (options.ListMode()) {
    std::string name = options.listFile ? *options.listFile : *options.listName;
    std::string path;
    if (options.listFile) {
      path = *options.listFile;
    } else {
      if (!IsValidListName(name)) return refuse(FACT_LIST_NAME_UNUSABLE, {name});
      path = GetListFilePath(options.listFolder ? *options.listFolder : GetDefaultListFolder(), name);
    }
    if (!IsFile(path)) return refuse(FACT_LIST_MISSING, {name});
    const ListFileRead read = ReadListFileChecked(path, ListLineEnds::Binary, input.listLines);
    if (read.problem == ListProblem::CannotRead) return refuse(FACT_LIST_UNOPENABLE, {name});
    // These refusals have only the window's Japanese so far.
    if (read.problem != ListProblem::None) return refuse.Japanese(ListReadProblemMessage(name, read));
    return 0;
  }

  if (const int status = TypedTextToSjis(*options.search, FACT_SEARCH_TEXT, input.search, refuse)) return status;
  if (const int status = TypedTextToSjis(options.replace, FACT_REPLACE_TEXT, input.replace, refuse)) return status;
  input.replaceUtf8 = options.replace;
  return 0;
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
                              o.path.c_str()));
        break;
      case RecoveryResult::Changed:
        ++unrestored;
        ErrorLine(err, Format(Tr("%s: an earlier run was stopped while writing this file in place, but it "
                                 "has been replaced since; its original contents are kept in %s"),
                              o.path.c_str(), o.keptCopy.c_str()));
        break;
      case RecoveryResult::Failed:
        ++unrestored;
        if (o.keptCopy.empty()) {
          ErrorLine(err, Format(Tr("%s: cannot recover (%s)"), o.path.c_str(), std::strerror(o.error)));
        } else {
          ErrorLine(err, Format(Tr("%s: cannot restore the original contents an earlier run was writing in "
                                   "place (%s); they are kept in %s"),
                                o.path.c_str(), std::strerror(o.error), o.keptCopy.c_str()));
        }
        break;
    }
  }
  return unrestored;
}

enum class WorkerRun { Finished, NoThread, NoMemoryForList };

// Creates the worker suspended, fills it as the Start button does, starts it and waits.
// A stop signal meanwhile stops the worker after the file in hand; stopped tells so.
WorkerRun RunWorker(CTerminalHost& host, const CliOptions& options, RunInput& input, std::FILE* err,
                    bool& stopped) {
  // Kept until its thread has ended, so that Stop can be called at any moment before.
  auto worker = std::make_unique<CTarnelThread>();
  worker->m_bAutoDelete = false;
  worker->m_pDlg = &host;
  worker->m_bRunning = true;
  if (options.ListMode()) {
    try {
      AddListLines(*worker, input.listLines);
    } catch (const std::bad_alloc&) {
      return WorkerRun::NoMemoryForList;  // never started: its pairs are let go with it
    }
    // The worker holds its own copies: the lines are not kept through the run.
    std::vector<ListLine>().swap(input.listLines);
  } else if (options.literal) {
    AddLiteralPair(*worker, input.search, input.replace, input.replaceUtf8);
  } else {
    AddTypedPair(*worker, input.search, input.replace, input.replaceUtf8);
  }
  if (options.diff && !worker->m_conversionCodes.empty()) {
    host.NoDiff();
    ErrorLine(err, Tr("--diff shows replacements; a conversion run lists the files it changes instead"));
  }
  const auto end = worker->GetThreadEnd();
  const CStopSignals signals;
  if (!worker->ResumeThread()) return WorkerRun::NoThread;
  stopped = false;
  while (!end->WaitFor(std::chrono::milliseconds(50))) {
    if (g_stopSignal != 0 && !stopped) {
      worker->Stop();
      stopped = true;
    }
  }
  return WorkerRun::Finished;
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
    std::fprintf(out, "tarnel-cli (Tarnel) %s\n", kVersion);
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

  if (options.recover) {
    const int unrestored = RecoverAndReport(err);
    return unrestored > 0 ? EXIT_SOME_ENTRIES_FAILED : EXIT_RUN_FINISHED;
  }
  // What a killed run left half written is put back before anything else is read.
  if (!options.dryRun) RecoverAndReport(err);

  BuildCodeTables();
  RunInput input;
  if (const int status = CheckAndGather(options, Refusal(err), input); status != 0) return status;

  CStdioFile stdioFile;
  RunOptions runOptions = ToRunOptions(options);
  std::vector<std::string> targets = options.targets;
  if (stdio) {
    if (!stdioFile.Fill(error)) {
      ErrorLine(err, error);
      return EXIT_SOME_ENTRIES_FAILED;
    }
    targets = {stdioFile.Path()};
    runOptions.bNames = false;  // the temporary file's name is nobody's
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
  CTerminalHost host(runOptions, targets, streams, options.quiet);
  if (stdio) host.ShowPathAs(stdioFile.Path(), kStdioTarget);
  host.StartCounting();
  bool stopped = false;
  switch (RunWorker(host, options, input, err, stopped)) {
    case WorkerRun::Finished: break;
    case WorkerRun::NoThread:
      ErrorLine(err, Tr("the worker thread could not be started"));
      return EXIT_REFUSED;
    case WorkerRun::NoMemoryForList: {
      ListFileRead noMemory;
      noMemory.problem = ListProblem::NoMemory;
      const std::string name = options.listFile ? *options.listFile : *options.listName;
      return Refusal(err).Japanese(ListReadProblemMessage(name, noMemory));
    }
  }
  if (stopped) host.MarkStopped();
  int status = stopped                      ? EXIT_STOPPED
               : host.Tally().Failures() > 0 ? EXIT_SOME_ENTRIES_FAILED
                                             : EXIT_RUN_FINISHED;
  // A failed run's file is not its result: nothing is written rather than a copy that
  // looks like one.
  if (stdio && !options.dryRun && status == EXIT_RUN_FINISHED && !stdioFile.Emit(out, error)) {
    ErrorLine(err, error);
    status = EXIT_SOME_ENTRIES_FAILED;
  }
  // What could not be written to standard output (a full disk, a closed pipe) fails the run.
  if (!OutputArrived(out, err) && status == EXIT_RUN_FINISHED) status = EXIT_SOME_ENTRIES_FAILED;
  // A stopped run always says how far it got, -q or not.
  if (!options.quiet || stopped) ErrorLine(err, host.Summary());
  return status;
}

}  // namespace tarnel
