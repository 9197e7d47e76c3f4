#include "cli/cli_run.h"

#include <cerrno>
#include <cstring>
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
    if (!ReadListFile(path, ListLineEnds::Binary, input.listLines)) return refuse(ListUnopenableMessage(name));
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

// Creates the worker suspended, fills it as the Start button does, starts it and waits.
bool RunWorker(CTerminalHost& host, const CliOptions& options, const RunInput& input) {
  auto* worker = new CTarnelThread();
  worker->m_pDlg = &host;
  worker->m_bRunning = true;
  if (options.ListMode()) {
    AddListLines(*worker, input.listLines);
  } else if (options.literal) {
    AddLiteralPair(*worker, input.search, input.replace);
  } else {
    AddTypedPair(*worker, input.search, input.replace);
  }
  const auto end = worker->GetThreadEnd();
  if (!worker->ResumeThread()) {
    delete worker;
    return false;
  }
  end->Wait();
  return true;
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
    return OutputArrived(out, err) ? EXIT_RUN_FINISHED : EXIT_SOME_ENTRIES_FAILED;
  }
  if (options.version) {
    std::fprintf(out, "tarnel-cli (Tarnel) %s\n", kVersion);
    return OutputArrived(out, err) ? EXIT_RUN_FINISHED : EXIT_SOME_ENTRIES_FAILED;
  }

  BuildCodeTables();
  RunInput input;
  if (const int status = CheckAndGather(options, Refusal(err), input); status != 0) return status;

  CTerminalHost::Streams streams;
  streams.out = out;
  streams.err = err;
  streams.progress = errIsTerminal;
  CTerminalHost host(ToRunOptions(options), options.targets, streams, options.quiet);
  if (!RunWorker(host, options, input)) {
    std::fprintf(err, "tarnel-cli: the worker thread could not be started\n");
    return EXIT_REFUSED;
  }
  const bool outputArrived = OutputArrived(out, err);
  if (!options.quiet) std::fprintf(err, "tarnel-cli: %s\n", host.Summary().c_str());
  return host.Tally().failures > 0 || !outputArrived ? EXIT_SOME_ENTRIES_FAILED : EXIT_RUN_FINISHED;
}

}  // namespace tarnel
