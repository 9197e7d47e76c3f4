/*
 * Turns the command line of tarnel-cli into a CliOptions and writes the text of --help, both from
 * one set of option definitions. ParseCliOptions builds a CLI11 app whose callbacks write straight
 * into the caller's options, then reports what the parser left over, and last checks which options
 * may stand together. CliHelpText builds the same app around a scratch object and only reads the
 * names and descriptions back. Failures come back as false with a message in error; the options
 * may then be partly filled and should not be used.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <string_view>

#include "cli/cli_text.h"
#include "cli/diff_printer.h"
#include "engine/conversion.h"
#include "engine/entry_filter.h"

namespace tarnel {
namespace {

// Column where the descriptions of --help begin, and the width they are wrapped to.
constexpr std::size_t kHelpColumn = 25;
constexpr std::size_t kHelpWidth = 79;

// A flag that takes no value: "--dry-run=yes" is an error, not a spelling of the flag.
void AddFlag(CLI::App& app, const char* names, const char* help, std::function<void()> set) {
  // CLI11 keeps the callback and runs it during parse, so what it captures, here the CliOptions,
  // must live at least that long.
  app.add_flag_callback(names, std::move(set), help)->disable_flag_override();
}

// An option with one value. Given twice it is an error unless lastWins.
void AddValue(CLI::App& app, const char* names, const char* valueName, const char* help,
              std::function<void(const std::string&)> set, bool lastWins = false) {
  // CLI11 refuses a repeated single-value option by default; DescribeParseError turns that refusal
  // into our own message.
  CLI::Option* option = app.add_option_function<std::string>(names, std::move(set), help);
  // HelpNames prints this text after the option's name.
  option->option_text(valueName);
  if (lastWins) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// An option that may be given many times; every value is kept, in order.
void AddRepeated(CLI::App& app, const char* names, const char* valueName, const char* help,
                 std::vector<std::string>& values) {
  // The callback appends rather than assigns, so values already in the vector stay.
  CLI::Option* option = app.add_option_function<std::vector<std::string>>(
      names, [&values](const std::vector<std::string>& given) { values.insert(values.end(), given.begin(), given.end()); },
      help);
  option->option_text(valueName);
  option->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // A vector option would otherwise go on taking the words after its value: in "--exclude '*.o'
  // src" the target src would become a second glob.
  option->expected(1);
  option->allow_extra_args(false);
}

// Every option of tarnel-cli, in the order --help lists them. Adding an option is one
// line here (and its field in CliOptions); the parser, --help, the man page and the
// checks of the form all follow from it.
void DefineOptions(CLI::App& app, CliOptions& o) {
  // The search text stays unset unless -s is given, which CheckCombination relies on to tell "not
  // given" from "given but empty".
  AddValue(app, "-s,--search", "TEXT", "search text, or a conversion operator such as [:sjis2utf:]",
           [&o](const std::string& v) { o.search = v; });
  // Unlike -s, it may be repeated: "-r a -r b" leaves "b".
  AddValue(app, "-r,--replace", "TEXT", "replace text (default: empty)",
           [&o](const std::string& v) { o.replace = v; }, true);
  AddValue(app, "-l,--list", "NAME", "take the pairs from the list NAME in the list folder",
           [&o](const std::string& v) { o.listName = v; });
  AddValue(app, "--list-file", "PATH", "take the pairs from the list file PATH",
           [&o](const std::string& v) { o.listFile = v; });
  AddValue(app, "--list-folder", "DIR",
           "the folder of list files (default: GREP_REPS beside the program, or "
           "$XDG_DATA_HOME/tarnel/GREP_REPS where that is not writable)",
           [&o](const std::string& v) { o.listFolder = v; });
  // The --no- flags can only switch a field off, so the defaults stated in their help texts must
  // be the initial values in CliOptions.
  AddFlag(app, "--no-contents", "leave file contents alone (contents: on)", [&o] { o.contents = false; });
  AddFlag(app, "--no-names", "leave names alone (names: on)", [&o] { o.names = false; });
  AddFlag(app, "--no-subfolders", "do not descend into folders (subfolders: on)",
          [&o] { o.subfolders = false; });
  AddFlag(app, "--no-regex", "the search text is literal; escapes are still decoded (patterns: on)",
          [&o] { o.regex = false; });
  AddFlag(app, "-F,--literal",
          "no patterns, no escapes, no operators: both texts byte for byte (for Windows paths "
          "such as C:\\Users\\new)",
          [&o] { o.literal = true; });
  AddFlag(app, "--binary", "also rewrite files that hold NUL bytes (default: skipped)",
          [&o] { o.binary = true; });
  AddFlag(app, "--no-keep-attributes",
          "rewrite files even where their extended attributes or ACL cannot be kept "
          "(default: such a file is left unchanged and reported)",
          [&o] { o.keepAttributes = false; });
  AddFlag(app, "--recover",
          "restore the files a killed run left half written in place (files with several "
          "hard links), then end; every run also does this first",
          [&o] { o.recover = true; });
  AddFlag(app, "--no-undo", "keep no journal for this run: it cannot be undone (default: every run is recorded)",
          [&o] { o.noUndo = true; });
  // The field has three states: unset when --undo is absent, an empty string for the newest run,
  // and otherwise the id of a run. As the value is optional, a word right after --undo is taken as
  // RUN.
  CLI::Option* undo = app.add_option_function<std::vector<std::string>>(
      "--undo", [&o](const std::vector<std::string>& given) { o.undo = given.empty() ? std::string() : given[0]; },
      "undo the newest run still in effect, or the run RUN (see --runs); an undo is recorded "
      "too, so undoing it redoes the run");
  undo->option_text("[RUN]");
  undo->expected(0, 1);
  AddFlag(app, "--runs", "list the recorded runs: id, time, files, renames, space held, targets",
          [&o] { o.listRuns = true; });
  AddValue(app, "--forget", "RUN", "drop the recorded run RUN and the originals it keeps",
           [&o](const std::string& v) { o.forget = v; });
  AddFlag(app, "--forget-all", "drop every recorded run", [&o] { o.forgetAll = true; });
  // The globs are stored as typed; CheckCombination refuses malformed ones after parsing.
  AddRepeated(app, "--exclude", "GLOB",
              "leave out entries whose name (or path below the target) matches GLOB; an excluded "
              "folder is not entered (repeatable)",
              o.excludes);
  AddRepeated(app, "--include", "GLOB",
              "take only files that match GLOB; folders are still entered (repeatable)", o.includes);
  AddFlag(app, "--vcs", "also enter .git, .hg, .svn, .bzr, _darcs and CVS folders (default: left out)",
          [&o] { o.vcs = true; });
  AddFlag(app, "-n,--dry-run", "change nothing; print what would change", [&o] { o.dryRun = true; });
  AddFlag(app, "--diff", "print each change as a unified diff, decoded to UTF-8 (with -n: nothing is written)",
          [&o] { o.diff = true; });
  // Any word is accepted here and checked in CheckCombination. The last one wins, so a later
  // --color overrides an earlier one.
  AddValue(app, "--color", "WHEN", "colour the diff: auto (on a terminal, unless NO_COLOR is set), always or never",
           [&o](const std::string& v) { o.color = v; }, true);
  AddFlag(app, "--verbose", "also list the files an exclude or include leaves out", [&o] { o.verbose = true; });
  AddFlag(app, "-q,--quiet", "no progress line, no summary", [&o] { o.quiet = true; });
  AddFlag(app, "-h,--help", "show this text", [&o] { o.help = true; });
  AddFlag(app, "--version", "show the version", [&o] { o.version = true; });
  // A name without dashes makes this the positional argument, which takes the words that belong to
  // no option.
  app.add_option("targets", o.targets, "files and folders to process; - is standard input");
}

// The built-in help flag has to go before DefineOptions runs: it holds -h and --help, and CLI11
// throws when a name is added twice. The app keeps references into options, so options must
// outlive it.
void ConfigureApp(CLI::App& app, CliOptions& options) {
  app.set_help_flag();  // --help is ours, so it is an ordinary flag
  app.allow_extras();   // unknown options are reported by ParseCliOptions in its words
  DefineOptions(app, options);
}

// The option a CLI11 message is about: its text up to the first ": ".
std::string OptionOf(const std::string& message) {
  // "--search: 1 required TEXT missing" gives "--search". Without a colon the result is empty,
  // which the caller reads as a message about no option.
  const std::size_t colon = message.find(": ");
  return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

// CLI11 offers these cases only as English text, so they are told apart by phrases in its
// messages. Should a CLI11 upgrade reword them, the message falls through to the end and is shown
// untranslated.
std::string DescribeParseError(const CLI::ParseError& e) {
  const std::string what = e.what();
  // "dry-run was given a disallowed flag override"
  if (const std::size_t space = what.find(" was given a disallowed flag override");
      space != std::string::npos) {
    // The position of the phrase is also the length of the name before it. CLI11 gives that name
    // without dashes, so the format adds them: "dry-run" becomes "option --dry-run takes no
    // value".
    return Format(Tr("option --%s takes no value"), what.substr(0, space).c_str());
  }
  const std::string option = OptionOf(what);
  if (!option.empty() && option[0] == '-') {
    // Both words are needed: the message for a repeated option also holds "required", as in "At
    // Most 1 required but received 2", but not "missing".
    if (what.find("required") != std::string::npos && what.find("missing") != std::string::npos) {
      return Format(Tr("option %s needs a value"), option.c_str());
    }
    if (what.find("At Most") != std::string::npos) {
      return Format(Tr("option %s is given more than once"), option.c_str());
    }
  }
  return what;
}

// Stops at the first conflict, so the order of the checks decides which message the user sees. The
// tests ask whether an option was given, not whether its text is empty: -s "" still counts as a
// search text.
bool CheckCombination(const CliOptions& options, std::string& error) {
  if (options.listName && options.listFile) {
    error = Tr("--list and --list-file cannot be used together");
    return false;
  }
  if (options.ListMode() && options.search) {
    error = Tr("--search cannot be used with a list: the list gives the pairs");
    return false;
  }
  // Goes over pointers to the two lists, which avoids copying them and lets the address tell which
  // option to name in the message. GlobError returns an empty string for a glob it accepts.
  for (const auto* globs : {&options.excludes, &options.includes}) {
    for (const std::string& glob : *globs) {
      if (const std::string why = GlobError(glob); !why.empty()) {
        error = Format(Tr("%s %s: %s"), globs == &options.excludes ? "--exclude" : "--include", glob.c_str(),
                       Tr(why.c_str()));
        return false;
      }
    }
  }
  // Only the validity matters here; the parsed value is dropped and options.color keeps the text.
  if (ColorWhen when; !ParseColorWhen(options.color, when)) {
    error = Format(Tr("--color takes auto, always or never, not %s"), options.color.c_str());
    return false;
  }
  // Each term counts as 0 or 1, so "--undo --runs" gives 2 and is refused.
  const int actions = options.undo.has_value() + options.listRuns + options.forget.has_value() + options.forgetAll;
  if (actions > 1) {
    error = Tr("--undo, --runs, --forget and --forget-all cannot be used together");
    return false;
  }
  // These actions work on the recorded runs and not on targets, so anything that describes a
  // replacement run is refused. Options not tested here, such as --quiet, may go with them.
  if (actions == 1 && (!options.targets.empty() || options.search || options.ListMode() || options.dryRun)) {
    error = Tr("--undo, --runs, --forget and --forget-all take no targets, texts, lists or --dry-run");
    return false;
  }
  // By now a list cannot come with --search, so --literal would have no typed search text to apply
  // to.
  if (options.ListMode() && options.literal) {
    error = Tr("--literal applies to typed texts; a list keeps its escapes (use --no-regex)");
    return false;
  }
  return true;
}

// The names column of a --help line: "  -s, --search TEXT" or "      --binary".
std::string HelpNames(const CLI::Option& option) {
  std::string line = "  ";
  // The four spaces are as wide as "-s, ", so the long names line up whether or not there is a
  // short one.
  line += option.get_snames().empty() ? "    " : "-" + option.get_snames().front() + ", ";
  // Takes the first long name without a check: an option defined with a short name only would
  // break this, and so would the positional, which CliHelpText skips.
  line += "--" + option.get_lnames().front();
  if (!option.get_option_text().empty()) line += " " + option.get_option_text();
  return line;
}

// A --help line: the names, then the description wrapped at word ends into the column.
std::string HelpLine(const CLI::Option& option) {
  // Widths are counted in bytes, which equals columns only while names and descriptions stay
  // ASCII.
  std::string text = HelpNames(option);
  std::size_t lineStart = 0;
  // Names that leave fewer than two spaces before the column get a line of their own. "  -s,
  // --search TEXT" is 19 wide and is padded to 25; "      --no-keep-attributes" is 26 wide, so its
  // description starts on the next line.
  if (text.size() + 2 > kHelpColumn) {
    text += "\n";
    lineStart = text.size();
  }
  // The check above leaves at most 23 characters on the current line, so this unsigned subtraction
  // cannot wrap.
  text.append(kHelpColumn - (text.size() - lineStart), ' ');
  const std::string& description = option.get_description();
  std::size_t at = 0;
  bool first = true;
  while (at < description.size()) {
    std::size_t end = description.find(' ', at);
    if (end == std::string::npos) end = description.size();
    const std::string word = description.substr(at, end - at);
    // The 1 is the space before the word: at width 70 a word of 8 letters still fits, reaching 79,
    // and one of 9 wraps. Words are never split, so one wider than the column would run past the
    // edge.
    if (!first && text.size() - lineStart + 1 + word.size() > kHelpWidth) {
      text += "\n";
      lineStart = text.size();
      text.append(kHelpColumn, ' ');
    } else if (!first) {
      text += ' ';
    }
    text += word;
    first = false;
    // After the last word this is one past the size, which ends the loop.
    at = end + 1;
  }
  return text + "\n";
}

// The conversion operators, two to a line: each with its long and short form and what it
// does, the columns lined up.
std::string ConversionOperatorHelp() {
  std::string text;
  bool second = false;
  for (const ConversionOperator& op : kConversionOperators) {
    std::string entry = std::string("[:") + op.longForm + ":]";
    // Pads the long form to 13 characters, but always by at least one space, so a longer name
    // shifts its line instead of running into the short form. "[:sjis2utf:]" is 12 long and gets
    // one space.
    entry.resize(std::max<std::size_t>(entry.size() + 1, 13), ' ');
    entry += std::string("[:") + op.shortForm + ":]   " + op.description;
    if (second) {
      text += entry;
      text += '\n';
    } else {
      // The left entry is padded to 47 behind an indent of two, so the right one starts at column
      // 49 unless the left one is longer.
      entry.resize(std::max<std::size_t>(entry.size() + 1, 47), ' ');
      text += "  ";
      text += entry;
    }
    second = !second;
  }
  // Still set after an odd number of operators: the last entry stands alone on the left, so its
  // padding is trimmed and the line closed here.
  if (second) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    text += '\n';
  }
  return text;
}

}  // namespace

bool ParseCliOptions(int argc, const char* const* argv, CliOptions& options, std::string& error) {
  try {
    // Defining the options can throw as well as parsing, so both are inside the try and end as an
    // error message.
    CLI::App app("", CLI_PROGRAM_NAME);
    ConfigureApp(app, options);
    app.parse(argc, argv);
    // What the parser did not take: unknown options, and the "--" that ended the options.
    for (std::string name : app.remaining()) {
      // A bare "--" only ends the options and is no error.
      if (name == "--") continue;
      // In a bundle such as -nxq the parser has taken the letters it knows before x.
      if (name.size() > 2 && name[0] == '-' && name[1] != '-') name.resize(2);
      // For -nxq the parser leaves "-xq", which is cut to "-x", the first letter it did not know.
      // Long options are shown as typed. Only the first unknown option is reported.
      error = Format(Tr("unknown option: %s"), name.c_str());
      return false;
    }
  } catch (const CLI::ParseError& e) {
    // ParseError is itself a std::exception, so its handler must stand first or its messages would
    // never be reworded.
    error = DescribeParseError(e);
    return false;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  // Runs only after a complete parse, since the order of the options on the command line must not
  // matter.
  return CheckCombination(options, error);
}

// The app is never parsed, so scratch is not written to; it only gives the callbacks something to
// refer to.
std::string CliHelpText() {
  CliOptions scratch;
  std::string text =
      "Usage: tarnel-cli [OPTIONS] TARGET...\n"
      "\n"
      "Replaces text in the contents and names of files and folders (Shift_JIS, EUC-JP and\n"
      "UTF-8 alike), or converts them. Targets are processed in order; folders are walked.\n"
      "A single target - reads standard input and writes the result to standard output.\n"
      "\n"
      "Options:\n";
  try {
    CLI::App app("", CLI_PROGRAM_NAME);
    ConfigureApp(app, scratch);
    for (const CLI::Option* option : app.get_options()) {
      // Leaves out the targets, which the usage line already shows and which have no long name for
      // HelpNames to print.
      if (!option->nonpositional()) continue;
      text += HelpLine(*option);
    }
  } catch (const std::exception&) {
    // The options are fixed; defining them cannot fail short of memory.
  }
  // A raw string, so the backslashes in the examples appear exactly as written here. The line
  // break right after the opening parenthesis is part of the text and makes the blank line after
  // the options.
  text += R"(
Patterns (on by default): ? any one character, * any string, [ABC] one of A, B, C,
[0-9] a range, [a-z*] one or more of a range, [:alpha:] a class, \ takes the next
character literally.

Escapes in TEXT and in list files: \t \n \r \s \a \b \f \v (either case); any other
backslash is kept as it is. With -F nothing is decoded: -F -s 'C:\temp' searches for
exactly C:\temp.

Conversion operators (as the search text, or as the first field of a list line):
)";
  // Generated from kConversionOperators, so a new operator shows up in the help without a change
  // here.
  text += ConversionOperatorHelp();
  text += R"(
Which entries are taken: below a target, folders named .git, .hg, .svn, .bzr, _darcs
and CVS (and a .git file) are not entered unless --vcs; a target you name is always
processed, but tarnel's own journals ($XDG_STATE_HOME/tarnel) are never entered or
changed, nor a folder they lie in renamed. GLOB for --exclude and --include, as
ripgrep's -g and fd read globs:
  *.log          no "/": the name, at any depth
  docs/*.md      a "/" inside: the path below the target; /x only at the top
  build/         a trailing "/": folders only
  **/tmp  a/**   "**" as a whole part: any number of folders
  * ? [a-z] [!a] any run of characters but "/", one character, one of a set; \ quotes
Exclude wins over include. Excluded files are counted in the summary (listed with
--verbose); every folder not entered is listed.

--diff prints every change as git does: "diff --git", an "encoding" line naming the
file's encoding (its lines are shown decoded to UTF-8), ---/+++ and hunks with three
lines of context; a rename as "rename from"/"rename to", in the same diff as the file's
contents when both change. A preview of a UTF-8 tree applies with patch -p1 and gives
exactly what the run writes, but for folders' new names: patch renames only files.
Shortcut fields that keep their text (no exact Shift_JIS form) are named on standard
error with the reason.

Examples:
  tarnel-cli -s add -r sum repo                  .git is left alone
  tarnel-cli -s foo -r bar --exclude 'node_modules/' --exclude '*.min.js' web
  tarnel-cli -s foo -r bar --include '*.c' --include '*.h' src
  tarnel-cli --diff -n -s 'a*b' -r x . | less -R
  tarnel-cli --diff -n -s foo -r bar . > preview.diff && patch -p1 < preview.diff

Undo: every run that writes keeps a journal in $XDG_STATE_HOME/tarnel/runs (default
~/.local/state/tarnel/runs), the replaced originals kept by hard links (no copy), so that
--undo can take it back: renames in reverse order (never replacing an entry), and each
file's original put back while the file still holds exactly what the run wrote (a file
changed since is left as it is and reported). A killed run is undone up to the file it
was writing. An undo is recorded too: --undo RUN with the undo's id redoes the run. The
newest 20 runs are kept, and besides the newest no more than 1 GB of originals; older runs
are dropped while the next run goes on. --no-undo keeps no journal.

SIGINT (Ctrl-C) or SIGTERM stops the run after the file in hand: no file is left half
written, the summary says how far the run got.

Exit status: 0 the run finished; 1 it finished but some entries could not be read,
written or renamed, a shortcut field was kept, or --diff could not show a file's changes
(listed on standard error); 2 the run was refused or the arguments were wrong; 130 the
run was stopped by SIGINT or SIGTERM.
)";
  return text;
}

}  // namespace tarnel
