// The worker's replacement of contents: a whole file (ReplaceFileContents) stepped through
// by its core, the file opened for it, and a text (ReplaceInText).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "engine/content_sink.h"
#include "engine/content_window.h"
#include "engine/tarnel_thread.h"
#include "fileutil/path_utils.h"
#include "text/encoding_guess.h"

namespace tarnel {

bool LooksBinary(std::string_view data) {
  const std::size_t n = std::min(data.size(), CTarnelThread::BINARY_TEST_BYTES);
  return n != 0 && std::memchr(data.data(), 0, n) != nullptr;
}

const char* CTarnelThread::ReplaceAndWrite(CContentSink& sink, const char* p, const char* end,
                                           EncodingState& state) {
  return ReplaceStep(m_cursor, sink, p, end, state);
}

const char* CTarnelThread::ReplaceStep(CReplaceCore::Cursor& cursor, CContentSink& sink, const char* p,
                                       const char* end, EncodingState& state) const {
  std::size_t length = 0;
  bool matched = false;
  const EncodingState before = state;
  cursor.m_bReachedEnd = false;
  const char* next = m_core.ReplaceAt(cursor, length, p, end, state, &matched);
  if (cursor.m_bReachedEnd) {  // a match still open at the window's end: taken again later
    state = before;
    return nullptr;
  }
  sink.Put(p, next, cursor.m_pScratch, length, matched);
  return next;
}

CTarnelThread::ContentsFile::~ContentsFile() {
  if (fd >= 0) close(fd);
}

// A folder is passed over silently; anything but a regular file is reported (reading a pipe
// or a device could block or never end). The file being put in place, met again under this
// or another name (a target named twice, a link to it), is waited for: it must be read with
// its new contents. A file met again is told apart (HandledAlready) and not opened twice.
CTarnelThread::OpenResult CTarnelThread::OpenContentsFile(const std::string& path, ContentsFile& file,
                                                          SkipReason& reason, int& error) {
  reason = SkipReason::CannotRead;
  error = 0;
  bool followed = true;
  if (m_pPlace != nullptr && m_pPlace->path == path) {
    file.folder = m_pPlace->folder;
    file.name = m_pPlace->name;
    followed = m_pPlace->followed;
  } else {
    file.name = path;  // a path named by a caller: followed once, like a target
  }
  if (followed) {
    // A link the user named is followed once, here: reading and rewriting then go to the
    // file it leads to, in that file's own folder.
    std::string real = path;
    if (file.folder == nullptr || file.folder->StatChild(file.name, false) == EntryKind::Symlink) {
      if (!RealPathOf(path, real, &error)) return OpenResult::Failed;
      const std::string folderPath = KernelFolderOf(real);
      file.name = real.substr(folderPath.size());
      if (!file.ownFolder.OpenPath(folderPath, &error)) return OpenResult::Failed;
      file.folder = &file.ownFolder;
    }
  }
  // O_NOFOLLOW and O_NONBLOCK either way: a link swapped in is found (ELOOP), a pipe never
  // blocks; the kind is checked on the descriptor.
  struct stat st;
  bool known = false;  // st holds the opened file's status
  if (m_options.bDryRun) {
    file.fd = file.folder->OpenFileForReading(file.name, nullptr, &error);
    known = file.fd >= 0 && fstat(file.fd, &st) == 0;
  } else {
    // A file of this run still in hand (on a content thread, or being put in place) holds
    // its lock until it is put in place: met again, it is finished first, and the lock is
    // then free. Asked only when the lock is taken, so that no other file pays for a look.
    const auto whileLocked = [this] {
      FinishPendingRewrite();
      return m_bRunning.load();
    };
    file.fd = OpenLockedForRewrite(file.folder->Fd(), file.name, &error, &st, whileLocked);
    known = file.fd >= 0;
  }
  if (file.fd >= 0) {
    if (known) {
      file.size = st.st_size;
      file.device = st.st_dev;
      file.inode = st.st_ino;
      file.version = VersionOf(st);
      // A file just put in place under this name is one that only its commit records as
      // handled: that is done first.
      const EntryIdentity identity{file.device, file.inode};
      if (m_commits.Busy() && (identity == EntryIdentity{m_pending.device, m_pending.inode} ||
                               identity == EntryIdentity{m_pending.device, m_pending.newInode})) {
        FinishCommit();
      }
      // A file met again in the run (a target named twice, a link to it, another hard link)
      // was handled the first time: its contents are not replaced in or converted again.
      if (!m_contentsDone.insert(HandledFileKey(st)).second) return OpenResult::HandledAlready;
    }
    return OpenResult::Opened;
  }
  switch (error) {
    case EISDIR: return OpenResult::Folder;
    case ELOOP: reason = SkipReason::SymbolicLink, error = 0; break;  // swapped for a link
    case ENODEV:
    case ENXIO:  // a socket, or a device with nothing behind it: open says so before fstat can
    case EINVAL: reason = SkipReason::NotRegularFile, error = 0; break;
    default: break;
  }
  return OpenResult::Failed;
}

bool CTarnelThread::OpenForContents(const std::string& path, ContentsFile& file) {
  SkipReason reason = SkipReason::CannotRead;
  int error = 0;
  switch (OpenContentsFile(path, file, reason, error)) {
    case OpenResult::Opened:
      return true;
    case OpenResult::Folder:
    case OpenResult::HandledAlready:
      return false;
    case OpenResult::Failed:
      break;
  }
  // Stopped while another program held the file's lock: the run never began on the file.
  if (error == ECANCELED && !m_bRunning) return false;
  ReportSkipped(path, reason, error);
  return false;
}

bool HasShortcutExtension(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'l' && (ext[2] | 0x20) == 'n' && (ext[3] | 0x20) == 'k';
}

void CTarnelThread::ReplaceFileContents(const std::string& path, EncodingState& state) {
  if (!m_bRunning || !m_pDlg) return;
  if (HasShortcutExtension(path)) {
    FinishPendingRewrite();  // its rewrite and record come after those of the files before it
    ReplaceShortcut(path);
    return;
  }
  auto file = std::make_unique<ContentsFile>();
  if (!OpenForContents(path, *file)) return;
  if (HandToPool(path, file, state)) return;
  if (m_core.MayPass() && !m_core.HasStepTables()) m_core.BuildStepTables();
  ContentsOutcome outcome;
  ReplaceOpenFile(path, *file, state, m_cursor, m_readBuffer, true, outcome);
  FinishContents(path, outcome);
}

void CTarnelThread::ReplaceOpenFile(const std::string& path, const ContentsFile& file, EncodingState& state,
                                    CReplaceCore::Cursor& cursor, std::string& readBuffer, bool ownThread,
                                    ContentsOutcome& outcome) {
  int error = 0;

  // A file longer than a window is read a window at a time (after a first pass for the
  // encoding guess), unless a preview needs the whole text: then, like a shorter file, it
  // is read whole. Where a pattern can match a run of any length, the window grows while
  // such a match is still open at its end.
  const std::size_t windowSize = CContentWindow::ConfiguredSize();
  const bool grows = m_core.MatchReach() == SIZE_MAX;
  const std::size_t reach = m_core.BoundedReach();
  // The size the open found chooses how to read; either way the file is read to its end.
  const bool windowed = !m_options.bPreview && reach <= windowSize / 4 && (!grows || cursor.m_bMatchMemo) &&
                        file.size >= 0 && static_cast<std::uint64_t>(file.size) > windowSize;
  CContentWindow window(file.fd, readBuffer, windowSize, READ_PADDING);
  std::string& data = readBuffer;
  const char* begin;
  const char* end;
  std::size_t length = 0;  // of data read whole
  std::uint64_t total;
  if (windowed) {
    if (!window.Start(&error)) {
      outcome.Skip(SkipReason::CannotRead, error);
      return;
    }
    begin = window.Begin();
    end = window.End();
    total = static_cast<std::uint64_t>(file.size);
  } else {
    if (!ReadWholeFd(file.fd, data, &error, READ_PADDING, file.size)) {
      outcome.Skip(SkipReason::CannotRead, error);
      return;
    }
    length = data.size() - READ_PADDING;
    begin = data.data();
    end = begin + length;
    total = length;
  }
  cursor.m_matchMemo.Reset();  // the buffer holds another file now
  cursor.m_literalFinds.Reset();
  if (ownThread) {
    m_pDlg->SetProgressRange(0, static_cast<std::int64_t>(total));
    m_pDlg->SetProgressPos(0);
  }

  if (!m_options.bBinaryAsText && LooksBinary(std::string_view(begin, static_cast<std::size_t>(end - begin)))) {
    outcome.Skip(SkipReason::Binary, 0);
    return;
  }

  TextEncoding encoding = TextEncoding::Unknown;
  if (windowed) {
    if (!window.Guess(encoding, &error)) {
      outcome.Skip(SkipReason::CannotRead, error);
      return;
    }
  } else {
    encoding = GuessEncoding(std::string_view(begin, length));
  }
  // A file of one encoding is read in it from its first byte to its last; only a mixed or
  // unknown one is read at every position in each encoding (the state reset every step).
  const EncodingState fixedState = FixedState(encoding);
  const CUnmatchableScan::Reading reading = ScanReading(fixedState);
  if (fixedState != ENC_NONE) state = fixedState;
  // The guess found the buffer read whole well formed in its encoding, which lets the block
  // skip tell characters apart by their first bytes. (A window is read again after its
  // guess, so the file may have changed meanwhile: it is not taken on trust.)
  const bool wellFormed = !windowed && fixedState != ENC_NONE;

  // Progress every N steps: about 300 updates for a large file.
  const std::size_t every = static_cast<std::size_t>(std::max<std::uint64_t>(total / 300, 100));
  std::size_t steps = 0;
  CFileContentSink sink(path, file.folder->Fd(), file.name, file.fd, begin, !m_options.bDryRun);
  sink.SetRequireAttributes(m_options.bKeepAttributes);
  sink.SetKeeper(m_pJournal);
  sink.SetReadVersion(file.version);
  if (m_options.bPreview && ownThread) sink.CollectInto(&m_previewBuffer);
  // Built before any file is replaced (ReplaceFileContents, or the pool's start).
  const bool mayPass = m_core.MayPass() && m_core.HasStepTables();
  for (const char* cur = begin;;) {
    // Steps start only where all they may look at is in the window.
    const bool atEnd = !windowed || window.AtEnd();
    const char* const limit = atEnd ? end : end - reach;
    cursor.m_bOpenEnd = grows && !atEnd;
    bool open = false;  // a match is still open at the window's end
    while (cur < limit && !sink.Failed()) {
      if (mayPass && (fixedState != ENC_NONE || state == ENC_NONE)) {
        steps += m_core.SkipUnmatchable(cursor, cur, limit, reading, every - steps, wellFormed);
      }
      if (cur < limit && steps < every) {
        // No pattern's required literal ahead: the rest copies itself. Only the last window
        // holds the whole rest.
        if (atEnd && m_core.NothingMatchesFrom(cursor, cur, end, state)) break;
        const char* const next = ReplaceStep(cursor, sink, cur, end, state);
        if (next == nullptr) {
          open = true;
          break;
        }
        cur = next;
        if (fixedState == ENC_NONE) state = ENC_NONE;
        ++steps;
      }
      if (steps >= every) {
        if (ownThread) {
          m_pDlg->SetProgressPos(
              static_cast<std::int64_t>(windowed ? window.OffsetOf(cur) : std::min(cur, end) - begin));
        }
        steps = 0;
      }
    }
    if (atEnd || sink.Failed()) break;
    // The open match begins the window already: the window grows. Otherwise the bytes
    // before cur go and the file is read on after the rest.
    const bool grow = open && cur == window.Begin();
    const char* const pending = window.Begin();  // where the sink's unwritten bytes begin after the slide
    sink.Slide(cur, pending);
    if (!(grow ? window.Grow(&error) : window.Advance(cur, &error))) {
      cursor.m_bOpenEnd = false;
      outcome.Skip(SkipReason::CannotRead, error);
      return;
    }
    if (grow) sink.Slide(pending, window.Begin());  // nothing to write: the data only moved
    cur = window.Begin();
    end = window.End();
    // The memo and the literal finds hold positions of the window that went.
    cursor.m_matchMemo.Reset();
    cursor.m_literalFinds.Reset();
  }
  cursor.m_bOpenEnd = false;
  if (!sink.FinishWrites(end)) {
    // A preview that memory cannot hold leaves the file unread through, as a conversion does.
    outcome.Skip(sink.CollectFailed() ? SkipReason::CannotRead : SkipReasonOf(sink.Failure()), sink.Error());
    return;
  }
  outcome.writer = sink.TakeWriter();
  outcome.changed = sink.Changed();
  outcome.replacements = sink.Replacements();
  outcome.before = std::string_view(begin, length);
}

void CTarnelThread::FinishContents(const std::string& path, ContentsOutcome& outcome) {
  if (outcome.skipped) {
    ReportSkipped(path, outcome.reason, outcome.error);
    return;
  }
  std::unique_ptr<CFileRewriter> writer = std::move(outcome.writer);
  // A preview is shown only once the file holds what it shows: no overlap with the next.
  if (writer && writer->ReplacesByRename() && !m_options.bPreview) {
    // Put in place while the next file is read; reported when that is done.
    FinishCommit();
    m_pending = {path, outcome.replacements, writer->OriginalDevice(), writer->OriginalInode(), writer->NewInode()};
    m_commits.Start(std::move(writer));
    return;
  }
  // A file with other hard links gets its bytes copied back in place: done before anything
  // else can read it, and after the file before it, so that the journal records them in
  // the walk's order.
  if (writer) FinishCommit();
  if (writer && !writer->Commit()) {
    ReportSkipped(path, SkipReasonOf(writer->Failure()), SkipErrorOf(*writer));
    return;
  }
  if (m_options.bPreview && outcome.changed) {
    FinishCommit();
    m_pDlg->OnContentsPreview(path, outcome.before, m_previewBuffer);
  }
  ReportRewritten(path, outcome.changed, outcome.replacements);
}

bool CTarnelThread::ReplaceInText(std::string_view text, std::string& out) {
  return m_core.ReplaceInText(m_cursor, text, out, &m_bRunning);
}

}  // namespace tarnel
