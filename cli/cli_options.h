// Command-line options of tarnel-cli.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

struct CliOptions {
  // Texts exactly as given (UTF-8, escapes not yet decoded).
  std::optional<std::string> search;
  std::string replace;
  std::optional<std::string> listName;
  std::optional<std::string> listFile;
  std::optional<std::string> listFolder;

  // Defaults are the main window's.
  bool contents = true;
  bool names = true;
  bool subfolders = true;
  bool regex = true;
  // Both typed texts are taken byte for byte: no patterns, no escapes, no operators.
  bool literal = false;
  bool binary = false;
  bool dryRun = false;
  // Rewrite a file even where its extended attributes or ACL cannot be kept.
  bool keepAttributes = true;
  // Only restore what killed runs left written half way, then end.
  bool recover = false;
  bool quiet = false;
  bool help = false;
  bool version = false;
  // Which entries below a target are taken (globs as engine/entry_filter.h reads them).
  std::vector<std::string> excludes;
  std::vector<std::string> includes;
  bool vcs = false;      // also enter version-control folders
  bool diff = false;     // print each change as a unified diff
  std::string color = "auto";  // auto, always or never (checked by ParseCliOptions)
  bool verbose = false;  // also list the files an exclude or include leaves out
  // The undo journal: none for this run; undo a run (empty: the newest in effect); list the
  // runs; forget one or all of them.
  bool noUndo = false;
  std::optional<std::string> undo;
  bool listRuns = false;
  std::optional<std::string> forget;
  bool forgetAll = false;

  std::vector<std::string> targets;

  bool ListMode() const { return listName.has_value() || listFile.has_value(); }
  // One of --undo, --runs, --forget, --forget-all: no run of pairs.
  bool JournalAction() const { return undo.has_value() || listRuns || forget.has_value() || forgetAll; }
};

// Parses argv[1..]. On a malformed command line returns false with a message in error.
// Only the form is checked here; what a run needs (a search text, targets, the list file)
// is checked later, in the order the main window's Start checks it.
bool ParseCliOptions(int argc, const char* const* argv, CliOptions& options, std::string& error);

// The text of --help.
std::string CliHelpText();

}  // namespace tarnel
