// The texts of the reasons an entry is left as it was.
#include <string>

#include "engine/run_host.h"

namespace tarnel {

// Each enumerator has its own return and the switch has no default, so a compiler that checks enum
// switches can point out a new reason without a text. The results are string literals: they stay
// valid for the whole program and the caller frees nothing. A new or reworded text needs its
// counterpart in SkipReasonJapanese looked at as well.
const char* SkipReasonText(SkipReason reason) {
  switch (reason) {
    case SkipReason::CannotRead: return "cannot read";
    case SkipReason::CannotWrite: return "cannot write";
    case SkipReason::CannotRename: return "cannot rename";
    case SkipReason::Binary: return "binary file";
    case SkipReason::SymbolicLink: return "symbolic link, not followed";
    case SkipReason::NotRegularFile: return "not a regular file";
    case SkipReason::NameUnusable: return "new name not usable";
    case SkipReason::NameNotRepresentable: return "new name not representable";
    case SkipReason::NotSupported: return "not supported";
    case SkipReason::AttributesNotKept: return "extended attributes or ACL cannot be kept, unchanged";
    case SkipReason::ChangedDuringRun: return "changed or replaced by another program meanwhile; left as that program made it";
    case SkipReason::OriginalNotKept: return "no copy of the original could be kept for recovery, unchanged";
    // This text and the one for VcsFolder name a command-line option. The Japanese texts for the
    // same two reasons name none, so the pairs do not match word for word.
    case SkipReason::NotKeptForUndo:
      return "the original could not be kept for undo, unchanged (--no-undo runs without keeping it)";
    case SkipReason::ChangedSinceRun: return "changed since the run; left as it is";
    case SkipReason::KeptOriginalUnusable: return "its kept original is missing or unsafe to use; left as it is";
    case SkipReason::WorkFile: return "temporary file of another run or of one that was stopped; left alone";
    // Speaks of files in general, because this reason belongs to the closing sync of the run and
    // its entry has an empty path.
    case SkipReason::NotSynced: return "written files could not be synced to disk";
    case SkipReason::Excluded: return "excluded";
    case SkipReason::VcsFolder: return "version-control folder, not entered (--vcs enters it)";
    case SkipReason::NotEntered: return "excluded folder, not entered";
    case SkipReason::StateFolder: return "tarnel's own undo journal and recovery store, left alone";
    case SkipReason::HoldsStateFolder: return "holds tarnel's own undo journal, keeps its name";
    case SkipReason::NotAShortcut: return "not a shortcut that can be read; left as it is";
    case SkipReason::FieldNotExact: return "kept: its text has no exact Shift_JIS form";
    // These texts name the encoding the contents or name were found in, not the one the conversion
    // reads.
    case SkipReason::EncodingShiftJis: return "left alone by the conversion: Shift_JIS text";
    case SkipReason::EncodingEucJp: return "left alone by the conversion: EUC-JP text";
    case SkipReason::EncodingUtf8: return "left alone by the conversion: UTF-8 text";
    case SkipReason::EncodingUnknown: return "left alone by the conversion: mixed or unknown encoding";
  }
  // Reached only by a value that is no enumerator, such as a cast integer. Without it the function
  // would end without a result, which is undefined behaviour.
  return "skipped";
}

// The cases stand in another order than in SkipReasonText, with the three undo reasons last. The
// order has no effect, but compare the two functions by enumerator, not by position.
const char* SkipReasonJapanese(SkipReason reason) {
  switch (reason) {
    case SkipReason::CannotRead: return "読めません";
    case SkipReason::CannotWrite: return "書けません（ファイルは元のままです）";
    case SkipReason::CannotRename: return "名前を変更できません";
    case SkipReason::Binary: return "バイナリーファイル";
    case SkipReason::SymbolicLink: return "シンボリックリンク（たどりません）";
    case SkipReason::NotRegularFile: return "通常のファイルではありません";
    case SkipReason::NameUnusable: return "新しい名前は使えません";
    case SkipReason::NameNotRepresentable: return "新しい名前をその名前の文字コードで表せません";
    case SkipReason::NotSupported: return "対応していません";
    case SkipReason::AttributesNotKept: return "拡張属性または ACL を保てないので変更しません";
    case SkipReason::ChangedDuringRun: return "実行中に別のプログラムが変更したか置き換えたので、そのままにします";
    case SkipReason::OriginalNotKept: return "復元用に元の内容を残せないので変更しません";
    case SkipReason::WorkFile: return "別の実行または止まった実行の一時ファイルなのでそのままにします";
    case SkipReason::NotSynced: return "書き込んだファイルをディスクに同期できませんでした";
    case SkipReason::Excluded: return "除外";
    case SkipReason::VcsFolder: return "バージョン管理のフォルダーなので入りません";
    case SkipReason::NotEntered: return "除外したフォルダーなので入りません";
    case SkipReason::StateFolder: return "tarnel 自身の取り消し記録と復元用の保存場所なのでそのままにします";
    case SkipReason::HoldsStateFolder: return "tarnel 自身の取り消し記録を含むので名前を変えません";
    case SkipReason::NotAShortcut: return "読み取れるショートカットではないのでそのままにします";
    // Begins with the particle を, so it reads properly only straight after a noun, such as the
    // name of the kept field. The English text can stand alone.
    case SkipReason::FieldNotExact: return "を保持: その文字列は Shift_JIS で正確に表せません";
    case SkipReason::EncodingShiftJis: return "変換の対象外: Shift_JIS の文字列";
    case SkipReason::EncodingEucJp: return "変換の対象外: EUC-JP の文字列";
    case SkipReason::EncodingUtf8: return "変換の対象外: UTF-8 の文字列";
    case SkipReason::EncodingUnknown: return "変換の対象外: 混在または不明な文字コード";
    case SkipReason::NotKeptForUndo: return "取り消し用に元の内容を残せないので変更しません";
    case SkipReason::ChangedSinceRun: return "実行の後に変更されているので、そのままにします";
    case SkipReason::KeptOriginalUnusable: return "残した元の内容が無いか安全に使えないので、そのままにします";
  }
  // As in SkipReasonText, only a value outside the enumeration gets here.
  return "スキップ";
}

}  // namespace tarnel
