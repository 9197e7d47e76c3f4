// The --diff output of tarnel-cli: each change as a unified diff in git's form, so that
// patch -p1 (or git apply) applies a preview of a UTF-8 tree. Contents are decoded for
// display from the file's own encoding to UTF-8, the encoding named on an "encoding" line
// of the header (git and patch pass over header lines they do not know); renames are
// "rename from" / "rename to" blocks.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "text/encoding_guess.h"

namespace tarnel {

// When to colour the output: --color=auto|always|never.
enum class ColorWhen { Auto, Always, Never };

// Parses "auto", "always" or "never"; false for anything else.
bool ParseColorWhen(std::string_view text, ColorWhen& when);
// Whether to colour: always, never, or (auto) on a terminal that is not "dumb" while
// NO_COLOR is unset or empty. An explicit --color=always wins over NO_COLOR.
bool UseColor(ColorWhen when, bool isTerminal, const char* noColor, const char* term);

// The path as a diff header names it: "a/" or "b/" before it (a leading "/" and "./" are
// dropped), quoted as QuotedName quotes it.
std::string DiffPathName(char side, std::string_view path);
// The path as a "rename from" / "rename to" line names it: the same without "a/" or "b/".
std::string RenamePathName(std::string_view path);
// The path as the "diff --git" line names it: DiffPathName's, also quoted where it holds a
// space (git leaves it bare). The line is then read back unambiguously, and patch renames
// such an entry instead of refusing the rename.
std::string HeaderPathName(char side, std::string_view path);

// A file's contents are printed once it is known whether the file is renamed too: a file
// whose contents and name both change gets one diff, with the rename in its header, as git
// writes it. Two diffs, the second a bare rename of the old contents, would not apply with
// patch: it renames the file as it was before the first.
class CDiffPrinter {
 public:
  CDiffPrinter(std::FILE* out, bool color) : m_out(out), m_bColor(color) {}
  ~CDiffPrinter() { Flush(); }
  CDiffPrinter(const CDiffPrinter&) = delete;
  CDiffPrinter& operator=(const CDiffPrinter&) = delete;

  // A file whose contents change from before to after: held until the next call. Throws
  // std::bad_alloc (nothing held) where memory cannot hold the diff.
  void PrintContents(const std::string& path, std::string_view before, std::string_view after);
  // A file or folder that gets a new name.
  void PrintRename(const std::string& from, const std::string& to);
  // A file that changes without a text diff (a shortcut: its fields change in the link).
  void PrintBinary(const std::string& path);
  // Prints the contents still held; at the end of the run.
  void Flush();

 private:
  struct HeldLine {
    const char* color;
    std::string text;
  };
  void Header(const std::string& from, const std::string& to);
  void Line(const char* color, const std::string& text);
  void PrintHeld(std::string to);  // by value: Flush passes the held path itself

  std::FILE* m_out;
  bool m_bColor;
  std::string m_strHeldPath;  // empty: no contents held
  const char* m_pHeldEncoding = "";
  std::vector<HeldLine> m_held;  // the hunks, as they are printed
};

}  // namespace tarnel
