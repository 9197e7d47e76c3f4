// A run as a value: what the worker needs to run (the pairs or conversion codes, the options,
// the targets in order, where to begin), and the Start button's checks that turn what a
// front end gathered (texts as typed, a list name, the target list) into one, or into the
// refusal the user is shown.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/run_host.h"
#include "engine/run_start.h"
#include "engine/text_list.h"

namespace tarnel {

struct RunRequest {
  // Search texts and their replace texts, index by index, as the worker compiles them:
  // Shift_JIS, escapes decoded. A search text without a replace text is no pair. Held in
  // one block each: a list of millions of pairs costs its bytes, not an object per text.
  CTextList searchTexts;
  CTextList replaceTexts;
  // Replace text i as typed in UTF-8, escapes decoded, where one was (typed texts, UTF-8
  // list files); missing or empty: the UTF-8 form comes from the tables (see
  // CSearchPattern::Compile). Shorter than replaceTexts while the last pairs have none.
  CTextList replaceUtf8Texts;
  // Conversion operators in order; when any, the run converts and the pairs are not used.
  std::vector<int> conversionCodes;
  RunOptions options;
  std::vector<std::string> targets;  // file-system bytes, in order
  std::size_t startIndex = 0;        // the first target walked

  // Recognises a conversion operator ("[:sjis2utf:]", "[:SU:]", ...) and appends its code;
  // 1 then, else 0 and nothing changes.
  int AddConversionOperator(const std::string& text);
  // One pair typed by the user (Shift_JIS, escapes not decoded): a conversion operator adds
  // its code and the replace text is not used; any other text adds the decoded pair.
  // replaceUtf8: the replace text as typed in UTF-8 (escapes not decoded), written as it is
  // into UTF-8 data; empty: the tables' form.
  void AddTypedPair(const std::string& search, const std::string& replace, const std::string& replaceUtf8 = {});
  // Keeps utf8 (escapes decoded) as the UTF-8 form of the last added replace text.
  void SetLastReplaceUtf8(std::string_view utf8);
  // The lines of a list file, in order: a line whose first field is a conversion operator
  // adds its code; a line with both fields adds its decoded pair; other lines add nothing.
  void AddListLines(const std::vector<ListLine>& lines);
  void AddListLine(const ListLine& line);
};

// Decodes the escapes \a \b \f \n \r \s \t \v (either case) of a Shift_JIS text; every other
// backslash stays, and the character after it is read as usual.
std::string DecodeEscapes(const std::string& text);
// The same escapes in a UTF-8 text (where no byte above 7F can hide a "\").
std::string DecodeUtf8Escapes(const std::string& text);

// What a front end gathered when Start was pressed, before any check.
struct RunInput {
  bool useList = false;
  // List mode: the list's name in the list folder (UTF-8 as typed, which on this system is
  // the file name's bytes), or listPath set to a list file named directly (the name then
  // stands in messages).
  std::string listName;
  std::string listFolder;
  std::optional<std::string> listPath;
  // Otherwise: the texts as typed, UTF-8.
  std::string search;
  std::string replace;
  bool literal = false;  // both texts byte for byte: no operator test, no escapes
  RunOptions options;
  std::vector<std::string> targets;  // file-system bytes
  std::size_t startIndex = 0;
};

// Why a run was not started: one of the start facts filled with its arguments, or a text
// known only in the window's Japanese.
struct StartRefusal {
  const MessageFact* fact = nullptr;
  std::vector<std::string> args;
  // When set, the first %s of fact names this text (the search or the replace text) and
  // args fill the rest.
  const MessageFact* what = nullptr;
  std::string japaneseOnly;
  // Something the command line lacks (an option or a target), not a problem of its values.
  bool missingInput = false;

  // The message as the main window shows it.
  std::string Japanese() const;
  // The message with every English text passed through translate (tarnel-cli's catalogue);
  // a message known only in Japanese stays Japanese.
  std::string Localized(const char* (*translate)(const char*)) const;
};

// The Start button's checks in their order, then the reading of the list (by the shared
// reader) or the conversion of the typed texts to Shift_JIS. A refusal, or nothing with
// request filled in.
std::optional<StartRefusal> PrepareRun(const RunInput& input, RunRequest& request);

}  // namespace tarnel
