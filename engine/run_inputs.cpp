// The texts of the reasons an entry is left as it was.
#include <string>

#include "engine/run_host.h"

namespace tarnel {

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
    case SkipReason::ChangedDuringRun: return "replaced by another program meanwhile, unchanged";
    case SkipReason::OriginalNotKept: return "no copy of the original could be kept for recovery, unchanged";
    case SkipReason::NotKeptForUndo:
      return "the original could not be kept for undo, unchanged (--no-undo runs without keeping it)";
    case SkipReason::ChangedSinceRun: return "changed since the run; left as it is";
    case SkipReason::KeptOriginalUnusable: return "its kept original is missing or unsafe to use; left as it is";
    case SkipReason::WorkFile: return "temporary file of another run or of one that was stopped; left alone";
    case SkipReason::NotSynced: return "written files could not be synced to disk";
    case SkipReason::Excluded: return "excluded";
    case SkipReason::VcsFolder: return "version-control folder, not entered (--vcs enters it)";
    case SkipReason::NotEntered: return "excluded folder, not entered";
    case SkipReason::FieldNotExact: return "kept: its text has no exact Shift_JIS form";
    case SkipReason::EncodingShiftJis: return "left alone by the conversion: Shift_JIS text";
    case SkipReason::EncodingEucJp: return "left alone by the conversion: EUC-JP text";
    case SkipReason::EncodingUtf8: return "left alone by the conversion: UTF-8 text";
    case SkipReason::EncodingUnknown: return "left alone by the conversion: mixed or unknown encoding";
  }
  return "skipped";
}

}  // namespace tarnel
