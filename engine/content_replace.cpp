// The replacing core of the worker: one step at a position (ReplaceAt), the patterns of one
// bucket (MatchInBucket), a whole file (ReplaceFileContents) and a text (ReplaceInText).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "engine/content_sink.h"
#include "engine/tarnel_thread.h"
#include "fileutil/path_utils.h"
#include "text/code_tables.h"
#include "text/conversions.h"
#include "text/encoding_guess.h"
#include "text/sjis.h"

namespace tarnel {

namespace {

// The code whose bucket holds the patterns to try at p when the data is read in state.
unsigned BucketCodeAt(const char* p, int state) {
  switch (state) {
    case ENC_EUC:
      return EucToSjis(EucCodeAt(p));
    case ENC_UTF8:
      return Utf8ToSjis(Utf8UnitAt(p));
    default:
      return SjisCodeAt(p);
  }
}

// An EUC-JP three-byte code (JIS X 0212, or plane 2 of JIS X 0213) at p; the data is
// followed by zero padding, so the two bytes after p are readable.
bool IsEucThreeByte(const char* p) {
  const auto byte = [p](int i) { return static_cast<unsigned char>(p[i]); };
  return byte(0) == 0x8F && byte(1) >= 0xA1 && byte(1) <= 0xFE && byte(2) >= 0xA1 && byte(2) <= 0xFE;
}

// Width of the character copied at p when nothing matched and the encoding is known.
std::size_t CopiedWidth(const char* p, int state) {
  switch (state) {
    case ENC_UTF8: {
      const int n = Utf8Length(static_cast<unsigned char>(*p));
      return n == 0 ? 1 : static_cast<std::size_t>(n);
    }
    case ENC_SJIS:
      return SjisCodeAt(p) > 0xFF ? 2 : 1;
    default:
      return IsEucThreeByte(p) ? 3 : EucCodeAt(p) > 0xFF ? 2 : 1;
  }
}

// The reading of a whole file whose encoding is known, as the worker's state and as the
// block scan reads it; ENC_NONE where every position is tried in each encoding.
int FixedState(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Ascii:  // ASCII gets the UTF-8 forms, as every text on this platform
    case TextEncoding::Utf8:
      return ENC_UTF8;
    case TextEncoding::ShiftJis:
      return ENC_SJIS;
    case TextEncoding::EucJp:
      return ENC_EUC;
    case TextEncoding::Unknown:
      break;
  }
  return ENC_NONE;
}

CUnmatchableScan::Reading ScanReading(int fixedState) {
  switch (fixedState) {
    case ENC_UTF8:
      return CUnmatchableScan::Reading::Utf8;
    case ENC_SJIS:
      return CUnmatchableScan::Reading::Sjis;
    case ENC_EUC:
      return CUnmatchableScan::Reading::Euc;
    default:
      return CUnmatchableScan::Reading::Unknown;
  }
}

}  // namespace

bool LooksBinary(std::string_view data) {
  const std::size_t n = std::min(data.size(), CTarnelThread::BINARY_TEST_BYTES);
  return n != 0 && std::memchr(data.data(), 0, n) != nullptr;
}

const char* CTarnelThread::MatchInBucket(const Bucket& bucket, std::size_t* length, const char* p,
                                         const char* end, bool& matched, int state) {
  matched = false;
  for (const CSearchPattern* pattern : bucket) {
    if (length) *length = 0;
    const MatchResult result = pattern->MatchAt(p, end, state, m_bMatchMemo ? &m_matchMemo : nullptr);
    if (!result) continue;
    const std::size_t size = std::min(result.length, static_cast<std::size_t>(end - p));
    const std::string& form = result.encoding == ENC_EUC    ? pattern->m_szReplaceEuc
                              : result.encoding == ENC_UTF8 ? pattern->m_szReplaceUtf8
                                                            : pattern->m_szReplaceSjis;
    m_pScratch = form.data();
    if (length) *length = form.size();
    matched = true;
    return p + size;
  }
  return p;
}

