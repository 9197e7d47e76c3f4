// Writes the messages tarnel-cli takes from the engine as gettext entries, so the catalogue
// is made from the one place that holds them.
//   message_facts po FILE    the start refusals and the reasons an entry was left alone:
//                            English msgid, the main window's Japanese
//   message_facts pot FILE   every engine message tarnel-cli shows, without translations
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/run_host.h"
#include "engine/run_start.h"

namespace {

// A C text as a PO string: quotes, backslashes and control characters escaped.
std::string Quoted(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += *p;
    }
  }
  return out + "\"";
}

void Entry(const char* msgid, const char* msgstr) {
  if (std::strstr(msgid, "%s") != nullptr) std::puts("#, c-format");
  std::printf("msgid %s\nmsgstr %s\n\n", Quoted(msgid).c_str(), Quoted(msgstr).c_str());
}

// A reason's Japanese in tarnel-cli: the window's, and where the command line has an option
// for the entry (the window has none), the option too, as the English text has it.
const char* CliJapanese(tarnel::SkipReason reason) {
  switch (reason) {
    case tarnel::SkipReason::Binary: return "バイナリーファイル（--binary で置換します）";
    case tarnel::SkipReason::VcsFolder: return "バージョン管理のフォルダーなので入りません（--vcs で入ります）";
    case tarnel::SkipReason::NotKeptForUndo:
      return "取り消し用に元の内容を残せないので変更しません（--no-undo なら残さずに実行します）";
    default: return tarnel::SkipReasonJapanese(reason);
  }
}

constexpr tarnel::SkipReason kReasons[] = {
    tarnel::SkipReason::CannotRead,   tarnel::SkipReason::CannotWrite,
    tarnel::SkipReason::CannotRename, tarnel::SkipReason::Binary,
    tarnel::SkipReason::SymbolicLink, tarnel::SkipReason::NotRegularFile,
    tarnel::SkipReason::NameUnusable, tarnel::SkipReason::NameNotRepresentable,
    tarnel::SkipReason::NotSupported, tarnel::SkipReason::Excluded,
    tarnel::SkipReason::VcsFolder,    tarnel::SkipReason::NotEntered,
    tarnel::SkipReason::FieldNotExact, tarnel::SkipReason::EncodingShiftJis,
    tarnel::SkipReason::EncodingEucJp, tarnel::SkipReason::EncodingUtf8,
    tarnel::SkipReason::EncodingUnknown, tarnel::SkipReason::AttributesNotKept,
    tarnel::SkipReason::ChangedDuringRun, tarnel::SkipReason::OriginalNotKept,
    tarnel::SkipReason::WorkFile,      tarnel::SkipReason::NotSynced,
    tarnel::SkipReason::NotKeptForUndo, tarnel::SkipReason::ChangedSinceRun,
    tarnel::SkipReason::KeptOriginalUnusable, tarnel::SkipReason::StateFolder,
    tarnel::SkipReason::HoldsStateFolder, tarnel::SkipReason::NotAShortcut,
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::freopen(argv[2], "w", stdout) == nullptr) {
    std::fprintf(stderr, "usage: message_facts po|pot FILE\n");
    return 2;
  }
  const bool pot = std::strcmp(argv[1], "pot") == 0;
  std::puts("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n");
  for (const tarnel::MessageFact* fact : tarnel::START_MESSAGE_FACTS) Entry(fact->english, pot ? "" : fact->japanese);
  for (tarnel::SkipReason reason : kReasons) {
    Entry(tarnel::SkipReasonText(reason), pot ? "" : CliJapanese(reason));
  }
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}
