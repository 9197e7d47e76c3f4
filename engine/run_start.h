// What every front end does when a run is started: the checks of the Start button with
// their messages, and filling a suspended worker with the run's pairs or conversion codes.
#pragma once

#include <string>
#include <vector>

#include "lists/list_file.h"

namespace tarnel {

class CTarnelThread;

// Caption of every refusal to start, and the refusals' texts (UTF-8).
inline constexpr const char* START_REFUSED_CAPTION = "開始不可";
inline constexpr const char* MSG_NO_LIST_NAME = "置換リスト名が指定されていません。";
inline constexpr const char* MSG_NO_SEARCH_TEXT = "検索文字が指定されていません。";
inline constexpr const char* MSG_NO_TARGETS = "対象の指定が有りません。";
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

// One pair typed by the user (Shift_JIS, escapes not decoded): a conversion operator adds
// its code and the replace text is not used; any other text adds the decoded pair.
void AddTypedPair(CTarnelThread& worker, const std::string& search, const std::string& replace);
// One pair taken byte for byte: no operator test, no escapes (tarnel-cli -F).
void AddLiteralPair(CTarnelThread& worker, const std::string& search, const std::string& replace);
// The lines of a list file, in order: a line whose first field is a conversion operator
// adds its code; a line with both fields adds its decoded pair; other lines add nothing.
void AddListLines(CTarnelThread& worker, const std::vector<ListLine>& lines);

}  // namespace tarnel