const char* CTarnelThread::ReplaceAt(std::size_t& length, const char* p, const char* end, int& state,
                                     bool* matched) {
  bool found = false;
  if (matched) *matched = false;
  if (!m_generalBucket.empty()) {
    const char* next = MatchInBucket(m_generalBucket, &length, p, end, found, state);
    if (found) {
      if (matched) *matched = true;
      return next;
    }
  }
  if (state == ENC_NONE) {
    // The character at p read in each encoding; the bucket that matches fixes the state.
    // A bucket already tried with the same code would give the same answer.
    const char* next = nullptr;
    const unsigned sjis = SjisCodeAt(p);
    if (IsBucketUsed(sjis) && MayMatchAfterFirst(sjis, p) &&
        (next = TryBucket(sjis, length, p, end, state, ENC_SJIS, matched))) {
      return next;
    }
    const unsigned eucCode = EucCodeAt(p);
    const unsigned euc = EucToSjis(eucCode);
    if (euc != sjis && IsBucketUsed(euc) && MayMatchAfterFirst(euc, p) &&
        (next = TryBucket(euc, length, p, end, state, ENC_EUC, matched))) {
      return next;
    }
    const CharUnit unit = Utf8UnitAt(p);
    const unsigned utf8 = Utf8ToSjis(unit);
    if (utf8 != sjis && utf8 != euc && IsBucketUsed(utf8) && MayMatchAfterFirst(utf8, p) &&
        (next = TryBucket(utf8, length, p, end, state, ENC_UTF8, matched))) {
      return next;
    }
    // Nothing matched. A three- or four-byte UTF-8 sequence of a character with a Shift_JIS
    // code fixes the state as UTF-8 and is copied whole; otherwise the wider of the
    // Shift_JIS and EUC-JP readings is copied.
    std::size_t width;
    if (unit > 0xFFFF && HasSjisCode(DecodeUtf8(unit))) {
      state = ENC_UTF8;
      width = static_cast<std::size_t>(Utf8Length(unit));
    } else {
      width = std::max(sjis, eucCode) > 0xFF ? 2 : 1;
    }
    length = std::min(width, static_cast<std::size_t>(end - p));
    m_pScratch = p;
    return p + length;
  }
  const unsigned code = BucketCodeAt(p, state) & 0xFFFF;
  if (IsBucketUsed(code) && MayMatchAfterFirst(code, p)) {
    const char* next = MatchInBucket(m_buckets[code], &length, p, end, found, state);
    if (found) {
      if (matched) *matched = true;
      return next;
    }
  }
  // Nothing matched: one character is copied, never past the end of the data.
  length = std::min(CopiedWidth(p, state), static_cast<std::size_t>(end - p));
  m_pScratch = p;
  return p + length;
}

