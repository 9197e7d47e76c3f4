#include "engine/run_start.h"

#include "engine/tarnel_thread.h"

namespace tarnel {

std::string FillMessage(const char* pattern, const std::vector<std::string>& args) {
  std::string text;
  std::size_t next = 0;
  for (const char* p = pattern; *p != '\0'; ++p) {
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
  return FillMessage(FACT_TEXT_NOT_REPRESENTABLE.japanese, {what, character});
}

std::string TextNotUtf8Message(const std::string& what) {
  return FillMessage(FACT_TEXT_NOT_UTF8.japanese, {what});
}

void AddTypedPair(CTarnelThread& worker, const std::string& search, const std::string& replace,
                  const std::string& replaceUtf8) {
  // The operator test looks at the text as typed, before escapes are decoded.
  if (worker.AddConversionOperator(search) != 0) return;
  worker.m_searchTexts.push_back(worker.DecodeEscapes(search));
  worker.m_replaceTexts.push_back(worker.DecodeEscapes(replace));
  worker.SetLastReplaceUtf8(worker.DecodeUtf8Escapes(replaceUtf8));
}

void AddLiteralPair(CTarnelThread& worker, const std::string& search, const std::string& replace,
                    const std::string& replaceUtf8) {
  worker.m_searchTexts.push_back(search);
  worker.m_replaceTexts.push_back(replace);
  worker.SetLastReplaceUtf8(replaceUtf8);
}

void AddListLines(CTarnelThread& worker, const std::vector<ListLine>& lines) {
  for (const ListLine& line : lines) {
    if (worker.AddConversionOperator(line.search) != 0) continue;
    if (!line.HasPair()) continue;
    worker.m_searchTexts.push_back(worker.DecodeEscapes(line.search));
    worker.m_replaceTexts.push_back(worker.DecodeEscapes(line.replace));
    worker.SetLastReplaceUtf8(worker.DecodeUtf8Escapes(line.replaceUtf8));
  }
}

}  // namespace tarnel
