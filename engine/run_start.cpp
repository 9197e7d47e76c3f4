#include "engine/run_start.h"

#include "engine/tarnel_thread.h"

namespace tarnel {

std::string ListMissingMessage(const std::string& listName) {
  return "置換リスト" + listName + "は、ありません。";
}

std::string ListUnopenableMessage(const std::string& listName) {
  return "置換リスト" + listName + "開くことは出来ませんでした。";
}

std::string ListNameUnusableMessage(const std::string& listName) {
  return "置換リスト名" + listName + "は使用できません（\"/\"、\"\\\"、\".\"、\"..\" は名前になりません）。";
}

std::string ListReadProblemMessage(const std::string& listName, const ListFileRead& read) {
  switch (read.problem) {
    case ListProblem::None: return {};
    case ListProblem::CannotRead: return ListUnopenableMessage(listName);
    case ListProblem::NotRegularFile:
      return "置換リスト" + listName + "は通常のファイルではありません（パイプや装置からは読み込みません）。";
    case ListProblem::TooLarge:
      return "置換リスト" + listName + "は大きすぎます（" + std::to_string(MAX_LIST_FILE_BYTES >> 20) +
             " MB まで）。";
    case ListProblem::NoMemory: return "置換リスト" + listName + "を読み込むメモリが足りません。";
    case ListProblem::NotRepresentable:
      return "置換リスト" + listName + "の " + std::to_string(read.line) + " 行目の「" + read.character +
             "」は Shift_JIS (JIS X 0213) で表せない文字です。";
  }
  return ListUnopenableMessage(listName);
}

std::string TextNotRepresentableMessage(const std::string& what, const std::string& character) {
  return what + "の「" + character + "」は Shift_JIS (JIS X 0213) で表せない文字です。";
}

std::string TextNotUtf8Message(const std::string& what) {
  return what + "を UTF-8 の文字として読めません。";
}

void AddTypedPair(CTarnelThread& worker, const std::string& search, const std::string& replace) {
  // The operator test looks at the text as typed, before escapes are decoded.
  if (worker.AddConversionOperator(search) != 0) return;
  worker.m_searchTexts.push_back(worker.DecodeEscapes(search));
  worker.m_replaceTexts.push_back(worker.DecodeEscapes(replace));
}

void AddLiteralPair(CTarnelThread& worker, const std::string& search, const std::string& replace) {
  worker.m_searchTexts.push_back(search);
  worker.m_replaceTexts.push_back(replace);
}

void AddListLines(CTarnelThread& worker, const std::vector<ListLine>& lines) {
  for (const ListLine& line : lines) {
    if (worker.AddConversionOperator(line.search) != 0) continue;
    if (!line.HasPair()) continue;
    worker.m_searchTexts.push_back(worker.DecodeEscapes(line.search));
    worker.m_replaceTexts.push_back(worker.DecodeEscapes(line.replace));
  }
}

}  // namespace tarnel
