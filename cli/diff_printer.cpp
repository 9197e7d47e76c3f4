/*
 * Prints a run's changes as git-style diffs, with optional terminal colours. A text file's hunks
 * are built first and held under its path rather than printed, because a rename of the same file
 * may follow and both then belong under one header. The held diff goes out when that rename
 * arrives, when another entry is printed or on Flush. A non-empty held path is what marks a diff
 * as waiting.
 */
#include "cli/diff_printer.h"

#include <cstring>
#include <vector>

#include "cli/cli_text.h"
#include "engine/line_diff.h"
#include "engine/tarnel_thread.h"

namespace tarnel {

namespace {

// Git's colours: bold headers, cyan hunk headers, red removed and green added lines.
constexpr const char* kBold = "\033[1m";
constexpr const char* kCyan = "\033[36m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kReset = "\033[m";

}  // namespace

// Accepts these three lower-case words only; on anything else when keeps its value, so a caller
// can preset a default.
bool ParseColorWhen(std::string_view text, ColorWhen& when) {
  if (text == "auto") {
    when = ColorWhen::Auto;
  } else if (text == "always") {
    when = ColorWhen::Always;
  } else if (text == "never") {
    when = ColorWhen::Never;
  } else {
    return false;
  }
  return true;
}

bool UseColor(ColorWhen when, bool isTerminal, const char* noColor, const char* term) {
  switch (when) {
    case ColorWhen::Always:
      return true;
    case ColorWhen::Never:
      return false;
    case ColorWhen::Auto:
      break;
  }
  // An empty NO_COLOR counts as unset. Always has returned before this, so it wins over both
  // variables and over output that is no terminal.
  if (noColor != nullptr && noColor[0] != '\0') return false;
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return isTerminal;
}

namespace {

// Makes a path relative so that it can follow a/ or b/: "./src/x" gives "src/x" and "/tmp/x" gives
// "tmp/x".
std::string_view CleanPath(std::string_view path) {
  while (path.size() > 2 && path.compare(0, 2, "./") == 0) path.remove_prefix(2);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return path;
}

}  // namespace

std::string DiffPathName(char side, std::string_view path) {
  // The side is joined on before quoting, so that quotes, where needed, enclose the prefix too.
  return QuotedName(std::string(1, side) + "/" + std::string(CleanPath(path)));
}

std::string RenamePathName(std::string_view path) { return QuotedName(std::string(CleanPath(path))); }

std::string HeaderPathName(char side, std::string_view path) {
  std::string name = DiffPathName(side, path);
  // The header line holds two names parted by a space, so a name with a space needs quotes here.
  // Nothing inside needs escaping, as QuotedName would already have quoted such a name.
  if (name.front() != '"' && name.find(' ') != std::string::npos) name = '"' + name + '"';
  return name;
}

void CDiffPrinter::Line(const char* color, const std::string& text) {
  if (m_bColor && color != nullptr) {
    std::fprintf(m_out, "%s%s%s\n", color, text.c_str(), kReset);
  } else {
    std::fwrite(text.data(), 1, text.size(), m_out);
    std::fputc('\n', m_out);
  }
}

void CDiffPrinter::Header(const std::string& from, const std::string& to) {
  Line(kBold, "diff --git " + HeaderPathName('a', from) + " " + HeaderPathName('b', to));
}

void CDiffPrinter::PrintContents(const std::string& path, std::string_view before, std::string_view after) {
  Flush();
  if (LooksBinary(before) || LooksBinary(after)) {
    PrintBinary(path);
    return;
  }
  // The run writes the file in its own encoding; both sides are shown in that one.
  TextEncoding encoding = GuessEncoding(before);
  // Plain ASCII before the change says nothing about characters the replacement brought in, so the
  // new contents decide.
  if (encoding == TextEncoding::Ascii) encoding = GuessEncoding(after);
  // Made whole before anything is held: where memory runs out (std::bad_alloc) nothing is.
  std::vector<HeldLine> held;
  for (const DiffHunk& hunk : DiffLines(before, after)) {
    held.push_back({kCyan, HunkHeader(hunk)});
    for (const DiffLine& line : hunk.lines) {
      const char* color = line.kind == '-' ? kRed : line.kind == '+' ? kGreen : nullptr;
      std::string text(1, line.kind);  // appended, not "c" + string: see HunkHeader
      text += DecodeForDisplay(line.text, encoding);
      held.push_back({color, std::move(text)});
      if (!line.hasNewline) held.push_back({nullptr, "\\ No newline at end of file"});
    }
  }
  m_held = std::move(held);
  m_pHeldEncoding = EncodingName(encoding);
  // Set last: until the path is stored, nothing counts as held.
  m_strHeldPath = path;
}

void CDiffPrinter::Flush() {
  if (!m_strHeldPath.empty()) PrintHeld(m_strHeldPath);
}

// Takes to by value because Flush passes m_strHeldPath itself, which is emptied here before to is
// used.
void CDiffPrinter::PrintHeld(std::string to) {
  const std::string from = std::move(m_strHeldPath);
  m_strHeldPath.clear();
  Header(from, to);
  Line(kBold, std::string("encoding ") + m_pHeldEncoding);
  if (to != from) {
    Line(kBold, "rename from " + RenamePathName(from));
    Line(kBold, "rename to " + RenamePathName(to));
  }
  // As git writes them: a name that holds a space ends with a tab, or patch would take the
  // name to end at that space.
  Line(kBold, "--- " + DiffPathName('a', from) + (from.find(' ') != std::string::npos ? "\t" : ""));
  Line(kBold, "+++ " + DiffPathName('b', to) + (to.find(' ') != std::string::npos ? "\t" : ""));
  for (const HeldLine& line : m_held) Line(line.color, line.text);
  m_held.clear();
}

void CDiffPrinter::PrintRename(const std::string& from, const std::string& to) {
  // Edited and then renamed: with "a.txt" held, a rename to "b.txt" gives one entry with the
  // rename lines and the hunks. Otherwise the rename gets an entry without hunks.
  if (!m_strHeldPath.empty() && m_strHeldPath == from) {
    PrintHeld(to);
    return;
  }
  Flush();
  Header(from, to);
  Line(kBold, "rename from " + RenamePathName(from));
  Line(kBold, "rename to " + RenamePathName(to));
}

void CDiffPrinter::PrintBinary(const std::string& path) {
  // Keeps entries in order. A binary entry is never held, so a later rename of that file is
  // printed separately.
  Flush();
  Header(path, path);
  Line(nullptr, "Binary files " + DiffPathName('a', path) + " and " + DiffPathName('b', path) + " differ");
}

}  // namespace tarnel
