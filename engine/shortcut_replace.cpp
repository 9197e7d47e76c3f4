// The worker's step for shortcut files: the run's pairs applied to a link's target path,
// description and working directory, never to its bytes as text.
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/content_sink.h"
#include "engine/shortcut_fields.h"
#include "engine/tarnel_thread.h"
#include "fileutil/path_utils.h"
#include "platform/file_system.h"

namespace tarnel {

namespace {

// One field step by step; the encoding state a match fixes carries on to the next field.
std::string ReplaceInField(const CReplaceCore& core, CReplaceCore::Cursor& cursor, const std::string& text,
                           EncodingState& state, std::size_t& replacements) {
  std::string buffer = text;
  buffer.append(CReplaceCore::READ_PADDING, '\0');
  const char* p = buffer.data();
  const char* const end = p + text.size();
  cursor.m_matchMemo.Reset();  // a new buffer, perhaps where the last field's was
  cursor.m_literalFinds.Reset();
  std::string out;
  while (p < end) {
    std::size_t length = 0;
    bool matched = false;
    p = core.ReplaceAt(cursor, length, p, end, state, &matched);
    out.append(cursor.m_pScratch, length);
    if (matched) ++replacements;
  }
  return out;
}

}  // namespace

// A shortcut in hand is always finished: the run flag is not looked at here.
void CTarnelThread::ReplaceShortcut(const std::string& path) {
  if (!m_pDlg) return;
  ContentsFile file;
  if (!OpenForContents(path, file)) return;
  int error = 0;
  std::string bytes;
  if (!ReadWholeFd(file.fd, bytes, &error)) {
    ReportSkipped(path, SkipReason::CannotRead, error);
    return;
  }
  ShortcutFields fields;
  if (!GetShortcutFields(bytes, fields)) {
    // Not a link this code can read: it stays exactly as it is.
    ReportSkipped(path, SkipReason::NotAShortcut, 0);
    return;
  }

  // One state for the whole shortcut, in the order target, description, working
  // directory. A field with a character that has no Shift_JIS code is not handed over:
  // its text is only an approximation and would come back changed. Where a pair matches
  // in that approximation, the field is kept and said so.
  EncodingState state = ENC_NONE;
  std::size_t replacements = 0;
  std::vector<const char*> keptFields;
  const auto replace = [&](const ShortcutField& field, const char* name) {
    if (field.exact) return ReplaceInField(m_core, m_cursor, field.text, state, replacements);
    EncodingState probeState = state;
    std::size_t wouldReplace = 0;
    ReplaceInField(m_core, m_cursor, field.text, probeState, wouldReplace);
    if (wouldReplace > 0) keptFields.push_back(name);
    return field.text;
  };
  const std::string target = replace(fields.target, "target path");
  const std::string description = replace(fields.description, "description");
  const std::string workingDir = replace(fields.workingDir, "working directory");
  for (const char* name : keptFields) {
    FinishPendingRewrite();
    ReportPartSkipped(path, name, SkipReason::FieldNotExact);
  }

  std::string edited;
  switch (EditShortcutFields(bytes, target, description, workingDir, edited)) {
    case ShortcutEdit::Unchanged:
      ReportRewritten(path, false, replacements);
      return;
    case ShortcutEdit::Refused:
      // A field too long for the shell, or a target the link cannot be made to hold.
      ReportSkipped(path, SkipReason::CannotWrite, 0);
      return;
    case ShortcutEdit::Changed:
      break;
  }
  if (!m_options.bDryRun) {
    // Through the descriptors the file was read by (and is locked through).
    CFileRewriter writer(file.folder->Fd(), file.name, file.fd);
    writer.SetKeeper(m_pJournal);
    writer.SetReadVersion(file.version);
    if (!writer.Open() || !writer.Write(edited.data(), edited.size()) || !writer.Commit()) {
      ReportSkipped(path, SkipReasonOf(writer.Failure()), SkipErrorOf(writer));
      return;
    }
  }
  ReportRewritten(path, true, replacements);
}

}  // namespace tarnel
