#include "cli/cli_options.h"

#include <cstring>
#include <string_view>

#include "cli/diff_printer.h"
#include "engine/entry_filter.h"

namespace tarnel {
namespace {

enum class Value { None, Required };

struct OptionSpec {
  char shortName;  // 0: long form only
  const char* longName;
  Value value;
};

constexpr OptionSpec kOptions[] = {
    {'s', "search", Value::Required},      {'r', "replace", Value::Required},
    {'l', "list", Value::Required},        {0, "list-file", Value::Required},
    {0, "list-folder", Value::Required},   {0, "no-contents", Value::None},
    {0, "no-names", Value::None},          {0, "no-subfolders", Value::None},
    {0, "no-regex", Value::None},          {0, "binary", Value::None},
    {'n', "dry-run", Value::None},         {'q', "quiet", Value::None},
    {'h', "help", Value::None},            {0, "version", Value::None},
    {0, "exclude", Value::Required},       {0, "include", Value::Required},
    {0, "vcs", Value::None},               {0, "diff", Value::None},
    {0, "color", Value::Required},         {0, "verbose", Value::None},
};

const OptionSpec* FindLong(std::string_view name) {
  for (const auto& o : kOptions) {
    if (name == o.longName) return &o;
  }
  return nullptr;
}

const OptionSpec* FindShort(char c) {
  for (const auto& o : kOptions) {
    if (o.shortName == c) return &o;
  }
  return nullptr;
}

bool Apply(const OptionSpec& spec, const std::string& value, CliOptions& options, std::string& error) {
  const std::string_view name = spec.longName;
  auto setOnce = [&](std::optional<std::string>& field) {
    if (field.has_value()) {
      error = "--" + std::string(name) + " is given more than once";
      return false;
    }
    field = value;
    return true;
  };
  if (name == "search") return setOnce(options.search);
  if (name == "replace") {
    options.replace = value;
    return true;
  }
  if (name == "list") return setOnce(options.listName);
  if (name == "exclude" || name == "include") {
    if (const std::string why = GlobError(value); !why.empty()) {
      error = "--" + std::string(name) + " " + value + ": " + why;
      return false;
    }
    (name == "exclude" ? options.excludes : options.includes).push_back(value);
    return true;
  }
  if (name == "color") {
    ColorWhen when;
    if (!ParseColorWhen(value, when)) {
      error = "--color takes auto, always or never, not " + value;
      return false;
    }
    options.color = value;
    return true;
  }
  if (name == "list-file") return setOnce(options.listFile);
  if (name == "list-folder") return setOnce(options.listFolder);
  if (name == "no-contents") options.contents = false;
  if (name == "no-names") options.names = false;
  if (name == "no-subfolders") options.subfolders = false;
  if (name == "no-regex") options.regex = false;
  if (name == "binary") options.binary = true;
  if (name == "dry-run") options.dryRun = true;
  if (name == "quiet") options.quiet = true;
  if (name == "help") options.help = true;
  if (name == "version") options.version = true;
  if (name == "vcs") options.vcs = true;
  if (name == "diff") options.diff = true;
  if (name == "verbose") options.verbose = true;
  return true;
}

bool CheckCombination(const CliOptions& options, std::string& error) {
  if (options.listName && options.listFile) {
    error = "--list and --list-file cannot be used together";
    return false;
  }
  if (options.ListMode() && options.search) {
    error = "--search cannot be used with a list: the list gives the pairs";
    return false;
  }
  return true;
}

}  // namespace

bool ParseCliOptions(int argc, const char* const* argv, CliOptions& options, std::string& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.targets.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::optional<std::string> inlineValue;
    if (arg.compare(0, 2, "--") == 0) {
      const std::size_t eq = arg.find('=');
      spec = FindLong(std::string_view(arg).substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
      if (eq != std::string::npos) inlineValue = arg.substr(eq + 1);
    } else {
      spec = FindShort(arg[1]);
      if (spec != nullptr && arg.size() > 2) {
        if (spec->value == Value::None) spec = nullptr;  // no bundling of flags
        else inlineValue = arg.substr(2);
      }
    }
    if (spec == nullptr) {
      error = "unknown option: " + arg;
      return false;
    }
    std::string value;
    if (spec->value == Value::Required) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        error = "option " + arg + " needs a value";
        return false;
      }
    } else if (inlineValue) {
      error = "option --" + std::string(spec->longName) + " takes no value";
      return false;
    }
    if (!Apply(*spec, value, options, error)) return false;
  }
  return CheckCombination(options, error);
}

std::string CliHelpText() {
  return R"(Usage: tarnel-cli [OPTIONS] TARGET...

Replaces text in the contents and names of files and folders (Shift_JIS, EUC-JP and UTF-8
alike), or converts them. Targets are processed in order; folders are walked.

  -s, --search TEXT      search text, or a conversion operator such as [:sjis2utf:]
  -r, --replace TEXT     replace text (default: empty)
  -l, --list NAME        take the pairs from the list NAME in the list folder
      --list-file PATH   take the pairs from the list file PATH
      --list-folder DIR  the folder of list files (default: GREP_REPS beside the
                         program, or ~/.local/share/tarnel/GREP_REPS)
      --no-contents      leave file contents alone        (contents: on)
      --no-names         leave names alone                (names: on)
      --no-subfolders    do not descend into folders      (subfolders: on)
      --no-regex         the search text is literal       (patterns: on)
      --binary           also rewrite files that hold NUL bytes (default: skipped)
  -n, --dry-run          change nothing; print what would change
  -q, --quiet            no progress bar, no summary
  -h, --help             show this text
      --version          show the version

Patterns (on by default): ? any one character, * any string, [ABC] one of A, B, C,
[0-9] a range, [a-z*] one or more of a range, [:alpha:] a class, \ takes the next
character literally. Escapes in TEXT: \t \n \r \s \a \b \f \v.

Conversion operators (as the search text, or as the first field of a list line):
  [:euc2sjis:] [:es:]   EUC-JP to Shift_JIS      [:sjis2euc:] [:se:]   Shift_JIS to EUC-JP
  [:utf2sjis:] [:us:]   UTF-8 to Shift_JIS       [:sjis2utf:] [:su:]   Shift_JIS to UTF-8
  [:upr2low:]  [:ul:]   upper to lower case      [:low2upr:]  [:lu:]   lower to upper case
  [:zen2han:]  [:zh:]   full to half width ASCII [:han2zen:]  [:hz:]   half to full width ASCII
  [:kana2han:] [:kh:]   full to half width kana  [:kana2zen:] [:kz:]   half to full width kana

Exit status: 0 the run finished; 1 it finished but some entries could not be read,
written or renamed (listed on standard error); 2 the run was refused or the arguments
were wrong.
)";
}

}  // namespace tarnel
