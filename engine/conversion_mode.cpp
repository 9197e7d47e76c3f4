// The worker in a conversion run: a file's contents converted pass by pass, one pass per
// code, and an entry's name converted by all codes.
#include <cerrno>
#include <memory>
#include <string>

#include "engine/content_sink.h"
#include "engine/conversion.h"
#include "engine/tarnel_thread.h"
#include "fileutil/path_utils.h"

namespace tarnel {

namespace {

// Hands each converted block to the content sink, which writes only from the first change
// on, and moves the progress on.
class CConvertedBlocks : public CConversionSink {
 public:
  CConvertedBlocks(CContentSink& sink, CRunHost& host, const char* begin)
      : m_sink(sink), m_host(host), m_pBegin(begin) {}

  bool Put(const char* from, const char* to, const char* out, std::size_t size) override {
    m_sink.Put(from, to, out, size, true);
    m_host.SetProgressPos(to - m_pBegin);
    return !m_sink.Failed();
  }

 private:
  CContentSink& m_sink;
  CRunHost& m_host;
  const char* m_pBegin;
};

}  // namespace

void CTarnelThread::ConvertTarget(const std::string& path, EntryKind kind) { WalkTarget(path, kind, true); }

void CTarnelThread::ConvertFile(const std::string& path) {
  if (!m_bRunning || !m_pDlg) return;
  // A shortcut is a binary link record: its contents are never converted as text.
  if (HasShortcutExtension(path)) return;

  std::unique_ptr<ContentsFile> file;  // the pass's file, open and locked while it is rewritten
  std::string data;
  std::string converted;  // a dry run keeps each pass's result here instead of writing it
  bool changed = false;
  std::size_t changedCharacters = 0;
  // One pass per code; each reads what the one before wrote. A pass that fails leaves the
  // file as the passes before left it, and the rest are not made.
  for (std::size_t pass = 0; pass < m_conversionCodes.size(); ++pass) {
    const int code = m_conversionCodes[pass];
    int error = 0;
    if (pass == 0 || !m_options.bDryRun) {
      // Each pass reads what the one before put under the name, through the folder.
      file = std::make_unique<ContentsFile>();
      SkipReason reason;
      OpenResult opened = OpenContentsFile(path, *file, reason, error);
      if (opened == OpenResult::Folder) return;
      if (opened == OpenResult::Opened && !ReadWholeFd(file->fd, data, &error)) opened = OpenResult::Failed;
      if (opened == OpenResult::Failed) {
        ReportUnfinishedConversion(path, changed, changedCharacters, reason, error);
        return;
      }
    }
    m_pDlg->SetProgressRange(0, static_cast<std::int64_t>(data.size()));
    m_pDlg->SetProgressPos(0);
    if (pass == 0 && !m_options.bBinaryAsText && LooksBinary(data)) {
      ReportSkipped(path, SkipReason::Binary, 0);
      return;
    }

    std::size_t passChanged = 0;
    if (m_options.bDryRun) {
      if (!ConvertContents(code, data, converted, &passChanged)) {
        ReportUnfinishedConversion(path, changed, changedCharacters, SkipReason::CannotRead, ENOMEM);
        return;
      }
      changed = changed || converted != data;
      data.swap(converted);
    } else {
      CContentSink sink(path, file->folder->Fd(), file->name, file->fd, data.data(), true);
      CConvertedBlocks blocks(sink, *m_pDlg, data.data());
      const bool done = ConvertContents(code, data, blocks, &passChanged);
      if (sink.Failed() || (done && !sink.Finish(data.data() + data.size()))) {
        ReportUnfinishedConversion(path, changed, changedCharacters, SkipReason::CannotWrite, sink.Error());
        return;
      }
      if (!done) {
        // Only memory can run out here; nothing of this pass was written.
        ReportUnfinishedConversion(path, changed, changedCharacters, SkipReason::CannotRead, ENOMEM);
        return;
      }
      changed = changed || sink.Changed();
    }
    changedCharacters += passChanged;
  }
  ReportRewritten(path, changed, changedCharacters);
}

void CTarnelThread::ReportUnfinishedConversion(const std::string& path, bool changed,
                                               std::size_t changedCharacters, SkipReason reason,
                                               int error) {
  // The passes made so far stay in the file: say so, then why the rest were not made.
  if (changed) ReportRewritten(path, true, changedCharacters);
  ReportSkipped(path, reason, error);
}

void CTarnelThread::ConvertEntryName(const WalkPlace& place) {
  const std::string& path = place.path;
  const std::string& name = place.name;
  if (name.empty() || name == "." || name == "..") return;

  const NameConversion converted = ConvertName(m_conversionCodes, name);
  if (converted.bBlocked) {
    // Converting part of such a name would be a half-done conversion: it keeps its name.
    ReportSkipped(path, SkipReason::NameNotRepresentable, 0);
    return;
  }
  if (converted.name == name) return;
  if (!IsUsableConvertedName(converted.name)) {
    ReportSkipped(path, SkipReason::NameUnusable, 0);
    return;
  }
  GiveNewName(place, converted.name, true);
}

}  // namespace tarnel
