/*
 * Builds the Japanese texts shown when a run cannot start, mostly by filling the patterns of the
 * shared message facts through FillMessage, while four of the list-reading problems have their
 * wording here alone.
 */
#include "engine/run_start.h"


namespace tarnel {

std::string FillMessage(const char* pattern, const std::vector<std::string>& args) {
  std::string text;
  std::size_t next = 0;
  for (const char* p = pattern; *p != '\0'; ++p) {
    // Reading p[1] stays in bounds, as after a "%" it is at worst the terminator. Once args run
    // out, a further "%s" is copied as it stands; inserted arguments are not scanned again, so a
    // "%s" inside a list name stays literal.
    if (p[0] == '%' && p[1] == 's' && next < args.size()) {
      text += args[next++];
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

std::string ListMissingMessage(const std::string& listName) {
  return FillMessage(FACT_LIST_MISSING.japanese, {listName});
}

std::string ListUnopenableMessage(const std::string& listName) {
  return FillMessage(FACT_LIST_UNOPENABLE.japanese, {listName});
}

std::string ListNameUnusableMessage(const std::string& listName) {
  return FillMessage(FACT_LIST_NAME_UNUSABLE.japanese, {listName});
}

std::string ListReadProblemMessage(const std::string& listName, const ListFileRead& read) {
  switch (read.problem) {
    case ListProblem::None: return {};
    case ListProblem::CannotRead: return ListUnopenableMessage(listName);
    case ListProblem::NotRegularFile:
      return "置換リスト" + listName + "は通常のファイルではありません（パイプや装置からは読み込みません）。";
    case ListProblem::TooLarge:
      // The shift turns bytes into whole MB, rounding down: 3145728 >> 20 gives 3.
      return "置換リスト" + listName + "は大きすぎます（" + std::to_string(MAX_LIST_FILE_BYTES >> 20) +
             " MB まで）。";
    case ListProblem::NoMemory: return "置換リスト" + listName + "を読み込むメモリが足りません。";
    case ListProblem::NotRepresentable:
      return "置換リスト" + listName + "の " + std::to_string(read.line) + " 行目の「" + read.character +
             "」は Shift_JIS (JIS X 0213) で表せない文字です。";
  }
  // Reached only by a problem value without a case above, since each case returns.
  return ListUnopenableMessage(listName);
}

std::string TextNotRepresentableMessage(const std::string& what, const std::string& character) {
  return FillMessage(FACT_TEXT_NOT_REPRESENTABLE.japanese, {what, character});
}

std::string TextNotUtf8Message(const std::string& what) {
  return FillMessage(FACT_TEXT_NOT_UTF8.japanese, {what});
}

}  // namespace tarnel
