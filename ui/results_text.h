// What the results view says about a run, in Japanese: one line per entry (what happened,
// and the detail: the new name, the reason an entry was left alone) and the summary.
#pragma once

#include <string>

#include "engine/run_report.h"

namespace tarnel {

// How an entry ranks in the view: problems first, then what was left alone, then changes.
enum class ResultRank { Failure = 0, LeftAlone = 1, Changed = 2, Unchanged = 3 };
ResultRank RankOf(const ReportEntry& entry);

// What a report is of: a run, a preview of one (nothing changed yet), or an undo (files and
// names given back).
enum class ReportKind { Run, Preview, Undo };
ReportKind KindOf(const CRunReport& report);

// The outcome column: "置換 3 件", "名前変更", "元に戻した", "失敗", "スキップ", ...
std::string OutcomeText(const ReportEntry& entry, ReportKind kind);
// The detail column: "旧名 → 新名", the reason with the system's error, ...
std::string DetailText(const ReportEntry& entry);
// The system's error number in Japanese ("見つかりません"); the number for a rare one.
std::string ErrorText(int error);
// A shortcut field's name in Japanese ("target path" is "リンク先").
std::string PartText(const std::string& part);

// The summary line: how the run ended (where it stopped) and its totals.
std::string SummaryText(const RunTally& tally, CRunReport::End end, ReportKind kind, const std::string& lastPathShown);

}  // namespace tarnel
