/*
 * Words a run report in Japanese, without touching any widget. RankOf gives an entry its place in
 * the view, OutcomeText and DetailText fill its columns, and SummaryText joins how the run ended
 * with the totals that are not zero. RankOf and OutcomeText both decide a skipped entry by
 * IsFailure of its reason, so a change to one must be made in the other, or the wording and the
 * rank would disagree.
 */
#include "ui/results_text.h"

#include <cerrno>
#include <cstdio>

#include "ui/path_text.h"

namespace tarnel {
namespace {

std::string Number(std::size_t n) {
  // Thousands separated as a Japanese reader expects: 12,345.
  // Built by appends: g++ 12 at -O3 takes an insert into the string for an overlapping copy.
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in when the digits still to come are a multiple of three: for 12345 that is at
    // i = 2, with 3 left. The test for i = 0 keeps 123456 from starting with a comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "a/b.txt" gives "b.txt"; a path that ends in a slash is returned whole, as the part after the
  // slash would be empty.
  return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

void AppendCount(std::string& out, const char* label, std::size_t n, const char* unit = "") {
  // A zero total adds nothing, not even a separator, so SummaryText can tell from an empty string
  // that nothing was counted.
  if (n == 0) return;
  if (!out.empty()) out += "、";
  out += label;
  out += " ";
  out += Number(n);
  out += unit;
}

}  // namespace

ResultRank RankOf(const ReportEntry& entry) {
  switch (entry.kind) {
    case ReportEntry::Kind::Rewritten:
    case ReportEntry::Kind::Renamed:
    case ReportEntry::Kind::Substituted:
      return ResultRank::Changed;
    case ReportEntry::Kind::Untouched:
      return ResultRank::Unchanged;
    case ReportEntry::Kind::PartSkipped:
      return ResultRank::Failure;
    case ReportEntry::Kind::Skipped:
      // Leaves the switch: for a skipped entry the reason decides between Failure and LeftAlone.
      break;
  }
  return IsFailure(entry.reason) ? ResultRank::Failure : ResultRank::LeftAlone;
}

ReportKind KindOf(const CRunReport& report) {
  // Undo is tested first, so a report that is both an undo and a dry run counts as an undo.
  if (report.IsUndo()) return ReportKind::Undo;
  return report.IsDryRun() ? ReportKind::Preview : ReportKind::Run;
}

std::string OutcomeText(const ReportEntry& entry, ReportKind kind) {
  const bool undo = kind == ReportKind::Undo;
  switch (entry.kind) {
    case ReportEntry::Kind::Rewritten:
      // An undo writes the kept original back: nothing was replaced.
      return undo ? "元に戻した" : "置換 " + Number(entry.count) + " 件";
    case ReportEntry::Kind::Untouched:
      return undo ? "元に戻っていた" : "変更なし";
    case ReportEntry::Kind::Renamed:
      if (undo) return "名前を戻した";
      return kind == ReportKind::Preview ? "名前変更（予定）" : "名前変更";
    case ReportEntry::Kind::Substituted:
      return "・で代用 " + Number(entry.count) + " 文字";
    case ReportEntry::Kind::PartSkipped:
      return "一部失敗";
    case ReportEntry::Kind::Skipped:
      break;
  }
  return IsFailure(entry.reason) ? "失敗" : "スキップ";
}

std::string DetailText(const ReportEntry& entry) {
  switch (entry.kind) {
    case ReportEntry::Kind::Renamed:
      return PathToDisplay(NameOf(entry.path)) + " → " + PathToDisplay(NameOf(entry.newPath));
    case ReportEntry::Kind::Substituted:
      return "変換先の文字コードにない文字を「・」にしました";
    case ReportEntry::Kind::PartSkipped:
      return PartText(entry.part) + SkipReasonJapanese(entry.reason);
    case ReportEntry::Kind::Skipped: {
      std::string text = SkipReasonJapanese(entry.reason);
      // Error 0 means there is no system error to name, so the brackets are left out.
      if (entry.error != 0) text += "（" + ErrorText(entry.error) + "）";
      return text;
    }
    // The other kinds have no detail; the outcome column says it all.
    default:
      return std::string();
  }
}

std::string ErrorText(int error) {
  switch (error) {
    case ENOENT: return "見つかりません";
    case EACCES:
    case EPERM: return "アクセス権がありません";
    case EROFS: return "読み取り専用のファイルシステムです";
    case ENOSPC: return "ディスクに空きがありません";
    case EDQUOT: return "ディスク使用量の制限を超えました";
    case EISDIR: return "フォルダーです";
    case ENOTDIR: return "途中がフォルダーではありません";
    case ELOOP: return "シンボリックリンクが多すぎます";
    case ENAMETOOLONG: return "名前が長すぎます";
    case EBUSY:
    case ETXTBSY: return "使用中です";
    case EEXIST: return "同じ名前がすでにあります";
    case EXDEV: return "別のファイルシステムです";
    case EIO: return "入出力エラー";
    case ENOMEM: return "メモリーが足りません";
    case EMFILE:
    case ENFILE: return "開いているファイルが多すぎます";
    default: return "エラー番号 " + std::to_string(error);
  }
}

std::string PartText(const std::string& part) {
  if (part == "target path") return "リンク先";
  if (part == "description") return "説明";
  if (part == "working directory") return "作業フォルダー";
  if (part == "arguments") return "引数";
  // An unknown name is passed through unchanged, so a new field still shows up, in its
  // untranslated form.
  return part;
}

std::string SummaryText(const RunTally& tally, CRunReport::End end, ReportKind kind, const std::string& lastPathShown) {
  const bool dryRun = kind == ReportKind::Preview;
  const bool undo = kind == ReportKind::Undo;
  std::string head;
  switch (end) {
    case CRunReport::End::Stopped:
      // The last path is named only if there is one; a run can stop before it has handled
      // anything.
      head = lastPathShown.empty() ? "中止しました。" : "中止しました（最後に処理したもの: " + lastPathShown + "）。";
      // What an undo left is still in the journal: the next undo gives it back.
      if (undo) head += "残りは、もう一度「元に戻す」で戻せます。";
      break;
    case CRunReport::End::Refused:
      head = "開始できませんでした。";
      break;
    case CRunReport::End::Running:
      head = "実行中です。";
      break;
    case CRunReport::End::Finished:
      head = dryRun ? "プレビュー（まだ何も変更していません）: " : undo ? "元に戻しました: " : "完了しました: ";
      break;
  }
  std::string counts;
  if (undo) {
    AppendCount(counts, "元に戻したファイル", tally.filesChanged);
    AppendCount(counts, "名前を戻したもの", tally.namesChanged);
    AppendCount(counts, "元に戻っていたファイル", tally.filesUnchanged);
  } else {
    AppendCount(counts, dryRun ? "変更するファイル" : "変更したファイル", tally.filesChanged);
    // Uses the same zero test as AppendCount, or the bracket could stand without its label. With 3
    // files and 1200 replacements the text reads "変更したファイル 3（置換 1,200 件）".
    if (tally.filesChanged != 0) counts += "（置換 " + Number(tally.replacements) + " 件）";
    AppendCount(counts, "名前変更", tally.namesChanged);
    AppendCount(counts, "変更なし", tally.filesUnchanged);
  }
  // Three separate tallies are shown as one number: files, links, and those left alone because of
  // their encoding.
  AppendCount(counts, "スキップ", tally.filesSkipped + tally.linksSkipped + tally.leftAloneByEncoding);
  AppendCount(counts, "除外", tally.excluded + tally.notEntered);
  AppendCount(counts, "失敗", tally.Failures());
  // Reached when every total above is zero; the sentence would otherwise have nothing between its
  // head and the full stop.
  if (counts.empty()) counts = "対象のファイルはありませんでした";
  return head + counts + "。";
}

}  // namespace tarnel
