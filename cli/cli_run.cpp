#include "cli/cli_run.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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
#include "text/code_tables.h"

namespace tarnel {
namespace {

constexpr const char* kVersion = "1.09";

// What the checks hand to the worker: the typed pair (Shift_JIS) or the list's lines.
struct RunInput {
  std::string search;
  std::string replace;
  std::vector<ListLine> listLines;
};

class Refusal {
 public:
  explicit Refusal(std::FILE* err) : m_err(err) {}
  int operator()(const std::string& message) const {
    std::fprintf(m_err, "%s: %s\n", START_REFUSED_CAPTION, message.c_str());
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

// A typed text to Shift_JIS; an empty result with a message when it cannot be.
bool TypedTextToSjis(const std::string& utf8, const char* what, std::string& sjis, std::string& message) {
  if (!IsValidUtf8(utf8)) {
    message = TextNotUtf8Message(what);
    return false;
  }
  std::size_t bad = 0;
  if (!Utf8TextToSjis(utf8, sjis, &bad)) {
    message = TextNotRepresentableMessage(what, CharacterAt(utf8, bad));
    return false;
  }
  return true;
}

// The Start button's checks, in its order, then the reading of the list or the texts.
// Returns 0 and fills input, or the refusal's exit status.
int CheckAndGather(const CliOptions& options, const Refusal& refuse, RunInput& input) {
  if (options.ListMode()) {
    if (options.listName && options.listName->empty()) return refuse(MSG_NO_LIST_NAME);
    if (options.listFile && options.listFile->empty()) return refuse(MSG_NO_LIST_NAME);
  } else if (!options.search || options.search->empty()) {
    return refuse(MSG_NO_SEARCH_TEXT);
  }
  if (options.targets.empty()) return refuse(MSG_NO_TARGETS);

  if (options.ListMode()) {
    std::string name = options.listFile ? *options.listFile : *options.listName;
    std::string path;
    if (options.listFile) {
      path = *options.listFile;
    } else {
      if (!IsValidListName(name)) return refuse(ListNameUnusableMessage(name));
      path = GetListFilePath(options.listFolder ? *options.listFolder : GetDefaultListFolder(), name);
    }
    if (!IsFile(path)) return refuse(ListMissingMessage(name));
    const ListFileRead read = ReadListFileChecked(path, ListLineEnds::Binary, input.listLines);
    if (read.problem != ListProblem::None) return refuse(ListReadProblemMessage(name, read));
    return 0;
  }

  std::string message;
  if (!TypedTextToSjis(*options.search, "検索文字", input.search, message)) return refuse(message);
  if (!TypedTextToSjis(options.replace, "置換文字", input.replace, message)) return refuse(message);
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
  run.excludes = options.excludes;
  run.includes = options.includes;
  run.bEnterVcs = options.vcs;
  run.bPreview = options.diff;
  return run;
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
    AddLiteralPair(*worker, input.search, input.replace);
  } else {
    AddTypedPair(*worker, input.search, input.replace);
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

}  // namespace

int RunCli(int argc, const char* const* argv, std::FILE* out, std::FILE* err, bool errIsTerminal) {
  CliOptions options;
  std::string error;
  if (!ParseCliOptions(argc, argv, options, error)) {
    ErrorLine(err, error);
    ErrorLine(err, Tr("Try 'tarnel-cli --help' for more information."));
    return EXIT_REFUSED;
  }
  if (options.help) {
    std::fputs(CliHelpText().c_str(), out);
    return EXIT_RUN_FINISHED;
  }
  if (options.version) {
    std::fprintf(out, "tarnel-cli (Tarnel) %s\n", kVersion);
    return EXIT_RUN_FINISHED;
  }

  BuildCodeTables();
  RunInput input;
  if (const int status = CheckAndGather(options, Refusal(err), input); status != 0) return status;

  CTerminalHost::Streams streams;
  streams.out = out;
  streams.err = err;
  streams.progress = errIsTerminal;
  streams.verbose = options.verbose;
  streams.diff = options.diff;
  ColorWhen color = ColorWhen::Auto;
  ParseColorWhen(options.color, color);
  streams.color = UseColor(color, isatty(fileno(out)) != 0, std::getenv("NO_COLOR"), std::getenv("TERM"));
  CTerminalHost host(ToRunOptions(options), options.targets, streams, options.quiet);
  bool stopped = false;
  switch (RunWorker(host, options, input, err, stopped)) {
    case WorkerRun::Finished: break;
    case WorkerRun::NoThread:
      std::fprintf(err, "tarnel-cli: the worker thread could not be started\n");
      return EXIT_REFUSED;
    case WorkerRun::NoMemoryForList: {
      ListFileRead noMemory;
      noMemory.problem = ListProblem::NoMemory;
      const std::string name = options.listFile ? *options.listFile : *options.listName;
      return Refusal(err)(ListReadProblemMessage(name, noMemory));
    }
  }
  std::fflush(out);
  if (stopped) host.MarkStopped();
  // A stopped run always says how far it got, -q or not.
  if (!options.quiet || stopped) std::fprintf(err, "tarnel-cli: %s\n", host.Summary().c_str());
  if (stopped) return EXIT_STOPPED;
  return host.Tally().failures > 0 ? EXIT_SOME_ENTRIES_FAILED : EXIT_RUN_FINISHED;
}

}  // namespace tarnel
