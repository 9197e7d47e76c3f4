#include "engine/run_request.h"

#include <new>

#include "engine/conversion.h"
#include "fileutil/path_utils.h"
#include "lists/list_file.h"
#include "text/code_tables.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

char EscapedByte(char letter) {
  switch (letter | 0x20) {  // either case
    case 'a': return 0x07;
    case 'b': return 0x08;
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 's': return 0x20;
    case 't': return 0x09;
    case 'v': return 0x0B;
    default: return 0;
  }
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

StartRefusal Refuse(const MessageFact& fact, std::vector<std::string> args = {}, bool missingInput = false) {
  StartRefusal refusal;
  refusal.fact = &fact;
  refusal.args = std::move(args);
  refusal.missingInput = missingInput;
  return refusal;
}

// The character (as UTF-8) that begins at offset of a UTF-8 text, for a message.
std::string CharacterAt(const std::string& utf8, std::size_t offset) {
  if (offset >= utf8.size()) return {};
  const int length = Utf8Length(static_cast<unsigned char>(utf8[offset]));
  return utf8.substr(offset, length == 0 ? 1 : static_cast<std::size_t>(length));
}

// A typed text in Shift_JIS, or why it cannot be: bytes that are not UTF-8, or a character
// without a Shift_JIS X 0213 code (never silently another character).
std::optional<StartRefusal> TypedTextToSjis(const std::string& utf8, const MessageFact& what, std::string& sjis) {
  std::optional<StartRefusal> refusal;
  if (!IsValidUtf8(utf8)) {
    refusal = Refuse(FACT_TEXT_NOT_UTF8);
  } else if (std::size_t bad = 0; !Utf8TextToSjis(utf8, sjis, &bad)) {
    refusal = Refuse(FACT_TEXT_NOT_REPRESENTABLE, {CharacterAt(utf8, bad)});
  }
  if (refusal) refusal->what = &what;
  return refusal;
}

std::optional<StartRefusal> GatherList(const RunInput& input, RunRequest& request) {
  const std::string& name = input.listPath ? *input.listPath : input.listName;
  std::string path;
  if (input.listPath) {
    path = *input.listPath;
  } else {
    if (!IsValidListName(name)) return Refuse(FACT_LIST_NAME_UNUSABLE, {name});
    path = GetListFilePath(input.listFolder, name);
  }
  if (!IsFile(path)) return Refuse(FACT_LIST_MISSING, {name});
  // Each line goes into the request as it is read: the lines of a long list are never all
  // held beside the request's texts. The texts get exactly the room of the lines at most.
  const ListFileRead read = ReadListFileLines(
      path, ListLineEnds::Binary,
      [&request](std::size_t lines, std::size_t bytes, bool utf8) {
        // No field is longer than its line: bytes is room enough for each list of texts.
        request.searchTexts.reserve(lines, bytes);
        request.replaceTexts.reserve(lines, bytes);
        if (utf8) request.replaceUtf8Texts.reserve(lines, bytes);
      },
      [&request](ListLine& line) { request.AddListLine(line); });
  if (read.problem == ListProblem::None) return std::nullopt;
  if (read.problem == ListProblem::CannotRead) return Refuse(FACT_LIST_UNOPENABLE, {name});
  StartRefusal refusal;
  refusal.japaneseOnly = ListReadProblemMessage(name, read);
  return refusal;
}

std::optional<StartRefusal> GatherTexts(const RunInput& input, RunRequest& request) {
  std::string search;
  if (auto refusal = TypedTextToSjis(input.search, FACT_SEARCH_TEXT, search)) return refusal;
  // An operator takes no replace text, so that text is not looked at.
  if (!input.literal && request.AddConversionOperator(search) != 0) return std::nullopt;
  std::string replace;
  if (auto refusal = TypedTextToSjis(input.replace, FACT_REPLACE_TEXT, replace)) return refusal;
  if (input.literal) {
    request.searchTexts.push_back(search);
    request.replaceTexts.push_back(replace);
    request.SetLastReplaceUtf8(input.replace);
  } else {
    request.searchTexts.push_back(DecodeEscapes(search));
    request.replaceTexts.push_back(DecodeEscapes(replace));
    request.SetLastReplaceUtf8(DecodeUtf8Escapes(input.replace));
  }
  return std::nullopt;
}

}  // namespace

