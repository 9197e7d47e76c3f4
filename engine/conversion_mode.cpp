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

// Hands each converted block of the last pass to the content sink, which writes only from
// the first change on, and moves the progress on.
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

SkipReason LeftAloneReason(TextEncoding found) {
  switch (found) {
    case TextEncoding::ShiftJis: return SkipReason::EncodingShiftJis;
    case TextEncoding::EucJp: return SkipReason::EncodingEucJp;
    case TextEncoding::Ascii:  // ASCII-only text is UTF-8 here
    case TextEncoding::Utf8: return SkipReason::EncodingUtf8;
    case TextEncoding::Unknown: break;
  }
  return SkipReason::EncodingUnknown;
}

}  // namespace

void CTarnelThread::ConvertTarget(const std::string& path, EntryKind kind) { WalkTarget(path, kind, true); }

void CTarnelThread::ConvertFile(const std::string& path) {
  if (!m_bRunning || !m_pDlg) return;
  // A shortcut is a binary link record: its contents are never converted as text.
  if (HasShortcutExtension(path)) return;

  std::string data;
  int error = 0;
  // Read once, through the folder; the file stays open (and, in a run that writes, locked)
  // until its result is in place.
  ContentsFile file;
  if (!OpenForContents(path, file)) return;
  if (!ReadWholeFd(file.fd, data, &error)) {
    ReportSkipped(path, SkipReason::CannotRead, error);
    return;
  }
  m_pDlg->SetProgressRange(0, static_cast<std::int64_t>(data.size()));
  m_pDlg->SetProgressPos(0);
  if (!m_options.bBinaryAsText && LooksBinary(data)) {
    ReportSkipped(path, SkipReason::Binary, 0);
    return;
  }

  // Every pass but the last runs in memory, each guessing what the one before made of the
  // text; only the last pass's result is written, at once, so that a killed run leaves the
  // file with its old or its new contents, never with the result of a middle pass.
  ConversionCounts counts;
  bool leftAlone = false;
  TextEncoding foundWhenLeftAlone = TextEncoding::Unknown;
  std::string current;  // the text after the passes so far, when one of them changed it
  std::string next;
  bool currentIsData = true;
  const std::size_t passes = m_conversionCodes.size();
  for (std::size_t pass = 0; pass < passes; ++pass) {
    const int code = m_conversionCodes[pass];
    const std::string_view text = currentIsData ? std::string_view(data) : std::string_view(current);
    const PassPlan plan = PlanPass(code, text);
    if (!plan.bConvert) {
      if (!leftAlone) foundWhenLeftAlone = plan.found;
      leftAlone = true;
      continue;
    }
    if (pass + 1 == passes) {
      // The last pass goes straight to the file (or, in a dry run, to a count).
      CFileContentSink sink(path, file.folder->Fd(), file.name, file.fd, data.data(), !m_options.bDryRun);
      sink.SetKeeper(m_pJournal);
      sink.SetReadVersion(file.version);
      std::string whole;
      if (!currentIsData) {
        // The text no longer is the file's: the result is handed over whole, against the
        // file's own bytes, so that the sink compares and writes the right thing.
        if (!ConvertPass(code, plan, text, whole, counts)) return ReportSkipped(path, SkipReason::CannotRead, ENOMEM);
        sink.Put(data.data(), data.data() + data.size(), whole.data(), whole.size(), true);
        m_pDlg->SetProgressPos(static_cast<std::int64_t>(data.size()));
      } else {
        CConvertedBlocks blocks(sink, *m_pDlg, data.data());
        if (!ConvertPass(code, plan, text, blocks, counts) && !sink.Failed()) {
          return ReportSkipped(path, SkipReason::CannotRead, ENOMEM);  // nothing was put in place
        }
      }
      if (sink.Failed() || !sink.Finish(data.data() + data.size())) {
        return ReportSkipped(path, SkipReasonOf(sink.Failure()), sink.Error());
      }
      ReportConverted(path, sink.Changed(), counts, leftAlone, foundWhenLeftAlone);
      return;
    }
    if (!ConvertPass(code, plan, text, next, counts)) return ReportSkipped(path, SkipReason::CannotRead, ENOMEM);
    current.swap(next);
    currentIsData = false;
  }

  // The last pass left the text alone: what the passes before made is the result.
  bool changed = false;
  if (!currentIsData && current != data) {
    CFileContentSink sink(path, file.folder->Fd(), file.name, file.fd, data.data(), !m_options.bDryRun);
    sink.SetKeeper(m_pJournal);
    sink.SetReadVersion(file.version);
    sink.Put(data.data(), data.data() + data.size(), current.data(), current.size(), true);
    if (!sink.Finish(data.data() + data.size())) return ReportSkipped(path, SkipReasonOf(sink.Failure()), sink.Error());
    changed = sink.Changed();
  }
  ReportConverted(path, changed, counts, leftAlone, foundWhenLeftAlone);
}

void CTarnelThread::ReportConverted(const std::string& path, bool changed, const ConversionCounts& counts,
                                    bool leftAlone, TextEncoding found) {
  // A file a conversion left alone is told of as such when the chain changed nothing else.
  if (leftAlone && !changed) return ReportSkipped(path, LeftAloneReason(found), 0);
  ReportRewritten(path, changed, counts.changed);
  if (changed && counts.substituted != 0) ReportSubstituted(path, counts.substituted);
}

void CTarnelThread::ConvertEntryName(const WalkPlace& place) {
  const std::string& path = place.path;
  const std::string& name = place.name;
  if (name.empty() || name == "." || name == "..") return;

  const NameConversion converted = ConvertName(m_conversionCodes, name);
  if (converted.bOtherEncoding && converted.name == name) {
    ReportSkipped(path, LeftAloneReason(converted.found), 0);
    return;
  }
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
