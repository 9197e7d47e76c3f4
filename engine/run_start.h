// The messages of the Start button's checks (engine/run_request.h makes the checks), in
// English and in the main window's Japanese.
#pragma once

#include <string>
#include <vector>

#include "lists/list_file.h"

namespace tarnel {

// A message in English and in the main window's Japanese. Each "%s" is filled in order
// by FillMessage. The window shows the Japanese; tarnel-cli looks the English up in its
// gettext catalogue, whose Japanese entries are made from these (one place for both).
struct MessageFact {
  const char* english;
  const char* japanese;
};

inline constexpr MessageFact FACT_START_REFUSED{"cannot start", "開始不可"};
inline constexpr MessageFact FACT_NO_LIST_NAME{"No list name was given.", "置換リスト名が指定されていません。"};
inline constexpr MessageFact FACT_NO_SEARCH_TEXT{"No search text was given.", "検索文字が指定されていません。"};
inline constexpr MessageFact FACT_NO_TARGETS{"No targets were given.", "対象の指定が有りません。"};
inline constexpr MessageFact FACT_LIST_MISSING{"The list %s does not exist.", "置換リスト%sは、ありません。"};
inline constexpr MessageFact FACT_LIST_UNOPENABLE{"The list %s could not be opened.",
                                                  "置換リスト%s開くことは出来ませんでした。"};
inline constexpr MessageFact FACT_LIST_NAME_UNUSABLE{
    "The list name %s cannot be used (\"/\", \"\\\", \".\" and \"..\" make no list names).",
    "置換リスト名%sは使用できません（\"/\"、\"\\\"、\".\"、\"..\" は名前になりません）。"};
inline constexpr MessageFact FACT_SEARCH_TEXT{"search text", "検索文字"};
inline constexpr MessageFact FACT_REPLACE_TEXT{"replace text", "置換文字"};
// The first %s is one of the two above.
inline constexpr MessageFact FACT_TEXT_NOT_REPRESENTABLE{
    "The %s holds \"%s\", a character without a Shift_JIS (JIS X 0213) code.",
    "%sの「%s」は Shift_JIS (JIS X 0213) で表せない文字です。"};
inline constexpr MessageFact FACT_TEXT_NOT_UTF8{"The %s cannot be read as UTF-8 characters.",
                                                "%sを UTF-8 の文字として読めません。"};
// Every fact above, for the catalogue.
inline constexpr const MessageFact* START_MESSAGE_FACTS[] = {
    &FACT_START_REFUSED,   &FACT_NO_LIST_NAME,       &FACT_NO_SEARCH_TEXT,
    &FACT_NO_TARGETS,      &FACT_LIST_MISSING,       &FACT_LIST_UNOPENABLE,
    &FACT_LIST_NAME_UNUSABLE, &FACT_SEARCH_TEXT,     &FACT_REPLACE_TEXT,
    &FACT_TEXT_NOT_REPRESENTABLE, &FACT_TEXT_NOT_UTF8,
};

// The pattern with each "%s" replaced by the next of args (any bytes; nothing else in the
// pattern is special).
std::string FillMessage(const char* pattern, const std::vector<std::string>& args);

// Caption of every refusal to start, and the refusals' texts as the main window shows them.
inline constexpr const char* START_REFUSED_CAPTION = FACT_START_REFUSED.japanese;
inline constexpr const char* MSG_NO_LIST_NAME = FACT_NO_LIST_NAME.japanese;
inline constexpr const char* MSG_NO_SEARCH_TEXT = FACT_NO_SEARCH_TEXT.japanese;
inline constexpr const char* MSG_NO_TARGETS = FACT_NO_TARGETS.japanese;
std::string ListMissingMessage(const std::string& listName);
std::string ListUnopenableMessage(const std::string& listName);
std::string ListNameUnusableMessage(const std::string& listName);
// Why a list file that exists cannot be taken for a run (ReadListFileChecked's problem),
// naming the list, and for a character of a UTF-8 list without a Shift_JIS X 0213 code,
// the line and the character. Empty for ListProblem::None.
std::string ListReadProblemMessage(const std::string& listName, const ListFileRead& read);
// A typed text (what names the search or replace text) that holds a character without a
// Shift_JIS X 0213 code, or bytes that are not UTF-8; the offending character is named.
std::string TextNotRepresentableMessage(const std::string& what, const std::string& character);
std::string TextNotUtf8Message(const std::string& what);

}  // namespace tarnel