namespace {

// utf8: every byte above 7F belongs to a UTF-8 character, so no such byte hides a "\";
// in Shift_JIS a double-byte character may end in 5C and is passed whole.
std::string DecodeEscapesIn(const std::string& text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CharCode code = utf8 ? 0 : SjisCodeAt(text.c_str() + i);
    if (code > 0xFF) {
      out.append(text, i, 2);
      i += 2;
    } else if (text[i] == '\\' && i + 1 < text.size() && IsAsciiLetter(text[i + 1]) &&
               EscapedByte(text[i + 1]) != 0) {
      out.push_back(EscapedByte(text[i + 1]));
      i += 2;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string DecodeEscapes(const std::string& text) { return DecodeEscapesIn(text, false); }

std::string DecodeUtf8Escapes(const std::string& text) { return DecodeEscapesIn(text, true); }

int RunRequest::AddConversionOperator(const std::string& text) {
  const int code = ConversionOperatorCode(text);
  if (code == 0) return 0;
  conversionCodes.push_back(code);
  return 1;
}

void RunRequest::AddTypedPair(const std::string& search, const std::string& replace,
                              const std::string& replaceUtf8) {
  // The operator test looks at the text as typed, before escapes are decoded.
  if (AddConversionOperator(search) != 0) return;
  searchTexts.push_back(DecodeEscapes(search));
  replaceTexts.push_back(DecodeEscapes(replace));
  SetLastReplaceUtf8(DecodeUtf8Escapes(replaceUtf8));
}

void RunRequest::SetLastReplaceUtf8(std::string_view utf8) {
  // Empty: the tables' form is empty too. The list stays empty while no pair has a form.
  if (utf8.empty() || replaceTexts.empty()) return;
  replaceUtf8Texts.resize(replaceTexts.size());
  replaceUtf8Texts.SetBack(utf8);
}

void RunRequest::AddListLines(const std::vector<ListLine>& lines) {
  for (const ListLine& line : lines) AddListLine(line);
}

void RunRequest::AddListLine(const ListLine& line) {
  if (AddConversionOperator(line.search) != 0) return;
  if (!line.HasPair()) return;
  searchTexts.push_back(DecodeEscapes(line.search));
  replaceTexts.push_back(DecodeEscapes(line.replace));
  // A UTF-8 list's replace text keeps its UTF-8 form; a Shift_JIS list's has none.
  SetLastReplaceUtf8(DecodeUtf8Escapes(line.replaceUtf8));
}

std::string StartRefusal::Japanese() const {
  if (fact == nullptr) return japaneseOnly;
  std::vector<std::string> filled;
  if (what != nullptr) filled.emplace_back(what->japanese);
  filled.insert(filled.end(), args.begin(), args.end());
  return FillMessage(fact->japanese, filled);
}

std::string StartRefusal::Localized(const char* (*translate)(const char*)) const {
  if (fact == nullptr) return japaneseOnly;
  std::vector<std::string> filled;
  if (what != nullptr) filled.emplace_back(translate(what->english));
  filled.insert(filled.end(), args.begin(), args.end());
  return FillMessage(translate(fact->english), filled);
}

std::optional<StartRefusal> PrepareRun(const RunInput& input, RunRequest& request) {
  request = RunRequest();
  if (input.useList) {
    const bool noName = input.listPath ? input.listPath->empty() : input.listName.empty();
    if (noName) return Refuse(FACT_NO_LIST_NAME, {}, true);
  } else if (input.search.empty()) {
    return Refuse(FACT_NO_SEARCH_TEXT, {}, true);
  }
  if (input.targets.empty()) return Refuse(FACT_NO_TARGETS, {}, true);

  std::optional<StartRefusal> refusal;
  try {
    refusal = input.useList ? GatherList(input, request) : GatherTexts(input, request);
    if (!refusal) {
      request.options = input.options;
      request.targets = input.targets;
      request.startIndex = input.startIndex < input.targets.size() ? input.startIndex : 0;
    }
  } catch (const std::bad_alloc&) {
    refusal = StartRefusal();
    refusal->japaneseOnly = "メモリが足りないため開始できません。";
  }
  if (refusal) request = RunRequest();
  return refusal;
}

}  // namespace tarnel