const char* CTarnelThread::ReplaceAndWrite(CContentSink& sink, const char* p, const char* end,
                                           int& state) {
  std::size_t length = 0;
  bool matched = false;
  const char* next = ReplaceAt(length, p, end, state, &matched);
  sink.Put(p, next, m_pScratch, length, matched);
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
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved == nullptr) {
        error = errno;
        return OpenResult::Failed;
      }
      real = resolved;
      free(resolved);
      const std::string folderPath = KernelFolderOf(real);
      file.name = real.substr(folderPath.size());
      if (!file.ownFolder.OpenPath(folderPath, &error)) return OpenResult::Failed;
      file.folder = &file.ownFolder;
    }
  }
  if (m_commits.Busy()) {
    // The file being put in place holds its lock until it is, and once renamed it is a file
    // met again that only its commit records as handled: wait for it first, met under its
    // old inode or its new one.
    EntryIdentity identity;
    if (file.folder->StatChild(file.name, false, &identity) != EntryKind::Missing &&
        (identity == EntryIdentity{m_pending.device, m_pending.inode} ||
         identity == EntryIdentity{m_pending.device, m_pending.newInode})) {
      FinishPendingRewrite();
    }
  }
  // O_NOFOLLOW and O_NONBLOCK either way: a link swapped in is found (ELOOP), a pipe never
  // blocks; the kind is checked on the descriptor.
  file.fd = m_options.bDryRun ? file.folder->OpenFileForReading(file.name, nullptr, &error)
                              : OpenLockedForRewrite(file.folder->Fd(), file.name, &error);
  if (file.fd >= 0) {
    // A file met again in the run (a target named twice, a link to it, another hard link)
    // was handled the first time: its contents are not replaced in or converted again.
    struct stat st;
    if (fstat(file.fd, &st) == 0 && !m_contentsDone.insert(HandledFileKey(st)).second) {
      return OpenResult::HandledAlready;
    }
    return OpenResult::Opened;
  }
  switch (error) {
    case EISDIR: return OpenResult::Folder;
    case ELOOP: reason = SkipReason::SymbolicLink, error = 0; break;  // swapped for a link
    case ENODEV:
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
  ReportSkipped(path, reason, error);
  return false;
}

bool HasShortcutExtension(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'l' && (ext[2] | 0x20) == 'n' && (ext[3] | 0x20) == 'k';
}

void CTarnelThread::ReplaceFileContents(const std::string& path, int& state) {
  if (!m_bRunning || !m_pDlg) return;
  if (HasShortcutExtension(path)) {
    ReplaceShortcut(path);
    return;
  }
  ContentsFile file;
  if (!OpenForContents(path, file)) return;
  int error = 0;

  std::string& data = m_readBuffer;
  if (!ReadWholeFd(file.fd, data, &error, READ_PADDING)) {
    ReportSkipped(path, SkipReason::CannotRead, error);
    return;
  }
  const std::size_t length = data.size() - READ_PADDING;
  const char* const begin = data.data();
  const char* const end = begin + length;
  m_matchMemo.Reset();  // the buffer holds another file now
  m_pDlg->SetProgressRange(0, static_cast<std::int64_t>(length));
  m_pDlg->SetProgressPos(0);

  if (!m_options.bBinaryAsText && LooksBinary(std::string_view(begin, length))) {
    ReportSkipped(path, SkipReason::Binary, 0);
    return;
  }

  // A file of one encoding is read in it from its first byte to its last; only a mixed or
  // unknown one is read at every position in each encoding (the state reset every step).
  const int fixedState = FixedState(GuessEncoding(std::string_view(begin, length)));
  const CUnmatchableScan::Reading reading = ScanReading(fixedState);
  if (fixedState != ENC_NONE) state = fixedState;

  // Progress every N steps: about 300 updates for a large file.
  const std::size_t every = std::max<std::size_t>(length / 300, 100);
  std::size_t steps = 0;
  CContentSink sink(path, file.folder->Fd(), file.name, file.fd, begin, !m_options.bDryRun);
  sink.SetRequireAttributes(m_options.bKeepAttributes);
  sink.SetKeeper(m_pJournal);
  if (m_options.bPreview) sink.CollectInto(&m_previewBuffer);
  const bool mayPass = m_generalBucket.empty();
  if (mayPass && !m_bStepTablesBuilt) {
    BuildStepTables();
    m_bStepTablesBuilt = true;
  }
  for (const char* cur = begin; cur < end && !sink.Failed();) {
    if (mayPass && (fixedState != ENC_NONE || state == ENC_NONE)) {
      steps += SkipUnmatchable(cur, end, reading, every - steps);
    }
    if (cur < end && steps < every) {
      cur = ReplaceAndWrite(sink, cur, end, state);
      if (fixedState == ENC_NONE) state = ENC_NONE;
      ++steps;
    }
    if (steps >= every) {
      m_pDlg->SetProgressPos(cur - begin);
      steps = 0;
    }
  }
  if (!sink.FinishWrites(end)) {
    ReportSkipped(path, SkipReasonOf(sink.Failure()), sink.Error());
    return;
  }
  std::unique_ptr<CFileRewriter> writer = sink.TakeWriter();
  // A preview is shown only once the file holds what it shows: no overlap with the next.
  if (writer && writer->ReplacesByRename() && !m_options.bPreview) {
    // Put in place while the next file is read; reported when that is done.
    FinishPendingRewrite();
    m_pending = {path, sink.Replacements(), writer->OriginalDevice(), writer->OriginalInode(), writer->NewInode()};
    m_commits.Start(std::move(writer));
    return;
  }
  // A file with other hard links gets its bytes copied back in place: done before anything
  // else can read it.
  if (writer && !writer->Commit()) {
    ReportSkipped(path, SkipReasonOf(writer->Failure()), writer->Error() != 0 ? writer->Error() : EIO);
    return;
  }
  if (m_options.bPreview && sink.Changed()) {
    FinishPendingRewrite();
    m_pDlg->OnContentsPreview(path, std::string_view(begin, length), m_previewBuffer);
  }
  ReportRewritten(path, sink.Changed(), sink.Replacements());
}

std::size_t CTarnelThread::SkipUnmatchable(const char*& p, const char* end, CUnmatchableScan::Reading reading,
                                           std::size_t budget) const {
  // Reads p[1] at the last byte: the data is followed by its zero padding.
  const auto pairAt = [](const char* q) {
    return static_cast<unsigned char>(q[0]) | (static_cast<unsigned>(static_cast<unsigned char>(q[1])) << 8);
  };
  const char* q = p;
  // Whole blocks first. The steps below take what they leave: less than a block before end,
  // or nothing when they stopped at a pattern's start or spent the budget.
  std::size_t taken = m_unmatchableScan.Pass(q, end, reading, budget);
  if (reading != CUnmatchableScan::Reading::Unknown) {
    const std::uint8_t* const table = reading == CUnmatchableScan::Reading::Utf8   ? m_utf8Steps.data()
                                      : reading == CUnmatchableScan::Reading::Sjis ? m_sjisSteps.data()
                                                                                   : m_eucSteps.data();
    while (q < end && taken < budget) {
      const unsigned width = table[pairAt(q)];
      if (width == 0) break;
      q += width;
      ++taken;
    }
  } else {
    while (q < end && taken < budget) {
      unsigned width = m_legacySteps[pairAt(q)];
      if (width == 0) break;
      // A whole UTF-8 sequence of a character with a Shift_JIS code is one step.
      if (width & STEP_CHECK_UTF8) width = CUnmatchableScan::CheckedWidth(q, width);
      q += width;
      ++taken;
    }
  }
  p = std::min(q, end);
  return taken;
}

const char* CTarnelThread::TryBucket(unsigned code, std::size_t& length, const char* p,
                                     const char* end, int& state, int fixes, bool* matched) {
  bool found = false;
  const char* next = MatchInBucket(m_buckets[code], &length, p, end, found, ENC_NONE);
  if (!found) return nullptr;
  state = fixes;
  if (matched) *matched = true;
  return next;
}

bool CTarnelThread::ReplaceInText(std::string_view text, std::string& out) {
  out.clear();
  m_textBuffer.assign(text);
  m_textBuffer.append(READ_PADDING, '\0');
  m_matchMemo.Reset();
  const char* p = m_textBuffer.data();
  const char* const end = p + text.size();
  // A name of one encoding is read in it throughout (well-formed UTF-8, ASCII included, is
  // UTF-8); in any other the steps fix the state, which is kept across the whole text.
  int state = FixedState(GuessEncoding(text));
  while (p < end) {
    if (!m_bRunning) return false;
    std::size_t length = 0;
    p = ReplaceAt(length, p, end, state);
    out.append(m_pScratch, length);
  }
  return true;
}

}  // namespace tarnel
